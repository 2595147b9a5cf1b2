#pragma once
// The database engine's own command-line client, which the benchmarks
// measure themselves against: the sqlite3 shell on a database file, psql
// on a PostgreSQL database (its password from PGPASSWORD or a password
// file, as libpq reads it).

#include <string>
#include <vector>

// The client's name for the database's engine: "sqlite3" or "psql".
std::string ClientName(const std::string& database);

// The command that writes the rows of `statement` to standard output, one
// line each: the sqlite3 shell's list, or psql's \copy in its text format.
// `program` names the client's executable; empty: ClientName.
std::vector<std::string> ClientQuery(const std::string& database, const std::string& statement,
                                     const std::string& program);

// The command that runs the SQL script `path` on the database, stopping
// at the first error.
std::vector<std::string> ClientScript(const std::string& database, const std::string& path,
                                      const std::string& program);

#pragma once
// Where the tests' databases live: SQLite files in the test's folder, or,
// when the environment says MOVARA_TEST_ENGINE=postgres, databases in the
// PostgreSQL cluster whose URI MOVARA_TEST_POSTGRES gives (the test
// command starts one: scripts/pg-test-cluster.sh run). A location is what
// store::OpenStore takes.
//
// A test program that links this file skips all its tests when PostgreSQL
// is selected and no cluster is named, saying so once.

#include <filesystem>
#include <string>

namespace movara::test {

enum class TestEngine { Sqlite, Postgres };

// The engine the tests' databases are made on.
TestEngine SelectedEngine();
// The PostgreSQL cluster's URI; empty when the environment names none.
std::string PostgresCluster();
// Why the selected engine cannot be reached; empty when it can.
std::string EngineUnavailable();

// A location that holds no database yet, for `name` (letters, digits and
// "_"): a file in `directory`, or a new empty PostgreSQL database of a
// name unique to this process. Empty with the reason in `error`.
std::string NewLocation(const std::filesystem::path& directory, const std::string& name, std::string& error);
// A copy of the database at `from`, as `name`.
std::string CopyLocation(const std::string& from, const std::filesystem::path& directory, const std::string& name,
                         std::string& error);
// Removes the database at `location` (a PostgreSQL one with its
// connections).
void DropLocation(const std::string& location);

// Runs `sql` (statements without rows) in the PostgreSQL database at
// `location` as the cluster's superuser.
bool RunAsSuperuser(const std::string& location, const std::string& sql, std::string& error);
// The PostgreSQL database at `location`, logged in as `role`.
std::string AsRole(const std::string& location, const std::string& role);

}  // namespace movara::test

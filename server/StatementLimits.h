#pragma once
// SQLite's side of the bounds on the connections that run clients'
// statements (request 400001 and the dictionary): no attached databases,
// the length of a statement's text and of any text or blob it builds,
// temporary storage in memory (where the statement's memory budget covers
// it, StatementBudget.h), and trim and like in bounded time
// (SqlFunctions.h).

#include <sqlite3.h>

#include <string>

namespace movara::server {

// Bytes of one statement's text (UTF-8).
constexpr int kMaxStatementBytes = 256 * 1024;
// The longest text or blob a statement may build (or read), in bytes.
constexpr int kMaxValueBytes = 8 * 1024;

// False with the reason when the connection cannot be set up so.
bool ApplyStatementLimits(sqlite3* db, std::string& error);

}  // namespace movara::server

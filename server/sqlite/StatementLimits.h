#pragma once
// SQLite's side of the bounds on the connections that run clients'
// statements (request 400001 and the dictionary): no attached databases,
// the length of a statement's text and of any text or blob it builds,
// temporary storage in memory (where the statement's memory budget covers
// it, StatementBudget.h), and trim and like in bounded time
// (SqlFunctions.h).

#include "server/store/Bounds.h"

#include <sqlite3.h>

#include <string>

namespace movara::server::sqlite {

using store::kMaxStatementBytes;
using store::kMaxValueBytes;

// False with the reason when the connection cannot be set up so.
bool ApplyStatementLimits(sqlite3* db, std::string& error);

}  // namespace movara::server::sqlite

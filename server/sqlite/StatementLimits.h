#pragma once
// SQLite's side of the bounds on the connections that run clients'
// statements (request 400001 and the dictionary): no attached databases,
// the length of a statement's text and of any text or blob it builds, the
// depth of its expressions, its compound queries, arguments and columns,
// temporary storage in memory (where the statement's memory budget covers
// it, StatementBudget.h), and trim and like in bounded time
// (SqlFunctions.h).

#include "server/store/Bounds.h"

#include <sqlite3.h>

#include <string>

namespace movara::server::sqlite {

using store::kMaxStatementBytes;
using store::kMaxValueBytes;
inline constexpr int kMaxExpressionDepth = 500;
inline constexpr int kMaxCompoundSelects = 8;
inline constexpr int kMaxFunctionArguments = 8;
inline constexpr int kMaxColumns = 128;

// False with the reason when the connection cannot be set up so.
bool ApplyStatementLimits(sqlite3* db, std::string& error);

}  // namespace movara::server::sqlite

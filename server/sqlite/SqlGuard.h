#pragma once
// Admission of a statement from request 400001: exactly one read-only
// SELECT that reads only the tables of its data area, through the branch
// filter's views (BranchFilter.h), and calls only harmless functions.
// Enforced by a look at its tokens (no lexeme SQLite reads otherwise than
// the gate's lexer, no table named with the schema "main"), an authorizer
// while the statement compiles, a check of what follows the first
// statement, sqlite3_stmt_readonly, and a look at the compiled program:
// it opens no table but those of the area (the authorizer is not told of
// every column read: those a USING or NATURAL join compares never reach
// it). The connection is read-only besides.

#include "server/ColumnTypes.h"
#include "server/Refusal.h"
#include "server/sqlite/BranchFilter.h"
#include "server/sqlite/Database.h"

#include <string>
#include <string_view>

namespace movara::server::sqlite {

// What is compiled: a client's statement as it was sent, or the text of a
// shape, which holds the engine's own parameters (?N) and is kept.
enum class Compiled { AsSent, Kept };

// Compiles `sql` (UTF-8) on the filter's connection. An empty Statement
// with the reason in `refusal` when the statement is not admitted.
Statement PrepareGuarded(const BranchFilter& filter, std::string_view sql, const ColumnCatalog& area,
                         Compiled compiled, Refusal& refusal);

}  // namespace movara::server::sqlite

#pragma once
// trim, ltrim, rtrim and like (the LIKE operator) for the connections that
// run clients' statements. They give what SQLite's own give, but their cost
// stays near-linear in their arguments (SQLite's trim compares every
// character with every character of the set, its LIKE every position with
// the pattern), and like looks at the statement's budget while it works,
// so that a single call cannot hold a statement past its deadline.

#include <sqlite3.h>

namespace movara::server::sqlite {

// False when SQLite refuses a registration.
bool RegisterBoundedFunctions(sqlite3* db);

}  // namespace movara::server::sqlite

#pragma once
// The longest value of an answer on PostgreSQL. libpq takes each row into
// memory whole, however long its values, so the bound is kept in the
// database: the statement runs inside one of the engine's own that cuts
// every value that could pass store::kMaxValueBytes to one character more
// than that many bytes could hold, so that no row libpq takes is much
// longer than the bound; PgStreamedQuery refuses a value that was cut.
// Cutting needs no function that could fail on a value, which the area
// roles may not call (QueryRoles.cpp).

#include "server/postgres/Pg.h"

#include <string>
#include <string_view>

namespace movara::server::postgres {

// The statement to run for the client's `sql` (one query, which
// PostgreSQL has taken as a cursor), whose result columns `description`
// describes.
std::string WithValuesBounded(std::string_view sql, const PGresult* description);

// True when `length`, the bytes of a value as it came, passes the bound:
// the value was longer, or was cut.
bool PastValueBound(int length);

}  // namespace movara::server::postgres

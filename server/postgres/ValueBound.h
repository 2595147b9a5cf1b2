#pragma once
// The longest value of an answer on PostgreSQL. libpq takes each row into
// memory whole, however long its values, so the bound is kept in the
// database: the statement runs inside one of the engine's own that
// measures every value that could pass store::kMaxValueBytes before it is
// sent, and fails there, with kValueTooLongMarker in its message, on one
// that does.

#include "server/postgres/Pg.h"

#include <string>
#include <string_view>

namespace movara::server::postgres {

inline constexpr std::string_view kValueTooLongMarker = "movara-value-too-long";

// The statement to run for the client's `sql` (one query, which
// PostgreSQL has taken as a cursor), whose result columns `description`
// describes.
std::string WithValuesBounded(std::string_view sql, const PGresult* description);

// True for the failure of a statement that met a value past the bound.
bool IsValueTooLong(const PGresult* failure);

}  // namespace movara::server::postgres

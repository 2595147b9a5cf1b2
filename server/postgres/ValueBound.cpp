#include "server/postgres/ValueBound.h"

#include "server/store/Bounds.h"

#include <algorithm>
#include <array>

namespace movara::server::postgres {

namespace {

// Types whose values are never long (their oids, pg_type.dat): booleans,
// numbers but numeric, dates and times, names, identifiers, addresses.
constexpr std::array<Oid, 26> kShortTypes = {16,  18,  19,  20,  21,   23,   26,   27,   28,   29,   650,  700,  701,
                                             774, 790, 829, 869, 1082, 1083, 1114, 1184, 1186, 1266, 2950, 3220, 5069};
// Types whose length in bytes octet_length tells: text, varchar, bpchar, bytea.
constexpr std::array<Oid, 4> kMeasuredTypes = {25, 1043, 1042, 17};

constexpr std::string_view kInvalidText = "22P02";  // the cast of the marker to integer

template <size_t N>
bool Among(const std::array<Oid, N>& types, Oid type) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

// Column `column` of the inner statement, or the failure in its place when
// it is too long: a scalar subquery that only runs then, whose cast fails.
std::string Bounded(const std::string& column, Oid type) {
  if (Among(kShortTypes, type)) return column;
  const std::string length = "octet_length(" + column + (Among(kMeasuredTypes, type) ? ")" : "::text)");
  return "CASE WHEN " + length + " > " + std::to_string(store::kMaxValueBytes) + " THEN (SELECT " + column +
         " WHERE CAST(CASE WHEN " + column + " IS NOT NULL THEN '" + std::string(kValueTooLongMarker) +
         "' END AS integer) IS NULL) ELSE " + column + " END";
}

}  // namespace

std::string WithValuesBounded(std::string_view sql, const PGresult* description) {
  const int columns = PQnfields(description);
  std::string select = "SELECT ", names;
  for (int i = 0; i < columns; ++i) {
    const std::string name = "c" + std::to_string(i + 1);
    select += (i ? ", " : "") + Bounded("movara_bounded." + name, PQftype(description, i));
    names += (i ? ", " : "") + name;
  }
  // On a line of its own: a comment at the end of the statement ends there.
  return select + " FROM (" + std::string(sql) + "\n) AS movara_bounded(" + names + ")";
}

bool IsValueTooLong(const PGresult* failure) {
  return SqlState(failure) == kInvalidText &&
         std::string_view(PQresultErrorMessage(failure)).find(kValueTooLongMarker) != std::string_view::npos;
}

}  // namespace movara::server::postgres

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
constexpr Oid kVarchar = 1043, kBpchar = 1042, kNumeric = 1700;
constexpr int kVarHeader = 4;  // what a type modifier of (var)char and numeric adds
constexpr int kMaxCharacterBytes = 4;  // UTF-8
constexpr int kMaxNumericPrecision = 1000;

template <size_t N>
bool Among(const std::array<Oid, N>& types, Oid type) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

// Whether a value of the type with this modifier fits the bound whatever
// it holds: (var)char of a declared length, numeric of a declared
// precision (a sign, the digits and a point at most).
bool ShortByDeclaration(Oid type, int modifier) {
  if (modifier < kVarHeader) return false;
  if (type == kVarchar || type == kBpchar) {
    return int64_t{modifier - kVarHeader} * kMaxCharacterBytes <= static_cast<int64_t>(store::kMaxValueBytes);
  }
  return type == kNumeric && ((modifier - kVarHeader) >> 16) <= kMaxNumericPrecision;
}

// Column `column` of the inner statement, or its text cut to one
// character past the bound when it could be longer.
std::string Bounded(const std::string& column, Oid type, int modifier) {
  if (Among(kShortTypes, type) || ShortByDeclaration(type, modifier)) return column;
  return "CAST(CAST(" + column + " AS text) AS varchar(" + std::to_string(store::kMaxValueBytes + 1) + "))";
}

}  // namespace

std::string WithValuesBounded(std::string_view sql, const PGresult* description) {
  const int columns = PQnfields(description);
  std::string select = "SELECT ", names;
  for (int i = 0; i < columns; ++i) {
    const std::string name = 'c' + std::to_string(i + 1);
    select += (i ? ", " : "") + Bounded("movara_bounded." + name, PQftype(description, i), PQfmod(description, i));
    names += (i ? ", " : "") + name;
  }
  // On a line of its own: a comment at the end of the statement ends there.
  return select + " FROM (" + std::string(sql) + "\n) AS movara_bounded(" + names + ")";
}

bool PastValueBound(int length) { return length > static_cast<int64_t>(store::kMaxValueBytes); }

}  // namespace movara::server::postgres

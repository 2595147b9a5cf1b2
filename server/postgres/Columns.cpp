/*
 * Turns libpq's column descriptions and text values into names, declared types and plain values.
 * The constructor reads a description once into parallel vectors, and Text and DeclaredType later
 * look columns up there by index. The values themselves stay in the PGresult passed to each read,
 * so a returned view is good only until that result is cleared.
 */
#include "server/postgres/Columns.h"

#include <charconv>
#include <cstdlib>

namespace movara::server::postgres {

namespace {

// Type OIDs of pg_type.
constexpr Oid kBool = 16;
constexpr Oid kInt2 = 21;
constexpr Oid kInt4 = 23;
constexpr Oid kInt8 = 20;
constexpr Oid kBpchar = 1042;
constexpr Oid kVarchar = 1043;
constexpr Oid kNumeric = 1700;
constexpr int kTypmodHeader = 4;  // VARHDRSZ, added to every length or precision

// The type as the schema declares it, in the words ColumnTypeFromDeclared
// reads; empty for a type it has no field form for.
std::string DeclaredText(Oid type, int modifier) {
  switch (type) {
    case kInt4: return "INTEGER";
    case kInt2: return "SMALLINT";
    case kInt8: return "BIGINT";
    case kVarchar:
    case kBpchar:
      // PostgreSQL gives -1 when no length was declared, and then there is no declared type to
      // report. VARCHAR(20) arrives as 24.
      if (modifier < kTypmodHeader) return {};
      return (type == kVarchar ? "VARCHAR(" : "CHAR(") + std::to_string(modifier - kTypmodHeader) + ")";
    case kNumeric: {
      if (modifier < kTypmodHeader) return {};
      // NUMERIC(10,2) arrives as 655366: less 4 that is 655362, whose high half is 10 and low half
      // 2.
      const int packed = modifier - kTypmodHeader;
      const int precision = (packed >> 16) & 0xFFFF;
      const int scale = static_cast<int16_t>(packed & 0xFFFF);
      return "NUMERIC(" + std::to_string(precision) + "," + std::to_string(scale) + ")";
    }
    default: return {};
  }
}

}  // namespace

Columns::Columns(const PGresult* description, std::string_view sql) {
  const WrittenNames written(sql);
  const int count = description ? PQnfields(description) : 0;
  for (int i = 0; i < count; ++i) {
    names_.push_back(written.Spelling(PQfname(description, i)));
    ColumnType type;
    // An expression has no table, so it stays untyped even when its OID and modifier would make a
    // declared type. A default ColumnType is still pushed for it, to keep the four vectors at the
    // same index.
    const bool ofTable = PQftable(description, i) != InvalidOid;
    typed_.push_back(ofTable && ColumnTypeFromDeclared(DeclaredText(PQftype(description, i), PQfmod(description, i)), type));
    types_.push_back(type);
    boolean_.push_back(PQftype(description, i) == kBool);
  }
}

std::string_view Columns::Text(const PGresult* result, int row, int column) const {
  const std::string_view text = TextAt(result, row, column);
  // A NULL boolean has empty text and stays empty rather than becoming "0".
  if (column < 0 || column >= Count() || !boolean_[static_cast<size_t>(column)] || text.empty()) return text;
  return text == "t" ? "1" : "0";
}

bool Columns::DeclaredType(int column, ColumnType& type) const {
  if (column < 0 || column >= Count() || !typed_[static_cast<size_t>(column)]) return false;
  type = types_[static_cast<size_t>(column)];
  return true;
}

std::string_view TextAt(const PGresult* result, int row, int column) {
  if (result == nullptr || row >= PQntuples(result) || column >= PQnfields(result)) return {};
  return {PQgetvalue(result, row, column), static_cast<size_t>(PQgetlength(result, row, column))};
}

int64_t IntegerAt(const PGresult* result, int row, int column) {
  const std::string_view text = TextAt(result, row, column);
  if (text == "t") return 1;  // a boolean
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be an integer: "12" returns here, while "12.7" stops at the point and goes
  // through RealAt to become 12. "f" fails both parses and gives 0.
  if (ec == std::errc() && end == text.data() + text.size()) return value;
  return static_cast<int64_t>(RealAt(result, row, column));  // a number with decimals, as SQLite reads it
}

double RealAt(const PGresult* result, int row, int column) {
  const std::string_view text = TextAt(result, row, column);
  // An empty view may have a null data pointer, which strtod cannot take.
  if (text.empty()) return 0;
  // Values end with the NUL libpq puts after each.
  return std::strtod(text.data(), nullptr);
}

}  // namespace movara::server::postgres

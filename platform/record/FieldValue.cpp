/*
 * Converts between a field's stored form and text, double or long, and compares two fields. The
 * public functions switch on the field's type, reach the row through the Get and Put functions of
 * FieldDef, and convert through the small helpers at the top. Writers convert and check before
 * they store, so a refused value leaves the row as it was.
 */
#include "platform/record/FieldValue.h"

#include "platform/text/Trim.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>

namespace movara {
namespace {

// Number text as people write it: blanks around it and a leading '+' are
// allowed, blank text is 0, anything else must be the whole number.
template <typename Number, typename... Format>
bool ParseNumber(std::string_view text, Number& value, Format... format) {
  text = Trim(text, kBlankOrTab);
  value = 0;
  if (text.empty()) return true;
  // from_chars takes no leading '+', so one is removed. "+-5" keeps its sign and fails, as does a
  // lone "+".
  if (text.front() == '+' && text.size() > 1 && text[1] != '-') text.remove_prefix(1);
  const char* end = text.data() + text.size();
  const auto [stop, ec] = std::from_chars(text.data(), end, value, format...);
  // The second test refuses text with a rest, such as "12abc"; the first refuses numbers out of
  // range.
  return ec == std::errc{} && stop == end;
}

// The general format reads "1e3" but also "inf" and "nan", which isfinite turns away. On false,
// value may hold one of these and must not be used.
bool ParseReal(std::string_view text, double& value) {
  return ParseNumber(text, value, std::chars_format::general) && std::isfinite(value);
}

bool ParseInteger(std::string_view text, long& value) { return ParseNumber(text, value, 10); }

// C conversion of a real to an integer (toward zero), without its undefined
// behaviour: a value out of range saturates, NaN gives 0.
long TruncateToLong(double value) {
  if (std::isnan(value)) return 0;
  // 2^63 is exact as a double while LONG_MAX is not, hence >= here and a plain < at the lower end,
  // where -2^63 itself still fits.
  if (value >= 9223372036854775808.0) return LONG_MAX;
  if (value < -9223372036854775808.0) return LONG_MIN;
  return static_cast<long>(value);
}

// Without a format a double gets the shortest text that reads back as the same value, so 0.1 gives
// "0.1".
template <typename... Format>
std::string ToText(auto value, Format... format) {
  char buffer[512];  // the longest fixed double (about 340 characters) fits
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, format...);
  return ec == std::errc{} ? std::string(buffer, end) : std::string();
}

// Gives -1, 0 or 1 without a subtraction of the values, which could overflow for integers.
template <typename T>
int Order(T a, T b) {
  return (a > b) - (a < b);
}

}  // namespace

std::string FieldAsText(const char* row, const FieldDef& field) {
  switch (field.type) {
    case FieldType::Text:
      return std::string(GetText(row, field));
    case FieldType::Real:
      // Only the decimals count: 1234.5 with 2 decimals gives "1234.50", and a number longer than
      // the width is not cut.
      return ToText(GetReal(row, field), std::chars_format::fixed, field.decimals);
    case FieldType::Integer:
      return ToText(GetInteger(row, field));
  }
  return {};
}

double FieldAsDouble(const char* row, const FieldDef& field) {
  switch (field.type) {
    case FieldType::Text: {
      double value = 0;
      return ParseReal(GetText(row, field), value) ? value : 0.0;
    }
    case FieldType::Real:
      return GetReal(row, field);
    case FieldType::Integer:
      return GetInteger(row, field);
  }
  return 0.0;
}

long FieldAsLong(const char* row, const FieldDef& field) {
  switch (field.type) {
    case FieldType::Text: {
      const std::string_view text = GetText(row, field);
      long integer = 0;
      // Tried as an integer first, since a double would lose digits beyond 2^53. "12.7" falls
      // through to the real and gives 12; an integer too long for a long saturates.
      if (ParseInteger(text, integer)) return integer;
      double real = 0;
      return ParseReal(text, real) ? TruncateToLong(real) : 0;
    }
    case FieldType::Real:
      return TruncateToLong(GetReal(row, field));
    case FieldType::Integer:
      return GetInteger(row, field);
  }
  return 0;
}

bool PutFieldText(char* row, const FieldDef& field, std::string_view text) {
  switch (field.type) {
    case FieldType::Text:
      PutText(row, field, text);
      return true;
    case FieldType::Real: {
      double value = 0;
      if (!ParseReal(text, value)) return false;
      PutReal(row, field, value);
      return true;
    }
    case FieldType::Integer: {
      long value = 0;
      // "12.5" is refused here, not truncated, and PutFieldLong checks the 32-bit range.
      return ParseInteger(text, value) && PutFieldLong(row, field, value);
    }
  }
  return false;
}

bool PutFieldDouble(char* row, const FieldDef& field, double value) {
  switch (field.type) {
    case FieldType::Text:
      // Returns true even when the text is cut: 123.456 in a width of 5 is stored as "123.4".
      PutText(row, field, ToText(value));
      return true;
    case FieldType::Real:
      PutReal(row, field, value);
      return true;
    case FieldType::Integer:
      // Truncates before the test, so 2147483647.9 is stored as 2147483647. The negated form also
      // refuses NaN, for which both comparisons are false.
      if (!(std::trunc(value) >= INT32_MIN && std::trunc(value) <= INT32_MAX)) return false;
      PutInteger(row, field, static_cast<int32_t>(value));
      return true;
  }
  return false;
}

bool PutFieldLong(char* row, const FieldDef& field, long value) {
  switch (field.type) {
    case FieldType::Text:
      PutText(row, field, ToText(value));
      return true;
    case FieldType::Real:
      PutReal(row, field, static_cast<double>(value));
      return true;
    case FieldType::Integer:
      if (value < INT32_MIN || value > INT32_MAX) return false;
      PutInteger(row, field, static_cast<int32_t>(value));
      return true;
  }
  return false;
}

int CompareFields(const char* rowA, const FieldDef& a, const char* rowB, const FieldDef& b) {
  switch (a.type) {
    case FieldType::Text:
      // The padding takes part in the comparison, so "AB" sorts before "ABC".
      return Order(std::memcmp(rowA + a.offset, rowB + b.offset, static_cast<size_t>(a.width)), 0);
    case FieldType::Real: {
      const double x = GetReal(rowA, a);
      const double y = GetReal(rowB, b);
      // Compares the two NaN flags: a lone NaN comes last, and two NaNs are equal.
      if (std::isnan(x) || std::isnan(y)) return Order<int>(std::isnan(x), std::isnan(y));
      return Order(x, y);
    }
    case FieldType::Integer:
      return Order(GetInteger(rowA, a), GetInteger(rowB, b));
  }
  return 0;
}

}  // namespace movara

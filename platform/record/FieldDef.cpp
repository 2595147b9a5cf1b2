/*
 * Turns a definition string into a RecordLayout and reads or writes single fields inside a row's
 * bytes. ParseFieldDefs runs a DefinitionParser, whose methods share one read position and go from
 * item to name, type and number, stopping at the first refusal. The layout it hands out carries
 * each field's type, offset and size, and the Put and Get functions rely on these to find the
 * bytes. They check the field's type but neither the row pointer nor the buffer's length, so the
 * row must have at least rowSize bytes.
 */
#include "platform/record/FieldDef.h"

#include "platform/text/Gbk.h"

#include <bit>
#include <cstring>
#include <set>

namespace movara {
namespace {

bool IsAsciiLetterOrDigit(unsigned char byte) {
  return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

// Reads one definition item at a time; every refusal names the item and the
// byte where reading stopped, since definitions come from the network.
class DefinitionParser {
 public:
  explicit DefinitionParser(std::string_view text) : m_text(text) {}

  // Loops over items, adding each field at the current end of the row. For "A[C10],B[R8.2],D[I]"
  // the offsets are 0, 10 and 18 and rowSize ends at 22. A trailing comma is refused, because the
  // loop then starts an item at the end of the text.
  bool Parse(RecordLayout& layout, std::string& error) {
    if (m_text.empty()) return Fail("the field definition is empty", error);
    std::set<std::string_view> names;
    while (true) {
      ++m_item;
      // Tested before the item is read, so exactly kMaxFields fields pass and one more item is
      // refused, whatever it holds.
      if (static_cast<int>(layout.fields.size()) == kMaxFields) {
        return Fail("more than " + std::to_string(kMaxFields) + " fields", error);
      }
      FieldDef field;
      if (!ParseItem(field, error)) return false;
      // The set holds views into m_text, not into field.name: the field is moved into the vector
      // below, which could leave a view of its string dangling.
      if (!names.insert(m_text.substr(m_nameStart, field.name.size())).second) {
        return Fail("field name \"" + field.name + "\" is defined twice", error);
      }
      field.offset = layout.rowSize;
      // rowSize never exceeds kMaxRowSize, so the difference is never negative; a row of exactly
      // kMaxRowSize bytes still passes.
      if (field.size > kMaxRowSize - layout.rowSize) {
        return Fail("the row grows beyond " + std::to_string(kMaxRowSize) + " bytes", error);
      }
      layout.rowSize += field.size;
      layout.fields.push_back(std::move(field));
      if (AtEnd()) return true;
      if (Peek() != ',') return Fail("unexpected text after ']' (expected ',')", error);
      ++m_pos;
    }
  }

 private:
  bool ParseItem(FieldDef& field, std::string& error) {
    if (AtEnd() || Peek() == ',') return Fail("empty item", error);
    if (!ParseName(field, error)) return false;
    if (AtEnd() || Peek() != '[') return Fail("missing '[' after the field name", error);
    ++m_pos;
    if (!ParseType(field, error)) return false;
    if (AtEnd() || Peek() != ']') return Fail("missing ']' after the type", error);
    ++m_pos;
    return true;
  }

  // Letters, digits and GBK double-byte characters, walked per character so
  // that a trail byte equal to '[' or ']' stays inside the name.
  bool ParseName(FieldDef& field, std::string& error) {
    m_nameStart = m_pos;
    while (!AtEnd() && Peek() != '[') {
      // Only single bytes are held to letters and digits; longer characters pass as a whole. The
      // loop needs a length of at least 1 to move on.
      const size_t length = GbkCharLength(m_text.substr(m_pos));
      if (length == 1 && !IsAsciiLetterOrDigit(Peek())) {
        return Fail("byte 0x" + Hex(Peek()) + " is not allowed in a field name", error);
      }
      m_pos += length;
      if (m_pos - m_nameStart > static_cast<size_t>(kMaxFieldNameBytes)) {
        return Fail("field name longer than " + std::to_string(kMaxFieldNameBytes) + " bytes", error);
      }
    }
    if (m_pos == m_nameStart) return Fail("missing field name", error);
    field.name.assign(m_text.substr(m_nameStart, m_pos - m_nameStart));
    return true;
  }

  // Starts just behind '[' and leaves the position where ']' is expected. "R8.2" gives width 8,
  // decimals 2 and a size of 8 bytes whatever the width; for 'I' width and decimals stay 0.
  bool ParseType(FieldDef& field, std::string& error) {
    if (AtEnd()) return Fail("missing type", error);
    const unsigned char type = Peek();
    ++m_pos;
    switch (type) {
      case 'C':
        field.type = FieldType::Text;
        if (!ParseNumber(1, kMaxTextWidth, "text width", field.width, error)) return false;
        field.size = field.width;
        return true;
      case 'R':
        field.type = FieldType::Real;
        if (!ParseNumber(1, kMaxRealWidth, "real width", field.width, error)) return false;
        if (AtEnd() || Peek() != '.') return Fail("missing '.' between real width and decimals", error);
        ++m_pos;
        // The width read just before sets the bound: R8 takes 0 to 7 decimals, R1 only 0.
        if (!ParseNumber(0, field.width - 1, "decimals (below the width)", field.decimals, error)) {
          return false;
        }
        field.size = kRealSize;
        return true;
      case 'I':
        field.type = FieldType::Integer;
        field.size = kIntegerSize;
        return true;
      default:
        // Steps back so that the error names the byte of the type letter itself.
        --m_pos;
        return Fail("unknown field type (expected C, R or I)", error);
    }
  }

  // A decimal number within [low, high]; digits beyond the bound stop the
  // reading before the value can overflow.
  bool ParseNumber(int low, int high, const char* what, int& value, std::string& error) {
    const std::string bounds = std::string(what) + " must be " + std::to_string(low) + " to " +
                               std::to_string(high);
    if (AtEnd() || Peek() < '0' || Peek() > '9') return Fail(bounds + " and written in digits", error);
    value = 0;
    while (!AtEnd() && Peek() >= '0' && Peek() <= '9') {
      value = value * 10 + (Peek() - '0');
      // Tested after each digit, so value is at most high before the next multiplication. With a
      // bound of 65535, "70000" is refused at its fifth digit; leading zeros do no harm, "C010" is
      // width 10.
      if (value > high) return Fail(bounds, error);
      ++m_pos;
    }
    if (value < low) return Fail(bounds, error);
    return true;
  }

  // Returns false so that callers can return its result directly. The byte is counted from 0 and
  // the item from 1; item 0 appears only for an empty definition.
  bool Fail(const std::string& reason, std::string& error) const {
    error = "field definition item " + std::to_string(m_item) + " (byte " + std::to_string(m_pos) +
            "): " + reason;
    return false;
  }

  static std::string Hex(unsigned char byte) {
    static const char digits[] = "0123456789ABCDEF";
    return {digits[byte >> 4], digits[byte & 0xF]};
  }

  bool AtEnd() const { return m_pos >= m_text.size(); }
  // Needs AtEnd() to be false. The unsigned result keeps bytes above 0x7F positive for the range
  // tests and for Hex.
  unsigned char Peek() const { return static_cast<unsigned char>(m_text[m_pos]); }

  std::string_view m_text;
  size_t m_pos = 0;
  size_t m_nameStart = 0;
  int m_item = 0;
};

// Shifts instead of copying memory, so the bytes come out the same on any host and `at` needs no
// alignment: 258 in 4 bytes is 02 01 00 00.
void StoreLittleEndian(char* at, uint64_t bits, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<char>(bits >> (8 * i));
}

uint64_t LoadLittleEndian(const char* at, int bytes) {
  uint64_t bits = 0;
  // Without the cast to unsigned char a byte such as 0xFF could be sign-extended and set all the
  // bits above it.
  for (int i = 0; i < bytes; ++i) bits |= static_cast<uint64_t>(static_cast<unsigned char>(at[i])) << (8 * i);
  return bits;
}

}  // namespace

// Parses into a local layout, so fields read before a refusal never reach `out`.
bool ParseFieldDefs(std::string_view definition, RecordLayout& out, std::string& error) {
  RecordLayout layout;
  DefinitionParser parser(definition);
  if (!parser.Parse(layout, error)) {
    out = RecordLayout{};
    return false;
  }
  out = std::move(layout);
  return true;
}

// A field of another type is left untouched. Three double-byte characters put into a width of 5
// keep 4 bytes, and the fifth becomes NUL. Filling the whole rest matters because CompareFields
// compares the full width.
void PutText(char* row, const FieldDef& field, std::string_view gbk) {
  if (field.type != FieldType::Text) return;
  const size_t width = static_cast<size_t>(field.width);
  const size_t kept = gbk.size() <= width ? gbk.size() : GbkCutPoint(gbk, width);
  char* at = row + field.offset;
  if (kept > 0) std::memcpy(at, gbk.data(), kept);  // an empty view may carry a null pointer
  std::memset(at + kept, 0, width - kept);
}

// Stores the bit pattern unchanged, so NaN, infinities and the sign of zero survive the round trip
// through GetReal.
void PutReal(char* row, const FieldDef& field, double value) {
  if (field.type != FieldType::Real) return;
  StoreLittleEndian(row + field.offset, std::bit_cast<uint64_t>(value), kRealSize);
}

void PutInteger(char* row, const FieldDef& field, int32_t value) {
  if (field.type != FieldType::Integer) return;
  StoreLittleEndian(row + field.offset, static_cast<uint32_t>(value), kIntegerSize);
}

// The view points into the row: it holds only as long as those bytes stay in place and unchanged,
// and it has no terminator. The first NUL ends the text; without one the text fills the whole
// width.
std::string_view GetText(const char* row, const FieldDef& field) {
  if (field.type != FieldType::Text) return {};
  const char* at = row + field.offset;
  const void* nul = std::memchr(at, 0, static_cast<size_t>(field.width));
  const size_t length = nul ? static_cast<size_t>(static_cast<const char*>(nul) - at)
                            : static_cast<size_t>(field.width);
  return {at, length};
}

double GetReal(const char* row, const FieldDef& field) {
  if (field.type != FieldType::Real) return 0.0;
  return std::bit_cast<double>(LoadLittleEndian(row + field.offset, kRealSize));
}

// A field of another type gives 0, which the caller cannot tell from a stored 0.
int32_t GetInteger(const char* row, const FieldDef& field) {
  if (field.type != FieldType::Integer) return 0;
  return static_cast<int32_t>(static_cast<uint32_t>(LoadLittleEndian(row + field.offset, kIntegerSize)));
}

}  // namespace movara

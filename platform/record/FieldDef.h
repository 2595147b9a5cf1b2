#pragma once
// Field definitions of a record set: "NAME[Cn]", "NAME[Rw.d]", "NAME[I]"
// joined by ",", and the fixed byte layout of one row.
//
// Row layout (the same bytes the server streams in request 400001):
//   fields follow each other in definition order, without padding;
//   C n  : n bytes of GBK text, NUL-padded (a text of exactly n bytes has no NUL);
//   R w.d: 8 bytes, IEEE 754 double, little-endian;
//   I    : 4 bytes, two's-complement 32-bit integer, little-endian.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace movara {

enum class FieldType : char { Text = 'C', Real = 'R', Integer = 'I' };

struct FieldDef {
  std::string name;      // GBK bytes
  FieldType type = FieldType::Text;
  int width = 0;         // C: bytes; R: total digits; I: 0
  int decimals = 0;      // R only
  int offset = 0;        // byte offset inside the row
  int size = 0;          // bytes inside the row
};

struct RecordLayout {
  std::vector<FieldDef> fields;
  int rowSize = 0;
};

// Bounds on definitions, which arrive from the network.
inline constexpr int kMaxFieldNameBytes = 64;
inline constexpr int kMaxTextWidth = 65535;
inline constexpr int kMaxRealWidth = 30;
inline constexpr int kMaxFields = 1024;
inline constexpr int kMaxRowSize = 1 << 20;
inline constexpr int kRealSize = 8;
inline constexpr int kIntegerSize = 4;

// Parses a definition string. On failure returns false, leaves `out` empty
// and puts a readable reason into `error`.
bool ParseFieldDefs(std::string_view definition, RecordLayout& out, std::string& error);

// Writers and readers of one field inside a row buffer.
// PutText cuts a longer text to the field width without splitting a GBK
// double-byte character and NUL-fills the rest.
void PutText(char* row, const FieldDef& field, std::string_view gbk);
void PutReal(char* row, const FieldDef& field, double value);
void PutInteger(char* row, const FieldDef& field, int32_t value);
std::string_view GetText(const char* row, const FieldDef& field);
double GetReal(const char* row, const FieldDef& field);
int32_t GetInteger(const char* row, const FieldDef& field);

}  // namespace movara

#pragma once
// The pieces every bank layout is made of: GBK texts cut to a width at a
// character boundary, numbers as the banks' printf formats write them, and
// lines of fields each followed by "|". A layout is a table of LineField
// entries; BuildLine turns one table and one source into one line.

#include <cstddef>
#include <string>
#include <string_view>

namespace bankfile {

constexpr char kSeparator = '|';
constexpr char kLineEnd[] = "\r\n";  // every line of every bank file

// The longest prefix of `gbk` of at most `width` bytes that does not split a
// double-byte character. For writers and for readers that cut what they read.
std::string_view CutText(std::string_view gbk, size_t width);

// Exactly `width` bytes: `gbk` cut as CutText, then blanks. A character that
// would straddle the width is left out and a blank stands in its place.
std::string FitLeft(std::string_view gbk, size_t width);
// Exactly `width` bytes: blanks, then `text` (cut as CutText when longer).
std::string FitRight(std::string_view text, size_t width);

// printf's "%.*f" in the C locale whatever the process's locale: rounded to
// `decimals` places, "." as the decimal point, no grouping.
std::string FormatFixed(double value, int decimals);
// "%.2lf" of an amount in yuan: 12345.6 gives "12345.60".
inline std::string YuanText(double yuan) { return FormatFixed(yuan, 2); }
// "%.0lf" of the amount in fen: 12345.6 yuan gives "1234560".
inline std::string FenText(double yuan) { return FormatFixed(yuan * 100, 0); }

// Appends `value` as it may stand between separators, then "|": every "|",
// CR and LF that is a character of its own (not the trail byte of a
// double-byte character, as in 億, 83 7C) becomes a blank, and so does a lead
// byte left without its trail at the end, which would swallow the separator.
// With a width the value is first fitted to exactly `width` bytes.
enum class Align : char { Left, Right };
void AppendField(std::string& line, std::string_view value, size_t width = 0, Align align = Align::Left);

// One field of a layout. `value` reads it from the layout's source; `name`
// tells the value function what to read (a column, a candidate field, a
// literal text). No value: the field is always empty. Width 0: the value as
// it is; otherwise the value fitted to exactly `width` bytes.
template <typename Source>
struct LineField {
  using Value = std::string (*)(const Source& source, const char* name);
  Value value = nullptr;
  const char* name = nullptr;
  size_t width = 0;
  Align align = Align::Left;
};

// A value function of any layout: the field's name is its text.
template <typename Source>
std::string Literal(const Source& /*source*/, const char* text) {
  return text;
}

// The line of one source, without its line end: every field of `layout` in
// order, each followed by "|".
template <typename Source, size_t N>
std::string BuildLine(const LineField<Source> (&layout)[N], const Source& source) {
  std::string line;
  for (const LineField<Source>& field : layout) {
    AppendField(line, field.value ? field.value(source, field.name) : std::string(), field.width, field.align);
  }
  return line;
}

}  // namespace bankfile

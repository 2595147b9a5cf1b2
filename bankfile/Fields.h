#pragma once
// The pieces every bank layout is made of: GBK texts cut to a width at a
// character boundary, numbers as the banks' printf formats write them, and
// lines of fields each followed by "|".

#include <cstddef>
#include <string>
#include <string_view>

namespace bankfile {

constexpr char kSeparator = '|';
constexpr char kLineEnd[] = "\r\n";  // every line of every bank file

// The longest prefix of `gbk` of at most `width` bytes that does not split a
// double-byte character. For writers and for readers that cut what they read.
std::string_view CutText(std::string_view gbk, size_t width);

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
// With a width the value takes exactly `width` bytes: cut as CutText (a
// character that would straddle the width is left out), then filled with
// blanks after it (Left) or before it (Right).
enum class Align : char { Left, Right };
void AppendField(std::string& line, std::string_view value, size_t width = 0, Align align = Align::Left);

}  // namespace bankfile

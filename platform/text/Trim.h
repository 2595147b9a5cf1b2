#pragma once
// Blanks removed from the ends of a text. Every byte a caller may count as
// a blank (the sets below) is a space or a control character, at most 0x20:
// it can never be the trail byte of a GBK character, so trimming never cuts
// one, and a byte above 0x20 ends the trim without a look at the set.

#include <string_view>

namespace movara {

constexpr std::string_view kBlank = " ";
constexpr std::string_view kBlankOrTab = " \t";
constexpr std::string_view kWhiteSpace = " \t\r\n\v\f";

// Cheaper than the search call per character that find_last_not_of makes,
// which counts over a million lines.
constexpr bool IsOneOf(char c, std::string_view blanks) {
  if (static_cast<unsigned char>(c) > 0x20) return false;
  for (const char blank : blanks) {
    if (blank == c) return true;
  }
  return false;
}

constexpr std::string_view TrimRight(std::string_view text, std::string_view blanks = kBlank) {
  size_t end = text.size();
  while (end > 0 && IsOneOf(text[end - 1], blanks)) --end;
  return text.substr(0, end);
}

constexpr std::string_view TrimLeft(std::string_view text, std::string_view blanks = kBlank) {
  size_t first = 0;
  while (first < text.size() && IsOneOf(text[first], blanks)) ++first;
  return text.substr(first);
}

constexpr std::string_view Trim(std::string_view text, std::string_view blanks = kBlank) {
  return TrimRight(TrimLeft(text, blanks), blanks);
}

}  // namespace movara

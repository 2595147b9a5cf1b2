#pragma once
// Blanks removed from the ends of a text. Every byte a caller may count as
// a blank is below 0x40, so it can never be the trail byte of a GBK
// character and trimming never cuts one.

#include <string_view>

namespace movara {

constexpr std::string_view kBlank = " ";
constexpr std::string_view kBlankOrTab = " \t";
constexpr std::string_view kWhiteSpace = " \t\r\n\v\f";

inline std::string_view TrimRight(std::string_view text, std::string_view blanks = kBlank) {
  const size_t end = text.find_last_not_of(blanks);
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

inline std::string_view TrimLeft(std::string_view text, std::string_view blanks = kBlank) {
  const size_t first = text.find_first_not_of(blanks);
  return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

inline std::string_view Trim(std::string_view text, std::string_view blanks = kBlank) {
  return TrimRight(TrimLeft(text, blanks), blanks);
}

}  // namespace movara

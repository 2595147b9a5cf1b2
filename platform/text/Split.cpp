#include "platform/text/Split.h"

#include "platform/text/Gbk.h"

namespace {

// Calls onPiece for every piece of `text` between separators, every
// separator byte splitting: right when no double-byte character is there.
template <typename OnPiece>
void ForEachBytePiece(std::string_view text, char separator, OnPiece onPiece) {
  size_t start = 0;
  for (size_t at; (at = text.find(separator, start)) != std::string_view::npos; start = at + 1)
    onPiece(text.substr(start, at - start));
  onPiece(text.substr(start));
}

// Calls onPiece for every piece of `text` between separators, walking GBK
// characters so that a trail byte never counts as a separator.
template <typename OnPiece>
void ForEachPiece(std::string_view text, char separator, OnPiece onPiece) {
  if (movara::AsciiPrefixLength(text) == text.size()) return ForEachBytePiece(text, separator, onPiece);
  size_t start = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    // Below 0x81 no byte starts a double-byte character.
    const size_t length =
        static_cast<unsigned char>(text[pos]) < 0x81 ? 1 : movara::GbkCharLength(text.substr(pos));
    if (length == 1 && text[pos] == separator) {
      onPiece(text.substr(start, pos - start));
      start = pos + 1;
    }
    pos += length;
  }
  onPiece(text.substr(start));
}

}  // namespace

std::string SplitStrEx(std::string_view text, char quote, char separator) {
  std::string list;
  if (text.empty()) return list;
  list.reserve(text.size() + 8);
  bool first = true;
  ForEachPiece(text, separator, [&](std::string_view item) {
    if (!first) list += ',';
    first = false;
    list += quote;
    size_t pos = 0;
    while (pos < item.size()) {
      const size_t length = movara::GbkCharLength(item.substr(pos));
      if (length == 1 && item[pos] == quote) list += quote;
      list.append(item.substr(pos, length));
      pos += length;
    }
    list += quote;
  });
  return list;
}

void SplitStrByChar(std::string_view line, std::vector<std::string>& pieces, char separator) {
  pieces.clear();
  ForEachPiece(line, separator, [&](std::string_view piece) { pieces.emplace_back(piece); });
}

void SplitStrByChar(std::string_view line, std::vector<std::string_view>& pieces, char separator) {
  pieces.clear();
  ForEachPiece(line, separator, [&](std::string_view piece) { pieces.push_back(piece); });
}

void SplitAsciiByChar(std::string_view line, std::vector<std::string_view>& pieces, char separator) {
  pieces.clear();
  ForEachBytePiece(line, separator, [&](std::string_view piece) { pieces.push_back(piece); });
}

#pragma once
// GBK (code page 936) text. A lead byte is 0x81..0xFE, a trail byte
// 0x40..0xFE except 0x7F; every other byte stands alone.

#include <cstddef>
#include <string>
#include <string_view>

namespace movara {

// Bytes taken by the character starting at text[0]: 2 for a complete
// double-byte character, otherwise 1 (a lone or truncated lead byte counts 1).
size_t GbkCharLength(std::string_view text);

// Bytes taken by the character starting at text[0] when the code page has
// one there (an ASCII byte, or a byte or pair that GbkToUtf8 converts); 0
// when it has none (a lone or truncated lead byte, a code with no
// character) or the text is empty.
size_t GbkValidCharLength(std::string_view text);

// Largest prefix length <= maxBytes that does not split a character.
size_t GbkCutPoint(std::string_view gbk, size_t maxBytes);

// Length of the leading run of ASCII bytes (below 0x80): each of them is a
// character of its own, so text walkers may skip the run at once.
size_t AsciiPrefixLength(std::string_view text);

// Invalid or truncated GBK yields U+FFFD for each offending byte and the
// conversion continues with the next byte.
std::string GbkToUtf8(std::string_view gbk);

// A character GBK cannot hold, and each byte of malformed UTF-8, becomes "?".
std::string Utf8ToGbk(std::string_view utf8);

}  // namespace movara

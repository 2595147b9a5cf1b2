#pragma once
// Well-formed UTF-8: no stray continuation byte, no truncated or overlong
// sequence, no surrogate, nothing above U+10FFFF.

#include <cstddef>
#include <string_view>

namespace movara {

// Bytes of the well-formed sequence starting at text[pos]; 0 when none does.
size_t Utf8SequenceLength(std::string_view text, size_t pos);
bool IsUtf8(std::string_view text);

}  // namespace movara

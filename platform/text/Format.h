#pragma once
// printf into a std::string, for the texts built from a pattern and values.

#include <string>

namespace movara {

std::string FormatText(const char* pattern, ...) __attribute__((format(printf, 1, 2)));

}  // namespace movara

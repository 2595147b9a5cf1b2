/*
 * Formats in two passes: one measures the text, one writes it.
 */
#include "platform/text/Format.h"

#include <cstdarg>
#include <cstdio>

namespace movara {

std::string FormatText(const char* pattern, ...) {
  va_list args;
  va_start(args, pattern);
  // The measuring pass uses up `args`, so the writing pass needs its own copy.
  va_list again;
  va_copy(again, args);
  const int size = std::vsnprintf(nullptr, 0, pattern, args);
  va_end(args);
  std::string text;
  if (size > 0) {
    text.resize(static_cast<size_t>(size));
    std::vsnprintf(text.data(), text.size() + 1, pattern, again);
  }
  va_end(again);
  return text;
}

}  // namespace movara

#pragma once
// printf-style formatting of the panel's messages from text arguments.

#include <cstdio>
#include <string>

template <typename... Args>
std::string FormatText(const char* pattern, const Args&... args) {
  const int size = std::snprintf(nullptr, 0, pattern, args.c_str()...);
  std::string text(size > 0 ? size : 0, '\0');
  std::snprintf(text.data(), text.size() + 1, pattern, args.c_str()...);
  return text;
}

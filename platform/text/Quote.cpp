/*
 * Builds each result in one pass over the input, the JSON literal by whole UTF-8 sequences and the
 * CSV field byte by byte, which is enough there because no byte of a multi-byte UTF-8 sequence
 * equals a comma, a quote or a line break.
 */
#include "platform/text/Quote.h"

#include "platform/text/Utf8.h"

namespace movara {
namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace

std::string JsonString(std::string_view text) {
  std::string json;
  json.reserve(text.size() + 2);
  json += '"';
  for (size_t pos = 0; pos < text.size();) {
    const size_t length = Utf8SequenceLength(text, pos);
    if (length == 0) {
      // One byte is replaced and the scan resumes at the next, so a truncated "\xE4\xB8" at the
      // end gives two U+FFFD.
      json += kReplacement;
      ++pos;
      continue;
    }
    if (length > 1) {
      json.append(text.substr(pos, length));
      pos += length;
      continue;
    }
    const char c = text[pos++];
    switch (c) {
      case '"': json += "\\\""; break;
      case '\\': json += "\\\\"; break;
      case '\n': json += "\\n"; break;
      case '\r': json += "\\r"; break;
      case '\t': json += "\\t"; break;
      case '\b': json += "\\b"; break;
      case '\f': json += "\\f"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          static constexpr char kHex[] = "0123456789abcdef";
          json += "\\u00";
          json += kHex[(c >> 4) & 0xF];
          json += kHex[c & 0xF];
        } else {
          json += c;
        }
    }
  }
  json += '"';
  return json;
}

std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

}  // namespace movara

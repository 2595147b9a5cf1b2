#pragma once
// Texts quoted for the formats the programs write: JSON string literals and
// CSV fields. Both take and give UTF-8.

#include <string>
#include <string_view>

namespace movara {

// `text` as a JSON string literal, quotes included: '"' and '\' escaped,
// control characters as \n, \r, \t, \b, \f or \u00XX; other characters
// as they are. Bytes that are not well-formed UTF-8 become U+FFFD.
std::string JsonString(std::string_view text);

// `text` as one CSV field: as it is, or in double quotes (a quote inside
// doubled) when it holds a comma, a quote or a line break.
std::string CsvField(std::string_view text);

}  // namespace movara

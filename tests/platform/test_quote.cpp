/*
 * Pins down how text is quoted for JSON and for CSV. Each test walks a table of inputs with the
 * exact output expected.
 */
#include "platform/text/Quote.h"

#include <gtest/gtest.h>

namespace {

using movara::CsvField;
using movara::JsonString;

// Each byte of malformed UTF-8 becomes its own U+FFFD, so the output stays valid UTF-8;
// well-formed text, a slash and 0x7F pass unescaped.
TEST(JsonString, EscapesWhatJsonRequiresAndKeepsTheRest) {
  const struct {
    std::string text;
    std::string json;
  } cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"say \"yes\"", R"("say \"yes\"")"},
      {R"(C:\bank\GSYH.txt)", R"("C:\\bank\\GSYH.txt")"},
      {"line\r\nnext\ttab", R"("line\r\nnext\ttab")"},
      {"\b\f", R"("\b\f")"},
      {std::string("nul\0x", 5), R"("nul\u0000x")"},
      {"\x01\x1f\x7f", "\"\\u0001\\u001f\x7f\""},
      {"资金帐号:0101 已经添加", "\"资金帐号:0101 已经添加\""},
      {"/ stays", R"("/ stays")"},
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
      {"bad \xB9\xA4 bytes", "\"bad \xEF\xBF\xBD\xEF\xBF\xBD bytes\""},
      {"cut \xE4\xB8", "\"cut \xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"overlong \xC0\xAF", "\"overlong \xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"surrogate \xED\xA0\x80", "\"surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const auto& c : cases) EXPECT_EQ(JsonString(c.text), c.json) << c.json;
}

// A comma, a double quote, CR or LF brings on the surrounding quotes, and an inner double quote is
// doubled; spaces and single quotes do not.
TEST(CsvField, QuotesOnlyWhatWouldSplitTheFieldOrItsLine) {
  const struct {
    std::string text;
    std::string csv;
  } cases[] = {
      {"", ""},
      {"0101", "0101"},
      {"营业部 一", "营业部 一"},
      {"a,b", R"("a,b")"},
      {R"(say "yes")", R"("say ""yes""")"},
      {"two\nlines", "\"two\nlines\""},
      {"cr\r", "\"cr\r\""},
      {"'single'", "'single'"},
  };
  for (const auto& c : cases) EXPECT_EQ(CsvField(c.text), c.csv) << c.text;
}

}  // namespace

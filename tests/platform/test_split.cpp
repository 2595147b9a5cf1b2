/*
 * Checks that splitting works on whole characters, so a GBK trail byte that equals a separator or
 * quote is never taken for one. One tested function turns a text into a quoted list, the other
 * cuts a line into pieces, stored either as strings or as views into the line. Table-driven cases
 * run with the default characters, and the plain tests pass others. Each case's label becomes the
 * last part of its test name.
 */
#include "platform/text/Split.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct QuotedList {
  const char* label;
  std::string text;
  std::string list;
};

class SplitStrExCase : public ::testing::TestWithParam<QuotedList> {};

TEST_P(SplitStrExCase, QuotesEveryItem) { EXPECT_EQ(SplitStrEx(GetParam().text), GetParam().list); }

// An item is quoted and each quote within it doubled, so a lone quote gives four. An empty text
// gives an empty list, yet a lone separator gives two quoted empty items.
INSTANTIATE_TEST_SUITE_P(
    Split, SplitStrExCase,
    ::testing::Values(QuotedList{"TwoItems", "a,b", "'a','b'"},
                      QuotedList{"OneItem", "0101", "'0101'"},
                      QuotedList{"Empty", "", ""},
                      QuotedList{"QuoteDoubled", "0101' OR '1'='1", "'0101'' OR ''1''=''1'"},
                      QuotedList{"OnlyQuote", "'", "''''"},
                      QuotedList{"EmptyItemsKeepPlace", "a,,b,", "'a','','b',''"},
                      QuotedList{"OnlySeparator", ",", "'',''"},
                      QuotedList{"BlanksKept", " a , b", "' a ',' b'"},
                      QuotedList{"GbkItems", "\x88\xD2,\x83\x7C", "'\x88\xD2','\x83\x7C'"}),
    [](const ::testing::TestParamInfo<QuotedList>& info) { return std::string(info.param.label); });

// With other separator and quote characters, a trail byte equal to either
// stays inside its character.
TEST(Split, SplitStrExWalksCharacters) {
  // The bytes 0x83 0x7C form one character, so only the second bar separates.
  EXPECT_EQ(SplitStrEx("\x83|x|y", '\'', '|'), "'\x83|x','y'");
  // The backslash after 0x95 is a trail byte and is not doubled, though the quote here is a
  // backslash.
  EXPECT_EQ(SplitStrEx("\x95\\a", '\\', ','), "\\\x95\\a\\");
  EXPECT_EQ(SplitStrEx("a\"b,c", '"'), "\"a\"\"b\",\"c\"");
}

struct Pieces {
  const char* label;
  std::string line;
  std::vector<std::string> pieces;
};

class SplitStrByCharCase : public ::testing::TestWithParam<Pieces> {};

TEST_P(SplitStrByCharCase, PiecesInOrder) {
  // The leftovers must vanish: the call replaces the vector's contents instead of appending.
  std::vector<std::string> pieces = {"left", "over"};
  SplitStrByChar(GetParam().line, pieces);
  EXPECT_EQ(pieces, GetParam().pieces);
  // The views: the same pieces, inside the line.
  const std::string& line = GetParam().line;
  std::vector<std::string_view> views = {"left"};
  SplitStrByChar(line, views);
  EXPECT_EQ(std::vector<std::string>(views.begin(), views.end()), GetParam().pieces);
  // An empty last piece may start just at the line's end, hence the comparison with <=.
  for (std::string_view view : views)
    EXPECT_TRUE(view.data() >= line.data() && view.data() + view.size() <= line.data() + line.size());
}

// A line with n separators gives n + 1 pieces, so even the empty line gives one empty piece.
INSTANTIATE_TEST_SUITE_P(
    Split, SplitStrByCharCase,
    ::testing::Values(Pieces{"EmptyPiecesKeepPlace", "a||b|", {"a", "", "b", ""}},
                      Pieces{"NoSeparator", "abc", {"abc"}},
                      Pieces{"EmptyLine", "", {""}},
                      Pieces{"OnlySeparators", "||", {"", "", ""}},
                      Pieces{"LeadingSeparator", "|a", {"", "a"}},
                      Pieces{"BarTrailNotSplit", "\x83|", {"\x83|"}},
                      Pieces{"BarTrailInsideFields", "1|\x83|\x88\xD2|\x83||2", {"1", "\x83|\x88\xD2", "\x83|", "2"}},
                      Pieces{"BlanksKept", " a | b ", {" a ", " b "}}),
    [](const ::testing::TestParamInfo<Pieces>& info) { return std::string(info.param.label); });

TEST(Split, SplitStrByCharOtherSeparator) {
  std::vector<std::string> pieces;
  SplitStrByChar("\x95\\\\x\\", pieces, '\\');  // 昞 has trail 0x5C
  EXPECT_EQ(pieces, (std::vector<std::string>{"\x95\\", "x", ""}));
  // The vector still holds three pieces here and must end with two.
  SplitStrByChar("a,b", pieces, ',');
  EXPECT_EQ(pieces, (std::vector<std::string>{"a", "b"}));
}

}  // namespace

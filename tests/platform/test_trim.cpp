/*
 * Checks trimming at the left end, the right end and both, against a set of blanks that the caller
 * names. Each case gives one text, one set and the three results expected, and a single test body
 * runs the three functions on it.
 */
#include "platform/text/Trim.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using movara::kBlank;
using movara::kBlankOrTab;
using movara::kWhiteSpace;

// The text is a std::string so that a case can hold a NUL byte, with its length given explicitly.
struct TrimCase {
  const char* label;
  std::string text;
  std::string_view blanks;
  std::string left, right, both;
};

class Trimming : public ::testing::TestWithParam<TrimCase> {};

TEST_P(Trimming, RemovesOnlyTheBlanksOfItsSetAtTheEnds) {
  const TrimCase& c = GetParam();
  EXPECT_EQ(movara::TrimLeft(c.text, c.blanks), c.left);
  EXPECT_EQ(movara::TrimRight(c.text, c.blanks), c.right);
  EXPECT_EQ(movara::Trim(c.text, c.blanks), c.both);
}

// The same tab stays under kBlank and goes under kBlankOrTab: only the set passed decides. A text
// of blanks alone becomes empty from either side.
INSTANTIATE_TEST_SUITE_P(
    Trim, Trimming,
    ::testing::Values(TrimCase{"Empty", "", kBlank, "", "", ""},
                      TrimCase{"AllBlanks", "   ", kBlank, "", "", ""},
                      TrimCase{"InnerBlanksStay", "  a b  ", kBlank, "a b  ", "  a b", "a b"},
                      TrimCase{"TabIsNoBlank", "\ta \t", kBlank, "\ta \t", "\ta \t", "\ta \t"},
                      TrimCase{"TabWhenSaid", "\t a\t ", kBlankOrTab, "a\t ", "\t a", "a"},
                      TrimCase{"WhiteSpace", "\r\n\v\f x \t\r\n", kWhiteSpace, "x \t\r\n", "\r\n\v\f x", "x"},
                      TrimCase{"NulIsNoBlank", std::string("a\0", 2), kWhiteSpace, std::string("a\0", 2),
                               std::string("a\0", 2), std::string("a\0", 2)},
                      // A GBK character's bytes are above 0x20: never trimmed.
                      TrimCase{"GbkStays", "\x88\xD2 ", kBlank, "\x88\xD2 ", "\x88\xD2", "\x88\xD2"}),
    [](const ::testing::TestParamInfo<TrimCase>& info) { return std::string(info.param.label); });

}  // namespace

// The field helpers every layout is made of.

#include "bankfile/Fields.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace bankfile;

namespace {

// 億 is 83 7C: its trail byte is "|". 王 is CD F5.
constexpr char kYi[] = "\x83\x7C";

// A value and its expected form in a field of `width` bytes, filled on either side. Width counts
// GBK bytes, so 王 takes two.
struct Fit {
  const char* label;
  std::string value;
  size_t width;
  std::string left;
  std::string right;
};

// The field as AppendField writes it, without its separator.
std::string Fitted(std::string_view value, size_t width, Align align) {
  // Only the last byte is taken off, so a "|" inside a character such as 億 stays in the result.
  std::string line;
  AppendField(line, value, width, align);
  EXPECT_EQ(line.back(), '|');
  line.pop_back();
  return line;
}

class FitToWidth : public testing::TestWithParam<Fit> {};

TEST_P(FitToWidth, CutsAtACharacterBoundaryAndFillsWithBlanks) {
  const Fit& fit = GetParam();
  EXPECT_EQ(Fitted(fit.value, fit.width, Align::Left), fit.left);
  EXPECT_EQ(Fitted(fit.value, fit.width, Align::Right), fit.right);
}

// When the width ends inside a character, the whole character goes and a blank takes the free
// byte. "A王王" at width 4 keeps A and one 王, three bytes, plus one blank: behind it when aligned
// left, in front when aligned right. Alignment does not change which end is cut, so "ABCDEF" gives
// "ABCD" both ways.
INSTANTIATE_TEST_SUITE_P(Fields, FitToWidth,
                         testing::Values(Fit{"Shorter", "AB", 4, "AB  ", "  AB"},
                                         Fit{"Exact", "ABCD", 4, "ABCD", "ABCD"},
                                         Fit{"LongerCut", "ABCDEF", 4, "ABCD", "ABCD"},
                                         Fit{"Empty", "", 3, "   ", "   "},
                                         Fit{"WholeCharacters", "王王", 4, "王王", "王王"},
                                         Fit{"HalfCharacterBecomesBlank", "A王王", 4, "A王 ", " A王"},
                                         Fit{"HalfOfBarTrailCharacter", std::string("A") + kYi + kYi, 4,
                                             std::string("A") + kYi + " ", std::string(" A") + kYi},
                                         Fit{"WidthOneBeforeCharacter", "王", 1, " ", " "}),
                         [](const testing::TestParamInfo<Fit>& info) { return std::string(info.param.label); });

// The limit is a maximum and nothing is filled up: two bytes of "A王B" give just "A", since 王 would
// need the third.
TEST(Fields, CutTextNeverSplitsACharacter) {
  EXPECT_EQ(CutText("A王B", 2), "A");
  EXPECT_EQ(CutText("A王B", 3), "A王");
  EXPECT_EQ(CutText(std::string(kYi) + "x", 1), "");
  EXPECT_EQ(CutText("ABC", 10), "ABC");
}

struct Number {
  double value;
  int decimals;
  const char* text;
};

class FixedNumber : public testing::TestWithParam<Number> {};

// The text is checked twice, against a literal and against snprintf, so a wrong literal cannot
// hide a difference from the C library.
TEST_P(FixedNumber, FormatsAsPrintfDoes) {
  const Number& n = GetParam();
  EXPECT_EQ(FormatFixed(n.value, n.decimals), n.text);
  char printed[64];
  std::snprintf(printed, sizeof printed, "%.*f", n.decimals, n.value);
  EXPECT_EQ(FormatFixed(n.value, n.decimals), printed);
}

// Exact halves go to the even neighbour, which is why 0.5 gives 0 while 1.5 and 2.5 both give 2.
// The other amounts have no exact half to decide.
INSTANTIATE_TEST_SUITE_P(Fields, FixedNumber,
                         testing::Values(Number{12345.6, 2, "12345.60"}, Number{0, 2, "0.00"}, Number{-0.5, 2, "-0.50"},
                                         Number{12345.6 * 100, 0, "1234560"}, Number{0.5, 0, "0"}, Number{1.5, 0, "2"},
                                         Number{2.5, 0, "2"}, Number{12445.6, 0, "12446"},
                                         Number{-1234.5678, 0, "-1235"}, Number{1e15, 2, "1000000000000000.00"}));

// Fen are hundredths of a yuan written without a decimal point, so 12345.6 gives 1234560 and zero
// gives a single "0". Aligned right, the sign stands directly before the digits, after the blanks.
TEST(Fields, MoneyTexts) {
  EXPECT_EQ(YuanText(12345.6), "12345.60");
  EXPECT_EQ(FenText(12345.6), "1234560");
  EXPECT_EQ(FenText(0.1), "10");
  EXPECT_EQ(FenText(0), "0");
  // "%14.0lf" of the fen amount: the ICBC balance field.
  EXPECT_EQ(Fitted(FenText(12345.6), 14, Align::Right), "       1234560");
  EXPECT_EQ(Fitted(FenText(0), 14, Align::Right), "             0");
  EXPECT_EQ(Fitted(FenText(-3.21), 14, Align::Right), "          -321");
}

struct Safe {
  const char* label;
  std::string value;
  std::string written;  // the value as it stands in the line, before its "|"
};

class SeparatorSafe : public testing::TestWithParam<Safe> {};

// A lead byte left at the end of a value would pair with the "|" behind it: 83 followed by 7C
// reads as 億, and the separator would be lost.
TEST_P(SeparatorSafe, OnlyCharactersOfTheirOwnBecomeBlanks) {
  std::string line;
  AppendField(line, GetParam().value);
  EXPECT_EQ(line, GetParam().written + "|");
}

// Each replaced byte becomes exactly one blank, so "\r\n" turns into two and the length does not
// change. A "|" is replaced only where it is a character by itself; as the second byte of 億 it
// stays.
INSTANTIATE_TEST_SUITE_P(Fields, SeparatorSafe,
                         testing::Values(Safe{"Plain", "ZHANGSAN", "ZHANGSAN"}, Safe{"Empty", "", ""},
                                         Safe{"BarTrailByteKept", std::string("王") + kYi, std::string("王") + kYi},
                                         Safe{"BarReplaced", "A|B", "A B"},
                                         Safe{"BarAfterCharacterReplaced", std::string(kYi) + "|",
                                              std::string(kYi) + " "},
                                         Safe{"LineEndsReplaced", "A\r\nB\nC\r", "A  B C "},
                                         Safe{"DanglingLeadByteReplaced", "AB\x83", "AB "},
                                         Safe{"LeadByteBeforeBlankKept", "\x83 A", "\x83 A"}),
                         [](const testing::TestParamInfo<Safe>& info) { return std::string(info.param.label); });

// Width is applied to the raw value first: "A|王王" is cut to the four bytes "A|王", and only then
// does the bar become a blank. The other three fields follow in the same line, so a lost or extra
// separator would show.
TEST(Fields, AppendFieldFitsBeforeMakingSafe) {
  std::string line;
  AppendField(line, "A|王王", 4);
  AppendField(line, "12", 5, Align::Right);
  AppendField(line, std::string("AB") + kYi, 3);  // the cut leaves no dangling byte
  AppendField(line, "AB\x83", 4);                 // a lone lead byte before the blanks is blanked too
  EXPECT_EQ(line, "A 王|   12|AB |AB  |");
}

}  // namespace

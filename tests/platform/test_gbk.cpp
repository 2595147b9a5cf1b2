/*
 * Checks the conversion between UTF-8 and GBK in both directions, and the helpers that measure or
 * cut GBK text. Tables cover valid pairs and malformed input, which GbkToUtf8 marks with U+FFFD
 * and Utf8ToGbk with a question mark. Two exhaustive loops then hold the conversion against its
 * own inverse and against GbkValidCharLength. A lead byte is 0x81 to 0xFE and a trail byte can be
 * ASCII, such as the bar or the backslash, which several cases probe.
 */
#include "platform/text/Gbk.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace movara;

namespace {

struct Pair {
  // Becomes the last part of the test name, so it must be alphanumeric and unique within its
  // suite.
  const char* label;
  std::string utf8;
  std::string gbk;
};

class GbkRoundTrip : public ::testing::TestWithParam<Pair> {};

TEST_P(GbkRoundTrip, BothDirections) {
  const Pair& p = GetParam();
  EXPECT_EQ(Utf8ToGbk(p.utf8), p.gbk);
  EXPECT_EQ(GbkToUtf8(p.gbk), p.utf8);
}

// Adjacent literals end a hex escape: without the break, the escape before A would swallow it as a
// further hex digit. NulKept passes a length because construction from a plain literal stops at
// the zero byte.
INSTANTIATE_TEST_SUITE_P(
    Gbk, GbkRoundTrip,
    ::testing::Values(Pair{"Ascii", "ZJZH 0101|x\\", "ZJZH 0101|x\\"},
                      Pair{"Empty", "", ""},
                      Pair{"Gb2312", "啊客户", "\xB0\xA1\xBF\xCD\xBB\xA7"},
                      Pair{"OutsideGb2312Kun", "堃", "\x88\xD2"},
                      Pair{"OutsideGb2312Zhe", "喆", "\x86\xB4"},
                      Pair{"OutsideGb2312Yu", "彧", "\x8F\xAA"},
                      Pair{"TrailIsBar", "億", "\x83\x7C"},
                      Pair{"TrailIsBackslash", "昞", "\x95\x5C"},
                      Pair{"EuroSingleByte", "€", "\x80"},
                      Pair{"NulKept", std::string("a\0b", 3), std::string("a\0b", 3)},
                      Pair{"Mixed", "王堃|億A喆", "\xCD\xF5\x88\xD2|\x83\x7C" "A\x86\xB4"}),
    [](const ::testing::TestParamInfo<Pair>& info) { return std::string(info.param.label); });

// Every double-byte code the table knows converts back to itself.
TEST(Gbk, EveryMappedCodeRoundTrips) {
  int mapped = 0;
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      if (trail == 0x7F) continue;
      const std::string code{static_cast<char>(lead), static_cast<char>(trail)};
      const std::string utf8 = GbkToUtf8(code);
      // An unmapped code gives U+FFFD, perhaps followed by its trail as an ASCII character, hence
      // a search and not a comparison.
      if (utf8.find("\xEF\xBF\xBD") != std::string::npos) continue;  // unmapped
      ++mapped;
      ASSERT_EQ(Utf8ToGbk(utf8), code) << std::hex << lead << ' ' << trail;
    }
  }
  // Without this floor the loop would also pass if every code came back unmapped.
  EXPECT_GT(mapped, 21000);
}

struct Bad {
  const char* label;
  std::string input;
  std::string expected;
};

class GbkInvalid : public ::testing::TestWithParam<Bad> {};

TEST_P(GbkInvalid, EachOffendingByteBecomesReplacement) {
  EXPECT_EQ(GbkToUtf8(GetParam().input), GetParam().expected);
}

// The offending byte alone is replaced and reading resumes at the next one. In A1 88 D2 the pair
// A1 88 has no character, so A1 becomes U+FFFD and 88 D2 is then read as 堃.
INSTANTIATE_TEST_SUITE_P(
    Gbk, GbkInvalid,
    ::testing::Values(Bad{"ByteFF", "a\xFF" "b", "a\uFFFD" "b"},
                      Bad{"TruncatedAtEnd", "\x88\xD2\x88", "堃\uFFFD"},
                      Bad{"LeadBeforeAscii", "\x88" "0", "\uFFFD" "0"},
                      Bad{"LeadBefore7F", "\x81\x7F", "\uFFFD\x7F"},
                      Bad{"UnmappedPairKeepsTrailAscii", "\xA1\x40" "x", "\uFFFD@x"},
                      Bad{"UnmappedPairTrailStartsCharacter", "\xA1\x88\xD2", "\uFFFD堃"},
                      Bad{"ContinuesAfterFault", "\xFF\x88\xD2\xFF\x83\x7C", "\uFFFD堃\uFFFD億"}),
    [](const ::testing::TestParamInfo<Bad>& info) { return std::string(info.param.label); });

class Utf8Invalid : public ::testing::TestWithParam<Bad> {};

TEST_P(Utf8Invalid, BecomesQuestionMarks) { EXPECT_EQ(Utf8ToGbk(GetParam().input), GetParam().expected); }

// Malformed UTF-8 costs one question mark per byte, so a surrogate's three bytes give three, while
// a well-formed character that GBK lacks gives one: the four-byte emoji becomes a single mark.
INSTANTIATE_TEST_SUITE_P(
    Gbk, Utf8Invalid,
    ::testing::Values(Bad{"LoneContinuation", "a\x80" "b", "a?b"},
                      Bad{"TruncatedThreeByte", "\xE5\xA0" "A", "??A"},
                      Bad{"TruncatedAtEnd", "堃\xE5", "\x88\xD2?"},
                      Bad{"Overlong", "\xC0\xAF", "??"},
                      Bad{"OverlongThreeByte", "\xE0\x80\xAF", "???"},
                      Bad{"Surrogate", "\xED\xA0\x80", "???"},
                      Bad{"AboveUnicode", "\xF4\x90\x80\x80", "????"},
                      Bad{"ByteFF", "\xFF", "?"},
                      Bad{"NotInGbkHangulJamo", "a\u1100b", "a?b"},
                      Bad{"NotInGbkNoBreakSpace", "\u00A0", "?"},
                      Bad{"NotInGbkEmoji", "\U0001F600堃", "?\x88\xD2"}),
    [](const ::testing::TestParamInfo<Bad>& info) { return std::string(info.param.label); });

// A byte that forms no pair with its successor counts as 1, so stepping by this length still
// advances through broken text.
TEST(Gbk, CharLength) {
  EXPECT_EQ(GbkCharLength(""), 0u);
  EXPECT_EQ(GbkCharLength("a\x88"), 1u);
  EXPECT_EQ(GbkCharLength("\x88\xD2"), 2u);
  EXPECT_EQ(GbkCharLength("\x83|"), 2u);
  EXPECT_EQ(GbkCharLength("\x81@"), 2u);
  EXPECT_EQ(GbkCharLength("\x88"), 1u);      // truncated
  EXPECT_EQ(GbkCharLength("\x81\x7F"), 1u);  // 0x7F is no trail
  EXPECT_EQ(GbkCharLength("\x81\xFF"), 1u);
  EXPECT_EQ(GbkCharLength("\x81\x3F"), 1u);
  EXPECT_EQ(GbkCharLength("\x80\x40"), 1u);  // 0x80 is no lead
  EXPECT_EQ(GbkCharLength("\xFF\x40"), 1u);
}

TEST(Gbk, ValidCharLengthIsThatOfACharacterTheConversionKeeps) {
  const std::pair<std::string, size_t> cases[] = {
      {"", 0},         {"a\x88", 1},     {"\x88\xD2", 2}, {"\x83|", 2},
      {"\x88", 0},     // a lone lead byte
      {"\x81\x7F", 0},  // no trail byte
      {"\xD7\xFA", 0},  // a code without a character
      {"\xFF", 0},     {std::string(1, '\0'), 1},
  };
  for (const auto& [text, length] : cases) EXPECT_EQ(GbkValidCharLength(text), length) << text;
  // Every pair of bytes: a character is valid exactly when the conversion
  // does not replace it.
  for (int first = 0x80; first <= 0xFF; ++first) {
    for (int second = 0; second <= 0xFF; ++second) {
      const std::string pair = {static_cast<char>(first), static_cast<char>(second)};
      const size_t length = GbkValidCharLength(pair);
      // A zero length puts the first byte at fault, so that byte is converted alone; with its
      // successor the result could hold more than the single U+FFFD compared below.
      const std::string converted = GbkToUtf8(pair.substr(0, length == 0 ? 1 : length));
      EXPECT_EQ(length == 0, converted == "\xEF\xBF\xBD") << first << " " << second;
    }
  }
}

TEST(Gbk, CutPointNeverSplitsCharacter) {
  const std::string text = "a\x88\xD2\x83|b";  // a 堃 億 b
  // Indexed by the byte limit: 堃 fills bytes 1 and 2, so a limit of 2 falls inside it and backs up
  // to 1, and a limit of 7 is held to the text's 6 bytes.
  const size_t expected[] = {0, 1, 1, 3, 3, 5, 6, 6};
  for (size_t max = 0; max < std::size(expected); ++max) EXPECT_EQ(GbkCutPoint(text, max), expected[max]) << max;
  // A text of trail-like bytes after a lead pairs from the left.
  EXPECT_EQ(GbkCutPoint("\x81\x81\x81", 2), 2u);
  EXPECT_EQ(GbkCutPoint("\x81\x81\x81", 1), 0u);
  // Past a long single-byte stretch, and after 0x80 (single, but not ASCII).
  EXPECT_EQ(GbkCutPoint("123456789\x88\xD2", 10), 9u);
  EXPECT_EQ(GbkCutPoint("123456789\x88\xD2", 11), 11u);
  // 0x80 stands alone at byte 8, so 88 D2 starts at 9 and a limit of 10 would split it.
  EXPECT_EQ(GbkCutPoint("12345678\x80\x88\xD2", 10), 9u);
}

TEST(Gbk, AsciiPrefixStopsAtTheFirstHighByte) {
  EXPECT_EQ(AsciiPrefixLength(""), 0u);
  EXPECT_EQ(AsciiPrefixLength("abc"), 3u);
  EXPECT_EQ(AsciiPrefixLength(std::string(16, 'a') + "\x80" + "b"), 16u);
  EXPECT_EQ(AsciiPrefixLength("abcdefg\xFFz"), 7u);
  EXPECT_EQ(AsciiPrefixLength("\x88\xD2"), 0u);
}

TEST(Gbk, FirstUseFromManyThreadsAgrees) {
  // Sized before the threads start, since each lambda holds a reference to its element; the
  // results are read after the joins.
  std::vector<std::string> results(8);
  std::vector<std::thread> threads;
  for (auto& result : results) threads.emplace_back([&result] { result = GbkToUtf8(Utf8ToGbk("堃喆彧億")); });
  for (auto& thread : threads) thread.join();
  for (const auto& result : results) EXPECT_EQ(result, "堃喆彧億");
}

}  // namespace

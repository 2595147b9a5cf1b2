// Identity numbers from 15 to 18 characters: the checks in their order and
// the check character, the latter against an independent implementation of
// the standard (python3-stdnum).

#include "TempFolder.h"

#include "bankfile/IdNumber.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <set>

using namespace bankfile;

namespace {

// One call that must fail, with the text it has to leave in the result buffer. The two standards
// are passed as strings, and null is among the inputs tried.
struct Refusal {
  const char* label;
  const char* source;
  const char* sourceStandard;
  const char* targetStandard;
  const char* message;
};

class IdNumberRefusal : public testing::TestWithParam<Refusal> {};

TEST_P(IdNumberRefusal, LeavesOnlyItsMessage) {
  const Refusal& r = GetParam();
  char result[128];
  // The buffer starts without a terminator, so the comparison below also proves that the message
  // ends with one and that nothing is left of the old content.
  std::memset(result, 'Z', sizeof result);
  EXPECT_FALSE(ConvertIdNumber(r.source, result, r.sourceStandard, r.targetStandard));
  EXPECT_STREQ(result, r.message);
}

constexpr char k15[] = "110105491231002";
// The cases that break two rules at once fix the order of the checks: missing arguments, then the
// source standard, then the number itself, then the target standard. A bad number with the target
// "bad" therefore reports the number. Standards are compared exactly, including case and blanks,
// and an 18-character number does not make the 1999 standard acceptable as a source. Only fifteen
// ASCII digits pass as a number.
INSTANTIATE_TEST_SUITE_P(
    IdNumber, IdNumberRefusal,
    testing::Values(Refusal{"NoSource", nullptr, kIdNumber15, kIdNumber18, "输入参数错"},
                    Refusal{"NoSourceStandard", k15, nullptr, kIdNumber18, "输入参数错"},
                    Refusal{"NoTargetStandard", k15, kIdNumber15, nullptr, "输入参数错"},
                    Refusal{"NoSourceBeforeBadStandard", nullptr, "x", kIdNumber18, "输入参数错"},
                    Refusal{"SourceStandard1999", k15, kIdNumber18, kIdNumber18, "未知原身份证号类型"},
                    Refusal{"SourceStandardLengthNotLooked", "11010519491231002X", kIdNumber18, kIdNumber15,
                            "未知原身份证号类型"},
                    Refusal{"SourceStandardLowerCase", k15, "gb11643-1989", kIdNumber18, "未知原身份证号类型"},
                    Refusal{"SourceStandardBlankAround", k15, " GB11643-1989", kIdNumber18, "未知原身份证号类型"},
                    Refusal{"Source14", "11010549123100", kIdNumber15, kIdNumber18, "原身份证号不合法"},
                    Refusal{"Source16", "1101054912310021", kIdNumber15, kIdNumber18, "原身份证号不合法"},
                    Refusal{"Source18", "11010519491231002X", kIdNumber15, kIdNumber18, "原身份证号不合法"},
                    Refusal{"SourceEmpty", "", kIdNumber15, kIdNumber18, "原身份证号不合法"},
                    Refusal{"SourceNotDigits", "11010549123100X", kIdNumber15, kIdNumber18, "原身份证号不合法"},
                    Refusal{"SourceBlank", "11010549123100 ", kIdNumber15, kIdNumber18, "原身份证号不合法"},
                    Refusal{"SourceHighBytes",
                            "\xB0\xA1"
                            "0105491231002",
                            kIdNumber15, kIdNumber18, "原身份证号不合法"},
                    Refusal{"SourceBeforeTarget", "1101054912310AA", kIdNumber15, "bad", "原身份证号不合法"},
                    Refusal{"Target1989", k15, kIdNumber15, kIdNumber15, "未知目标身份证号类型"},
                    Refusal{"TargetLowerCase", k15, kIdNumber15, "gb11643-1999", "未知目标身份证号类型"}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.label); });

// With nowhere to put a message, the return value is the only sign of failure.
TEST(IdNumber, WithoutResultNothingIsWritten) { EXPECT_FALSE(ConvertIdNumber(k15, nullptr, kIdNumber15, kIdNumber18)); }

TEST(IdNumber, TheLongestMessageFitsTwentyOneBytes) {
  // The ten characters of the message take 20 bytes in GBK and the terminator one more. The last
  // byte of the array is a guard that shows a write beyond those 21.
  char result[22];
  result[21] = '#';
  EXPECT_FALSE(ConvertIdNumber(k15, result, kIdNumber15, "x"));
  EXPECT_EQ(std::strlen(result), 20u);
  EXPECT_EQ(result[21], '#');
}

// The weighted sum of the 17 digits is 167, which leaves 2 modulo 11; 12 - 2 = 10 has no single
// digit and is written as X.
TEST(IdNumber, CheckValueTenIsUppercaseX) {
  char result[21];
  ASSERT_TRUE(ConvertIdNumber(k15, result, kIdNumber15, kIdNumber18));
  EXPECT_STREQ(result, "11010519491231002X");
}

// The century is always 19, whatever the year's two digits.
TEST(IdNumber, CenturyAlwaysNineteen) {
  char result[21];
  // The year digits 05 become 1905, not 2005. The sum is then 131, the remainder 10 and the check
  // character 2.
  ASSERT_TRUE(ConvertIdNumber("110105051231002", result, kIdNumber15, kIdNumber18));
  EXPECT_STREQ(result, "110105190512310022");
}

// Runs Debian's python3-stdnum over the bodies and returns its check
// characters, one per body.
std::vector<char> StdnumCheckCharacters(const std::vector<std::string>& bodies) {
  // The folder must outlive the command, which reads its input from there; it is removed when the
  // function returns.
  TempFolder folder;
  const std::string input = folder.File("bodies.txt");
  std::string text;
  for (const std::string& body : bodies) text += body + "\n";
  WriteBytes(input, text);
  // The "?" fills the place of the check character, since the library function expects a
  // full-length number and leaves the last character out of the sum. Standard error is joined to
  // the output so that a Python error reaches the loop below.
  const std::string command = std::string(MOVARA_SYSTEM_PYTHON) +
                              " -c 'import sys\nfrom stdnum.cn import ric\n"
                              "for line in open(sys.argv[1]): print(ric.calc_check_digit(line.strip() + \"?\"))' " +
                              input + " 2>&1";
  std::vector<char> checks;
  FILE* pipe = popen(command.c_str(), "r");
  // An empty result makes the caller's size check fail, so a command that cannot start does not
  // pass unnoticed.
  if (!pipe) return checks;
  char line[256];
  while (std::fgets(line, sizeof line, pipe)) {
    // A good line is one character and its line feed. Anything else, such as a traceback or a
    // missing module, is reported once and ends the reading.
    if (std::strlen(line) != 2 || line[1] != '\n') {
      ADD_FAILURE() << "python3-stdnum (scripts/install-deps.sh): " << line;
      break;
    }
    checks.push_back(line[0]);
  }
  pclose(pipe);
  return checks;
}

TEST(IdNumber, CheckCharacterAgreesWithPythonStdnum) {
  // The seed is fixed, so a failing number turns up again in the next run.
  std::mt19937 random(20240611);
  std::uniform_int_distribution<int> digit(0, 9);
  std::vector<std::string> sources = {"000000000000000", "999999999999999"};
  while (sources.size() < 3000) {
    std::string source;
    // The digits need not form a real date or region, because the conversion asks only for fifteen
    // digits.
    for (int i = 0; i < 15; ++i) source += static_cast<char>('0' + digit(random));
    sources.push_back(source);
  }
  std::vector<std::string> converted;
  std::vector<std::string> bodies;
  for (const std::string& source : sources) {
    char result[21];
    ASSERT_TRUE(ConvertIdNumber(source.c_str(), result, kIdNumber15, kIdNumber18)) << source;
    ASSERT_EQ(std::strlen(result), 18u);
    // Six region digits, the inserted 19 and the remaining nine make the 17-character body.
    // Checking it here leaves only the last character to be compared with the library.
    ASSERT_EQ(std::string(result, 17), source.substr(0, 6) + "19" + source.substr(6)) << source;
    converted.push_back(result);
    bodies.push_back(std::string(result, 17));
  }
  // All bodies go through one Python process instead of starting one per number.
  const std::vector<char> checks = StdnumCheckCharacters(bodies);
  // The loop below indexes both lists by the same position, so their sizes have to agree first.
  ASSERT_EQ(checks.size(), sources.size());
  std::set<char> seen;
  for (size_t i = 0; i < sources.size(); ++i) {
    EXPECT_EQ(converted[i][17], checks[i]) << sources[i];
    seen.insert(checks[i]);
  }
  EXPECT_EQ(seen.size(), 11u);  // every check value, "X" among them
}

}  // namespace

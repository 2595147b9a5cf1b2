// ICBC's account list: the field splitter, the reading of the list and the
// check of one customer against it.

#include "TempFolder.h"

#include "bankfile/AccountList.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace bankfile;

namespace {

// One call of ExtractField and its answer. Fields count from 1, and an empty `field` stands both
// for an empty field and for one that does not exist.
struct Extract {
  const char* label;
  std::string text;
  int n;
  char separator;
  std::string field;
};

class ExtractFieldCase : public testing::TestWithParam<Extract> {};

TEST_P(ExtractFieldCase, ReturnsTheField) {
  const Extract& e = GetParam();
  EXPECT_EQ(ExtractField(e.text, e.n, e.separator), e.field);
}

// Both lengths sit around the 256-byte limit of a field: 300 is well past it, and 255 leaves room
// for one byte but not for a two-byte character.
const std::string k300(300, 'a');
const std::string k255(255, 'x');

// A blank separator and any other one follow different rules. Runs of blanks count as one and
// leading blanks are skipped, whereas with a comma "a,,b" has an empty second field. At the
// 256-byte limit a character is kept or dropped whole: 254 bytes plus 王 make 256 and fit, 255 plus
// 王 would make 257, so the result stops at 255 and the bytes after it are dropped too. The cut
// shortens only the result, so the field after a long one is still found. A "|" that is the second
// byte of 億 does not separate.
INSTANTIATE_TEST_SUITE_P(
    AccountList, ExtractFieldCase,
    testing::Values(
        Extract{"CommaThird", "a,,b", 3, ',', "b"}, Extract{"CommaEmptySecond", "a,,b", 2, ',', ""},
        Extract{"CommaFirst", "a,,b", 1, ',', "a"}, Extract{"CommaPastTheEnd", "a,,b", 4, ',', ""},
        Extract{"CommaAtStartEndsEmptyField", ",a", 1, ',', ""}, Extract{"CommaAfterStart", ",a", 2, ',', "a"},
        Extract{"CommaTrailingEmptyField", "a,b,", 3, ',', ""}, Extract{"CommaKeepsBlanks", " a ,b", 1, ',', " a "},
        Extract{"BlankRunIsOneSeparator", "a  b", 2, ' ', "b"}, Extract{"LeadingBlanksSkipped", "  x   y", 1, ' ', "x"},
        Extract{"SecondAfterBlanks", "  x   y", 2, ' ', "y"}, Extract{"TrailingBlanksNoField", "x y  ", 3, ' ', ""},
        Extract{"TabIsOrdinary", "a\tb c", 1, ' ', "a\tb"}, Extract{"EmptyText", "", 1, ' ', ""},
        Extract{"ZeroField", "a b", 0, ' ', ""}, Extract{"NegativeField", "a b", -1, ' ', ""},
        Extract{"NulEndsText", std::string("a\0b c", 5), 2, ' ', ""},
        Extract{"LongFieldCut", k300, 1, ' ', k300.substr(0, 256)},
        Extract{"AfterLongField", k300 + " next", 2, ' ', "next"},
        Extract{"CharacterPastLimitDropped", k255 + "王yy", 1, ' ', k255},
        Extract{"CharacterWithinLimitKept", std::string(254, 'x') + "王y", 1, ' ', std::string(254, 'x') + "王"},
        Extract{"BarTrailByteIsNoSeparator", "億|b", 1, '|', "億"}, Extract{"AfterBarTrailByte", "億|b", 2, '|', "b"}),
    [](const testing::TestParamInfo<Extract>& info) { return std::string(info.param.label); });

// Feeds the reader from memory, so the tests control line ends and a missing last one exactly.
void ReadList(const std::string& text, CMemRecord& list) {
  std::istringstream lines(text);
  ReadIcbcAccountList(lines, list);
}

// Joins the five columns in the order they stand in a line. The "/" after each value makes an
// empty or shifted field show up in the comparison.
std::string Row(const CMemRecord& list, int row) {
  std::string text;
  for (const char* column : {"YHZH", "ZJZH", "KHXM", "ZJBH", "KHBH"}) text += list.GetString(column, row) + "/";
  return text;
}

TEST(AccountList, ReadsFiveFieldsOfEachLine) {
  CMemRecord list;
  ReadList("  6222000011112222   000100012345 ZHANGSAN A1234567   K0001\n", list);
  ASSERT_EQ(list.GetCount(), 1);
  EXPECT_EQ(Row(list, 0), "6222000011112222/000100012345/ZHANGSAN/A1234567/K0001/");
}

TEST(AccountList, LinesWithoutAFifthFieldAreSkipped) {
  CMemRecord list;
  // A line counts once it has five fields, and whatever follows the fifth is ignored. Y2 has only
  // four, and the empty and blank lines have none, so three of the six lines remain.
  ReadList(
      "Y1 Z1 N1 I1 K1 extra more\n"
      "Y2 Z2 N2 I2\n"
      "\n"
      "   \n"
      "Y3 Z3 ZHANG SAN I3 K3\r\n"
      "Y4 Z4 N4 I4 K4",  // the last line has no line end
      list);
  // The shifted line has I3 as its KHBH, which sorts before K1 and K4, so it comes first although
  // it stands later in the file.
  ASSERT_EQ(list.GetCount(), 3);                   // in KHBH order
  EXPECT_EQ(Row(list, 0), "Y3/Z3/ZHANG/SAN/I3/");  // a blank inside a name shifts the fields
  EXPECT_EQ(Row(list, 1), "Y1/Z1/N1/I1/K1/");
  EXPECT_EQ(Row(list, 2), "Y4/Z4/N4/I4/K4/");
}

TEST(AccountList, CarriageReturnBeforeLineFeedIsNoPartOfTheLastField) {
  CMemRecord list;
  // Without the removal of the carriage return the key would be "K1\r", and a lookup of "K1" would
  // miss the row.
  ReadList("Y1 Z1 N1 I1 K1\r\n", list);
  ASSERT_EQ(list.GetCount(), 1);
  EXPECT_EQ(list.GetString("KHBH", 0), "K1");
}

TEST(AccountList, ValuesCutToTheirColumnsAtCharacterBoundaries) {
  // The sixteen characters take two bytes each. The expected 31 bytes are the A and fifteen whole
  // characters, with no half of the sixteenth left behind.
  const std::string name = "A" + std::string("王王王王王王王王王王王王王王王王");  // 33 bytes
  CMemRecord list;
  ReadList(std::string(35, '6') + " Z " + name + " I K\n", list);
  ASSERT_EQ(list.GetCount(), 1);
  EXPECT_EQ(list.GetString("YHZH", 0), std::string(30, '6'));
  EXPECT_EQ(list.GetString("KHXM", 0), name.substr(0, 31));
}

TEST(AccountList, SortedByCustomerNumberFirstInFileWins) {
  CMemRecord list;
  // K1 appears twice with other lines between, so the sort has to bring the two together and still
  // keep their file order. Otherwise the lookup below could return SECOND.
  ReadList(
      "Y3 Z N I K3\n"
      "FIRST Z N I K1\n"
      "Y2 Z N I K2\n"
      "SECOND Z N I K1\n",
      list);
  ASSERT_EQ(list.GetCount(), 4);
  EXPECT_EQ(
      list.GetString("KHBH", 0) + list.GetString("KHBH", 1) + list.GetString("KHBH", 2) + list.GetString("KHBH", 3),
      "K1K1K2K3");
  // The lookup key is compared with KHBH, but the account handed back is the row's YHZH.
  const AccountCheck check = MatchIcbcAccount(list, list.FindIndex(kAccountListKey), "K1", "N", "I");
  EXPECT_EQ(check.outcome, AccountMatch::Consistent);
  EXPECT_EQ(check.bankAccount, "FIRST");
}

TEST(AccountList, FileThatCannotBeOpenedGivesAnEmptyList) {
  TempFolder folder;
  CMemRecord list;
  EXPECT_EQ(ReadIcbcAccountListFile(folder.File("missing.txt"), list), ReadStatus::CannotOpen);
  // The table has its columns even after a failed open, so a caller can go on to FindIndex and the
  // match without a special case and gets NotListed.
  EXPECT_TRUE(list.IsDefined());
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(MatchIcbcAccount(list, list.FindIndex(kAccountListKey), "K1", "N", "I").outcome, AccountMatch::NotListed);

  WriteBytes(folder.File("list.txt"), "Y1 Z1 N1 I1 K1\r\nY2 Z2 N2 I2 K2\r\n");
  // The same record is read into again, which must work on a table that is already defined.
  EXPECT_EQ(ReadIcbcAccountListFile(folder.File("list.txt"), list), ReadStatus::Read);
  EXPECT_EQ(list.GetCount(), 2);
}

// One customer as held locally, and what the check against the fixture's list must say.
// `bankAccount` is the key looked up in the list, not the account it returns.
struct Match {
  const char* label;
  std::string bankAccount;
  std::string name;
  std::string idNumber;
  AccountMatch outcome;
  std::string text;  // the list's YHZH when consistent, else the result text
};

// Reads the same five customers afresh for each case. K0002 carries an 18-character number, K0003
// a 15-digit one, and K0005 has the same 17 leading digits as K0002 but ends in 0 where the check
// character is X.
class MatchCase : public testing::TestWithParam<Match> {
 protected:
  void SetUp() override {
    ReadList(
        "6222000011112222 000100012345 ZHANGSAN A1234567 K0001\n"
        "6222000033334444 000100012346 李四 11010519491231002X K0002\n"
        "6222000055556666 000100012347 王五 110105491231002 K0003\n"
        "6222000077778888 000100012348 赵六 123456789012345678 K0004\n"
        "6222000099990000 000100012349 钱七 110105194912310020 K0005\n",
        list);
  }
  CMemRecord list;
};

TEST_P(MatchCase, GivesItsOutcome) {
  const Match& m = GetParam();
  const AccountCheck check = MatchIcbcAccount(list, list.FindIndex(kAccountListKey), m.bankAccount, m.name, m.idNumber);
  EXPECT_EQ(check.outcome, m.outcome);
  // The unused text has to be empty, so a result never carries both an account and a complaint.
  const bool consistent = m.outcome == AccountMatch::Consistent;
  EXPECT_EQ(check.bankAccount, consistent ? m.text : "");
  EXPECT_EQ(check.resultText, consistent ? "" : m.text);
}

// The name is compared before the number and exactly, so a trailing blank is already a mismatch.
// Numbers of equal length must be identical. For 15 against 18, the shorter one is converted, on
// whichever side it stands: 110105491231002 becomes 110105 + 19 + 491231002 + X and matches K0002.
// A wrong check character or a lower-case x therefore fails, as does a local number that cannot be
// converted. The messages show both numbers as they were given, not the converted form.
INSTANTIATE_TEST_SUITE_P(
    AccountList, MatchCase,
    testing::Values(Match{"NotInList", "K9999", "ZHANGSAN", "A1234567", AccountMatch::NotListed, ""},
                    Match{"EmptyBankAccount", "", "ZHANGSAN", "A1234567", AccountMatch::NotListed, ""},
                    Match{"LongerThanKeyColumn", std::string(31, 'K'), "ZHANGSAN", "A1234567", AccountMatch::NotListed,
                          ""},
                    Match{"Consistent", "K0001", "ZHANGSAN", "A1234567", AccountMatch::Consistent, "6222000011112222"},
                    Match{"NameDiffers", "K0001", "ZHANGSAN ", "A1234567", AccountMatch::NameMismatch,
                          "客户姓名不符,本地[ZHANGSAN ],银行[ZHANGSAN]"},
                    Match{"NameCheckedFirst", "K0001", "ZHANG", "B7654321", AccountMatch::NameMismatch,
                          "客户姓名不符,本地[ZHANG],银行[ZHANGSAN]"},
                    Match{"SameLengthNumbersDiffer", "K0001", "ZHANGSAN", "A1234568", AccountMatch::IdNumberMismatch,
                          "证件编号不符,本地[A1234568],银行[A1234567]"},
                    Match{"Local15ConvertsToList18", "K0002", "李四", "110105491231002", AccountMatch::Consistent,
                          "6222000033334444"},
                    Match{"Local15ConvertsToOther", "K0002", "李四", "110105491231003", AccountMatch::IdNumberMismatch,
                          "证件编号不符,本地[110105491231003],银行[11010519491231002X]"},
                    Match{"List18WithWrongCheck", "K0005", "钱七", "110105491231002", AccountMatch::IdNumberMismatch,
                          "证件编号不符,本地[110105491231002],银行[110105194912310020]"},
                    Match{"Local15NotDigits", "K0002", "李四", "11010549123100A", AccountMatch::IdNumberMismatch,
                          "证件编号不符,本地[11010549123100A],银行[11010519491231002X]"},
                    Match{"List15ConvertsToLocal18", "K0003", "王五", "11010519491231002X", AccountMatch::Consistent,
                          "6222000055556666"},
                    Match{"List15LowerCaseCheck", "K0003", "王五", "11010519491231002x", AccountMatch::IdNumberMismatch,
                          "证件编号不符,本地[11010519491231002x],银行[110105491231002]"},
                    Match{"Both18Differ", "K0004", "赵六", "876543210987654321", AccountMatch::IdNumberMismatch,
                          "证件编号不符,本地[876543210987654321],银行[123456789012345678]"},
                    Match{"Both15Differ", "K0003", "王五", "110105491231003", AccountMatch::IdNumberMismatch,
                          "证件编号不符,本地[110105491231003],银行[110105491231002]"},
                    Match{"EmptyLocalNumber", "K0001", "ZHANGSAN", "", AccountMatch::IdNumberMismatch,
                          "证件编号不符,本地[],银行[A1234567]"}),
    [](const testing::TestParamInfo<Match>& info) { return std::string(info.param.label); });

}  // namespace

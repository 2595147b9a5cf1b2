// The three reply readers over small files: which lines give rows, and the
// values taken from them; line ends; the "|" trail byte; bad input of every
// kind. Expected values are UTF-8, the files GBK.

#include "bankfile/ReplyReaders.h"
#include "platform/text/Gbk.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using bankfile::ReplyLayout;
using movara::GbkToUtf8;
using movara::Utf8ToGbk;
using Rows = std::vector<std::vector<std::string>>;

// The ICBC batch line of the worked example: fund account 000100012345
// padded to 30, name ZHANGSAN padded to 60, bank account padded to 19.
const std::string kIcbcLine =
    "0|1234    |0101      |000100012345                  |0|ZHANGSAN                                           "
    "         |001|6222000011112222   |       1234560|0|0|A1234567            |ROAD 1                            "
    "                          |100000|010-12345678        |13800000000|                              |0|";

// An ICBC line with the given fund account, name and bank account (GBK)
// and `fields` fields in all, each ended by "|".
std::string IcbcLine(const std::string& fund, const std::string& name, const std::string& bank, int fields = 18) {
  std::string line;
  for (int field = 1; field <= fields; ++field) {
    line += field == 4 ? fund : field == 6 ? name : field == 8 ? bank : "x";
    line += '|';
  }
  return line;
}

// The same line without the "|" ending it, and so without a line end.
std::string WithoutLastBar(std::string line) {
  line.pop_back();
  return line;
}

struct ReplyCase {
  const char* label;
  ReplyLayout layout;
  std::string file;  // GBK bytes
  Rows rows;         // every field of every row, in definition order, UTF-8
  bankfile::ReplyCounts counts;  // lines, rows, too few fields, damaged
};

void PrintTo(const ReplyCase& c, std::ostream* out) { *out << c.label; }

class ReplyReaders : public testing::TestWithParam<ReplyCase> {
 protected:
  static void SetUpTestSuite() {
    dir = fs::temp_directory_path() / ("movara-replies-" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  static void TearDownTestSuite() { fs::remove_all(dir); }
  static fs::path dir;
};
fs::path ReplyReaders::dir;

Rows RowsOf(const CMemRecord& record) {
  Rows rows;
  for (int row = 0; row < record.GetCount(); ++row) {
    auto& fields = rows.emplace_back();
    for (size_t field = 0; field < record.Layout().fields.size(); ++field)
      fields.push_back(GbkToUtf8(record.GetStringAt(static_cast<int>(field), row)));
  }
  return rows;
}

TEST_P(ReplyReaders, ReadTheRowsTheLayoutHolds) {
  const ReplyCase& c = GetParam();
  const fs::path path = dir / (std::string(c.label) + ".DAT");
  std::ofstream(path, std::ios::binary) << c.file;
  CMemRecord record;
  record.Create(bankfile::kConfirmDefinition, 0);  // as the dialog opens
  bankfile::ReplyCounts counts;
  ASSERT_EQ(bankfile::ReadReplyFile(c.layout, path.string(), record, counts), bankfile::ReadStatus::Read);
  EXPECT_EQ(RowsOf(record), c.rows);
  EXPECT_EQ(counts.lines, c.counts.lines);
  EXPECT_EQ(counts.rows, c.counts.rows);
  EXPECT_EQ(counts.tooFewFields, c.counts.tooFewFields);
  EXPECT_EQ(counts.damaged, c.counts.damaged);
}

const std::string k31(31, '9');

INSTANTIATE_TEST_SUITE_P(
    Files, ReplyReaders,
    testing::Values(
        // ICBC's failure file: fields 6, 4 (twice) and 8 into the dialog's own definition.
        ReplyCase{"IcbcWorkedExample", ReplyLayout::IcbcFailure, kIcbcLine + "\r\n",
                  {{"000100012345", "ZHANGSAN", "000100012345", "6222000011112222", ""}}, {1, 1, 0, 0}},
        ReplyCase{"IcbcSixteenFieldsSkippedSeventeenUsed", ReplyLayout::IcbcFailure,
                  IcbcLine("00010001234501", "A", "1", 16) + "\n" + IcbcLine("00010001234502", "B", "2", 17) + "\n" +
                      WithoutLastBar(IcbcLine("00010001234503", "C", "3", 17)),
                  {{"000100012345", "B", "00010001234502", "2", ""}, {"000100012345", "C", "00010001234503", "3", ""}},
                  {3, 2, 1, 0}},
        // 億 is 83 7C: its trail byte is "|" and must not split the name.
        ReplyCase{"IcbcNameWithBarTrailByte", ReplyLayout::IcbcFailure,
                  IcbcLine("000100000001", Utf8ToGbk("张億"), "6222000011112222") + "\r\n",
                  {{"000100000001", "张億", "000100000001", "6222000011112222", ""}}, {1, 1, 0, 0}},
        // The name is only shown: a bad byte becomes "?", a long name is cut at a character.
        ReplyCase{"IcbcNameMendedAndCut", ReplyLayout::IcbcFailure,
                  IcbcLine("000100000001", "A\x80" "B\x01", "1") + "\n" +
                      IcbcLine("000100000002", Utf8ToGbk("欧阳一二三四五六七"), "2") + "\n" +
                      IcbcLine("000100000003", "123456789012345" + Utf8ToGbk("张"), "3") + "\n",
                  {{"000100000001", "A?B?", "000100000001", "1", ""},
                   {"000100000002", "欧阳一二三四五六", "000100000002", "2", ""},
                   {"000100000003", "123456789012345", "000100000003", "3", ""}},
                  {3, 3, 0, 0}},
        // Hundsun-interface replies: field 1 fund account, field 2 into 存管帐号 and 银行帐号.
        ReplyCase{"ReplyWorkedExample", ReplyLayout::Hundsun, "00010001234501|6222000011112222|\r\n",
                  {{"000100012345", "00010001234501", "6222000011112222", "6222000011112222", ""}}, {1, 1, 0, 0}},
        // A "|" ending the line opens no field: "a|" has one field, "a|b" two.
        ReplyCase{"ReplyFieldCountAtTheBoundary", ReplyLayout::Hundsun,
                  "00010001234501\n00010001234502|\n00010001234503|6222\n|\n",
                  {{"000100012345", "00010001234503", "6222", "6222", ""}}, {4, 1, 3, 0}},
        ReplyCase{"ReplyTrailingWhiteSpaceRemovedLeadingKept", ReplyLayout::Hundsun,
                  "00010001234501 \t|6222  \r\n 000100012345|7|\n",
                  {{"000100012345", "00010001234501", "6222", "6222", ""},
                   {" 00010001234", " 000100012345", "7", "7", ""}},
                  {2, 2, 0, 0}},
        ReplyCase{"ReplyShortFundAccountIsTheCustomer", ReplyLayout::Hundsun, "12345|6222|\n",
                  {{"12345", "12345", "6222", "6222", ""}}, {1, 1, 0, 0}},
        // The customer number never ends in half a character.
        ReplyCase{"ReplyCustomerCutAtACharacter", ReplyLayout::Hundsun, "00010001234" + Utf8ToGbk("億") + "|6222|\n",
                  {{"00010001234", "00010001234億", "6222", "6222", ""}}, {1, 1, 0, 0}},
        ReplyCase{"ReplyLineEndsReadTheSame", ReplyLayout::Hundsun, "01|A|\r\n02|B|\n03|C|\r\n\n04|D|",
                  {{"01", "01", "A", "A", ""}, {"02", "02", "B", "B", ""}, {"03", "03", "C", "C", ""},
                   {"04", "04", "D", "D", ""}},
                  {5, 4, 1, 0}},
        ReplyCase{"ReplyHeaderAndTrailerSkipped", ReplyLayout::Hundsun, "HEAD 20240101\r\n01|A|\r\nTOTAL 1\r\n",
                  {{"01", "01", "A", "A", ""}}, {3, 1, 2, 0}},
        ReplyCase{"EmptyFile", ReplyLayout::Hundsun, "", {}, {0, 0, 0, 0}},
        // Values sent to the back-end are taken exactly or not at all.
        ReplyCase{"ReplyDamagedValuesSkipTheirLine", ReplyLayout::Hundsun,
                  std::string("0001\0" "01|6222|\n", 14) +  // NUL
                      "0001\x01|6222|\n"                     // control character
                      "000100012345|62\xFF" "22|\n"          // no GBK
                      "000100012345|6222\x81\r\n"           // a lead byte without its trail byte
                      "000100012345678|6222|\n"              // 15 bytes: longer than 资金帐号[C14]
                      "000100012345|" + k31 + "|\n"          // longer than 存管帐号[C30]
                      // the same, in every stretch of eight bytes of longer values
                      "000100012345|62\x7f" "2000011112222|\n"
                      "000100012345|622200001\x1f" "1111111|\n"
                      "000100012345|622200001111\xa1" "1111111|\n"
                      "0001000123\x7f" "4|6222|\n"
                      "000100012345|6222|\n",
                  {{"000100012345", "000100012345", "6222", "6222", ""}}, {11, 1, 0, 10}},
        ReplyCase{"BinaryJunk", ReplyLayout::Hundsun, std::string("\x7f\x00\xff\xfe|\x80\x81\x01\x02|\x1b[0m\r", 16),
                  {}, {1, 0, 0, 1}},
        // CCB: field 3 fund account, field 1 depository account; at least 4 fields.
        ReplyCase{"CcbWorkedExample", ReplyLayout::Ccb, "6222000011112222|x|00010001234501|y|\r\n",
                  {{"000100012345", "00010001234501", "6222000011112222", ""}}, {1, 1, 0, 0}},
        ReplyCase{"CcbThreeFieldsSkipped", ReplyLayout::Ccb, "6222000011112222|x|00010001234501|\r\n6222|x|01|y\r\n",
                  {{"01", "01", "6222", ""}}, {2, 1, 1, 0}}),
    [](const testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.label); });

// ICBC's failure file keeps the dialog's definition and only loses the
// rows; the reply files define the record set anew.
TEST(ReplyReaderPreparation, KeepsOrReplacesTheDefinition) {
  CMemRecord record;
  record.Create("A[C2],B[C2]", 0);
  record.Append(nullptr, true);
  bankfile::ReplyReader icbc(ReplyLayout::IcbcFailure, record);
  EXPECT_EQ(record.GetCount(), 0);
  EXPECT_EQ(record.Layout().fields.size(), 2u);

  record.Append(nullptr, true);
  bankfile::ReplyReader ccb(ReplyLayout::Ccb, record);
  EXPECT_EQ(record.GetCount(), 0);
  EXPECT_EQ(GbkToUtf8(record.Layout().fields[2].name), "存管帐号");
  EXPECT_EQ(record.Layout().fields.size(), 4u);
}

TEST(LineSplitter, GivesTheSameLinesWhateverTheChunks) {
  const std::string stream = "a|1|\r\nb|2|\n\r\n|\r" + std::string(300, 'x') + "\r\nlast";
  std::vector<std::string> whole;
  {
    bankfile::LineSplitter splitter([&](std::string_view line, bool) { whole.emplace_back(line); });
    splitter.Feed(stream);
    splitter.Finish();
  }
  EXPECT_EQ(whole, (std::vector<std::string>{"a|1|", "b|2|", "", "|\r" + std::string(300, 'x'), "last"}));
  for (size_t chunk = 1; chunk <= 7; ++chunk) {
    std::vector<std::string> lines;
    bankfile::LineSplitter splitter([&](std::string_view line, bool) { lines.emplace_back(line); });
    for (size_t pos = 0; pos < stream.size(); pos += chunk) splitter.Feed(std::string_view(stream).substr(pos, chunk));
    splitter.Finish();
    EXPECT_EQ(lines, whole) << "chunks of " << chunk;
  }
}

// A line of several megabytes is handed on as overlong, in the chunks it
// comes in, without being held; the lines around it are read.
TEST(LineSplitter, LinesOverTheBoundAreOverlongAndNotKept) {
  const size_t max = bankfile::kMaxLineBytes;
  struct Line {
    size_t size;
    bool overlong;
  };
  std::vector<Line> lines;
  bankfile::LineSplitter splitter([&](std::string_view line, bool overlong) { lines.push_back({line.size(), overlong}); });
  splitter.Feed(std::string(max, 'a') + "\r\n");  // at the bound, its carriage return aside
  splitter.Feed(std::string(max + 1, 'b') + "\n");
  const std::string chunk(64 * 1024, 'c');
  for (int i = 0; i < 64; ++i) splitter.Feed(chunk);  // 4 MB without a line end
  splitter.Feed("\nok\n");
  splitter.Feed(std::string(max + 1, 'd'));  // the last line, without its end
  splitter.Finish();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_TRUE(lines[0].size == max && !lines[0].overlong);
  EXPECT_TRUE(lines[1].size == 0 && lines[1].overlong);
  EXPECT_TRUE(lines[2].size == 0 && lines[2].overlong);
  EXPECT_TRUE(lines[3].size == 2 && !lines[3].overlong);
  EXPECT_TRUE(lines[4].size == 0 && lines[4].overlong);
}

class ReplyFiles : public testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("movara-reply-files-" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  bankfile::ReadStatus Read(const fs::path& path) {
    return bankfile::ReadReplyFile(ReplyLayout::Hundsun, path.string(), record, counts);
  }
  fs::path dir;
  CMemRecord record;
  bankfile::ReplyCounts counts;
};

TEST_F(ReplyFiles, AnOverlongLineIsSkippedAndTheRestRead) {
  const fs::path path = dir / "long.DAT";
  std::ofstream(path, std::ios::binary) << "01|A|\n" << std::string(3 << 20, '9') << "|B|\n02|C|\n";
  ASSERT_EQ(Read(path), bankfile::ReadStatus::Read);
  EXPECT_EQ(RowsOf(record), (Rows{{"01", "01", "A", "A", ""}, {"02", "02", "C", "C", ""}}));
  EXPECT_EQ(counts.damaged, 1);
}

TEST_F(ReplyFiles, WhatIsNoReadableRegularFileIsNotOpened) {
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  for (const fs::path& path : {dir / "missing.DAT", dir, dir / "fifo"}) {
    record.Empty();
    EXPECT_EQ(Read(path), bankfile::ReadStatus::CannotOpen) << path;
    EXPECT_EQ(record.Layout().fields.size(), 5u) << "the record set is prepared before the file is opened";
  }
}

TEST_F(ReplyFiles, AFileOverOneGigabyteIsRefusedUnread) {
  const fs::path path = dir / "huge.DAT";
  std::ofstream(path, std::ios::binary) << "01|A|\n";
  fs::resize_file(path, bankfile::kMaxFileBytes + 1);  // sparse: no disk is used
  EXPECT_EQ(Read(path), bankfile::ReadStatus::TooLarge);
  EXPECT_EQ(counts.lines, 0);
  EXPECT_EQ(record.GetCount(), 0);
}

// The module hands over GBK paths; the file system names files in UTF-8.
TEST_F(ReplyFiles, AGbkPathOpensTheFileOfThatName) {
  const fs::path path = dir / fs::u8path(u8"兴业回复.DAT");
  std::ofstream(path, std::ios::binary) << "01|A|\n";
  EXPECT_EQ(bankfile::ReadReplyFile(ReplyLayout::Hundsun, Utf8ToGbk(path.string()), record, counts),
            bankfile::ReadStatus::Read);
  EXPECT_EQ(record.GetCount(), 1);
}

}  // namespace

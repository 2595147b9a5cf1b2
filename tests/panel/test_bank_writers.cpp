// The Hundsun-interface, CCB and BOC writers against the real engine, and
// what every writer does when its fetch or its file fails.

#include "ExportFixture.h"

#include "panel/MigrationDlg.h"
#include "panel/PanelIds.h"
#include "platform/comm/Protocol.h"
#include "platform/text/Gbk.h"
#include "tests/support/ClosedFolder.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using movara::GbkToUtf8;
using movara::comm::kFnDictionary;
using movara::comm::kFnRegister;
using movara::comm::kFnSqlQuery;
using movara::ui::kIdNo;
using movara::ui::kIdOk;
using movara::ui::kIdYes;

// The fixture's candidates sorted by fund account: 0001, 0002, 0003 (no
// customer row), 0004 to 0007.
const Strings kMainLines{
    "000100000001|6222000011112222|1|11010519491231002X|||0||张億||0101|20050301||CHN|0|010-12345678|13800000000|||"
    "某市某路1号|100000|||",
    "000100000002||J|91110000MA0123|||1||Li Si||0102|20100102||GBR|1|021-1|13900000000|021-2|li@example.com|"
    "Line1  Line2|200000|||",
    "000100000004|K0004|1|110105491231002|||0||Risky||0101|20000101||CHN||||||R|300000|||",
    "000100000005||X|Q1|||2||Quote||0101|20000102||CHN||||||Q|400000|||",
    "000100000006|K0006|3|E12345678|||0||Named||0101|20000103||USA|0|||||N|500000|||",
    "000100000007|K0007|1|110105491231003|||0||Numbered||0101|20000104||CHN|1|||||M|600000|||",
};
// Holds the same accounts in the same order as kMainLines, so a line taken out of one list is
// taken out of the other at the same index. The amount stands twice in a line, with two decimals.
const Strings kFundsLines{
    "000100000001|1234|0|12345.60|12345.60|0|0|0|0|0|0|0|", "000100000002|1234|0|0.00|0.00|0|0|0|0|0|0|0|",
    "000100000004|1234|0|7.25|7.25|0|0|0|0|0|0|0|",         "000100000005|1234|0|1.00|1.00|0|0|0|0|0|0|0|",
    "000100000006|1234|0|100.00|100.00|0|0|0|0|0|0|0|",     "000100000007|1234|0|0.10|0.10|0|0|0|0|0|0|0|",
};
// One entry for each of the seven candidates, so the indexes run one ahead of the two line lists
// after 0002: 0003 has an empty result here but no line at all in either file.
const Strings kWrittenExceptTheMissing{"生成成功", "生成成功", "", "生成成功", "生成成功", "生成成功", "生成成功"};

class BankWriters : public ExportTest {};

TEST_F(BankWriters, HundsunWritesBothFilesLineForLineWithoutRegisteringForAbc) {
  Query();
  // The answer has to be queued before the export starts, because the message box comes up and is
  // answered while Export runs.
  Answer({kIdOk});
  Export("NYYH", Path("NYYH.DAT"));
  EXPECT_EQ(Messages(), (Strings{"生成恒生接口批量移行格式文件成功"}));
  // 0x40 is the style the tests here expect on a success message; refusals and failed writes are
  // expected with 0x10.
  EXPECT_EQ(fixture->prompter.Messages()[0].style, 0x40u);
  EXPECT_EQ(Lines(Path("NYYH.DAT")), kMainLines);
  // The operator names just the main file. The funds file gets its fixed name CGZJ.DAT in the same
  // folder.
  EXPECT_EQ(Lines(Path("CGZJ.DAT")), kFundsLines);
  EXPECT_EQ(Results(), kWrittenExceptTheMissing);
  EXPECT_EQ(Sent(kFnRegister), 0);
  EXPECT_TRUE(Correspondences().empty());
}

// Gives 0004 a correspondence with another bank, so that one of the registrations is refused. A
// refused account must be missing from both files, or the bank would get lines for an account it
// has no correspondence for.
TEST_F(BankWriters, HundsunRegistersForIndustrialBankBeforeTheLinesAndLeavesOutTheRefused) {
  Query();
  // Put in after the query, so 0004 is already a candidate and the refusal comes from the
  // back-end's answer to its registration.
  Change("INSERT INTO tCGZHDY (ZJZH, KHH, BZ, YHDM, YHZH) VALUES ('000100000004', '10000004', 'RMB', 'GSYH', '')");
  Answer({kIdOk});
  Export("XYYH", Path("XYYH.DAT"));
  EXPECT_EQ(Messages(), (Strings{"生成恒生接口批量移行格式文件成功"}));
  Strings main = kMainLines, funds = kFundsLines;
  // Index 2 is 0004, since 0003 has no line. The funds list is parallel, so the same index is
  // erased there.
  main.erase(main.begin() + 2);
  funds.erase(funds.begin() + 2);
  EXPECT_EQ(Lines(Path("XYYH.DAT")), main);
  EXPECT_EQ(Lines(Path("CGZJ.DAT")), funds);
  const Strings results = Results();
  // Index 3 here against 2 above: the results count the candidate 0003, the lines do not. The test
  // is on the start of the text, which holds the back-end's code and the account.
  EXPECT_TRUE(results[3].starts_with("-1405/资金帐号000100000004")) << results[3];
  // Seven candidates less 0003, which has no customer row. The request for 0004 is counted too, as
  // it was sent and then refused.
  EXPECT_EQ(Sent(kFnRegister), 6);
  // Five rows are new and the one for 0004 is the row inserted above. Its last column is still
  // empty although the candidate carries K0004, which shows that the refused request changed
  // nothing.
  EXPECT_EQ(Correspondences(), (Rows{{"000100000001", "10000001", "XYYH", "6222000011112222"},
                                     {"000100000002", "10000002", "XYYH", ""},
                                     {"000100000004", "10000004", "GSYH", ""},
                                     {"000100000005", "10000005", "XYYH", ""},
                                     {"000100000006", "10000006", "XYYH", "K0006"},
                                     {"000100000007", "10000007", "XYYH", "K0007"}}));
}

// The empty broker code passed to Export is accepted by this writer, while the Hundsun-interface
// writer stops on it with a balloon.
TEST_F(BankWriters, CcbWritesTheHeaderAndOneDetailLinePerCustomerAndNoResult) {
  Query();
  Answer({kIdOk});
  Export("JSYH", Path("JSYH.DAT"), "");
  EXPECT_EQ(Messages(), (Strings{"生成建设银行批量移行格式文件成功"}));
  const Strings lines = Lines(Path("JSYH.DAT"));
  // An assertion that ends the test, because the lines are indexed below. Seven is the header and
  // six details, with none for 0003.
  ASSERT_EQ(lines.size(), 7u);
  // The header counts the details and gives their total in whole units: 12345.60 + 0.00 + 7.25 +
  // 1.00 + 100.00 + 0.10 = 12453.95, which comes out as 12454.
  EXPECT_EQ(lines[0], "6|12454|CNY|");
  // The details carry amounts in hundredths without a point, unlike the header: 12345.60 becomes
  // 1234560.
  EXPECT_EQ(lines[1], "0|000100000001|CNY|0101|1234560|张億|20050301|||A|11010519491231002X|5|CHN||||||||"
                      "某市某路1号|100000|010-12345678|13800000000||||||1|");
  // The field before the certificate number is coded for the bank. For 91110000MA0123 it is X
  // here, J in the Hundsun-interface file and 1 in the BOC file.
  EXPECT_EQ(lines[2], "1|000100000002|CNY|0102|0|Li Si|20100102|||X|91110000MA0123|5|GBR||||||||"
                      "Line1  Line2|200000|021-1|13900000000|021-2|||li@example.com||1|");
  EXPECT_EQ(lines[4], "1|000100000005|CNY|0101|100|Quote|20000102|||Z|Q1|5|CHN||||||||Q|400000||||||||1|");
  // Thirty characters reach just into the name, enough to show that 0.10 is written as 10 and that
  // the last detail belongs to the last candidate.
  EXPECT_EQ(lines[6].substr(0, 30), "0|000100000007|CNY|0101|10|Num");
  // Success leaves the results empty for this writer, and 0003 is not marked as missing either.
  EXPECT_EQ(Results(), Strings(7, ""));
  EXPECT_EQ(Sent(kFnRegister), 0);
}

TEST_F(BankWriters, BocWritesOneLinePerCustomerAndNoResult) {
  Query();
  Answer({kIdOk});
  // The currency goes out as a code at the end of the line: HKD is written as 013.
  Export("ZGYH", Path("ZGYH.DAT"), "", "HKD");
  EXPECT_EQ(Messages(), (Strings{"生成中国银行批量移行格式文件成功"}));
  // Amounts keep their two decimals here, where CCB has hundredths. An account without a card
  // number, such as 0002, keeps an empty field so that the later fields stay in place.
  EXPECT_EQ(Lines(Path("ZGYH.DAT")), (Strings{"张億|4|11010519491231002X|0|0101|000100000001|6222000011112222|12345.60|013|",
                                              "Li Si|1|91110000MA0123|1|0102|000100000002||0.00|013|",
                                              "Risky|4|110105491231002|0|0101|000100000004|K0004|7.25|013|",
                                              "Quote|7|Q1|2|0101|000100000005||1.00|013|",
                                              "Named|6|E12345678|0|0101|000100000006|K0006|100.00|013|",
                                              "Numbered|4|110105491231003|0|0101|000100000007|K0007|0.10|013|"}));
  EXPECT_EQ(Results(), Strings(7, ""));
  EXPECT_EQ(Sent(kFnRegister), 0);
}

TEST_F(BankWriters, BocRefusesACurrencyItDoesNotTakeBeforeAnyFile) {
  Query();
  Answer({kIdOk});
  // The broker code is empty as well, and the refusal still names the currency, so this writer
  // does not ask for the code.
  Export("ZGYH", Path("ZGYH.DAT"), "", "EUR");
  EXPECT_EQ(Messages(), (Strings{"暂时不能处理币种:EUR"}));
  EXPECT_EQ(fixture->prompter.Messages()[0].style, 0x10u);
  EXPECT_TRUE(Files().empty());
  // With no statement sent, the currency must have been tested before the customers are fetched.
  EXPECT_EQ(Sent(kFnSqlQuery), 0);
}

// With no candidate's customer in the details each writer still succeeds:
// its files are there, empty but for CCB's header.
struct NoneFound {
  const char* bank;
  // One answer for each message box in the order they appear. ICBC asks two questions before its
  // closing message, the others show the closing message alone.
  std::vector<int> answers;
  // In sorted order, as Files() returns them, so CGZJ.DAT comes before out.DAT. The entries of
  // lines go by the same index.
  Strings files;
  std::vector<Strings> lines;  // of each file
  const char* result;          // of the candidate
};
// googletest calls this to print the parameter in a failure; without it the struct would be shown
// as raw bytes.
void PrintTo(const NoneFound& n, std::ostream* out) { *out << n.bank; }

class NoCustomerFound : public ExportTest, public testing::WithParamInterface<NoneFound> {};

TEST_P(NoCustomerFound, StillWritesTheFilesAndReportsSuccess) {
  const NoneFound& n = GetParam();
  Query();
  CMemRecord& candidates = panel->m_recCandidate;
  // Runs from the last row to the first, because deleting a row moves up those behind it. With
  // seven rows it deletes 6 to 3, passes over 2 and deletes 1 and 0, so index 2 still means 0003
  // when it is reached.
  for (int row = candidates.GetCount() - 1; row >= 0; --row) {
    if (row == 2) continue;  // 0003, whose customer has no row in tKHXX
    // Delete works on the current row, so the cursor has to be moved there first.
    candidates.Go(row);
    candidates.Delete();
  }
  for (int answer : n.answers) fixture->prompter.QueueAnswer(answer);
  Export(n.bank, Path("out.DAT"));
  // The last message is the one to test, since ICBC's two questions come before it.
  EXPECT_EQ(fixture->prompter.Messages().back().style, 0x40u);
  ASSERT_EQ(Files(), n.files);
  for (size_t i = 0; i < n.files.size(); ++i) EXPECT_EQ(Lines(Path(n.files[i])), n.lines[i]) << n.files[i];
  EXPECT_EQ(Results(), (Strings{n.result}));
}

// CCB's header comes out with a count and a total of zero, and ICBC alone marks the candidate as
// missing. The bank code becomes part of the test name, so a bank can appear once in this list.
INSTANTIATE_TEST_SUITE_P(
    EachWriter, NoCustomerFound,
    testing::Values(NoneFound{"GSYH", {kIdNo, kIdYes, kIdOk}, {"out.DAT"}, {{}}, "该客户号不存在"},
                    NoneFound{"NYYH", {kIdOk}, {"CGZJ.DAT", "out.DAT"}, {{}, {}}, ""},
                    NoneFound{"JSYH", {kIdOk}, {"out.DAT"}, {{"0|0|CNY|"}}, ""},
                    NoneFound{"ZGYH", {kIdOk}, {"out.DAT"}, {{}}, ""}),
    [](const auto& info) { return std::string(info.param.bank); });

// Refusals of the Hundsun-interface writer before a file is touched; a
// file already under the name stays as it was.
struct HundsunRefusal {
  // Used as the test's name, so it has to be unique in the list and made of letters, digits or
  // underscores.
  const char* name;
  const char* broker;
  const char* currency;
  // Both the name typed into the panel and the file laid down beforehand with other contents.
  const char* file;
  const char* message;  // null: the broker-code balloon
};
void PrintTo(const HundsunRefusal& r, std::ostream* out) { *out << r.name; }

class HundsunRefused : public ExportTest, public testing::WithParamInterface<HundsunRefusal> {};

TEST_P(HundsunRefused, BeforeAnyFileIsTouched) {
  const HundsunRefusal& r = GetParam();
  Query();
  // The stream is a temporary that closes at the end of this statement, so the contents are on
  // disk before the export starts.
  std::ofstream(Path(r.file), std::ios::binary) << "earlier";
  // A balloon takes no answer, so one is queued just for the cases that end in a message box.
  if (r.message) Answer({kIdOk});
  Export("XYYH", Path(r.file), r.broker, r.currency);
  if (r.message) {
    EXPECT_EQ(Messages(), (Strings{r.message}));
    EXPECT_EQ(fixture->prompter.Messages()[0].style, 0x10u);
  } else {
    ASSERT_EQ(fixture->prompter.Balloons().size(), 1u);
    EXPECT_EQ(fixture->prompter.Balloons()[0].control, panel::kBrokerCode);
    EXPECT_EQ(GbkToUtf8(fixture->prompter.Balloons()[0].title), "尚未输入券商代码");
    EXPECT_EQ(GbkToUtf8(fixture->prompter.Balloons()[0].text), "请输入银行分配的券商代码");
  }
  // Also shows that no CGZJ.DAT was made beside the named file.
  EXPECT_EQ(Files(), (Strings{r.file}));
  EXPECT_EQ(Bytes(Path(r.file)), "earlier");
  // Counts cannot be negative, so a sum of zero means that neither kind of request was sent.
  EXPECT_EQ(Sent(kFnSqlQuery) + Sent(kFnRegister), 0);
}

// The case without a broker code also has a currency that would be refused, which fixes the order:
// the broker code is tested first. The name cgzj.Dat shows that the clash with CGZJ.DAT is found
// whatever the letter case.
INSTANTIATE_TEST_SUITE_P(
    Inputs, HundsunRefused,
    testing::Values(HundsunRefusal{"NoBrokerCode", "", "EUR", "out.DAT", nullptr},
                    HundsunRefusal{"Currency", "1234", "EUR", "out.DAT", "暂时不能处理币种:EUR"},
                    HundsunRefusal{"MainFileNamedLikeTheFundsFile", "1234", "RMB", "cgzj.Dat",
                                   "恒生接口批量移行格式文件不能命名为CGZJ.DAT(存管资金文件使用这个名称),请换一个文件名"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BankWriters, HundsunWritesNothingWhenTheFundsFileCannotBeCreated) {
  Query();
  // A folder of that name makes creating the funds file fail, whatever rights the test runs with.
  fs::create_directory(Path("CGZJ.DAT"));
  Answer({kIdOk});
  Export("NYYH", Path("NYYH.DAT"));
  EXPECT_EQ(Messages(), (Strings{"打开恒生接口批量移行存管资金文件:" + Path("CGZJ.DAT") + "失败"}));
  // The one entry is the folder made above. NYYH.DAT is missing, so the main file is not left
  // behind when its partner cannot be opened, and the files are tried before the customers are
  // fetched.
  EXPECT_EQ(Files(), (Strings{"CGZJ.DAT"}));
  EXPECT_EQ(Sent(kFnSqlQuery), 0);
}

class NationalityTable : public ExportTest, public testing::WithParamInterface<const char*> {};

TEST_P(NationalityTable, ThatCannotBeLoadedStopsTheWriterWithNothingWritten) {
  Query();
  bool renamed = false;
  // The hook is set after Query, so it sees the export's requests alone. It runs before the
  // request is served, so the dictionary request that sets it off already finds the table gone.
  fixture->backend.OnSend([&](int32_t function) {
    // The flag lets the rename happen once; a second one would fail because the table no longer
    // has its old name.
    if (function != kFnDictionary || renamed) return;
    renamed = true;
    Change("ALTER TABLE tGJDM RENAME TO tGJDM_gone");
  });
  Answer({kIdOk});
  Export(GetParam(), Path("out.DAT"));
  // The hook refers to a local variable of this test, so it is taken out before that variable goes
  // away.
  fixture->backend.OnSend({});
  EXPECT_EQ(Messages(), (Strings{"加载国籍代码对照缓存失败"}));
  EXPECT_TRUE(Files().empty());
  EXPECT_EQ(Sent(kFnSqlQuery) + Sent(kFnRegister), 0);
}

// The lines of these two writers carry a nationality such as CHN or GBR. The BOC lines have none.
INSTANTIATE_TEST_SUITE_P(HundsunAndCcb, NationalityTable, testing::Values("NYYH", "JSYH"));

// A fetch that fails ends every writer with the back-end's message:
// nothing is registered, no result changes, and what was on disk under the
// names stays as it was.
class FetchFailure : public ExportTest, public testing::WithParamInterface<const char*> {};

TEST_P(FetchFailure, LeavesTheFilesAndTheResultsAsTheyWere) {
  const std::string bank = GetParam();
  Query();
  // Both names are laid down for every bank, including those that write a single file, so the same
  // checks serve all the cases.
  for (const char* name : {"out.DAT", "CGZJ.DAT"}) std::ofstream(Path(name), std::ios::binary) << "earlier";
  bool renamed = false;
  fixture->backend.OnSend([&](int32_t function) {
    if (function != kFnSqlQuery || renamed) return;
    renamed = true;
    Change("ALTER TABLE tKHXX RENAME TO tKHXX_gone");
  });
  // Answers add up in the queue: ICBC's two questions take these, and the error box takes the one
  // queued next.
  if (bank == "GSYH") Answer({kIdNo, kIdYes});
  Answer({kIdOk});
  Export(bank, Path("out.DAT"));
  // Taken out before the assertion below, which may leave the test early while the hook still
  // refers to its local variable.
  fixture->backend.OnSend({});
  ASSERT_FALSE(Messages().empty());
  // The back-end's own text is passed on, and it names the table it could not find.
  EXPECT_NE(Messages().back().find("tKHXX"), std::string::npos) << Messages().back();
  EXPECT_EQ(fixture->prompter.Messages().back().style, 0x10u);
  EXPECT_EQ(Files(), (Strings{"CGZJ.DAT", "out.DAT"}));
  for (const char* name : {"out.DAT", "CGZJ.DAT"}) EXPECT_EQ(Bytes(Path(name)), "earlier") << name;
  EXPECT_EQ(Sent(kFnRegister), 0);
  EXPECT_EQ(Results(), Strings(7, ""));
}

INSTANTIATE_TEST_SUITE_P(EachWriter, FetchFailure, testing::Values("GSYH", "NYYH", "XYYH", "JSYH", "ZGYH"));

// A write that fails is reported as a failure naming the file, with the
// registrations already made; nothing is left under the names and the
// rows written so far say so.
enum class Fault {
  FullDevice,      // the path is /dev/full
  NameTaken,       // a folder takes the file's name while the writer runs
  FundsNameTaken,  // a folder takes CGZJ.DAT's name
  FolderRemoved,   // the file's folder is removed while the writer runs
};

struct WriteFault {
  const char* name;
  const char* bank;
  Fault fault;
  // 0 goes with the full device, where nothing has to be made and the hook is expected never to
  // act.
  int32_t trigger;      // the request before which the fault is made
  const char* failed;   // the file the message names, in the test's folder
  const char* message;  // %s: that file's path
  const char* result;   // of the rows written, "" when results are not kept
  // Correspondences expected in the back-end afterwards, since a failed file does not undo them.
  int registered;
};
void PrintTo(const WriteFault& f, std::ostream* out) { *out << f.name; }

class WriteFailure : public ExportTest, public testing::WithParamInterface<WriteFault> {};

TEST_P(WriteFailure, IsReportedWithTheRegistrationsAndLeavesNoFile) {
  const WriteFault& f = GetParam();
  const std::string folder = Path("out");
  fs::create_directory(folder);
  // On Linux a write to /dev/full fails as on a full disk. The other cases use a folder of their
  // own, which can be removed without taking the test's folder with it.
  const std::string path = f.fault == Fault::FullDevice ? "/dev/full" : folder + "/" + f.bank + ".DAT";
  const std::string failed = f.fault == Fault::FullDevice ? "/dev/full" : folder + "/" + f.failed;
  Query();
  bool made = false;
  fixture->backend.OnSend([&](int32_t function) {
    // The fault comes before the first such request, yet the registering writers are expected to
    // end with all six correspondences: the failure does not cut the pass short here.
    if (function != f.trigger || made) return;
    made = true;
    if (f.fault == Fault::FolderRemoved) fs::remove_all(folder);
    // The inner folder keeps the one with the file's name from being empty, so a plain remove
    // cannot clear it out of the way.
    if (f.fault == Fault::NameTaken) fs::create_directories(path + "/inside");
    if (f.fault == Fault::FundsNameTaken) fs::create_directories(folder + "/CGZJ.DAT/inside");
  });
  if (std::string(f.bank) == "GSYH") Answer({kIdNo, kIdYes});
  Answer({kIdOk});
  Export(f.bank, path);
  fixture->backend.OnSend({});
  // Makes sure the fault really happened, so that a case cannot pass because its trigger was never
  // sent.
  EXPECT_EQ(made, f.fault != Fault::FullDevice);
  std::string expected = f.message;
  // Every message in the list needs its %s; without one, find returns npos and replace throws.
  expected.replace(expected.find("%s"), 2, failed);
  EXPECT_EQ(Messages().back(), expected);
  EXPECT_EQ(fixture->prompter.Messages().back().style, 0x10u);
  // After FolderRemoved there is nothing to walk through, and the iterator would throw. Folders
  // are allowed to remain, because the name faults made them.
  if (fs::exists(folder)) {
    for (const auto& entry : fs::directory_iterator(folder))
      EXPECT_TRUE(entry.is_directory()) << entry.path() << " left behind";
  }
  EXPECT_EQ(static_cast<int>(Correspondences().size()), f.registered);
  Strings results = Results();
  if (*f.result) {
    // Takes out 0003, which ICBC marks as missing and the Hundsun-interface writer leaves empty.
    // The other six must all say that their file is not there.
    for (const char* left : {"", "该客户号不存在"}) results.erase(std::remove(results.begin(), results.end(), left), results.end());
    EXPECT_EQ(results, Strings(6, f.result));
  } else {
    EXPECT_EQ(results, Strings(7, ""));
  }
}

// ABC, CCB and BOC send no registration, so their faults are made at the customer fetch instead.
// The result texts differ in the same way: ABC's rows do not claim to be registered.
INSTANTIATE_TEST_SUITE_P(
    EachWriter, WriteFailure,
    testing::Values(
        WriteFault{"IcbcFullDisk", "GSYH", Fault::FullDevice, 0, "",
                   "写入工行批量移行文件:%s失败(磁盘空间不足),文件未生成,已在后台登记6笔存管帐户对应关系",
                   "已登记,文件未生成", 6},
        WriteFault{"IcbcFolderRemoved", "GSYH", Fault::FolderRemoved, kFnRegister, "GSYH.DAT",
                   "写入工行批量移行文件:%s失败(文件夹不存在),文件未生成,已在后台登记6笔存管帐户对应关系",
                   "已登记,文件未生成", 6},
        WriteFault{"IcbcNameTaken", "GSYH", Fault::NameTaken, kFnRegister, "GSYH.DAT",
                   "写入工行批量移行文件:%s失败(该名称是一个文件夹),文件未生成,已在后台登记6笔存管帐户对应关系",
                   "已登记,文件未生成", 6},
        WriteFault{"IndustrialBankFundsNameTaken", "XYYH", Fault::FundsNameTaken, kFnRegister, "CGZJ.DAT",
                   "写入恒生接口批量移行存管资金文件:%s失败(该名称是一个文件夹),两个文件均未生成,"
                   "已在后台登记6笔存管帐户对应关系",
                   "已登记,文件未生成", 6},
        WriteFault{"IndustrialBankFolderRemoved", "XYYH", Fault::FolderRemoved, kFnRegister, "XYYH.DAT",
                   "写入恒生接口批量移行格式文件:%s失败(文件夹不存在),两个文件均未生成,已在后台登记6笔存管帐户对应关系",
                   "已登记,文件未生成", 6},
        WriteFault{"AbcNameTaken", "NYYH", Fault::NameTaken, kFnSqlQuery, "NYYH.DAT",
                   "写入恒生接口批量移行格式文件:%s失败(该名称是一个文件夹),两个文件均未生成", "文件未生成", 0},
        WriteFault{"CcbFullDisk", "JSYH", Fault::FullDevice, 0, "",
                   "写入建设银行批量移行格式文件:%s失败(磁盘空间不足),文件未生成", "", 0},
        WriteFault{"CcbFolderRemoved", "JSYH", Fault::FolderRemoved, kFnSqlQuery, "JSYH.DAT",
                   "写入建设银行批量移行格式文件:%s失败(文件夹不存在),文件未生成", "", 0},
        WriteFault{"BocFullDisk", "ZGYH", Fault::FullDevice, 0, "",
                   "写入中国银行批量移行格式文件:%s失败(磁盘空间不足),文件未生成", "", 0},
        WriteFault{"BocNameTaken", "ZGYH", Fault::NameTaken, kFnSqlQuery, "ZGYH.DAT",
                   "写入中国银行批量移行格式文件:%s失败(该名称是一个文件夹),文件未生成", "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A write that fails in the middle of the pass ends it there: the rows
// after it are not touched, the rows before it are told their file is not
// there, and nothing is left under either name.
class FileSizeLimit : public ExportTest {
 protected:
  // Enough accounts for the main file to grow past the 32 KiB limit long before the last row.
  std::string Prepare() const override { return ExportAccountsSql() + GeneratedAccountsSql(1500); }
};

TEST_F(FileSizeLimit, StopsThePassWhereTheFileFailed) {
  Query(panel::kModeAll, "0101", {});
  const int candidates = panel->m_recCandidate.GetCount();
  Answer({kIdOk});
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  // Just the soft limit is lowered. The hard limit stays as it was, because a process without
  // privileges could not raise it again afterwards.
  const rlimit small{32 * 1024, saved.rlim_max};
  // The default action of SIGXFSZ ends the process. Ignored, it lets the write fail with an error,
  // so this must come before the limit is lowered.
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &small);
  Export("NYYH", Path("NYYH.DAT"));
  // Restored before the checks, since the limit holds for the whole process and whatever else it
  // writes. The signal follows, so it stays ignored while the limit is low.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(Messages(), (Strings{"写入恒生接口批量移行格式文件:" + Path("NYYH.DAT") +
                                 "失败(文件超过大小限制),两个文件均未生成"}));
  EXPECT_TRUE(Files().empty());
  const Strings results = Results();
  const auto told = std::count(results.begin(), results.end(), "文件未生成");
  // The two bounds place the stop inside the pass without fixing the row: more than 100 rows were
  // told, and more than 100 were not reached.
  EXPECT_GT(told, 100);
  EXPECT_LT(told, candidates - 100) << "the pass ended at the failure";
  // Rows first marked as written must all have been changed, as the file that held them is gone.
  EXPECT_EQ(std::count(results.begin(), results.end(), "生成成功"), 0);
}

// A folder that takes no new file, with the file already there that may be
// written: the file itself takes the lines, and when that fails, the
// operator is told that its old contents are gone.
TEST_F(FileSizeLimit, AFileWrittenInPlaceSaysSoWhenItFails) {
  const std::string folder = Path("closed");
  fs::create_directory(folder);
  const std::string path = folder + "/ZGYH.DAT";
  // Written before the folder is closed, because it could not be created afterwards.
  std::ofstream(path) << "old";
  Query(panel::kModeAll, "0101", {});
  // Two exports follow, each ending in one message box.
  Answer({kIdOk, kIdOk});
  movara::test::ClosedFolder closed(folder);
  if (!closed.Ready()) GTEST_SKIP() << "no folder can be closed to new files here";

  // The first export runs without a limit and shows that the existing file can take the lines, so
  // the failure below comes from the limit alone.
  Export("ZGYH", path);
  EXPECT_EQ(Messages().back(), "生成中国银行批量移行格式文件成功");
  EXPECT_EQ(Lines(path).size(), static_cast<size_t>(panel->m_recCandidate.GetCount() - 1));  // 0003 has no customer

  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  const rlimit small{32 * 1024, saved.rlim_max};
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &small);
  // The same file is written again and breaks off at 32 KiB. The earlier contents cannot be
  // brought back, so the message has to say so besides giving the reason.
  Export("ZGYH", path);
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(Messages().back(), "写入中国银行批量移行格式文件:" + path +
                                   "失败(文件超过大小限制),所在文件夹不允许新建文件,已直接改写文件:" + path +
                                   ",其原有内容已不存在");
  EXPECT_EQ(fixture->prompter.Messages().back().style, 0x10u);
  EXPECT_EQ(fs::directory_iterator(folder)->path().filename(), "ZGYH.DAT") << "nothing made beside it";
}

}  // namespace

// The ICBC writer against the real engine: its refusals before the
// question, the question itself, the registrations it sends, the account
// list of the Shanghai region and the 314-byte lines.

#include "ExportFixture.h"

#include "panel/MigrationDlg.h"
#include "panel/PanelIds.h"
#include "platform/comm/Protocol.h"
#include "platform/text/Gbk.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using movara::GbkToUtf8;
using movara::Utf8ToGbk;
using movara::comm::kFnRegister;
using movara::comm::kFnSqlQuery;
using movara::ui::kIdNo;
using movara::ui::kIdOk;
using movara::ui::kIdYes;

// The first question of an export whose inputs were accepted. Yes leads to the prompt for ICBC's
// account list, No keeps the bank accounts of the candidates.
constexpr char kRegion[] = "原转帐是上海地区工行的请按是,其它地区按取消";
// Asked only once the file could be opened; with an unwritable path the error message appears in
// its place.
constexpr char kConfirm[] = "确定要生成工行批量移行文件，并在本地登记存管帐户对应关系";

// A field of the line: the GBK value blank-filled to its width, then "|".
std::string Field(const std::string& utf8, size_t width) {
  std::string gbk = Utf8ToGbk(utf8);
  // The width counts GBK bytes, not characters: 张億 takes 4 bytes and gets 56 blanks in a field of
  // 60. A value longer than the width is cut.
  gbk.resize(width, ' ');
  return gbk + "|";
}

// The line of one customer, from the fixture's values, as GBK.
std::string IcbcLine(const std::string& flag, const std::string& branch, const std::string& account,
                     const std::string& institution, const std::string& name, const std::string& bankAccount,
                     const std::string& fen, const std::string& idType, const std::string& idNumber,
                     const std::string& address, const std::string& postcode, const std::string& phone,
                     const std::string& mobile, const std::string& email) {
  // The 18 widths add up to 296, and with a "|" after each the line has 314 bytes. The amount is
  // the one field aligned to the right: 1234560 fen gets 7 blanks in front. It must not exceed 14
  // digits, because the subtraction is unsigned. The last field is 1 for a customer without a bank
  // account and 0 otherwise.
  return Field(flag, 1) + Field("1234", 8) + Field(branch, 10) + Field(account, 30) + Field(institution, 1) +
         Field(name, 60) + Field("001", 3) + Field(bankAccount, 19) + std::string(14 - fen.size(), ' ') + fen + "|" +
         Field("0", 1) + Field(idType, 1) + Field(idNumber, 20) + Field(address, 60) + Field(postcode, 6) +
         Field(phone, 20) + Field(mobile, 11) + Field(email, 30) + Field(bankAccount.empty() ? "1" : "0", 1);
}

// Two pieces of every 314-byte line of `file` (GBK), joined; fails the test
// when the file is not made of such lines.
Strings Column(const std::string& file, size_t at, size_t length, size_t at2, size_t length2) {
  // 316 is the line of 314 bytes with its CR LF. The checks are EXPECT because ASSERT can't be
  // used in a function that returns a value; the loop bound keeps an incomplete last line from
  // being read.
  EXPECT_EQ(file.size() % 316, 0u);
  Strings values;
  for (size_t start = 0; start + 316 <= file.size(); start += 316) {
    EXPECT_EQ(file.substr(start + 314, 2), "\r\n") << start;
    values.push_back(file.substr(start + at, length) + file.substr(start + at2, length2));
  }
  return values;
}

// The tests share one sequence: Query fills the list with seven candidates, the answers are
// queued, and Export runs the writer through the panel.
class IcbcExport : public ExportTest {
 protected:
  // Registered and written: 0001 and 0004 to 0007 with their bank accounts,
  // 0002 without; 0003 has no customer row.
  void ExportAll(const std::initializer_list<int>& answers = {kIdNo, kIdYes, kIdOk}) {
    // Comes first, since the export works on the candidates it lists. The answers have to be
    // queued before Export, which shows its prompts while it runs.
    Query();
    Answer(answers);
    Export("GSYH", Path("GSYH.DAT"));
  }
  // Written as GBK, the encoding in which the tests also hand over names and paths. The temporary
  // stream closes the file before the path is returned.
  std::string ListFile(const std::string& utf8) {
    const std::string path = Path("ICBC.TXT");
    std::ofstream(path, std::ios::binary) << Utf8ToGbk(utf8);
    return path;
  }
};

TEST_F(IcbcExport, RegistersEveryCustomerFoundAndWritesTheirLinesAccountsFirst) {
  ExportAll();
  EXPECT_EQ(Messages(), (Strings{kRegion, kConfirm, "生成工行批量移行文件成功"}));
  const auto& messages = fixture->prompter.Messages();
  EXPECT_EQ(messages[0].style, 0x44u);
  EXPECT_EQ(messages[1].style, 0x134u);
  EXPECT_EQ(messages[2].style, 0x40u);
  EXPECT_EQ(Results(), (Strings{"生成成功", "生成成功", "该客户号不存在", "生成成功", "生成成功", "生成成功", "生成成功"}));
  // Seven candidates but six requests: the one without a customer row is marked and never sent.
  EXPECT_EQ(Sent(kFnRegister), 6);
  EXPECT_EQ(Correspondences(), (Rows{{"000100000001", "10000001", "GSYH", "6222000011112222"},
                                     {"000100000002", "10000002", "GSYH", ""},
                                     {"000100000004", "10000004", "GSYH", "K0004"},
                                     {"000100000005", "10000005", "GSYH", ""},
                                     {"000100000006", "10000006", "GSYH", "K0006"},
                                     {"000100000007", "10000007", "GSYH", "K0007"}}));

  const std::string file = Bytes(Path("GSYH.DAT"));
  const std::string first = IcbcLine("0", "0101", "000100000001", "0", "张億", "6222000011112222", "1234560", "0",
                                     "11010519491231002X", "某市某路1号", "100000", "010-12345678", "13800000000", "");
  ASSERT_GE(file.size(), first.size() + 2);
  EXPECT_EQ(first.size(), 314u);
  // Both sides are converted to UTF-8 so that a failure prints readable names; the byte length was
  // checked on the GBK text above.
  EXPECT_EQ(GbkToUtf8(file.substr(0, 316)), GbkToUtf8(first + "\r\n"));
  // The customer in 0102 without a bank account comes last; the "|" and
  // the line break of its values are blanks.
  const std::string last = IcbcLine("1", "0102", "000100000002", "1", "Li Si", "", "0", "2", "91110000MA0123",
                                    "Line1  Line2", "200000", "021-1", "13900000000", "li@example.com");
  // The subtraction can't wrap, as the size was asserted to be at least one full line.
  EXPECT_EQ(GbkToUtf8(file.substr(file.size() - 316)), GbkToUtf8(last + "\r\n"));
  // Offset 0 is the flag and offset 22 the fund account, after fields of 1, 8 and 10 bytes with
  // their separators: 2 + 9 + 11. Lines with a bank account (flag 0) precede those without (flag
  // 1), and 0005 precedes 0002 although the list has them the other way round.
  EXPECT_EQ(Column(file, 0, 1, 22, 12), (Strings{"0000100000001", "0000100000004", "0000100000006",
                                                 "0000100000007", "1000100000005", "1000100000002"}));
}

TEST_F(IcbcExport, RefusedRegistrationsAreCountedAndLeftOutOfTheFile) {
  Query();
  // Inserted after the query, so both accounts are already among the candidates and the refusal
  // comes from the registration itself.
  Change("INSERT INTO tCGZHDY (ZJZH, KHH, BZ, YHDM, YHZH) VALUES ('000100000002', '10000002', 'RMB', 'XYYH', ''),"
         " ('000100000006', '10000006', 'RMB', 'JSYH', '')");
  Answer({kIdNo, kIdYes, kIdOk});
  Export("GSYH", Path("GSYH.DAT"));
  EXPECT_EQ(Messages().back(), "生成工行批量移行文件成功,失败2笔");
  // The closing message has style 0x30 when registrations failed, against 0x40 when none did.
  EXPECT_EQ(fixture->prompter.Messages().back().style, 0x30u);
  const Strings results = Results();
  EXPECT_TRUE(results[1].starts_with("-1405/资金帐号000100000002已经指定存管银行")) << results[1];
  EXPECT_TRUE(results[5].starts_with("-1405/资金帐号000100000006")) << results[5];
  EXPECT_EQ(Sent(kFnRegister), 6);
  // Six requests less two refusals leave four lines. 0003 never got as far as a request and is not
  // among the two failures of the message.
  EXPECT_EQ(Bytes(Path("GSYH.DAT")).size(), 4u * 316);
}

// One input the writer turns down at once. Exactly one of balloon and message is set, and the test
// chooses its checks by which. The panel tests have a struct of the same name; the unnamed
// namespaces keep the two apart.
struct Refusal {
  const char* name;
  const char* broker;
  const char* currency;
  const char* balloon;  // or null
  const char* message;  // or null
};
void PrintTo(const Refusal& r, std::ostream* out) { *out << r.name; }

// Adds the parameter through the interface class, because the fixture already derives from
// testing::Test and TestWithParam would bring in a second copy of it.
class IcbcRefusal : public IcbcExport, public testing::WithParamInterface<Refusal> {};

TEST_P(IcbcRefusal, ComesBeforeAnyQuestionFileOrRequest) {
  const Refusal& r = GetParam();
  Query();
  // Only a message box waits for an answer. A queued answer in the balloon cases would be left
  // unused.
  if (r.message) Answer({kIdOk});
  Export("GSYH", Path("GSYH.DAT"), r.broker, r.currency);
  if (r.balloon) {
    ASSERT_EQ(fixture->prompter.Balloons().size(), 1u);
    EXPECT_EQ(fixture->prompter.Balloons()[0].control, panel::kBrokerCode);
    EXPECT_EQ(GbkToUtf8(fixture->prompter.Balloons()[0].title), "尚未输入券商代码");
    EXPECT_EQ(GbkToUtf8(fixture->prompter.Balloons()[0].text), r.balloon);
    EXPECT_TRUE(Messages().empty());
  } else {
    EXPECT_EQ(Messages(), (Strings{r.message}));
    EXPECT_EQ(fixture->prompter.Messages()[0].style, 0x10u);
  }
  EXPECT_TRUE(Files().empty());
  EXPECT_EQ(Sent(kFnSqlQuery) + Sent(kFnRegister), 0);
}

// The second case has two faults, an empty broker code and a currency that is not handled. It
// expects only the balloon, which fixes the order of the two checks.
INSTANTIATE_TEST_SUITE_P(
    Inputs, IcbcRefusal,
    testing::Values(Refusal{"NoBrokerCode", "", "RMB", "请输入工行分配的券商代码", nullptr},
                    Refusal{"NoBrokerCodeBeforeTheCurrency", "", "EUR", "请输入工行分配的券商代码", nullptr},
                    Refusal{"Currency", "1234", "EUR", nullptr, "暂时不能处理币种:EUR"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(IcbcExport, AnUnwritablePathIsReportedBeforeTheQuestion) {
  Query();
  const std::string path = Path("missing/GSYH.DAT");
  // The second answer acknowledges the error message; the confirmation is never reached.
  Answer({kIdNo, kIdOk});
  Export("GSYH", path);
  EXPECT_EQ(Messages(), (Strings{kRegion, "打开工行批量移行文件:" + path + "失败"}));
  EXPECT_EQ(fixture->prompter.Messages()[1].style, 0x10u);
  EXPECT_EQ(Sent(kFnSqlQuery) + Sent(kFnRegister), 0);
}

// By the time of the question the path has already been tried, so this shows that trying it
// neither empties an existing file nor leaves another one beside it.
TEST_F(IcbcExport, AFileOfThatNameSurvivesANo) {
  Query();
  std::ofstream(Path("GSYH.DAT"), std::ios::binary) << "earlier";
  Answer({kIdNo, kIdNo});
  Export("GSYH", Path("GSYH.DAT"));
  EXPECT_EQ(Messages(), (Strings{kRegion, kConfirm}));
  EXPECT_EQ(Bytes(Path("GSYH.DAT")), "earlier");
  EXPECT_EQ(Files(), (Strings{"GSYH.DAT"}));
  EXPECT_EQ(Sent(kFnSqlQuery) + Sent(kFnRegister), 0);
  EXPECT_TRUE(Correspondences().empty());
  EXPECT_EQ(Results(), Strings(7, ""));
}

// In list mode the bank account comes from ICBC's list, found by the
// candidate's number as ICBC's customer number; names and identity
// numbers must agree, a 15-character number converted to 18.
TEST_F(IcbcExport, TheAccountListGivesTheBankAccountsAndRefusesWhatDisagrees) {
  // The fifth field is matched with the candidate's bank account, and the first is the number then
  // registered: 6222000011112222 becomes 9558000000000001. The lines also cover both line endings,
  // leading and repeated blanks, a surplus field and a line with too few fields, which is passed
  // over.
  const std::string list = ListFile(
      "9558000000000001 000100000001 张億 11010519491231002X 6222000011112222\r\n"
      "  9558000000000004   x Risky 11010519491231002X K0004 extra\n"
      "9558000000000006 x Other E12345678 K0006\n"
      "9558000000000007 x Numbered 11010519491231002X K0007\n"
      "short line only\n");
  Query();
  // Not among ICBC's customer numbers: in list mode that number is neither
  // sent nor written.
  panel->m_recCandidate.Set(Utf8ToGbk("银行帐号").c_str(), "K0002", 1);
  // Yes to the region question brings up the file prompt, which takes its reply from the separate
  // queue of files; the second Yes is for the confirmation.
  Answer({kIdYes, kIdYes, kIdOk});
  fixture->prompter.QueueFile(Utf8ToGbk(list));
  Export("GSYH", Path("GSYH.DAT"));
  ASSERT_EQ(fixture->prompter.Files().size(), 1u);
  const movara::ui::FilePrompt& prompt = fixture->prompter.Files()[0];
  EXPECT_TRUE(prompt.open);
  EXPECT_EQ(prompt.defaultExtension, "TXT");
  EXPECT_EQ(prompt.initialName, "*.TXT");
  EXPECT_EQ(prompt.filter, "TXT Files (*.TXT)|*.TXT|All Files (*.*)|*.*||");
  EXPECT_EQ(prompt.flags, 0x1004u);

  // The local number 110105491231003 has 15 characters. Converted it begins 11010519491231003,
  // while the bank's has 002 in place of 003, so the two differ whatever the check character. The
  // message quotes the local number unconverted.
  EXPECT_EQ(Results(), (Strings{"生成成功", "生成成功", "该客户号不存在", "生成成功", "生成成功",
                                "客户姓名不符,本地[Named],银行[Other]",
                                "证件编号不符,本地[110105491231003],银行[11010519491231002X]"}));
  // A mismatch is found before registering: 0006 and 0007 have no row here. 0002 and 0005 aren't
  // in the list and are registered without a bank account.
  EXPECT_EQ(Correspondences(), (Rows{{"000100000001", "10000001", "GSYH", "9558000000000001"},
                                     {"000100000002", "10000002", "GSYH", ""},
                                     {"000100000004", "10000004", "GSYH", "9558000000000004"},
                                     {"000100000005", "10000005", "GSYH", ""}}));
  EXPECT_EQ(Messages().back(), "生成工行批量移行文件成功") << "mismatches are not failures";
  // Offset 120 is the bank account field, 19 bytes wide, so a 16-digit number is followed by 3
  // blanks.
  EXPECT_EQ(Column(Bytes(Path("GSYH.DAT")), 0, 1, 120, 19),
            (Strings{"09558000000000001   ", "09558000000000004   ", "1                   ", "1                   "}));
}

TEST_F(IcbcExport, ListModeWithoutAListRegistersEveryoneWithoutABankAccount) {
  Query();
  Answer({kIdYes, kIdYes, kIdOk});
  fixture->prompter.QueueFile("");  // cancelled
  Export("GSYH", Path("GSYH.DAT"));
  for (const Strings& row : Correspondences()) EXPECT_EQ(row[3], "") << row[0];
  // The loop above would pass on an empty table; the count makes sure that six rows were looked
  // at.
  EXPECT_EQ(Correspondences().size(), 6u);
  EXPECT_EQ(Column(Bytes(Path("GSYH.DAT")), 0, 1, 120, 19), Strings(6, "1                   "));
}

// The risk levels enter the statement as literals: a code with a quote in
// it finds its customers and leaves the statement whole.
TEST_F(IcbcExport, RiskLevelsLimitTheCustomersAndEnterTheStatementAsLiterals) {
  Query();
  driver->Tick(panel::kRisk, {"9'"});
  Answer({kIdNo, kIdYes, kIdOk});
  Export("GSYH", Path("GSYH.DAT"));
  EXPECT_EQ(Messages().back(), "生成工行批量移行文件成功");
  // The quote inside the code is doubled and the whole put in quotes, so 9' becomes '9'''.
  // Unescaped it would end the literal early and break the statement.
  EXPECT_EQ(GbkToUtf8(fixture->backend.Statements().back()),
            "SELECT KHH,KHXM,YYB,JGBZ,ZJLB,ZJBH,DZ,YZBM,DH,MOBILE,EMAIL FROM tKHXX"
            " WHERE YYB IN ('0101','0102') AND FXJB IN ('9''')");
  // The candidates were listed before the level was ticked. Those the statement no longer returns
  // are reported as not found, exactly like a customer without a row.
  EXPECT_EQ(Results(), (Strings{"该客户号不存在", "该客户号不存在", "该客户号不存在", "该客户号不存在", "生成成功",
                                "该客户号不存在", "该客户号不存在"}));
  EXPECT_EQ(Bytes(Path("GSYH.DAT")).size(), 316u);
}

}  // namespace

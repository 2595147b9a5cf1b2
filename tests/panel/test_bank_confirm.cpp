// The import command and the bank confirmation dialog against the real
// engine: the file each bank's reader asks for, the rows read, the question
// before anything is sent, one request per row with its outcome in the
// row, and what the back-end holds afterwards.

#include "PanelDriver.h"
#include "PanelFixture.h"

#include "panel/BankConfirmDlg.h"
#include "panel/BatchProgress.h"
#include "panel/MigrationDlg.h"
#include "panel/PanelIds.h"
#include "platform/comm/Protocol.h"
#include "platform/text/Gbk.h"
#include "platform/ui/Scripting.h"

#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

namespace {

namespace fs = std::filesystem;
using movara::GbkToUtf8;
using Rows = std::vector<std::vector<std::string>>;
using Strings = std::vector<std::string>;
using Functions = std::vector<int32_t>;
using movara::comm::kFnCloseBatch;
using movara::comm::kFnOpenBatch;
using movara::comm::kFnRegister;
using movara::ui::BatchOutcome;

// Customer numbers are the first 12 characters of their fund accounts.
// Operator branches: 0101 and 0102.
constexpr char8_t kAccounts[] = u8R"(
DELETE FROM tZJZH; DELETE FROM tYZZZDY; DELETE FROM tCGZHDY;
INSERT INTO tZJZH VALUES
  ('00010000000101', '000100000001', '张億', '0101', 'RMB', 1, 0),
  ('00010000000201', '000100000002', '李四', '0101', 'RMB', 1, 0),
  ('00020000000301', '000200000003', 'Other', '0201', 'RMB', 1, 0),
  ('000100000004', '000100000004', 'Short', '0102', 'RMB', 1, 0),
  ('00010000000501', '000100000005', 'Exported', '0101', 'RMB', 1, 0),
  ('00010000000601', '000100000006', 'Fresh', '0101', 'RMB', 1, 0);
INSERT INTO tCGZHDY (ZJZH, KHH, BZ, YHDM, YHZH) VALUES
  ('00010000000101', '000100000001', 'RMB', 'GSYH', '6222000011110001'),
  ('00010000000201', '000100000002', 'RMB', 'GSYH', '6222000011110002'),
  ('000100000004', '000100000004', 'RMB', 'JSYH', '6227000000000004'),
  ('00010000000501', '000100000005', 'RMB', 'XYYH', '6222000000000005');
)";

// Equals decimal 308, the style the runner's transcript shows for the same question further down.
constexpr unsigned kAskBeforeChange = 0x134;
constexpr unsigned kFileMustExistHideReadOnly = 0x1000 | 0x4;

// Gives each test a fresh demo database with the accounts above, an open panel and a folder for
// reply files. A test queues the prompter's answers first, calls Import, and does its checks on
// the dialog inside the callback, because the dialog is gone once Import returns.
class BankConfirm : public testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test processes that run side by side out of each other's
    // files. Within one process the name repeats, which works because TearDown removes the folder
    // after each test.
    dir = fs::temp_directory_path() / ("movara-confirm-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    ASSERT_NE(fixture.OpenFrame(), nullptr);
    panel = fixture.Panel();
    ASSERT_NE(panel, nullptr);
    // The driver holds a reference to the panel, so it can be made only after the null check, and
    // it must not be used once the frame is closed.
    driver = std::make_unique<PanelDriver>(PanelDriver{*panel});
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string WriteFile(const std::string& name, const std::string& bytes) {
    const fs::path path = dir / name;
    // Binary mode keeps CR LF and NUL bytes exactly as given. The stream is a temporary, so the
    // file is flushed and closed at the end of this statement, before a reader can open it.
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }

  // Presses 9029 with `bank` selected; `inside` runs in the open dialog,
  // which is then left with "退出". False when no dialog showed.
  bool Import(const std::string& bank, const std::function<void(CBankConfirmDlg&)>& inside = {}) {
    driver->Pick(panel::kBank, bank);
    bool shown = false;
    QObject guard;
    // The click on 9029 does not return while the dialog is open, so the work inside it is
    // scheduled beforehand and runs from the dialog's own event loop. The lambda refers to locals
    // of this function; guard, declared after shown, is destroyed first and cancels a timer that
    // has not fired.
    QTimer::singleShot(0, &guard, [&] {
      auto* dialog = dynamic_cast<CBankConfirmDlg*>(CTesselDialog::TopMost());
      // Without a dialog the topmost one is of another type, so nothing is pressed and shown stays
      // false.
      if (dialog == nullptr) return;
      shown = true;
      if (inside) inside(*dialog);
      Press(*dialog, movara::ui::kIdCancel);
    });
    driver->Click(panel::kImport);
    // When no dialog opened, the timer is still pending here; it fires now, finds no confirmation
    // dialog and does nothing.
    fixture.ProcessEvents();
    return shown;
  }

  static void Press(CBankConfirmDlg& dialog, int id) {
    std::string error;
    EXPECT_TRUE(movara::ui::Click(dialog, id, error)) << error;
  }
  // 确定, answered with `answer`.
  void Confirm(CBankConfirmDlg& dialog, int answer) {
    // The question is asked during the press, so its answer has to be in the queue before it.
    fixture.prompter.QueueAnswer(answer);
    Press(dialog, movara::ui::kIdOk);
  }
  static movara::ui::ControlState List(CBankConfirmDlg& dialog) {
    movara::ui::ControlState state;
    std::string error;
    EXPECT_TRUE(movara::ui::Dump(dialog, panel::kReplyList, state, error)) << error;
    return state;
  }
  static Strings Results(CBankConfirmDlg& dialog) {
    Strings results;
    // The outcome is taken from the last cell because the banks' lists differ in width: JSYH has
    // four columns, XYYH five, and both end with 处理结果.
    for (const auto& row : List(dialog).rows) results.push_back(row.back());
    return results;
  }
  Strings Messages() const {
    Strings texts;
    // The prompter records GBK text, while the literals in this file are UTF-8, so the texts are
    // converted before they are compared.
    for (const auto& message : fixture.prompter.Messages()) texts.push_back(GbkToUtf8(message.text));
    return texts;
  }
  // ZJZH, KHH, YHDM, YHZH, CGZH of the correspondence of `account`.
  Strings Correspondence(const std::string& account) const {
    // COALESCE turns a NULL account into an empty string, so a row has five cells to compare:
    // index 2 is YHDM and index 4 CGZH. The result is empty when the account has no
    // correspondence.
    return fixture.backend.FirstRow("SELECT ZJZH, KHH, YHDM, COALESCE(YHZH, ''), COALESCE(CGZH, '') FROM tCGZHDY"
                                    " WHERE ZJZH = '" + account + "'");
  }

  // The functions of the requests sent after the first `before`.
  Functions SentSince(int before) const {
    const auto& sent = fixture.backend.Functions();
    // A count of requests taken earlier serves as an index into the list of functions: with 10
    // before and 15 now, the last five are returned. The clamp keeps the start iterator from
    // passing the end.
    return Functions(sent.begin() + std::min<size_t>(before, sent.size()), sent.end());
  }

  // A u8 literal has type char8_t in C++20, hence the cast; its bytes are the UTF-8 SQL that the
  // fixture expects. The fixture is declared before the driver and so outlives it.
  PanelFixture fixture{"0101,0102", reinterpret_cast<const char*>(kAccounts)};
  fs::path dir;
  CMigrationDlg* panel = nullptr;
  std::unique_ptr<PanelDriver> driver;
};

// The rows cover three cases: 0501 has a correspondence without a depository account, 0301 belongs
// to branch 0201, which the operator may not work on, and 0601 has no correspondence yet. The
// refusal sits in the middle, so the success after it proves that the loop goes on.
TEST_F(BankConfirm, ReplyRowsAreRegisteredOneRequestEachAndARefusalDoesNotStopTheLoop) {
  const std::string path = WriteFile("XYYH.DAT",
                                     "00010000000501|9555000000000005|\r\n"
                                     "00020000000301|9555000000000003|\r\n"
                                     "00010000000601|9555000000000006|\r\n");
  fixture.prompter.QueueFile(path);
  ASSERT_TRUE(Import("XYYH", [&](CBankConfirmDlg& dialog) {
    const movara::ui::ControlState list = List(dialog);
    EXPECT_EQ(list.columns, (Strings{"客户号", "资金帐号", "存管帐号", "银行帐号", "处理结果"}));
    // The file has one bank-side number per line, which fills both 存管帐号 and 银行帐号; the customer
    // number is cut from the fund account, 00010000000501 giving 000100000005.
    EXPECT_EQ(list.rows, (Rows{{"000100000005", "00010000000501", "9555000000000005", "9555000000000005", ""},
                               {"000200000003", "00020000000301", "9555000000000003", "9555000000000003", ""},
                               {"000100000006", "00010000000601", "9555000000000006", "9555000000000006", ""}}));
    // Counted inside the open dialog, so requests made while opening it do not enter the
    // comparison.
    const int before = fixture.backend.Requests();
    Confirm(dialog, movara::ui::kIdYes);
    EXPECT_EQ(SentSince(before), (Functions{kFnOpenBatch, kFnRegister, kFnRegister, kFnRegister, kFnCloseBatch}))
        << "one request per row, in a batch";
    EXPECT_EQ(Results(dialog), (Strings{"处理成功", "-1302/资金帐号00020000000301不存在",
                                        "处理成功"}));
  }));
  const auto& files = fixture.prompter.Files();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(files[0].open);
  EXPECT_EQ(files[0].filter, "DAT Files (*.DAT)|*.DAT|All Files (*.*)|*.*||");
  EXPECT_EQ(files[0].defaultExtension, "DAT");
  EXPECT_EQ(files[0].initialName, "*.DAT");
  EXPECT_EQ(files[0].flags, kFileMustExistHideReadOnly);
  ASSERT_EQ(fixture.prompter.Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], "确认开始处理批量移行结果数据？将在后台登记银行返回的存管帐户对应关系");
  EXPECT_EQ(fixture.prompter.Messages()[0].caption, "Movara");
  EXPECT_EQ(fixture.prompter.Messages()[0].style, kAskBeforeChange);
  // The export's registration completed with the depository account, a new
  // one made; none where the back-end refused.
  EXPECT_EQ(Correspondence("00010000000501"),
            (Strings{"00010000000501", "000100000005", "XYYH", "9555000000000005", "9555000000000005"}));
  EXPECT_EQ(Correspondence("00010000000601"),
            (Strings{"00010000000601", "000100000006", "XYYH", "9555000000000006", "9555000000000006"}));
  EXPECT_TRUE(Correspondence("00020000000301").empty());
  // The numbers are written, refused, not found and not written: two registrations, one refusal,
  // and no row left over.
  EXPECT_EQ(fixture.prompter.Outcomes(),
            (std::vector<BatchOutcome>{{BatchOutcome::Kind::Confirmation, 2, 1, 0, 0, path}}));
}

TEST_F(BankConfirm, ASecondConfirmationSendsEveryRowAgainAndAnIdenticalRepeatSucceeds) {
  // These lines end in a bare LF, unlike the CR LF of the test above, and are read just the same.
  // The second account does not exist in the database.
  fixture.prompter.QueueFile(WriteFile("NYYH.DAT", "00010000000601|9555000000000006|\n00099999999901|9555|\n"));
  ASSERT_TRUE(Import("NYYH", [&](CBankConfirmDlg& dialog) {
    Confirm(dialog, movara::ui::kIdYes);
    const Strings first = Results(dialog);
    EXPECT_EQ(first, (Strings{"处理成功", "-1302/资金帐号00099999999901不存在"}));
    // The count is taken again after the first run, so what follows holds the second batch alone.
    const int before = fixture.backend.Requests();
    Confirm(dialog, movara::ui::kIdYes);
    EXPECT_EQ(SentSince(before), (Functions{kFnOpenBatch, kFnRegister, kFnRegister, kFnCloseBatch}))
        << "every row is sent again, in a batch of its own";
    EXPECT_EQ(Results(dialog), first);
  }));
  EXPECT_EQ(Correspondence("00010000000601").at(2), "NYYH");
}

TEST_F(BankConfirm, AnsweringNoSendsNothingAndLeavesTheResults) {
  fixture.prompter.QueueFile(WriteFile("XYYH.DAT", "00010000000101|9555000000000001|\n"));
  ASSERT_TRUE(Import("XYYH", [&](CBankConfirmDlg& dialog) {
    const int before = fixture.backend.Requests();
    Confirm(dialog, movara::ui::kIdNo);
    // Comparing the plain count also rules out an opened batch: a No must come before
    // kFnOpenBatch, not just before the first row.
    EXPECT_EQ(fixture.backend.Requests(), before);
    EXPECT_EQ(Results(dialog), (Strings{""}));
  }));
  EXPECT_TRUE(fixture.prompter.Outcomes().empty()) << "no batch ran";
}

TEST_F(BankConfirm, IcbcFailuresAreDeletedAndAnIdenticalRepeatSucceeds) {
  const auto line = [](const std::string& fund, const std::string& name, const std::string& bank) {
    // Fields are padded to fixed widths in bytes: a 14-character fund account gets 16 spaces to
    // reach 30, a 16-digit bank account 3 to reach 19. The name has to be GBK before it comes
    // here, since 张億 takes 4 bytes there but 6 in UTF-8. Longer input would make the count of
    // spaces wrap around.
    std::string text = "1|1234    |0101      |" + fund + std::string(30 - fund.size(), ' ') + "|0|" + name +
                       std::string(60 - name.size(), ' ') + "|001|" + bank + std::string(19 - bank.size(), ' ') +
                       "|           100|0|0|A1|B|100000|C|D|E|1|";
    return text + "\r\n";
  };
  fixture.prompter.QueueFile(WriteFile("GSYH.ERR", line("00010000000101", movara::Utf8ToGbk("张億"), "6222000011110001") +
                                                        line("00010000000201", "LI", "6222000099999999")));
  ASSERT_TRUE(Import("GSYH", [&](CBankConfirmDlg& dialog) {
    // The padding is gone from the cells, and the name comes from the file, not the database:
    // account 0201 shows LI although its customer is 李四.
    EXPECT_EQ(List(dialog).rows, (Rows{{"000100000001", "张億", "00010000000101", "6222000011110001", ""},
                                       {"000100000002", "LI", "00010000000201", "6222000099999999", ""}}));
    Confirm(dialog, movara::ui::kIdYes);
    // Row two names bank account 6222000099999999, but 6222000011110002 is registered for that
    // fund account, so the back-end refuses with -1503 and the correspondence stays.
    EXPECT_EQ(Results(dialog), (Strings{"处理成功", "-1503/资金帐号00010000000201登记的银行帐号与请求的银行帐号"
                                                    "6222000099999999不符"}));
    const Strings first = Results(dialog);
    Confirm(dialog, movara::ui::kIdYes);
    EXPECT_EQ(Results(dialog), first) << "the deletion done is done again, the refused one refused again";
  }));
  EXPECT_EQ(fixture.prompter.Files().at(0).filter, "ERR Files (*.ERR)|*.ERR|All Files (*.*)|*.*||");
  EXPECT_EQ(fixture.prompter.Files().at(0).defaultExtension, "ERR");
  EXPECT_EQ(fixture.prompter.Files().at(0).initialName, "*.ERR");
  EXPECT_EQ(Messages().at(0), "确认开始处理工行批量移行失败数据？将在后台删除这些客户的存管帐户对应信息");
  EXPECT_EQ(fixture.prompter.Messages().at(0).style, kAskBeforeChange);
  EXPECT_TRUE(Correspondence("00010000000101").empty());
  EXPECT_EQ(Correspondence("00010000000201").at(2), "GSYH");
}

TEST_F(BankConfirm, CcbRepliesRegisterTheDepositoryAccountWithAnEmptyBankAccount) {
  // Here the depository account comes first and the fund account third. The fund account has just
  // 12 characters, so customer number and fund account are the same.
  fixture.prompter.QueueFile(WriteFile("JSYH.DAT", "9555000000000004|x|000100000004|y|\n"));
  ASSERT_TRUE(Import("JSYH", [&](CBankConfirmDlg& dialog) {
    EXPECT_EQ(List(dialog).columns, (Strings{"客户号", "资金帐号", "存管帐号", "处理结果"}));
    Confirm(dialog, movara::ui::kIdYes);
    Confirm(dialog, movara::ui::kIdYes);
    EXPECT_EQ(Results(dialog), (Strings{"处理成功"})) << "the repeat answers success";
  }));
  // The empty 693 keeps the bank account the correspondence had.
  EXPECT_EQ(Correspondence("000100000004"),
            (Strings{"000100000004", "000100000004", "JSYH", "6227000000000004", "9555000000000004"}));
}

// OK is pressed directly and not through Confirm, which would queue an answer that no question
// takes. The second bank runs on the same panel, so the first dialog must have closed properly.
TEST_F(BankConfirm, BanksWithoutAReaderOpenAnEmptyDialogThatAsksAndSendsNothing) {
  for (const char* bank : {"ZGYH", "ZSYH"}) {
    ASSERT_TRUE(Import(bank, [&](CBankConfirmDlg& dialog) {
      EXPECT_EQ(List(dialog).columns, (Strings{"客户号", "客户姓名", "资金帐号", "银行帐号", "处理结果"}));
      EXPECT_TRUE(List(dialog).rows.empty());
      const int before = fixture.backend.Requests();
      Press(dialog, movara::ui::kIdOk);
      EXPECT_EQ(fixture.backend.Requests(), before);
    })) << bank;
  }
  EXPECT_TRUE(fixture.prompter.Messages().empty());
  EXPECT_TRUE(fixture.prompter.Files().empty());
  EXPECT_TRUE(fixture.prompter.Outcomes().empty());
}

// Three ways to end without a dialog: a cancelled choice, which stays silent, a file that does not
// exist, and one that is too large. The last two show a message, so each needs an answer queued.
TEST_F(BankConfirm, TheDialogDoesNotShowWhenNoFileIsRead) {
  fixture.prompter.QueueFile("");  // cancelled
  EXPECT_FALSE(Import("XYYH"));
  EXPECT_TRUE(fixture.prompter.Messages().empty());

  const std::string missing = (dir / "none.DAT").string();
  fixture.prompter.QueueFile(missing);
  fixture.prompter.QueueAnswer(movara::ui::kIdOk);
  EXPECT_FALSE(Import("JSYH"));
  EXPECT_EQ(Messages(), (Strings{"打开建行批量移行回复文件:" + missing + "失败"}));
  EXPECT_EQ(fixture.prompter.Messages().back().style, 16u);

  const std::string huge = WriteFile("huge.ERR", "x");
  // One byte over the limit: 1 << 30 is 1073741824, so the file has 1073741825 bytes. Resizing
  // sets the length without writing the content out.
  fs::resize_file(huge, (uint64_t{1} << 30) + 1);
  fixture.prompter.QueueFile(huge);
  fixture.prompter.QueueAnswer(movara::ui::kIdOk);
  EXPECT_FALSE(Import("GSYH"));
  EXPECT_EQ(Messages().back(), "文件:" + huge + "超过1GB,不能读取");
  EXPECT_TRUE(fixture.prompter.Unexpected().empty());
}

TEST_F(BankConfirm, DamagedLinesAreLeftOutAndCounted) {
  // The length 22 is passed because the NUL would otherwise end the string: 14 digits, the bar,
  // 95, NUL, 55, the bar and LF. The literal is split after \0 so that the digits 55 are not taken
  // into the octal escape. Of the four lines, the one for 0201 is kept; the NUL, the 15-character
  // fund account and the 70000 digits account for the three skipped.
  const std::string path = WriteFile("XYYH.DAT", std::string("00010000000101|95\0" "55|\n", 22) +
                                                     "00010000000201|9555000000000002|\n" +
                                                     "000100000002011|9555|\n" + std::string(70000, '9') + "\n");
  fixture.prompter.QueueFile(path);
  fixture.prompter.QueueAnswer(movara::ui::kIdOk);
  ASSERT_TRUE(Import("XYYH", [&](CBankConfirmDlg& dialog) { EXPECT_EQ(List(dialog).rows.size(), 1u); }));
  EXPECT_EQ(Messages(), (Strings{"文件:" + path + "中有3行含有非法字符或超长内容,已跳过"}));
  EXPECT_EQ(fixture.prompter.Messages().back().style, 0x30u);
}

TEST_F(BankConfirm, TheListGrowsWithTheDialogAndTheButtonsKeepToTheCorner) {
  ASSERT_TRUE(Import("ZGYH", [&](CBankConfirmDlg& dialog) {
    QWidget* window = dialog.GetSafeHwnd();
    const QRect list = dialog.GetDlgItem(panel::kReplyList)->geometry();
    const QRect ok = dialog.GetDlgItem(movara::ui::kIdOk)->geometry();
    const QRect exit = dialog.GetDlgItem(movara::ui::kIdCancel)->geometry();
    // A visible widget gets its resize event within this call, so the new geometry can be checked
    // at once. The list gains 120 by 80, while the buttons move by that amount and keep their
    // size.
    window->resize(window->size() + QSize(120, 80));
    EXPECT_EQ(dialog.GetDlgItem(panel::kReplyList)->geometry(), list.adjusted(0, 0, 120, 80));
    EXPECT_EQ(dialog.GetDlgItem(movara::ui::kIdOk)->geometry(), ok.translated(120, 80));
    EXPECT_EQ(dialog.GetDlgItem(movara::ui::kIdCancel)->geometry(), exit.translated(120, 80));
  }));
}

// Over more rows than the threshold, "确定" shows its progress; the list
// is re-laid once, after the last row.
TEST_F(BankConfirm, ALongBatchShowsItsProgressFromTheFirstRowToTheLast) {
  std::string reply;
  const long rows = panel::kProgressThreshold + 1;
  // Starting from 10000000 keeps the middle at eight digits, so each account has 14 characters:
  // row 0 gives 00091000000001. None of them exists, so the rows are all refused, yet they count
  // as progress.
  for (long row = 0; row < rows; ++row) reply += "0009" + std::to_string(10000000 + row) + "01|9555|\n";
  fixture.prompter.QueueFile(WriteFile("XYYH.DAT", reply));
  ASSERT_TRUE(Import("XYYH", [&](CBankConfirmDlg& dialog) {
    Confirm(dialog, movara::ui::kIdYes);
    EXPECT_EQ(Results(dialog).back(), "-1302/资金帐号0009" + std::to_string(10000000 + rows - 1) + "01不存在");
  }));
  const auto& progresses = fixture.prompter.Progresses();
  ASSERT_EQ(progresses.size(), 1u);
  EXPECT_EQ(progresses[0].prompt.total, rows);
  EXPECT_EQ(progresses[0].prompt.caption, "Movara");
  EXPECT_EQ(progresses[0].done, rows);
  // One step per row is expected, refused rows included; a batch that advanced on success alone
  // would show none here.
  EXPECT_EQ(progresses[0].steps, rows);
  EXPECT_TRUE(progresses[0].closed);
}

// Cancelled in its progress window, "确定" stops after the row in hand:
// what was registered stays registered and is counted in the message, the
// rows not reached keep an empty 处理结果 and send nothing.
TEST_F(BankConfirm, ACancelledBatchStopsAfterTheRowInHandAndSaysWhatWasRegistered) {
  std::string reply = "00010000000601|9555000000000006|\n";
  const long rows = panel::kProgressThreshold + 1;
  // Starts at 1 because the valid line above is row 0, which keeps the total at rows, one over the
  // threshold. Row 1 becomes 00091000000101, the account named in the refusal below.
  for (long row = 1; row < rows; ++row) reply += "0009" + std::to_string(10000000 + row) + "01|9555|\n";
  const std::string path = WriteFile("XYYH.DAT", reply);
  fixture.prompter.QueueFile(path);
  // The cancel takes effect once two rows are done, giving one success and one refusal before the
  // stop.
  fixture.prompter.QueueCancel(2);
  ASSERT_TRUE(Import("XYYH", [&](CBankConfirmDlg& dialog) {
    const int requests = fixture.backend.Requests();
    // Two prompts come up during the one press: the question first, then the message about the
    // cancelled batch. The answers are used in that order, so both are queued before it.
    fixture.prompter.QueueAnswer(movara::ui::kIdYes);
    fixture.prompter.QueueAnswer(movara::ui::kIdOk);
    Press(dialog, movara::ui::kIdOk);
    EXPECT_EQ(SentSince(requests), (Functions{kFnOpenBatch, kFnRegister, kFnRegister, kFnCloseBatch}))
        << "the two rows done, and no other; the batch closed all the same";
    // HS holds the row count of the whole file, not of the rows sent, and JSSJ is set although the
    // batch was cancelled.
    EXPECT_EQ(fixture.backend.FirstRow("SELECT LX, HS, XRS, DJS, JJS, WZS, WJDX, JSSJ IS NULL FROM tCGPC"),
              (Strings{"import", std::to_string(rows), "1", "1", "1", "0", "", "0"}));
    const Strings results = Results(dialog);
    ASSERT_EQ(results.size(), static_cast<size_t>(rows));
    EXPECT_EQ(results[0], "处理成功");
    EXPECT_EQ(results[1], "-1302/资金帐号00091000000101不存在");
    EXPECT_EQ(std::count(results.begin(), results.end(), ""), rows - 2) << "the rows not reached";
  }));
  ASSERT_EQ(Messages().size(), 2u);
  EXPECT_EQ(Messages()[1], "已取消处理:已在后台登记1笔存管帐户对应关系," + std::to_string(rows - 2) + "笔未处理");
  EXPECT_EQ(fixture.prompter.Messages()[1].style, 48u);
  EXPECT_EQ(Correspondence("00010000000601")[4], "9555000000000006") << "the registration made stays";
  ASSERT_EQ(fixture.prompter.Progresses().size(), 1u);
  EXPECT_TRUE(fixture.prompter.Progresses()[0].cancelled);
  EXPECT_EQ(fixture.prompter.Progresses()[0].done, 2);
  // The rows not reached go into the last number: 1 written + 1 refused + (rows - 2) gives the
  // total again.
  EXPECT_EQ(fixture.prompter.Outcomes(),
            (std::vector<BatchOutcome>{{BatchOutcome::Kind::Confirmation, 1, 1, 0, rows - 2, path}}));
  EXPECT_TRUE(fixture.prompter.Unexpected().empty()) << fixture.prompter.Unexpected()[0];
}

// The file dialog is answered before the click that opens the dialog; the
// steps after it run inside the dialog until "退出".
TEST_F(BankConfirm, TheRunnerDrivesTheDialogFromTheClickThatOpensIt) {
  const std::string path = WriteFile("XYYH.DAT", "00010000000601|9555000000000006|\n00020000000301|9555|\n");
  // The steps follow the order in which things are asked: the file stands before the click on 9029
  // that needs it, and the yes before the click on 1. The final dump of 9024 shows that the panel
  // takes steps again once the dialog has closed.
  const std::string transcript = fixture.RunScript("pick 9011 XYYH\nfile " + path +
                                           "\nclick 9029\ndump 9030\nanswer yes\nclick 1\ndump 9030\nclick 2\ndump 9024\n");
  const std::string columns = R"("columns":["客户号","资金帐号","存管帐号","银行帐号","处理结果"])";
  // The comparison is for the exact text, so the order of events counts too: question, batch
  // status, then the filled list. The path is inserted as it is and must hold no character that
  // JSON would escape.
  EXPECT_EQ(transcript,
            R"({"event":"file","filter":"DAT Files (*.DAT)|*.DAT|All Files (*.*)|*.*||","defext":"DAT","answer":")" +
                path + "\"}\n" +
                R"({"event":"list","control":9030,"enabled":true,)" + columns +
                R"(,"rows":[["000100000006","00010000000601","9555000000000006","9555000000000006",""],)"
                R"(["000200000003","00020000000301","9555","9555",""]],"selected":1})" "\n"
                R"({"event":"message","text":"确认开始处理批量移行结果数据？将在后台登记银行返回的存管帐户对应关系",)"
                R"("caption":"Movara","style":308,"answer":"yes"})" "\n"
                R"({"event":"status","batch":"confirmation","written":1,"refused":1,"not-found":0,"not-written":0,)"
                R"("path":")" + path + "\"}\n" +
                R"({"event":"list","control":9030,"enabled":true,)" + columns +
                R"(,"rows":[["000100000006","00010000000601","9555000000000006","9555000000000006","处理成功"],)"
                R"(["000200000003","00020000000301","9555","9555","-1302/资金帐号00020000000301不存在"]],"selected":1})" "\n"
                R"({"event":"control","control":9024,"enabled":true,"text":"","entries":[]})" "\n");
}

TEST_F(BankConfirm, TheRunnerWritesTheProgressWindowOfALongBatch) {
  std::string reply;
  const long rows = panel::kProgressThreshold + 1;
  // The same account repeats with a different number per row; the outcomes are not checked, as the
  // progress counts rows whatever the back-end answers.
  for (long row = 0; row < rows; ++row) reply += "000100000004|" + std::to_string(row) + "|\n";
  const std::string transcript =
      fixture.RunScript("pick 9011 NYYH\nfile " + WriteFile("NYYH.DAT", reply) + "\nclick 9029\nanswer yes\nclick 1\nclick 2\n");
  const std::string total = std::to_string(rows);
  const size_t progress = transcript.find(R"({"event":"progress","caption":"Movara","text":"正在处理银行确认数据","total":)" +
                                          total + "}\n");
  ASSERT_NE(progress, std::string::npos) << transcript;
  // The search starts at the opening event, so a closing event written before it would not satisfy
  // the check.
  EXPECT_NE(transcript.find(R"({"event":"progress-closed","done":)" + total + R"(,"total":)" + total + "}\n", progress),
            std::string::npos)
      << transcript;
}

// The prompter is declared before the owner, which keeps a pointer to it, and so is destroyed
// after it. At exactly the threshold the returned object still reports its total, so callers need
// no separate path for short batches; one row more opens the window.
TEST(BatchProgress, OpensAWindowOnlyOverTheThreshold) {
  movara::ui::ScriptedPrompter prompter;
  CTesselDialog owner(9007);
  owner.SetPrompter(&prompter);
  EXPECT_EQ(panel::OpenBatchProgress(owner, "Movara", "x", panel::kProgressThreshold)->Total(),
            panel::kProgressThreshold);
  EXPECT_TRUE(prompter.Progresses().empty());
  // The returned object is dropped at once; the prompter's record of the window remains and is
  // what the checks read.
  panel::OpenBatchProgress(owner, "Movara", "x", panel::kProgressThreshold + 1);
  ASSERT_EQ(prompter.Progresses().size(), 1u);
  EXPECT_EQ(prompter.Progresses()[0].prompt.text, "x");
  EXPECT_EQ(prompter.Progresses()[0].prompt.caption, "Movara");
}

}  // namespace

// The export button and the file button, and what every bank writer does
// alike: the branch text refused up front, the customer fetch limited to
// the candidates' customers in single-customer mode, the progress of a long
// export.

#include "ExportFixture.h"

#include "panel/BatchProgress.h"
#include "panel/MigrationDlg.h"
#include "panel/PanelIds.h"
#include "platform/comm/Protocol.h"
#include "platform/text/Gbk.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using movara::GbkToUtf8;
using movara::ui::kIdNo;
using movara::ui::kIdOk;
using movara::ui::kIdYes;
using movara::comm::kFnRegister;
using movara::comm::kFnSqlQuery;

constexpr unsigned kError = 0x10;

class ExportCommand : public ExportTest {};

TEST_F(ExportCommand, TheFileNameIsTestedFirstThenTheCandidates) {
  // Picks a mode without running a query, so the candidate list is empty and both refusals are
  // due. The balloon for the file name has to win.
  driver->Click(panel::kModeAll);
  Export("NYYH", "");
  ASSERT_EQ(fixture->prompter.Balloons().size(), 1u);
  EXPECT_EQ(fixture->prompter.Balloons()[0].control, panel::kFileName);
  EXPECT_EQ(GbkToUtf8(fixture->prompter.Balloons()[0].title), "尚未输入要导出的文件名称");
  EXPECT_EQ(GbkToUtf8(fixture->prompter.Balloons()[0].text), "请输入要导出的文件名称");
  EXPECT_TRUE(Messages().empty());

  Answer({kIdOk});
  Export("NYYH", Path("out.DAT"));
  EXPECT_EQ(Messages(), (Strings{"请选择需要批量移行的客户群体后再执行"}));
  EXPECT_EQ(fixture->prompter.Messages()[0].style, kError);
  EXPECT_EQ(fixture->prompter.Messages()[0].caption, "Movara");
  // Still the one from the first attempt, so the second was answered with a message box alone.
  EXPECT_EQ(fixture->prompter.Balloons().size(), 1u);
  EXPECT_TRUE(Files().empty());
  EXPECT_EQ(Sent(kFnSqlQuery), 0);
}

TEST_F(ExportCommand, ABankWithoutAWriterIsRefusedWithItsCodeAndNameAndNothingIsWritten) {
  Query();
  Answer({kIdOk});
  // The file name is given, so the missing writer is the sole reason for the refusal.
  Export("ZSYH", Path("out.DAT"));
  EXPECT_EQ(Messages(), (Strings{"暂时不能处理银行:ZSYH/招商银行"}));
  EXPECT_EQ(fixture->prompter.Messages()[0].style, kError);
  EXPECT_TRUE(Files().empty());
  EXPECT_EQ(Sent(kFnSqlQuery) + Sent(kFnRegister), 0);
  EXPECT_EQ(Results(), Strings(7, ""));
}

// Each bank reaches its own writer, which is known by what it asks and
// writes; the file name is used as typed, without an extension added.
struct Dispatch {
  const char* bank;
  // Queued in order: ICBC takes No and Yes for its two questions and OK for the closing message,
  // the others just OK.
  std::vector<int> answers;
  // Sorted by name, with capitals first, so CGZJ.DAT stands before out.
  Strings files;
  const char* lastMessage;
  int registered;  // correspondences in the back-end afterwards, one request each
};
void PrintTo(const Dispatch& d, std::ostream* out) { *out << d.bank; }

class ExportDispatch : public ExportTest, public testing::WithParamInterface<Dispatch> {};

TEST_P(ExportDispatch, TheSelectedBankGoesToItsWriter) {
  const Dispatch& d = GetParam();
  Query();
  for (int answer : d.answers) fixture->prompter.QueueAnswer(answer);
  Export(d.bank, Path("out"));
  EXPECT_EQ(Files(), d.files);
  ASSERT_FALSE(Messages().empty());
  EXPECT_EQ(Messages().back(), d.lastMessage);
  EXPECT_EQ(fixture->prompter.Messages().back().style, 0x40u);
  EXPECT_EQ(Sent(kFnRegister), d.registered);
  // Together with the request count this shows that each registration was accepted. For the banks
  // that do not register, both numbers are zero.
  EXPECT_EQ(static_cast<int>(Correspondences().size()), d.registered);
  // All seven candidates stay in the list, including 0003, which went into no file.
  EXPECT_EQ(driver->Dump(panel::kCandidateList).rows.size(), 7u) << "the list is re-laid";
}

// ABC and Industrial Bank write the same two files with the same message. The registrations tell
// them apart: none for ABC, six for Industrial Bank.
INSTANTIATE_TEST_SUITE_P(
    EachBank, ExportDispatch,
    testing::Values(Dispatch{"GSYH", {kIdNo, kIdYes, kIdOk}, {"out"}, "生成工行批量移行文件成功", 6},
                    Dispatch{"NYYH", {kIdOk}, {"CGZJ.DAT", "out"}, "生成恒生接口批量移行格式文件成功", 0},
                    Dispatch{"XYYH", {kIdOk}, {"CGZJ.DAT", "out"}, "生成恒生接口批量移行格式文件成功", 6},
                    Dispatch{"JSYH", {kIdOk}, {"out"}, "生成建设银行批量移行格式文件成功", 0},
                    Dispatch{"ZGYH", {kIdOk}, {"out"}, "生成中国银行批量移行格式文件成功", 0}),
    [](const auto& info) { return std::string(info.param.bank); });

TEST_F(ExportCommand, TheFileButtonOpensAnOpenFileDialogAndTakesTheChosenPath) {
  driver->Text(panel::kFileName, "typed");
  // An empty path stands for a cancelled dialog, after which the typed text has to stay.
  fixture->prompter.QueueFile("");  // cancelled
  driver->Click(panel::kChooseFile);
  EXPECT_EQ(driver->Dump(panel::kFileName).text, "typed");

  const std::string chosen = Path("新文件.DAT");  // need not exist
  // The panel works with GBK text while the literals here are UTF-8, so the path is converted on
  // the way in. Dump gives it back as UTF-8.
  fixture->prompter.QueueFile(movara::Utf8ToGbk(chosen));
  driver->Click(panel::kChooseFile);
  EXPECT_EQ(driver->Dump(panel::kFileName).text, chosen);

  ASSERT_EQ(fixture->prompter.Files().size(), 2u);
  // The second prompt, from the button press that chose a file.
  const movara::ui::FilePrompt& prompt = fixture->prompter.Files()[1];
  EXPECT_TRUE(prompt.open);
  EXPECT_EQ(prompt.defaultExtension, "DAT");
  EXPECT_EQ(prompt.initialName, "*.DAT");
  // Pairs of label and pattern divided by bars, with a double bar at the end, the form MFC's file
  // dialog takes.
  EXPECT_EQ(prompt.filter, "DAT Files (*.DAT)|*.DAT|All Files (*.*)|*.*||");
  // The folder must exist but the file need not: there is no flag asking for an existing file, so
  // a new name can be given in an open dialog.
  EXPECT_EQ(prompt.flags, movara::ui::kOfnHideReadOnly | movara::ui::kOfnPathMustExist);
  EXPECT_TRUE(Files().empty());
}

// In the branch modes an empty branch text refuses every writer before it
// asks, opens or sends anything, whatever else it would refuse later.
class BranchText : public ExportTest, public testing::WithParamInterface<const char*> {};

TEST_P(BranchText, EmptyIsRefusedWithTheQueryBalloonBeforeAnythingIsTouched) {
  Query();
  // Blanks and a comma hold no branch code, so this counts as empty although the text has
  // characters in it.
  driver->Text(panel::kBranchTree, " , ");
  // Taken after Query, whose own requests would otherwise be counted against the export.
  const size_t requests = fixture->backend.Functions().size();
  Export(GetParam(), Path("out.DAT"));
  ASSERT_EQ(fixture->prompter.Balloons().size(), 1u);
  EXPECT_EQ(fixture->prompter.Balloons()[0].control, panel::kBranchTree);
  EXPECT_EQ(GbkToUtf8(fixture->prompter.Balloons()[0].title), "尚未选择营业部范围");
  EXPECT_EQ(GbkToUtf8(fixture->prompter.Balloons()[0].text), "请选择营业部范围");
  EXPECT_TRUE(Messages().empty());
  EXPECT_TRUE(Files().empty());
  EXPECT_EQ(fixture->backend.Functions().size(), requests);
  EXPECT_EQ(Results(), Strings(7, ""));
}

// A code typed past the picker that the operator may not work on is named
// in an error box before any statement or file.
TEST_P(BranchText, ForAForeignBranchIsAnErrorNamingItBeforeAnythingIsTouched) {
  Query();
  // 0101 is allowed and 0201 is not. One foreign code refuses the whole export, and the message
  // names that code alone.
  driver->Text(panel::kBranchTree, "0101,0201");
  const size_t requests = fixture->backend.Functions().size();
  Answer({kIdOk});
  Export(GetParam(), Path("out.DAT"));
  EXPECT_EQ(Messages(), (Strings{"营业部:0201不在您的操作权限范围内,禁止操作"}));
  EXPECT_EQ(fixture->prompter.Messages()[0].style, kError);
  EXPECT_TRUE(fixture->prompter.Balloons().empty());
  EXPECT_TRUE(Files().empty());
  EXPECT_EQ(fixture->backend.Functions().size(), requests);
  EXPECT_EQ(Results(), Strings(7, ""));
}

INSTANTIATE_TEST_SUITE_P(EachWriter, BranchText, testing::Values("GSYH", "NYYH", "XYYH", "JSYH", "ZGYH"));

// Single-customer mode reads only the candidates' customers, a few hundred
// to a statement, and comes to the same files, registrations and results
// as the branch fetch over the same candidates.
class SingleCustomerFetch : public ExportTest {
 protected:
  // With the six customers the fixture already has, this makes 456 rows in tKHXX.
  std::string Prepare() const override { return ExportAccountsSql() + GeneratedAccountsSql(450); }

  struct Outcome {
    // The whole file as bytes, so that a difference in order or line ends also shows up.
    std::string file;
    Strings results;
    Rows correspondences;
    long rows = 0;  // rows the customer fetch received
    // Those sent during the export alone, turned from GBK into UTF-8.
    Strings statements;
  };

  // Replays the given candidates in one mode, so that two runs differ in how the customers are
  // fetched and not in which candidates they have. The mode is clicked before the rows are
  // appended, and the callers count on the list holding no rows of an earlier run by then.
  Outcome ExportIn(int modeButton, const std::vector<std::vector<char>>& candidates, const Strings& risks) {
    driver->Click(modeButton);
    // The branch modes refuse an empty branch text, while single-customer mode does without one.
    if (modeButton != panel::kModeSingle) driver->Text(panel::kBranchTree, "0101,0102");
    driver->Tick(panel::kRisk, risks);
    for (const auto& row : candidates) panel->m_recCandidate.Append(row.data(), true);
    // Both marks are taken after the panel is set up, so the differences below cover the export
    // and nothing before it.
    const long rowsBefore = fixture->backend.RowsReceived();
    const size_t statementsBefore = fixture->backend.Statements().size();
    Answer({kIdNo, kIdYes, movara::ui::kIdOk});
    // The mode button's number is the file name, so the second run does not write over the first
    // one's file.
    Export("GSYH", Path(std::to_string(modeButton) + ".DAT"));
    // The values follow the order of the members. The statements start empty and are filled in
    // below.
    Outcome outcome{Bytes(Path(std::to_string(modeButton) + ".DAT")), Results(), Correspondences(),
                    fixture->backend.RowsReceived() - rowsBefore, {}};
    const auto& statements = fixture->backend.Statements();
    for (size_t i = statementsBefore; i < statements.size(); ++i) outcome.statements.push_back(GbkToUtf8(statements[i]));
    return outcome;
  }

  std::vector<std::vector<char>> CandidateRows() {
    std::vector<std::vector<char>> rows;
    for (int row = 0; row < panel->m_recCandidate.GetCount(); ++row) {
      // Copies the row's bytes, because the list is emptied before they are appended again.
      const char* data = panel->m_recCandidate.RowData(row);
      rows.emplace_back(data, data + panel->m_recCandidate.GetSize());
    }
    return rows;
  }
};

TEST_F(SingleCustomerFetch, FiveCandidatesFetchTheirCustomersOnly) {
  driver->Pick(panel::kCurrency, "RMB");
  for (const char* account : {"000100000001", "000100000002", "000100000003", "000100000004", "000120000007"})
    driver->EnterAccount(account);
  ASSERT_EQ(panel->m_recCandidate.GetCount(), 5);
  const auto candidates = CandidateRows();
  // The rows are held in candidates by now. Without this ExportIn would add the same five to those
  // already entered.
  panel->m_recCandidate.Zap();
  const Outcome single = ExportIn(panel::kModeSingle, candidates, {});
  // Five candidates but four rows, since 10000003 has no row in tKHXX.
  EXPECT_EQ(single.rows, 4) << "the four customers in tKHXX, not its 456 rows";
  ASSERT_EQ(single.statements.size(), 1u);
  // The whole statement is compared: the numbers stand in candidate order, and the missing
  // customer is asked for like the rest.
  EXPECT_EQ(single.statements[0],
            "SELECT KHH,KHXM,YYB,JGBZ,ZJLB,ZJBH,DZ,YZBM,DH,MOBILE,EMAIL FROM tKHXX"
            " WHERE KHH IN ('10000001','10000002','10000003','10000004','20000007')");
  EXPECT_EQ(single.results, (Strings{"生成成功", "生成成功", "该客户号不存在", "生成成功", "生成成功"}));

  // Runs over the correspondences the first export left. The results have to come out the same, so
  // registering an account again for the same bank counts as success.
  const Outcome branches = ExportIn(panel::kModeAll, candidates, {});
  // The branch fetch reads the whole table for the same five candidates, 456 rows against 4.
  EXPECT_EQ(branches.rows, 456);
  EXPECT_EQ(single.file, branches.file);
  EXPECT_EQ(single.results, branches.results);
  EXPECT_EQ(single.correspondences, branches.correspondences);
}

TEST_F(SingleCustomerFetch, ManyCandidatesAreFetchedInSeveralStatementsWithTheRiskLevels) {
  Query(panel::kModeAll, "0101", {});
  const auto candidates = CandidateRows();
  ASSERT_EQ(candidates.size(), 456u);  // the generated 450 and 0001, 0003 to 0007
  const Outcome single = ExportIn(panel::kModeSingle, candidates, {"1"});
  // 456 customers make two statements of 200 and one of 56.
  ASSERT_EQ(single.statements.size(), 3u) << "200 customer numbers to a statement";
  // The risk condition has to be in each statement, or customers of other levels would come in
  // with a later batch.
  for (const std::string& statement : single.statements)
    EXPECT_NE(statement.find(") AND FXJB IN ('1')"), std::string::npos) << statement;
  // 0003 has no details, which leaves 455 of the 456 candidates, and the risk level drops two
  // more.
  EXPECT_EQ(single.rows, 453) << "the customers of risk level 1";

  const Outcome branches = ExportIn(panel::kModeAll, candidates, {"1"});
  EXPECT_EQ(single.file, branches.file);
  EXPECT_EQ(single.results, branches.results);
  EXPECT_EQ(single.correspondences, branches.correspondences);
  // A fixed number besides the comparisons, which two runs that both came out empty would also
  // pass.
  EXPECT_EQ(std::count(single.results.begin(), single.results.end(), "生成成功"), 453);
}

// Over more candidates than the threshold an export shows rows done of the
// total in a progress window, from the first candidate to the last.
class LongExport : public ExportTest, public testing::WithParamInterface<int> {
 protected:
  // The parameter is the number of generated accounts; branch 0101 adds six candidates to it.
  std::string Prepare() const override { return ExportAccountsSql() + GeneratedAccountsSql(GetParam()); }
};

TEST_P(LongExport, ShowsItsProgressOnlyOverTheThreshold) {
  Query(panel::kModeAll, "0101", {});
  const long candidates = panel->m_recCandidate.GetCount();
  Answer({kIdOk});
  Export("ZGYH", Path("BOC.DAT"));
  EXPECT_EQ(Messages(), (Strings{"生成中国银行批量移行格式文件成功"}));
  const auto& progresses = fixture->prompter.Progresses();
  // A count equal to the threshold gets no window. The two cases sit on either side of this line:
  // threshold - 6 + 6 is the threshold itself, and threshold - 5 + 6 is one over it.
  if (candidates <= panel::kProgressThreshold) {
    EXPECT_TRUE(progresses.empty());
    return;
  }
  ASSERT_EQ(progresses.size(), 1u);
  EXPECT_EQ(progresses[0].prompt.caption, "Movara");
  EXPECT_EQ(GbkToUtf8(progresses[0].prompt.text), "正在生成批量移行文件");
  EXPECT_EQ(progresses[0].prompt.total, candidates);
  EXPECT_TRUE(progresses[0].closed);
  EXPECT_EQ(progresses[0].done, candidates);
  // One step for each candidate, so 0003 moves the window on as well although it has no line in
  // the file.
  EXPECT_EQ(progresses[0].steps, candidates);
}

// The runner writes the window's opening and closing into its transcript.
TEST_P(LongExport, TheRunnerWritesTheProgressWindow) {
  Query(panel::kModeAll, "0101", {});
  const std::string total = std::to_string(panel->m_recCandidate.GetCount());
  // The script picks the bank, types the path and queues the answer before the click that starts
  // the export, because the message box needs its answer during that click.
  const std::string transcript =
      fixture->RunScript("pick 9011 JSYH\ntext 9024 " + Path("JSYH.DAT") + "\nanswer ok\nclick 9023\n");
  // 10000003 of the six has no customer details.
  const std::string closing =
      R"({"event":"message","text":"生成建设银行批量移行格式文件成功","caption":"Movara","style":64,"answer":"ok"})"
      "\n"
      R"({"event":"status","batch":"export","written":)" + std::to_string(panel->m_recCandidate.GetCount() - 1) +
      R"(,"refused":0,"not-found":1,"not-written":0,"path":")" + Path("JSYH.DAT") + "\"}\n";
  if (panel->m_recCandidate.GetCount() <= panel::kProgressThreshold) {
    // Compared as a whole, so that a stray progress event in a short export would fail the test.
    EXPECT_EQ(transcript, closing);
    return;
  }
  // The window closes before the message comes up. Its closing event has no cancelled field, which
  // a cancelled export adds.
  EXPECT_EQ(transcript, R"({"event":"progress","caption":"Movara","text":"正在生成批量移行文件","total":)" + total +
                            "}\n" + R"({"event":"progress-closed","done":)" + total + R"(,"total":)" + total + "}\n" +
                            closing);
}

// 6 candidates of branch 0101 besides the generated ones.
INSTANTIATE_TEST_SUITE_P(AroundTheThreshold, LongExport,
                         testing::Values(static_cast<int>(panel::kProgressThreshold) - 6,
                                         static_cast<int>(panel::kProgressThreshold) - 5));

}  // namespace

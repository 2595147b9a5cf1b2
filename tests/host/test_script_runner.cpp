// The runner carrying out scripts on real dialogs, without a module: the
// steps run from the event loop, so that a step after a click that opens a
// modal dialog addresses that dialog; answers are queued before the window
// opens; every prompt is written; every failure ends the run non-zero.

#include "host/Script.h"
#include "host/ScriptRunner.h"
#include "host/Transcript.h"
#include "platform/shell/ClientParam.h"
#include "platform/shell/DlgFrame.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Prompt.h"
#include "platform/ui/TesselDialog.h"
#include "tests/ui/UiTestSupport.h"

#include <QApplication>
#include <QMdiArea>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

namespace {

using movara::host::ScriptRunner;
using movara::host::TranscriptWriter;
using uitest::Gbk;

// Scripts and the message map both address these controls by number, so a change here has to be
// made there too. Edit 102 has no handler: OpenModal writes the modal dialog's text into it, and
// the tests dump it to see the result.
const char kMainTemplate[] =
    "dialog 7600 200 80 font \"宋体\" 10 style child\n"
    "button 100 \"打开\" 5 5 50 14 tabstop\n"
    "button 101 \"询问\" 60 5 50 14 tabstop\n"
    "edit 102 \"\" 5 25 80 14 tabstop\n"
    "button 103 \"关闭\" 115 5 50 14 tabstop\n"
    "button 104 \"批量\" 170 5 25 14 tabstop\n"
    "button 105 \"通知\" 115 25 50 14 tabstop\n"
    "button 106 \"计数\" 170 25 25 14 tabstop\n";
// Button 1 leads to OnOK and DoModal returning kIdOk, which is why the scripts close this dialog
// with "click 1".
const char kModalTemplate[] =
    "dialog 7601 160 60 font \"宋体\" 10 caption \"确认\" style popup,caption,modalframe\n"
    "edit 200 \"\" 5 5 80 14 tabstop\n"
    "default-button 1 \"确定\" 5 25 50 14 tabstop\n"
    "button 2 \"退出\" 60 25 50 14 tabstop\n";

class ModalDialog : public CTesselDialog {
 public:
  ModalDialog() : CTesselDialog(7601) {}
  // The edit is read before the base class ends the dialog. The caller then takes `text` from the
  // C++ object once DoModal has returned.
  void OnOK() override {
    text = GetDlgItemTextA(200);
    CTesselDialog::OnOK();
  }
  std::string text;
};

class MainDialog : public CTesselDialog {
 public:
  MainDialog() : CTesselDialog(7600) {}
  // DoModal returns only when the modal dialog has ended, so the handler of button 100 is still on
  // the stack while later steps run. If the dialog is cancelled, OnOK has not filled `text` and
  // edit 102 is set to an empty string.
  void OpenModal() {
    ModalDialog modal;
    modalResult = modal.DoModal();
    modalText = modal.text;
    SetDlgItemTextA(102, modalText.c_str());
  }
  // 0x44 is Yes/No (0x04) with the information icon (0x40); the transcript shows it as 68 in
  // decimal.
  void Ask() { answer = MessageBoxA(Gbk("继续吗?").c_str(), "Movara", 0x44); }
  void Tell() { MessageBoxA(Gbk("已完成").c_str(), "Movara", 0x40); }
  // What a panel tells the status bar: a count given twice, then a batch.
  void Count() {
    GetPrompter()->ShowCandidateCount(2);
    // Repeats the same count on purpose: the transcript must not gain a line from it.
    GetPrompter()->ShowCandidateCount(2);
    GetPrompter()->ShowBatchOutcome({movara::ui::BatchOutcome::Kind::Export, 1, 1, 0, 0, "A.DAT"});
  }
  // As the module's panel closes its frame: a close request, handled later.
  void CloseFrame() { PostCloseMessage(GetParent()); }
  // A batch of three rows that stops after two, or when it is cancelled.
  void RunBatch() {
    // The total is 3 but the loop below takes at most 2 rows, so the closing line has to report
    // the rows done and not the total. Nothing here closes the window by hand; it ends when
    // `progress` goes out of scope.
    auto progress = GetPrompter()->OpenProgress({"Movara", Gbk("正在处理"), 3});
    // Cancelled() is asked before each row. With "cancel 1", row 0 is stepped, the check before
    // row 1 is true, and the window closes with 1 done.
    for (int row = 0; row < 2 && !progress->Cancelled(); ++row) progress->Step();
  }

  // Stays 0 until a modal dialog has returned, so a test can tell "not opened" from OK or Cancel.
  int modalResult = 0;
  std::string modalText;
  int answer = 0;

 protected:
  std::span<const MessageEntry> GetMessageMap() const override {
    // Static, because the returned span only points at the entries and must stay valid after the
    // call.
    static const MessageEntry map[] = {On(100, Notify::Clicked, &MainDialog::OpenModal),
                                       On(101, Notify::Clicked, &MainDialog::Ask),
                                       On(103, Notify::Clicked, &MainDialog::CloseFrame),
                                       On(104, Notify::Clicked, &MainDialog::RunBatch),
                                       On(105, Notify::Clicked, &MainDialog::Tell),
                                       On(106, Notify::Clicked, &MainDialog::Count)};
    return map;
  }
};

// A module's frame in miniature: the main dialog as its panel.
class PanelFrame : public CDlgFrame {
 public:
  // The base class has to create the frame first, since the panel needs its window as parent. That
  // parent is also what CloseFrame reaches through GetParent(). A -1 is passed on and no panel is
  // made.
  int OnCreate(CREATESTRUCT* create) override {
    if (CDlgFrame::OnCreate(create) == -1) return -1;
    panel.Create(7600, GetSafeHwnd());
    return 0;
  }
  MainDialog panel;
};
const movara::shell::RuntimeClass kPanelFrameClass = movara::shell::FrameClass<PanelFrame>("CPanelFrame");

// Only FrameArea gives the frame something real; the other services answer with null or plain
// success and record nothing.
class AreaHost : public movara::shell::HostServices {
 public:
  void* GetParam(Client_Module*, int) override { return nullptr; }
  bool AddParam(Client_Module*, long, int) override { return true; }
  bool RegisterMenu(Client_Module*, const movara::shell::MenuRegistration&) override { return true; }
  HWND FrameArea() override { return &area; }
  QMdiArea area;
};

// The -1 is a value no test expects, so a result that was never filled in cannot pass for a
// successful run.
struct RunResult {
  int exitCode = -1;
  std::string transcript;
  std::string errors;
};

// The main dialog is a member and not a local of Run, so it outlives the run and the tests can
// read modalResult and answer afterwards.
class Runner : public testing::Test {
 protected:
  // The dialog goes first and the event loop runs after it, so that events its destruction leaves
  // behind are handled before the next test.
  void TearDown() override {
    main.reset();
    uitest::ProcessEvents();
  }

  // Runs `script` with `open` standing in for the module's window opening.
  RunResult Run(const std::string& script, std::function<void()> open) {
    std::vector<movara::host::Step> steps;
    std::string error;
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot be used
    // in a function that returns a RunResult.
    EXPECT_TRUE(movara::host::ParseScript(script, steps, error)) << error;
    std::ostringstream out, errors;
    TranscriptWriter transcript(out);
    ScriptRunner runner(std::move(steps), "test.run", transcript, errors);
    // Installed before Start, so that prompts raised while the window opens already reach the
    // runner. It is taken out again after the loop because the runner is a local and the default
    // pointer would outlive it.
    movara::ui::SetDefaultPrompter(&runner.Prompter());
    QObject guard;
    // `guard` is the timer's context object: its destruction on return cancels the timer, so a
    // finished run cannot stop a later one. The 99 itself is not read; a run cut short is caught
    // by the Finished() check.
    QTimer::singleShot(10000, &guard, [] { QApplication::exit(99); });  // a run that never ends fails
    runner.Start(std::move(open));
    // Blocks until the application is told to exit; modal dialogs opened by a step run their own
    // loops inside this one.
    QApplication::exec();
    movara::ui::SetDefaultPrompter(nullptr);
    EXPECT_TRUE(runner.Finished());
    return {runner.ExitCode(), out.str(), errors.str()};
  }
  RunResult RunOnMain(const std::string& script) {
    return Run(script, [this] {
      main = std::make_unique<MainDialog>();
      main->Create();
    });
  }

  // Declared before `main`, so the templates are destroyed after the dialog that was built from
  // them.
  uitest::ScopedTemplates templates{{{7600, kMainTemplate}, {7601, kModalTemplate}}};
  std::unique_ptr<MainDialog> main;
};

// The first click is still inside DoModal while steps 2 to 4 run against dialog 7601. "click 1"
// ends it, OpenModal copies the text into 102, and only then does the last dump read the main
// dialog.
TEST_F(Runner, StepsAfterAClickThatOpensAModalDialogAddressThatDialog) {
  const RunResult run = RunOnMain(
      "click 100\n"
      "text 200 hello world\n"
      "dump 200\n"
      "click 1\n"
      "dump 102\n");
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(run.transcript,
            "{\"event\":\"control\",\"control\":200,\"enabled\":true,\"text\":\"hello world\",\"entries\":[]}\n"
            "{\"event\":\"control\",\"control\":102,\"enabled\":true,\"text\":\"hello world\",\"entries\":[]}\n");
  EXPECT_EQ(main->modalResult, movara::ui::kIdOk);
}

TEST_F(Runner, AScriptMayEndWhileAModalDialogIsOpen) {
  const RunResult run = RunOnMain("click 100\ndump 200\n");
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  // The script never closes the modal dialog, so the end of the run has to cancel it; otherwise
  // DoModal would not return and the outer loop could not finish.
  EXPECT_EQ(main->modalResult, movara::ui::kIdCancel);
}

TEST_F(Runner, AnsweredMessagesAreWrittenAndTheAnswerReachesTheDialog) {
  const RunResult run = RunOnMain("answer yes\nclick 101\nanswer no\nclick 101\n");
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(run.transcript,
            "{\"event\":\"message\",\"text\":\"继续吗?\",\"caption\":\"Movara\",\"style\":68,\"answer\":\"yes\"}\n"
            "{\"event\":\"message\",\"text\":\"继续吗?\",\"caption\":\"Movara\",\"style\":68,\"answer\":\"no\"}\n");
  // Each click consumes one answer and overwrites the member, so the last one, no, remains.
  EXPECT_EQ(main->answer, movara::ui::kIdNo);
}

TEST_F(Runner, ProgressWindowsAreWrittenWhenTheyOpenAndClose) {
  // The dump after the click shows that the window was closed before the next step ran.
  const RunResult run = RunOnMain("click 104\ndump 102\n");
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(run.transcript,
            "{\"event\":\"progress\",\"caption\":\"Movara\",\"text\":\"正在处理\",\"total\":3}\n"
            "{\"event\":\"progress-closed\",\"done\":2,\"total\":3}\n"
            "{\"event\":\"control\",\"control\":102,\"enabled\":true,\"text\":\"\",\"entries\":[]}\n");
}

TEST_F(Runner, ACancelStepStopsTheNextProgressWindowAtItsRow) {
  const RunResult run = RunOnMain("cancel 1\nclick 104\nclick 104\n");
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(run.transcript,
            "{\"event\":\"progress\",\"caption\":\"Movara\",\"text\":\"正在处理\",\"total\":3}\n"
            "{\"event\":\"progress-closed\",\"done\":1,\"total\":3,\"cancelled\":true}\n"
            "{\"event\":\"progress\",\"caption\":\"Movara\",\"text\":\"正在处理\",\"total\":3}\n"
            "{\"event\":\"progress-closed\",\"done\":2,\"total\":3}\n")
      << "the cancel was for the first window only";
}

// The status bar is written when what it says changes: a count given
// again, or a batch's outcome given again, writes nothing.
TEST_F(Runner, StatusEventsAreWrittenWhenTheStatusChanges) {
  // Opening writes 0. The first click writes 2, drops the repeated 2, then writes the outcome
  // together with the count still in force. The second click changes nothing, which leaves three
  // lines.
  const RunResult run = Run("click 106\nclick 106\n", [this] {
    main = std::make_unique<MainDialog>();
    main->Create();
    main->GetPrompter()->ShowCandidateCount(0);
  });
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(run.transcript,
            "{\"event\":\"status\",\"candidates\":0}\n"
            "{\"event\":\"status\",\"candidates\":2}\n"
            "{\"event\":\"status\",\"candidates\":2,\"batch\":\"export\",\"written\":1,\"refused\":1,"
            "\"not-found\":0,\"not-written\":0,\"path\":\"A.DAT\"}\n");
}

// An answer that is none of the box's buttons fails the run at the answer's
// line, naming the box, before the box is written or answered.
TEST_F(Runner, AnAnswerThatDoesNotFitTheBoxFailsTheRun) {
  const struct {
    const char* script;
    const char* error;
  } cases[] = {
      {"answer ok\nclick 101\n",
       "movara-run: test.run:1: \"answer ok\" does not fit the message box \"继续吗?\", whose buttons are Yes and No "
       "(answer yes or no) (it came at test.run:2)\n"},
      {"answer yes\nanswer no\nclick 101\nclick 105\n",
       "movara-run: test.run:2: \"answer no\" does not fit the message box \"已完成\", whose buttons are OK alone "
       "(answer ok) (it came at test.run:4)\n"},
  };
  for (const auto& c : cases) {
    const RunResult run = RunOnMain(c.script);
    EXPECT_EQ(run.exitCode, 1) << c.script;
    EXPECT_EQ(run.errors, c.error);
    // TearDown runs once per test and not once per case, so each case removes its own dialog
    // before the next run creates another.
    main.reset();
    uitest::ProcessEvents();
  }
}

TEST_F(Runner, LeadingAnswersAnswerWhatTheWindowAsksWhileItOpens) {
  const RunResult run = Run("answer ok\ndump 102\n", [this] {
    main = std::make_unique<MainDialog>();
    main->Create();
    // Raised before the first step after the answers has run: the run succeeds only if "answer ok"
    // was queued by then. 0x10 is the error icon with OK alone, 16 in the transcript.
    main->MessageBoxA(Gbk("加载外部机构代码参数失败").c_str(), "Movara", 0x10);
  });
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(run.transcript,
            "{\"event\":\"message\",\"text\":\"加载外部机构代码参数失败\",\"caption\":\"Movara\",\"style\":16,"
            "\"answer\":\"ok\"}\n"
            "{\"event\":\"control\",\"control\":102,\"enabled\":true,\"text\":\"\",\"entries\":[]}\n");
}

TEST_F(Runner, FailuresEndTheRunWithTheirLineAndReason) {
  // The cases are a box without an answer, a control that does not exist, a control of the main
  // dialog addressed while the modal one is in front, and leftovers. In the last one "answer" and
  // "file" both count as queued answers, hence 2, and the error names the end of the script
  // instead of a line.
  const struct {
    const char* script;
    const char* error;
  } cases[] = {
      {"dump 102\nclick 101\ndump 102\n", "test.run:2: message box: 继续吗? (no answer was queued for it)\n"},
      {"dump 999\n", "test.run:1: "},
      {"click 100\ndump 102\n", "test.run:2: "},
      {"answer ok\nfile /tmp/x\ndump 102\n", "test.run (at its end): the script ended with 2 answers no prompt asked for\n"},
  };
  for (const auto& c : cases) {
    const RunResult run = RunOnMain(c.script);
    EXPECT_EQ(run.exitCode, 1) << c.script;
    // Searches for the start of the error only, because two of the cases leave the reason after
    // the line number open.
    EXPECT_NE(run.errors.find(std::string("movara-run: ") + c.error), std::string::npos) << run.errors;
    EXPECT_EQ(run.transcript.find("\"event\":\"message\""), std::string::npos) << "an unanswered box is not written";
    main.reset();
    uitest::ProcessEvents();
  }
}

TEST_F(Runner, AStepSeesWhatThePreviousStepSetOff) {
  AreaHost host;
  movara::shell::SetHostServices(&host);
  // Button 103 merely posts the close request, so the frame is still there when the click returns.
  // Step 3 must wait until that message has been handled; if it ran at once, it would find control
  // 102 and succeed.
  const RunResult run = Run("dump 102\nclick 103\ndump 102\n",
                            [] { CDlgFrame::CreateFrameWnd(&kPanelFrameClass, "Movara"); });
  // `host` is a local, so the global pointer to it is cleared before the test ends.
  movara::shell::SetHostServices(nullptr);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.errors, "movara-run: test.run:3: no dialog is open\n") << "the frame closed before step 3";
  EXPECT_TRUE(host.area.subWindowList().isEmpty());
}

TEST_F(Runner, NoOpenDialogIsAFailure) {
  // The opening function creates nothing, so the very first step has no dialog to address and must
  // fail instead of waiting.
  const RunResult run = Run("dump 102\n", [] {});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.errors, "movara-run: test.run:1: no dialog is open\n");
}

}  // namespace

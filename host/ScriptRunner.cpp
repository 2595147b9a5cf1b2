/*
 * Carries out a script's steps one per timer tick, inside the application's event loop. Steps on
 * controls act on the topmost dialog, while answers are queued in the prompter, which hands them
 * out as the program asks and writes the prompts to the transcript. The next tick is scheduled
 * before a step runs, so a step that blocks in a modal dialog is followed by the next one from
 * within that dialog's loop. The first failure fixes the state, reports the place held in m_where
 * and ends the loop.
 */
#include "host/ScriptRunner.h"

#include "platform/text/Gbk.h"
#include "platform/ui/Prompt.h"
#include "platform/ui/Scripting.h"
#include "platform/ui/TesselDialog.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include <deque>
#include <optional>
#include <ostream>

namespace movara::host {
namespace {

// Passes over the posted events between two steps: a close request, the
// window's closing and its deferred deletion each post the next.
constexpr int kSettlePasses = 4;

// Lets what the last step set off happen before the next step looks at
// the dialogs. Only between top-level steps: inside a modal dialog the
// outer step's code is still on the stack.
void SettlePostedEvents() {
  // Deferred deletions get a call of their own because sendPostedEvents without a type can leave
  // them for the event loop.
  for (int pass = 0; pass < kSettlePasses; ++pass) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// A message box's buttons as a script author answers them.
const char* ButtonsOf(unsigned style) {
  switch (style & ui::kMbButtonMask) {
    case ui::kMbYesNo: return "Yes and No (answer yes or no)";
    case ui::kMbOkCancel: return "OK and Cancel";
    default: return "OK alone (answer ok)";
  }
}

}  // namespace

// Leaves the answering to ScriptedPrompter and adds transcript entries while the run records, and
// a failure when a prompt finds no queued answer or one that does not fit.
class ScriptRunner::RecordingPrompter : public ui::ScriptedPrompter {
 public:
  explicit RecordingPrompter(ScriptRunner& runner) : m_runner(runner) {}

  void QueueAnswer(const Step& step) {
    ScriptedPrompter::QueueAnswer(step.answer);
    m_answerLines.push_back(step.line);
  }

  int AskMessage(const ui::MessagePrompt& prompt) override {
    if (const int* next = NextAnswer()) {
      // The misfit is reported while the front of m_answerLines is still this answer's line. A
      // Fail that Answered makes afterwards has no effect, since the run has already failed.
      if (!ui::AnswerFits(prompt.style, *next)) m_runner.RefuseAnswer(m_answerLines.front(), *next, prompt);
      m_answerLines.pop_front();
    }
    const size_t unexpected = Unexpected().size();
    const int answer = ScriptedPrompter::AskMessage(prompt);
    if (Answered(unexpected)) m_runner.m_transcript.Message(prompt, answer);
    return answer;
  }

  bool AskFile(const ui::FilePrompt& prompt, std::string& path) override {
    const size_t unexpected = Unexpected().size();
    const bool chosen = ScriptedPrompter::AskFile(prompt, path);
    if (Answered(unexpected))
      m_runner.m_transcript.File(prompt, chosen ? std::optional<std::string>(GbkToUtf8(path)) : std::nullopt);
    return chosen;
  }

  void ShowBalloon(const ui::BalloonPrompt& prompt) override {
    ScriptedPrompter::ShowBalloon(prompt);
    if (m_runner.Recording()) m_runner.m_transcript.Balloon(prompt);
  }

  // The status bar's work part is written when what it says changes; a
  // panel closing writes nothing.
  void ShowCandidateCount(long count) override {
    ScriptedPrompter::ShowCandidateCount(count);
    if (m_candidates == count) return;
    m_candidates = count;
    WriteStatus();
  }
  void ShowBatchOutcome(const ui::BatchOutcome& outcome) override {
    ScriptedPrompter::ShowBatchOutcome(outcome);
    if (m_outcome == outcome) return;
    m_outcome = outcome;
    WriteStatus();
  }
  void ClearWorkStatus() override {
    ScriptedPrompter::ClearWorkStatus();
    // With both values forgotten, the same count reported by the next panel is written again
    // rather than taken as no change.
    m_candidates.reset();
    m_outcome.reset();
  }

  std::unique_ptr<ui::Progress> OpenProgress(const ui::ProgressPrompt& prompt) override {
    std::unique_ptr<ui::Progress> progress = ScriptedPrompter::OpenProgress(prompt);
    if (m_runner.Recording()) m_runner.m_transcript.ProgressOpened(prompt);
    return progress;
  }

 protected:
  void OnProgressClosed(const ProgressRecord& record) override {
    if (m_runner.Recording()) m_runner.m_transcript.ProgressClosed(record.done, record.prompt.total, record.cancelled);
  }

 private:
  // True when the prompt found its answer and the run is still recording;
  // a prompt nobody answered fails the run.
  bool Answered(size_t unexpectedBefore) {
    if (Unexpected().size() != unexpectedBefore) {
      m_runner.Fail(Unexpected().back() + " (no answer was queued for it)");
      return false;
    }
    return m_runner.Recording();
  }

  void WriteStatus() {
    if (m_runner.Recording()) m_runner.m_transcript.Status(m_candidates, m_outcome);
  }

  ScriptRunner& m_runner;
  std::deque<int> m_answerLines;  // the script line of each answer queued
  std::optional<long> m_candidates;
  std::optional<ui::BatchOutcome> m_outcome;
};

ScriptRunner::ScriptRunner(std::vector<Step> steps, std::string scriptName, TranscriptWriter& transcript,
                           std::ostream& errors)
    : m_steps(std::move(steps)),
      m_scriptName(std::move(scriptName)),
      m_transcript(transcript),
      m_errors(errors),
      m_prompter(std::make_unique<RecordingPrompter>(*this)),
      m_where(m_scriptName) {}

// Defined here because RecordingPrompter is complete only in this file, and destroying m_prompter
// needs the complete type.
ScriptRunner::~ScriptRunner() = default;

ui::Prompter& ScriptRunner::Prompter() { return *m_prompter; }

// Answers at the head of the script are queued before the window opens, so that prompts raised by
// the opening find them. With "answer yes" then "click 5", the answer is queued here, the first
// tick opens the window and the second clicks.
void ScriptRunner::Start(std::function<void()> open) {
  while (m_next < m_steps.size() && m_steps[m_next].IsAnswer()) Execute(m_steps[m_next++]);
  m_open = open ? std::move(open) : [] {};
  ScheduleTick();
}

// m_context bounds the timer's life: once it is destroyed, a pending tick does not fire.
void ScriptRunner::ScheduleTick() { QTimer::singleShot(0, &m_context, [this] { Tick(); }); }

void ScriptRunner::Tick() {
  if (m_state != State::Running) return;
  if (m_depth == 0) SettlePostedEvents();
  // The events just delivered can run code that fails the run, hence the second look at the state.
  if (m_state != State::Running) return;
  if (!m_opened) {
    // Set before the opening runs: a modal dialog in it lets the next tick fire, which would
    // otherwise open the window again.
    m_opened = true;
    m_where = m_scriptName + " (opening the module's window)";
    RunNested(m_open);
    return;
  }
  if (m_next == m_steps.size()) {
    Finish();
    return;
  }
  // m_next moves on first, as a nested tick may take the next step while this one is still on the
  // stack. The reference held across that needs m_steps to stay unchanged during the run.
  const Step& step = m_steps[m_next++];
  m_where = m_scriptName + ":" + std::to_string(step.line);
  RunNested([&] { Execute(step); });
}

// If a click opens a modal dialog, work() blocks with m_depth at 1; the tick scheduled beforehand
// fires in the dialog's loop and runs the next step at 2. Once a step closes the dialog, the calls
// return and m_depth goes back to 0. Scheduling after work() would leave the dialog waiting for a
// step that cannot come.
void ScriptRunner::RunNested(const std::function<void()>& work) {
  ScheduleTick();
  ++m_depth;
  work();
  --m_depth;
}

void ScriptRunner::Execute(const Step& step) {
  switch (step.kind) {
    // The kinds handled in this switch need no open dialog, so they return before the look-up that
    // fails without one.
    case StepKind::Answer: m_prompter->QueueAnswer(step); return;
    case StepKind::File: m_prompter->QueueFile(Utf8ToGbk(step.text)); return;
    case StepKind::Cancel: m_prompter->QueueCancel(step.row); return;
    case StepKind::Menu: {
      std::string error;
      if (!m_openMenu || !m_openMenu(step.text, error)) Fail(error.empty() ? "no menu entry can be opened" : error);
      return;
    }
    default: break;
  }
  CTesselDialog* dialog = CTesselDialog::TopMost();
  if (dialog == nullptr) {
    Fail("no dialog is open");
    return;
  }
  std::string error;
  bool done = false;
  switch (step.kind) {
    case StepKind::Pick: done = ui::PickEntry(*dialog, step.control, step.text, error); break;
    case StepKind::Tick: done = ui::TickEntries(*dialog, step.control, step.codes, error); break;
    case StepKind::Text: done = ui::SetText(*dialog, step.control, step.text, error); break;
    case StepKind::Click: done = ui::Click(*dialog, step.control, error); break;
    case StepKind::Type: done = ui::Type(*dialog, step.control, step.text, error); break;
    case StepKind::Leave: done = ui::Leave(*dialog, step.control, error); break;
    case StepKind::Row: done = ui::SelectRow(*dialog, step.control, step.row, error); break;
    case StepKind::Dump: {
      ui::ControlState state;
      done = ui::Dump(*dialog, step.control, state, error);
      if (done && Recording()) m_transcript.Dump(step.control, state);
      break;
    }
    case StepKind::Answer:
    case StepKind::File:
    case StepKind::Cancel:
    case StepKind::Menu: break;
  }
  if (!done) Fail(error.empty() ? "the step could not be carried out" : error);
}

void ScriptRunner::Finish() {
  // An answer left over means that a prompt the script expected did not come, so the run fails
  // instead of passing quietly.
  if (const size_t left = m_prompter->AnswersLeft(); left > 0) {
    m_where = m_scriptName + " (at its end)";
    Fail("the script ended with " + std::to_string(left) + (left == 1 ? " answer" : " answers") +
         " no prompt asked for");
    return;
  }
  m_state = State::Done;
  QCoreApplication::exit(0);
}

void ScriptRunner::RefuseAnswer(int answerLine, int answer, const ui::MessagePrompt& prompt) {
  const std::string askedAt = m_where;
  // The mistake lies at the answer's line, so m_where moves there for Fail; the step that raised
  // the box goes into the message as askedAt.
  m_where = m_scriptName + ":" + std::to_string(answerLine);
  Fail("\"answer " + std::string(AnswerWord(answer)) + "\" does not fit the message box \"" + GbkToUtf8(prompt.text) +
       "\", whose buttons are " + ButtonsOf(prompt.style) + " (it came at " + askedAt + ")");
}

void ScriptRunner::Fail(const std::string& message) {
  // The first failure stands: later ones, such as those met while nested steps return, neither
  // print nor ask for another exit.
  if (m_state != State::Running) return;
  m_state = State::Failed;
  m_errors << "movara-run: " << m_where << ": " << message << std::endl;
  QCoreApplication::exit(1);
}

}  // namespace movara::host

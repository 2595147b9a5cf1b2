#pragma once
// Carries out an operator script on the open dialogs, from the event loop:
// one step per pass of the loop, so that a step opening a modal dialog does
// not block the script: the next step runs inside that dialog's own loop
// and addresses it, as the topmost open dialog.

#include "host/Script.h"
#include "host/Transcript.h"

#include <QObject>

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace movara::ui {
class Prompter;
struct MessagePrompt;
}

namespace movara::host {

class ScriptRunner {
 public:
  ScriptRunner(std::vector<Step> steps, std::string scriptName, TranscriptWriter& transcript, std::ostream& errors);
  ~ScriptRunner();
  ScriptRunner(const ScriptRunner&) = delete;
  ScriptRunner& operator=(const ScriptRunner&) = delete;

  // Answers the module's prompts from the script's answer and file steps
  // and writes each answered prompt to the transcript. A prompt with no
  // answer queued fails the run.
  ui::Prompter& Prompter();

  // Queues the answers that stand before the first other step, then, from
  // the event loop, runs `open` (the module's window opens) and the steps.
  // When the script has ended, or a step has failed, every event loop of
  // the application is told to end.
  void Start(std::function<void()> open);
  // What a "menu TEXT" step calls: opens the entry of that text (UTF-8);
  // false with the reason when there is none.
  void SetMenuOpener(std::function<bool(const std::string& text, std::string& error)> openMenu) {
    m_openMenu = std::move(openMenu);
  }

  bool Finished() const { return m_state != State::Running; }
  // 0 when every step ran and every answer was used; 1 after a failure,
  // which has been written to the error stream.
  int ExitCode() const { return m_state == State::Done ? 0 : 1; }

 private:
  class RecordingPrompter;
  enum class State { Running, Done, Failed };

  void ScheduleTick();
  void Tick();
  // Runs one piece of the script with the next tick already scheduled, so
  // that a modal loop opened inside it carries the script on.
  void RunNested(const std::function<void()>& work);
  void Execute(const Step& step);
  void Finish();
  // An answer of line `answerLine` that is none of the box's buttons.
  void RefuseAnswer(int answerLine, int answer, const ui::MessagePrompt& prompt);
  void Fail(const std::string& message);
  bool Recording() const { return m_state == State::Running; }

  std::vector<Step> m_steps;
  std::string m_scriptName;
  TranscriptWriter& m_transcript;
  std::ostream& m_errors;
  std::unique_ptr<RecordingPrompter> m_prompter;
  std::function<void()> m_open;
  std::function<bool(const std::string&, std::string&)> m_openMenu;
  bool m_opened = false;
  size_t m_next = 0;
  std::string m_where;  // what is running, for error messages: "SCRIPT:LINE", ...
  int m_depth = 0;  // script pieces on the stack (more than one inside a modal dialog)
  State m_state = State::Running;
  QObject m_context;  // pending ticks are dropped with the runner
};

}  // namespace movara::host

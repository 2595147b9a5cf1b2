#pragma once
// Every question the program puts to the operator goes through a Prompter:
// Qt dialogs on screen, a scripted answerer in tests and in unattended runs.
// Texts are GBK, as the module holds them.

#include "platform/ui/Window.h"

#include <deque>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace movara::ui {

// Message-box styles and answers, with the Windows numbers callers pass.
inline constexpr unsigned kMbOk = 0x00;
inline constexpr unsigned kMbOkCancel = 0x01;
inline constexpr unsigned kMbYesNo = 0x04;
inline constexpr unsigned kMbIconError = 0x10;
inline constexpr unsigned kMbIconWarning = 0x30;
inline constexpr unsigned kMbIconInformation = 0x40;
inline constexpr unsigned kMbDefaultSecond = 0x100;
inline constexpr unsigned kMbButtonMask = 0x0F;
inline constexpr unsigned kMbIconMask = 0xF0;
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

struct MessagePrompt {
  std::string text;
  std::string caption;
  unsigned style = 0;
};

// An open-file (or save-file) dialog as the caller describes it: the filter
// in the "Text (*.X)|*.X|All (*.*)|*.*||" form, a default extension, an
// initial name and the dialog flags; and the folder it opens in (empty:
// the working folder).
struct FilePrompt {
  bool open = true;
  std::string filter;
  std::string defaultExtension;
  std::string initialName;
  unsigned flags = 0;
  std::string initialFolder;
};

inline constexpr unsigned kOfnHideReadOnly = 0x4;
inline constexpr unsigned kOfnPathMustExist = 0x800;
inline constexpr unsigned kOfnFileMustExist = 0x1000;

// A balloon tip pointing at a control of a dialog.
struct BalloonPrompt {
  int control = 0;
  std::string title;
  std::string text;
  HWND window = nullptr;  // the control itself, for prompters that point at it
};

// A progress window over a batch of `total` rows.
struct ProgressPrompt {
  std::string caption;
  std::string text;
  long total = 0;
};

// The rows a batch has done of its total. A prompter with a screen shows
// them in a modal window, which keeps the operator from starting anything
// else, offers to cancel and closes when the object is destroyed; this base
// shows nothing.
class Progress {
 public:
  explicit Progress(long total) : m_total(total < 0 ? 0 : total) {}
  virtual ~Progress() = default;
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Held within 0..Total().
  void SetDone(long done);
  void Step() { SetDone(m_done + 1); }
  long Done() const { return m_done; }
  long Total() const { return m_total; }
  // True once the operator has asked the batch to stop; the batch asks
  // after each row and ends after the row it is on.
  bool Cancelled() const { return m_cancelled; }

 protected:
  // After each change of Done().
  virtual void Show() {}
  void Cancel() { m_cancelled = true; }

 private:
  long m_total;
  long m_done = 0;
  bool m_cancelled = false;
};

// What a batch of the panel came to, for the host's status bar: its rows
// by result and the file written or read (GBK).
struct BatchOutcome {
  enum class Kind { Export, Confirmation } kind = Kind::Export;
  long written = 0;     // lines written; for a confirmation, rows the back-end took
  long refused = 0;     // refused by the back-end
  long notFound = 0;    // customers the back-end has no details of
  long notWritten = 0;  // the rest: left out by a check, or not reached when cancelled
  std::string path;
  bool operator==(const BatchOutcome&) const = default;
};

class Prompter {
 public:
  virtual ~Prompter() = default;
  // Shows a message box and returns the button pressed (kIdOk, kIdYes, kIdNo).
  virtual int AskMessage(const MessagePrompt& prompt) = 0;
  // True with the chosen path (GBK), false when the operator cancelled.
  virtual bool AskFile(const FilePrompt& prompt, std::string& path) = 0;
  virtual void ShowBalloon(const BalloonPrompt& prompt) = 0;
  // Opens a progress window, never null; it must not outlive the
  // prompter. The base opens none: a prompter without a screen shows nothing.
  virtual std::unique_ptr<Progress> OpenProgress(const ProgressPrompt& prompt);

  // The host's status bar: the candidates the panel holds, after every
  // change of them; the outcome of the last export or confirmation; and,
  // when the panel closes, neither. The base shows nothing.
  virtual void ShowCandidateCount(long /*count*/) {}
  virtual void ShowBatchOutcome(const BatchOutcome& /*outcome*/) {}
  virtual void ClearWorkStatus() {}
};

// The answer a box gives when nobody can press a button: OK for OK boxes,
// No (the cautious choice) for Yes/No boxes.
int DefaultAnswer(unsigned style);
// True when `answer` is one of the buttons of a box of `style`: Yes or No
// for Yes/No boxes, OK or Cancel for OK/Cancel boxes, OK for the others.
bool AnswerFits(unsigned style, int answer);

// Answers from queues and records every prompt. A prompt with no answer
// queued, or with an answer that is none of its buttons, is recorded as
// unexpected and gets the cautious answer (the message box's default, a
// cancelled file dialog).
class ScriptedPrompter : public Prompter {
 public:
  void QueueAnswer(int answer) { m_answers.push_back(answer); }
  // An empty path answers the next file dialog with Cancel.
  void QueueFile(std::string path) { m_files.push_back(std::move(path)); }
  // The next progress window is cancelled once `rows` rows are done (at
  // once for 0).
  void QueueCancel(long rows) { m_cancels.push_back(rows); }

  int AskMessage(const MessagePrompt& prompt) override;
  bool AskFile(const FilePrompt& prompt, std::string& path) override;
  void ShowBalloon(const BalloonPrompt& prompt) override;
  // Records the window's opening and, when the progress is destroyed, its
  // closing with the rows done.
  std::unique_ptr<Progress> OpenProgress(const ProgressPrompt& prompt) override;
  void ShowCandidateCount(long count) override { m_candidateCounts.push_back(count); }
  void ShowBatchOutcome(const BatchOutcome& outcome) override { m_outcomes.push_back(outcome); }
  void ClearWorkStatus() override { ++m_statusClears; }

  struct ProgressRecord {
    ProgressPrompt prompt;
    long done = 0;  // rows done when it closed
    bool closed = false;
    bool cancelled = false;
    long steps = 0;  // changes of the rows done while it was open
  };

  const std::vector<MessagePrompt>& Messages() const { return m_messages; }
  const std::vector<FilePrompt>& Files() const { return m_fileprompts; }
  const std::vector<BalloonPrompt>& Balloons() const { return m_balloons; }
  const std::vector<ProgressRecord>& Progresses() const { return m_progresses; }
  const std::vector<long>& CandidateCounts() const { return m_candidateCounts; }
  const std::vector<BatchOutcome>& Outcomes() const { return m_outcomes; }
  int StatusClears() const { return m_statusClears; }
  // The next message answer queued, if any.
  const int* NextAnswer() const { return m_answers.empty() ? nullptr : &m_answers.front(); }
  // Texts of the prompts that found no answer queued, for test failures.
  const std::vector<std::string>& Unexpected() const { return m_unexpected; }
  size_t AnswersLeft() const { return m_answers.size() + m_files.size() + m_cancels.size(); }

 protected:
  virtual void OnProgressClosed(const ProgressRecord&) {}

 private:
  class RecordedProgress;
  std::deque<int> m_answers;
  std::deque<std::string> m_files;
  std::deque<long> m_cancels;
  std::vector<MessagePrompt> m_messages;
  std::vector<FilePrompt> m_fileprompts;
  std::vector<BalloonPrompt> m_balloons;
  std::vector<ProgressRecord> m_progresses;
  std::vector<long> m_candidateCounts;
  std::vector<BatchOutcome> m_outcomes;
  int m_statusClears = 0;
  std::vector<std::string> m_unexpected;
};

// Writes each prompt as "caption: text" in UTF-8 to a stream and gives the
// cautious answer; for console programs without an operator at hand.
class StreamPrompter : public Prompter {
 public:
  explicit StreamPrompter(std::ostream& out) : m_out(out) {}
  int AskMessage(const MessagePrompt& prompt) override;
  bool AskFile(const FilePrompt& prompt, std::string& path) override;
  void ShowBalloon(const BalloonPrompt& prompt) override;

 private:
  std::ostream& m_out;
};

// The host installs the prompter that dialogs use when none was given to
// them; it keeps ownership.
void SetDefaultPrompter(Prompter* prompter);
Prompter* GetDefaultPrompter();

}  // namespace movara::ui

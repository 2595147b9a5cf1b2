#pragma once
// Every question the program puts to the operator goes through a Prompter:
// Qt dialogs on screen, a scripted answerer in tests and in unattended runs.
// Texts are GBK, as the module holds them.

#include "platform/ui/Window.h"

#include <deque>
#include <iosfwd>
#include <string>
#include <vector>

namespace movara::ui {

// Message-box styles and answers, with the Windows numbers callers pass.
inline constexpr unsigned kMbOk = 0x00;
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
// initial name and the dialog flags.
struct FilePrompt {
  bool open = true;
  std::string filter;
  std::string defaultExtension;
  std::string initialName;
  unsigned flags = 0;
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

class Prompter {
 public:
  virtual ~Prompter() = default;
  // Shows a message box and returns the button pressed (kIdOk, kIdYes, kIdNo).
  virtual int AskMessage(const MessagePrompt& prompt) = 0;
  // True with the chosen path (GBK), false when the operator cancelled.
  virtual bool AskFile(const FilePrompt& prompt, std::string& path) = 0;
  virtual void ShowBalloon(const BalloonPrompt& prompt) = 0;
};

// The answer a box gives when nobody can press a button: OK for OK boxes,
// No (the cautious choice) for Yes/No boxes.
int DefaultAnswer(unsigned style);

// Answers from queues and records every prompt. A prompt with no answer
// queued is recorded as unexpected and gets the cautious answer (the
// message box's default, a cancelled file dialog).
class ScriptedPrompter : public Prompter {
 public:
  void QueueAnswer(int answer) { m_answers.push_back(answer); }
  // An empty path answers the next file dialog with Cancel.
  void QueueFile(std::string path) { m_files.push_back(std::move(path)); }

  int AskMessage(const MessagePrompt& prompt) override;
  bool AskFile(const FilePrompt& prompt, std::string& path) override;
  void ShowBalloon(const BalloonPrompt& prompt) override;

  const std::vector<MessagePrompt>& Messages() const { return m_messages; }
  const std::vector<FilePrompt>& Files() const { return m_fileprompts; }
  const std::vector<BalloonPrompt>& Balloons() const { return m_balloons; }
  // Texts of the prompts that found no answer queued, for test failures.
  const std::vector<std::string>& Unexpected() const { return m_unexpected; }
  size_t AnswersLeft() const { return m_answers.size() + m_files.size(); }

 private:
  std::deque<int> m_answers;
  std::deque<std::string> m_files;
  std::vector<MessagePrompt> m_messages;
  std::vector<FilePrompt> m_fileprompts;
  std::vector<BalloonPrompt> m_balloons;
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

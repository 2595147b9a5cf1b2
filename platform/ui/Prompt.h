#pragma once
// Every question the program puts to the operator goes through a Prompter:
// dialogs on screen, a scripted answerer in tests and in unattended runs.
// Texts are GBK, as the module holds them.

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
inline constexpr int kIdOk = 1;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

struct MessagePrompt {
  std::string text;
  std::string caption;
  unsigned style = 0;
};

class Prompter {
 public:
  virtual ~Prompter() = default;
  // Shows a message box and returns the button pressed (kIdOk, kIdYes, kIdNo).
  virtual int AskMessage(const MessagePrompt& prompt) = 0;
};

// The answer a box gives when nobody can press a button: OK for OK boxes,
// No (the cautious choice) for Yes/No boxes.
int DefaultAnswer(unsigned style);

// Answers from a queue and records every prompt. A prompt with no answer
// queued is recorded as unexpected and gets the default answer.
class ScriptedPrompter : public Prompter {
 public:
  void QueueAnswer(int answer) { m_answers.push_back(answer); }
  int AskMessage(const MessagePrompt& prompt) override;

  const std::vector<MessagePrompt>& Messages() const { return m_messages; }
  const std::vector<MessagePrompt>& Unexpected() const { return m_unexpected; }
  size_t AnswersLeft() const { return m_answers.size(); }

 private:
  std::deque<int> m_answers;
  std::vector<MessagePrompt> m_messages;
  std::vector<MessagePrompt> m_unexpected;
};

// Writes each prompt as "caption: text" in UTF-8 to a stream and gives the
// default answer; for console programs without an operator at hand.
class StreamPrompter : public Prompter {
 public:
  explicit StreamPrompter(std::ostream& out) : m_out(out) {}
  int AskMessage(const MessagePrompt& prompt) override;

 private:
  std::ostream& m_out;
};

// The host installs the prompter that dialogs use when none was given to
// them; it keeps ownership.
void SetDefaultPrompter(Prompter* prompter);
Prompter* GetDefaultPrompter();

}  // namespace movara::ui

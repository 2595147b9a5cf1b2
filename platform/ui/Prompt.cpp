/*
 * Gives the prompters their common rules for answers and implements the two that work without a
 * screen. ScriptedPrompter records each prompt and takes its answer from a queue, falling back to
 * DefaultAnswer when the queue is empty or AnswerFits turns the answer down; StreamPrompter writes
 * the prompt out and answers with the same default. Progress objects opened by a ScriptedPrompter
 * write into its records until they are destroyed.
 */
#include "platform/ui/Prompt.h"

#include "platform/text/Gbk.h"

#include <algorithm>
#include <atomic>
#include <ostream>

namespace movara::ui {
namespace {
// Atomic for the pointer alone; calls on the prompter behind it are not synchronized by this.
std::atomic<Prompter*> g_defaultPrompter{nullptr};
}

// The mask drops icon and default-button bits: 0x34 leaves 0x04, so No. kMbDefaultSecond has no
// influence.
int DefaultAnswer(unsigned style) { return (style & kMbButtonMask) == kMbYesNo ? kIdNo : kIdOk; }

bool AnswerFits(unsigned style, int answer) {
  switch (style & kMbButtonMask) {
    case kMbYesNo: return answer == kIdYes || answer == kIdNo;
    case kMbOkCancel: return answer == kIdOk || answer == kIdCancel;
    default: return answer == kIdOk;
  }
}

void Progress::SetDone(long done) {
  // The constructor turns a negative total into 0, so the bounds are in order, as clamp requires.
  // With a total of 3, SetDone(5) stores 3.
  m_done = std::clamp(done, 0L, m_total);
  Show();
}

std::unique_ptr<Progress> Prompter::OpenProgress(const ProgressPrompt& prompt) {
  return std::make_unique<Progress>(prompt.total);
}

// Keeps its record in the prompter up to date; the record's index stays
// valid however many windows open after it.
class ScriptedPrompter::RecordedProgress : public Progress {
 public:
  // `cancelAt`: the rows done when the operator cancels; -1 never.
  RecordedProgress(ScriptedPrompter& prompter, size_t index, long cancelAt)
      : Progress(prompter.m_progresses[index].prompt.total), m_prompter(prompter), m_index(index), m_cancelAt(cancelAt) {
    // Done() is still 0, so a `cancelAt` of 0 cancels before the first row.
    CancelWhenDue();
  }
  ~RecordedProgress() override {
    ProgressRecord& record = m_prompter.m_progresses[m_index];
    record.done = Done();
    record.closed = true;
    record.cancelled = Cancelled();
    m_prompter.OnProgressClosed(record);
  }

 protected:
  void Show() override {
    ++m_prompter.m_progresses[m_index].steps;
    CancelWhenDue();
  }

 private:
  void CancelWhenDue() {
    if (m_cancelAt >= 0 && Done() >= m_cancelAt) Cancel();
  }

  ScriptedPrompter& m_prompter;
  size_t m_index;
  long m_cancelAt;
};

std::unique_ptr<Progress> ScriptedPrompter::OpenProgress(const ProgressPrompt& prompt) {
  // Must come first: the RecordedProgress constructor reads the total from this record.
  m_progresses.push_back({prompt});
  long cancelAt = -1;
  if (!m_cancels.empty()) {
    cancelAt = m_cancels.front();
    m_cancels.pop_front();
  }
  return std::make_unique<RecordedProgress>(*this, m_progresses.size() - 1, cancelAt);
}

int ScriptedPrompter::AskMessage(const MessagePrompt& prompt) {
  m_messages.push_back(prompt);
  if (m_answers.empty()) {
    m_unexpected.push_back("message box: " + GbkToUtf8(prompt.text));
    return DefaultAnswer(prompt.style);
  }
  const int answer = m_answers.front();
  // Removed even if it does not fit, so the next box gets the answer after it.
  m_answers.pop_front();
  if (!AnswerFits(prompt.style, answer)) {
    m_unexpected.push_back("message box: " + GbkToUtf8(prompt.text) + " (the answer queued, " +
                           std::to_string(answer) + ", is none of its buttons)");
    return DefaultAnswer(prompt.style);
  }
  return answer;
}

bool ScriptedPrompter::AskFile(const FilePrompt& prompt, std::string& path) {
  m_fileprompts.push_back(prompt);
  if (m_files.empty()) {
    m_unexpected.push_back("file dialog: " + GbkToUtf8(prompt.filter));
    return false;
  }
  path = m_files.front();
  m_files.pop_front();
  // A queued empty path is a planned cancel and is not recorded as unexpected.
  return !path.empty();
}

void ScriptedPrompter::ShowBalloon(const BalloonPrompt& prompt) { m_balloons.push_back(prompt); }

int StreamPrompter::AskMessage(const MessagePrompt& prompt) {
  m_out << GbkToUtf8(prompt.caption) << ": " << GbkToUtf8(prompt.text) << '\n';
  return DefaultAnswer(prompt.style);
}

bool StreamPrompter::AskFile(const FilePrompt& prompt, std::string&) {
  m_out << "file dialog (" << GbkToUtf8(prompt.filter) << "): cancelled\n";
  return false;
}

void StreamPrompter::ShowBalloon(const BalloonPrompt& prompt) {
  m_out << "control " << prompt.control << ": " << GbkToUtf8(prompt.title) << " - " << GbkToUtf8(prompt.text)
        << '\n';
}

void SetDefaultPrompter(Prompter* prompter) { g_defaultPrompter.store(prompter); }
Prompter* GetDefaultPrompter() { return g_defaultPrompter.load(); }

}  // namespace movara::ui

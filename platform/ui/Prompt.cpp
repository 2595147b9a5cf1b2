#include "platform/ui/Prompt.h"

#include "platform/text/Gbk.h"

#include <atomic>
#include <ostream>

namespace movara::ui {
namespace {
std::atomic<Prompter*> g_defaultPrompter{nullptr};
}

int DefaultAnswer(unsigned style) { return (style & kMbButtonMask) == kMbYesNo ? kIdNo : kIdOk; }

int ScriptedPrompter::AskMessage(const MessagePrompt& prompt) {
  m_messages.push_back(prompt);
  if (m_answers.empty()) {
    m_unexpected.push_back(prompt);
    return DefaultAnswer(prompt.style);
  }
  int answer = m_answers.front();
  m_answers.pop_front();
  return answer;
}

int StreamPrompter::AskMessage(const MessagePrompt& prompt) {
  m_out << GbkToUtf8(prompt.caption) << ": " << GbkToUtf8(prompt.text) << '\n';
  return DefaultAnswer(prompt.style);
}

void SetDefaultPrompter(Prompter* prompter) { g_defaultPrompter.store(prompter); }
Prompter* GetDefaultPrompter() { return g_defaultPrompter.load(); }

}  // namespace movara::ui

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
    m_unexpected.push_back("message box: " + GbkToUtf8(prompt.text));
    return DefaultAnswer(prompt.style);
  }
  int answer = m_answers.front();
  m_answers.pop_front();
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

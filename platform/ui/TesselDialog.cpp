#include "platform/ui/TesselDialog.h"

int CTesselDialog::MessageBoxA(const char* text, const char* caption, unsigned style) {
  movara::ui::Prompter* prompter = m_prompter ? m_prompter : movara::ui::GetDefaultPrompter();
  if (prompter == nullptr) return movara::ui::DefaultAnswer(style);
  return prompter->AskMessage({text ? text : "", caption ? caption : "", style});
}

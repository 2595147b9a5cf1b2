#pragma once
// Base of the module's dialogs. Message boxes are owned by the dialog that
// raises them and answered by its prompter.

#include "platform/ui/Prompt.h"

class CTesselDialog {
 public:
  // With no prompter the host's default prompter answers.
  explicit CTesselDialog(movara::ui::Prompter* prompter = nullptr) : m_prompter(prompter) {}
  virtual ~CTesselDialog() = default;

  // Returns the button pressed; with no prompter at all, the box's default
  // answer (OK, or No for a Yes/No box).
  int MessageBoxA(const char* text, const char* caption, unsigned style);

 private:
  movara::ui::Prompter* m_prompter;
};

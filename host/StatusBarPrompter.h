#pragma once
// The prompter the host lends its modules: every prompt goes to the
// program's own prompter (Qt dialogs on screen, the script in movara-run);
// what a panel tells the status bar goes to the main window as well.

#include "platform/ui/Prompt.h"

namespace movara::host {

class MainWindow;

class StatusBarPrompter : public ui::Prompter {
 public:
  // Both must outlive this prompter.
  StatusBarPrompter(ui::Prompter& prompts, MainWindow& window) : m_prompts(prompts), m_window(window) {}

  int AskMessage(const ui::MessagePrompt& prompt) override { return m_prompts.AskMessage(prompt); }
  bool AskFile(const ui::FilePrompt& prompt, std::string& path) override { return m_prompts.AskFile(prompt, path); }
  void ShowBalloon(const ui::BalloonPrompt& prompt) override { m_prompts.ShowBalloon(prompt); }
  std::unique_ptr<ui::Progress> OpenProgress(const ui::ProgressPrompt& prompt) override {
    return m_prompts.OpenProgress(prompt);
  }
  void ShowCandidateCount(long count) override;
  void ShowBatchOutcome(const ui::BatchOutcome& outcome) override;
  void ClearWorkStatus() override;

 private:
  ui::Prompter& m_prompts;
  MainWindow& m_window;
};

}  // namespace movara::host

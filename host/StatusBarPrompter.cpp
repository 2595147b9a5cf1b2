/*
 * Passes each work-status notice to two receivers, the main window first and then the wrapped
 * prompter, so that both hear of the same change.
 */
#include "host/StatusBarPrompter.h"

#include "host/MainWindow.h"

namespace movara::host {

void StatusBarPrompter::ShowCandidateCount(long count) {
  m_window.ShowCandidateCount(count);
  m_prompts.ShowCandidateCount(count);
}

void StatusBarPrompter::ShowBatchOutcome(const ui::BatchOutcome& outcome) {
  m_window.ShowBatchOutcome(outcome);
  m_prompts.ShowBatchOutcome(outcome);
}

void StatusBarPrompter::ClearWorkStatus() {
  m_window.ClearWorkStatus();
  m_prompts.ClearWorkStatus();
}

}  // namespace movara::host

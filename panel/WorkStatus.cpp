/*
 * Passes the candidate count and batch outcomes on to the owner dialog's prompter; a dialog
 * without one drops them silently.
 */
#include "panel/WorkStatus.h"

#include "platform/ui/TesselDialog.h"

namespace panel {

void ShowCandidateCount(const CTesselDialog& owner, long count) {
  if (movara::ui::Prompter* prompter = owner.GetPrompter()) prompter->ShowCandidateCount(count);
}

void ShowBatchOutcome(const CTesselDialog& owner, const movara::ui::BatchOutcome& outcome) {
  if (movara::ui::Prompter* prompter = owner.GetPrompter()) prompter->ShowBatchOutcome(outcome);
}

}  // namespace panel

#pragma once
// What the panel tells the host's status bar, through the owner dialog's
// prompter: the candidates it holds and the outcome of its batches.

#include "platform/ui/Prompt.h"

class CTesselDialog;

namespace panel {

// After every change of the candidates: how many there are now.
void ShowCandidateCount(const CTesselDialog& owner, long count);
// When an export or a confirmation has ended (cancelled or not): its rows
// by result and the file it wrote or read.
void ShowBatchOutcome(const CTesselDialog& owner, const movara::ui::BatchOutcome& outcome);

}  // namespace panel

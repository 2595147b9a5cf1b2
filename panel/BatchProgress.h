#pragma once
// The progress of the panel's long batches (the confirmation of a bank's
// answer, the exports): rows done of the total, in a modal window opened
// through the owner dialog's prompter.

#include "platform/ui/Prompt.h"

#include <memory>
#include <string>

class CTesselDialog;

namespace panel {

// Batches over more rows than this show their progress.
constexpr long kProgressThreshold = 2000;

// A progress window captioned `title` when `total` is over
// kProgressThreshold; otherwise a progress that shows nothing. Never null.
std::unique_ptr<movara::ui::Progress> OpenBatchProgress(const CTesselDialog& owner, const std::string& title,
                                                        const char* text, long total);

}  // namespace panel

/*
 * Decides whether a batch gets a visible progress window or a silent counter, which callers use in
 * the same way.
 */
#include "panel/BatchProgress.h"

#include "platform/ui/TesselDialog.h"

namespace panel {

std::unique_ptr<movara::ui::Progress> OpenBatchProgress(const CTesselDialog& owner, const std::string& title,
                                                        const char* text, long total) {
  movara::ui::Prompter* prompter = owner.GetPrompter();
  // The threshold itself stays silent: 2000 rows open no window, 2001 do, provided the owner has a
  // prompter.
  if (total <= kProgressThreshold || prompter == nullptr) return std::make_unique<movara::ui::Progress>(total);
  return prompter->OpenProgress({title, text, total});
}

}  // namespace panel

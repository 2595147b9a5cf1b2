#pragma once
#include "platform/shell/Extension.h"

namespace movara::module {

inline constexpr const char* kExtensionName = "Movara";
inline constexpr int kPanelTemplateId = 9000;
inline constexpr int kConfirmTemplateId = 9007;
inline constexpr int kProgressTemplateId = 9010;
inline constexpr int kBatchJournalTemplateId = 9011;

// What the module adds to the host's framework: its dialog templates and
// its runtime classes.
movara::shell::ExtensionLibrary Extension();

}  // namespace movara::module

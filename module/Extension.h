#pragma once
#include "platform/shell/Extension.h"

namespace movara::module {

inline constexpr const char* kExtensionName = "Movara";

// What the module adds to the host's framework: its dialog templates and
// its runtime classes.
movara::shell::ExtensionLibrary Extension();

}  // namespace movara::module

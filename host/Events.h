#pragma once
// Host events: the host writes the event code (and for events 7 and 3 the
// word the module tests: at event 3 the menu number of the entry picked)
// into the descriptor and calls its event callback.

#include "platform/shell/ClientModule.h"

#include <cstdint>

namespace movara::host {

// The callback's answer; false as well when the module has no callback.
bool SendEvent(Client_Module& module, int32_t event, int32_t word = 0);

// What every module gets once the host has its channel and dictionary:
// event 4 (the host's objects), 7 with the word 0 (the menu number), 11
// (the menu registration).
void StartModule(Client_Module& module);

}  // namespace movara::host

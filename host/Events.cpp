/*
 * Drives a module through its one callback, with the event code and its word left in the
 * descriptor for the module to read.
 */
#include "host/Events.h"

namespace movara::host {

bool SendEvent(Client_Module& module, int32_t event, int32_t word) {
  if (module.pfnEvent == nullptr) return false;
  module.nEvent = event;
  if (event == shell::kEventMenuNumber || event == shell::kEventOpenFrame) module.nParams[2] = word;
  return module.pfnEvent(&module);
}

// The answers are not looked at: a false from one event does not hold back the next.
void StartModule(Client_Module& module) {
  SendEvent(module, shell::kEventTakeObjects);
  SendEvent(module, shell::kEventMenuNumber, 0);
  SendEvent(module, shell::kEventRegisterMenu);
}

}  // namespace movara::host

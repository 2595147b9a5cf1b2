/*
 * Forwards a module's calls to the host services currently installed, and reports failure while
 * there are none.
 */
#include "platform/shell/ClientParam.h"

#include <atomic>

namespace movara::shell {
namespace {
// Not owned; atomic, so it can be swapped while other threads read it.
std::atomic<HostServices*> g_services{nullptr};
}

void SetHostServices(HostServices* services) { g_services.store(services); }
HostServices* GetHostServices() { return g_services.load(); }

}  // namespace movara::shell

using movara::shell::GetHostServices;

bool Client_GetParam(Client_Module* module, void** pointer, int type) {
  auto* host = GetHostServices();
  if (pointer == nullptr || host == nullptr) return false;
  void* object = host->GetParam(module, type);
  // *pointer stays untouched on failure, so callers must test the result before using it.
  if (object == nullptr) return false;
  *pointer = object;
  return true;
}

bool Client_AddParam(Client_Module* module, long value, int type) {
  auto* host = GetHostServices();
  return host != nullptr && host->AddParam(module, value, type);
}

bool Module_RegMenuData(Client_Module* module, long menuId, const char* text, int a1, int a2, int a3, int a4, int a5,
                        int a6) {
  auto* host = GetHostServices();
  if (host == nullptr) return false;
  // A null text is registered as an empty string, because std::string cannot be built from null.
  movara::shell::MenuRegistration entry{menuId, text ? text : "", {a1, a2, a3, a4, a5, a6}};
  return host->RegisterMenu(module, entry);
}

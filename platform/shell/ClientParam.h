#pragma once
// Module registration calls. A module calls these on the host; the host
// answers them through the HostServices it installed when it set the
// platform up. Without a host every call fails and fills nothing.

#include "platform/shell/ClientModule.h"
#include "platform/ui/Window.h"

#include <string>

namespace movara::shell {

struct MenuRegistration {
  long menuId = 0;
  std::string text;  // GBK
  int args[6] = {};
};

class HostServices {
 public:
  virtual ~HostServices() = default;
  // The object of pointer type `type` for `module`, or null.
  virtual void* GetParam(Client_Module* module, int type) = 0;
  virtual bool AddParam(Client_Module* module, long value, int type) = 0;
  virtual bool RegisterMenu(Client_Module* module, const MenuRegistration& entry) = 0;
  // The document area that frames open in (a QMdiArea); null without one.
  virtual HWND FrameArea() { return nullptr; }
};

// The host installs its services before it loads modules and removes them
// (null) when it shuts down; it keeps ownership.
void SetHostServices(HostServices* services);
HostServices* GetHostServices();

}  // namespace movara::shell

bool Client_GetParam(Client_Module* module, void** pointer, int type);
bool Client_AddParam(Client_Module* module, long value, int type);
bool Module_RegMenuData(Client_Module* module, long menuId, const char* text, int a1, int a2, int a3, int a4, int a5,
                        int a6);

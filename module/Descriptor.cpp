// The descriptor the host finds through GetClientModule, and the module's
// reactions to the host's events.

#include "module/FrameMain.h"
#include "module/FrameProgress.h"
#include "module/Globals.h"
#include "platform/shell/ClientModule.h"
#include "platform/shell/ClientParam.h"

#include <array>

namespace {

using namespace movara::shell;

// __DATE__ pads a one-digit day with a blank ("Dec  2 2026"); the
// descriptor carries single blanks ("Dec 2 2026").
constexpr std::array<char, 12> BuildDate() {
  constexpr const char* date = __DATE__;
  std::array<char, 12> text{};
  size_t out = 0;
  for (size_t in = 0; date[in] != '\0'; ++in)
    if (!(date[in] == ' ' && date[in + 1] == ' ')) text[out++] = date[in];
  return text;
}
constexpr std::array<char, 12> kBuildDate = BuildDate();

// Objects of pointer types 1 and 2: taken at event 4 as the host expects,
// used nowhere else.
void* g_pHostParam1 = nullptr;
void* g_pHostParam2 = nullptr;

int32_t PlainCallback(Client_Module*) { return 1; }

// The menu entry and the frame title of the migration progress window.
const char kProgressTitle[] = "迁移进度";

bool OnEvent(Client_Module* module) {
  switch (module->nEvent) {
    case kEventTakeObjects:
      Client_GetParam(module, &g_pComm, kParamChannel);
      Client_GetParam(module, &g_pHostParam1, 1);
      Client_GetParam(module, &g_pHostParam2, 2);
      Client_GetParam(module, reinterpret_cast<void**>(&g_pDict), kParamDictionary);
      return true;
    case kEventMenuNumber:
      if (module->nParams[2] == 0) Client_AddParam(module, g_nMenuID, kParamMenuNumber);
      return true;
    case kEventOpenFrame: {
      // The word of event 7 names the entry picked: the progress window's,
      // or (any other word, 0 too) the panel's. The host's answer to this
      // event is false whether or not a window came back.
      const bool progress = module->nParams[2] == g_nProgressMenuID;
      if (HWND frame = progress ? CDlgFrame::CreateFrameWnd(&kFrameProgressClass, kProgressTitle)
                                : CDlgFrame::CreateFrameWnd(&kFrameMainClass, module->pszTitle)) {
        ShowWindow(frame, SW_SHOWMAXIMIZED);
      }
      return false;
    }
    case kEventRegisterMenu:
      Module_RegMenuData(module, g_nMenuID, g_strTitle.c_str(), 3, 1, 1, 0, 0, 0);
      Module_RegMenuData(module, g_nProgressMenuID, kProgressTitle, 3, 1, 1, 0, 0, 0);
      return true;
    default:
      return true;
  }
}

const char kTitle[] = "Movara";

Client_Module g_descriptor = {
    100,
    "Movara 工程部",
    "三方存管",
    kTitle,
    kTitle,
    kBuildDate.data(),
    0,
    {},
    PlainCallback,
    OnEvent,
    PlainCallback,
    {},
};

}  // namespace

extern "C" __attribute__((visibility("default"))) Client_Module* GetClientModule() { return &g_descriptor; }

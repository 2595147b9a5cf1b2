#pragma once
// The host's side of module registration for tests: the channel and the
// dictionary handed out at event 4, and an MDI area for frames.

#include "platform/shell/ClientParam.h"

#include <QMdiArea>

class CCustomFix;
class CVARNODict;

namespace movara::test {

class TestHost : public shell::HostServices {
 public:
  void* GetParam(Client_Module* module, int type) override;
  bool AddParam(Client_Module*, long, int) override { return true; }
  bool RegisterMenu(Client_Module*, const shell::MenuRegistration&) override { return true; }
  HWND FrameArea() override { return withArea ? &area : nullptr; }

  QMdiArea area;
  bool withArea = true;
  CCustomFix* comm = nullptr;
  CVARNODict* dict = nullptr;
};

}  // namespace movara::test

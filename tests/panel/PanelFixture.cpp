#include "PanelFixture.h"

#include "module/Extension.h"
#include "module/FrameMain.h"
#include "module/Globals.h"
#include "panel/MigrationDlg.h"
#include "platform/comm/InProcessTransport.h"
#include "platform/shell/Extension.h"
#include "server/Database.h"
#include "server/DemoData.h"
#include "server/Operators.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <unistd.h>

namespace fs = std::filesystem;
using namespace movara;

PanelFixture::PanelFixture(const std::string& branches, const std::string& prepare) {
  dir = fs::temp_directory_path() / ("movara-panel-" + std::to_string(::getpid()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string path = (dir / "firm.db").string();
  std::string error;
  EXPECT_TRUE(server::CreateDemoDatabase(path, 200, 3, error)) << error;
  if (!prepare.empty()) {
    auto db = server::Database::Open(path, server::Database::Access::ReadWrite, error);
    EXPECT_TRUE(db && db->Exec(prepare.c_str(), error)) << error;
  }
  EXPECT_TRUE(server::SetOperator(path, "op", "secret", branches, error)) << error;
  engine = server::Engine::Open(path, {}, error);
  EXPECT_TRUE(engine) << error;
  comm = std::make_unique<CCustomFix>(std::make_unique<comm::InProcessTransport>(engine, "panel-test"));
  EXPECT_TRUE(comm->Login("op", "secret"));
  dict = std::make_unique<CVARNODict>(comm.get());
  host.comm = comm.get();
  host.dict = dict.get();
  shell::SetHostServices(&host);
  ui::SetDefaultPrompter(&prompter);
  shell::RegisterExtension(module::Extension());
  g_pComm = comm.get();
  g_pDict = dict.get();
}

PanelFixture::~PanelFixture() {
  host.area.closeAllSubWindows();
  ProcessEvents();
  g_pComm = nullptr;
  g_pDict = nullptr;
  shell::UnregisterExtension(module::kExtensionName);
  ui::SetDefaultPrompter(nullptr);
  shell::SetHostServices(nullptr);
  dict.reset();
  comm.reset();
  engine.reset();
  fs::remove_all(dir);
}

HWND PanelFixture::OpenFrame() { return CDlgFrame::CreateFrameWnd(&kFrameMainClass, "Movara"); }

CMigrationDlg* PanelFixture::Panel() { return dynamic_cast<CMigrationDlg*>(CTesselDialog::TopMost()); }

void PanelFixture::ProcessEvents() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

size_t PanelFixture::OpenFrames() const { return static_cast<size_t>(host.area.subWindowList().size()); }

/*
 * Runs the migration panel off screen, against a server engine in the same process, so that
 * benchmarks can drive its real controls. The constructor builds engine, channel and dictionary,
 * logs in, publishes them through the host services and globals, and then opens the frame window.
 * The first step to fail leaves its text in m_error and skips the rest. Select sets the controls
 * afterwards, and the destructor withdraws what was published before the objects die.
 */
#include "BenchPanel.h"

#include "module/Extension.h"
#include "module/FrameMain.h"
#include "module/Globals.h"
#include "panel/MigrationDlg.h"
#include "panel/PanelIds.h"
#include "platform/comm/Channel.h"
#include "platform/comm/InProcessTransport.h"
#include "platform/shell/ClientParam.h"
#include "platform/shell/VarnoDict.h"
#include "platform/text/Split.h"
#include "platform/ui/Scripting.h"
#include "server/Engine.h"

#include <QApplication>
#include <QMdiArea>

#include <cstdlib>
#include <iostream>
#include <utility>
#include <vector>

// Members are destroyed in reverse order: the area and the dictionary, which was built on the
// channel, go before the channel and engine, and the QApplication outlives them all.
struct BenchPanel::Host : movara::shell::HostServices {
  void* GetParam(Client_Module*, int type) override {
    // The pointers stay owned by Host. Any type other than these two gets null.
    return type == movara::shell::kParamChannel      ? static_cast<void*>(comm.get())
           : type == movara::shell::kParamDictionary ? static_cast<void*>(dict.get())
                                                     : nullptr;
  }
  bool AddParam(Client_Module*, long, int) override { return true; }
  bool RegisterMenu(Client_Module*, const movara::shell::MenuRegistration&) override { return true; }
  HWND FrameArea() override { return area.get(); }

  // QApplication keeps referring to argc and argv, so they live here, declared ahead of it, rather
  // than as constructor locals.
  int argc = 1;
  char name[16] = "movara-bench";
  char* argv[2] = {name, nullptr};
  std::unique_ptr<QApplication> app;
  std::shared_ptr<movara::server::Engine> engine;
  std::unique_ptr<CCustomFix> comm;
  std::unique_ptr<CVARNODict> dict;
  std::unique_ptr<QMdiArea> area;
};

BenchPanel::BenchPanel(const std::string& database, const std::string& operatorId, const std::string& password,
                       movara::ui::Prompter& prompter)
    : m_host(std::make_unique<Host>()) {
  // Qt picks its platform plugin while QApplication is constructed, so this must be set first.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  Host& host = *m_host;
  host.app = std::make_unique<QApplication>(host.argc, host.argv);
  host.area = std::make_unique<QMdiArea>();
  host.engine = movara::server::Engine::Open(database, {}, m_error);
  if (!host.engine) return;
  host.comm = std::make_unique<CCustomFix>(std::make_unique<movara::comm::InProcessTransport>(host.engine, "bench"));
  if (!host.comm->Login(operatorId, password)) {
    m_error = "login failed: " + host.comm->GetErrMsg();
    return;
  }
  host.dict = std::make_unique<CVARNODict>(host.comm.get());
  movara::shell::SetHostServices(&host);
  movara::ui::SetDefaultPrompter(&prompter);
  movara::shell::RegisterExtension(movara::module::Extension());
  g_pComm = host.comm.get();
  g_pDict = host.dict.get();
  if (CDlgFrame::CreateFrameWnd(&kFrameMainClass, "Movara") != nullptr)
    m_panel = dynamic_cast<CMigrationDlg*>(CTesselDialog::TopMost());
  // Also reached when a window opened but the topmost dialog is not a CMigrationDlg, since the
  // cast then gives null.
  if (m_panel == nullptr) m_error = "the module's window did not open";
}

BenchPanel::~BenchPanel() {
  if (m_host->area) m_host->area->closeAllSubWindows();
  // Lets events queued by the closing run while the globals still point to live objects.
  QApplication::processEvents();
  g_pComm = nullptr;
  g_pDict = nullptr;
  movara::shell::SetHostServices(nullptr);
  movara::ui::SetDefaultPrompter(nullptr);
  m_host->area.reset();
}

bool BenchPanel::Select(int mode, const std::string& branches, const std::string& oldBanks,
                        const std::string& currency) {
  if (m_panel == nullptr) return false;
  std::vector<std::string> banks;
  SplitStrByChar(oldBanks, banks, ',');
  // Mode 1 clicks the transfer choice, any other value the one for all. The chain stops at the
  // first control that fails, and those already set keep their new values.
  return movara::ui::Click(*m_panel, mode == 1 ? panel::kModeTransfer : panel::kModeAll, m_error) &&
         movara::ui::SetText(*m_panel, panel::kBranchTree, branches, m_error) &&
         movara::ui::TickEntries(*m_panel, panel::kOldBank, banks, m_error) &&
         movara::ui::PickEntry(*m_panel, panel::kCurrency, currency, m_error);
}

// Members are initialised in the order of their declaration, not of this list, so m_password must
// be declared ahead of m_bench, which reads it. An unset variable becomes an empty password, as a
// std::string cannot be built from null.
BenchChild::BenchChild(const std::string& database, const std::string& operatorId, std::string measurement)
    : m_measurement(std::move(measurement)),
      m_password(std::getenv("MOVARA_PASSWORD") ? std::getenv("MOVARA_PASSWORD") : ""),
      m_bench(database, operatorId, m_password, m_prompter) {}

// Returning false lets a caller report and give up in one return statement.
bool BenchChild::Fail(const std::string& what) const {
  std::cerr << m_measurement << ": " << what << std::endl;
  return false;
}

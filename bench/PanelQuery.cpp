#include "PanelQuery.h"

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
#include "platform/ui/Prompt.h"
#include "platform/ui/Scripting.h"
#include "server/Engine.h"

#include <QApplication>
#include <QMdiArea>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <vector>

namespace {

class BenchHost : public movara::shell::HostServices {
 public:
  void* GetParam(Client_Module*, int type) override {
    return type == movara::shell::kParamChannel ? static_cast<void*>(comm)
           : type == movara::shell::kParamDictionary ? static_cast<void*>(dict)
                                                     : nullptr;
  }
  bool AddParam(Client_Module*, long, int) override { return true; }
  bool RegisterMenu(Client_Module*, const movara::shell::MenuRegistration&) override { return true; }
  HWND FrameArea() override { return &area; }

  QMdiArea area;
  CCustomFix* comm = nullptr;
  CVARNODict* dict = nullptr;
};

}  // namespace

long ResidentKiB() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

long PeakKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

bool MeasureQueryCommand(const std::string& database, const std::string& operatorId, const std::string& password,
                         int mode, const std::string& branches, const std::string& oldBanks, Measurement& m) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  int argc = 1;
  char name[] = "movara-bench-query";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);

  std::string error;
  auto engine = movara::server::Engine::Open(database, {}, error);
  if (!engine) return false;
  CCustomFix comm(std::make_unique<movara::comm::InProcessTransport>(engine, "bench"));
  if (!comm.Login(operatorId, password)) return false;
  CVARNODict dict(&comm);
  BenchHost host;
  host.comm = &comm;
  host.dict = &dict;
  movara::shell::SetHostServices(&host);
  movara::ui::StreamPrompter prompter(std::cerr);
  movara::ui::SetDefaultPrompter(&prompter);
  movara::shell::RegisterExtension(movara::module::Extension());
  g_pComm = &comm;
  g_pDict = &dict;

  bool ok = CDlgFrame::CreateFrameWnd(&kFrameMainClass, "Movara") != nullptr;
  auto* panel = dynamic_cast<CMigrationDlg*>(CTesselDialog::TopMost());
  std::vector<std::string> banks;
  SplitStrByChar(oldBanks, banks, ',');
  ok = ok && panel && movara::ui::Click(*panel, mode == 1 ? panel::kModeTransfer : panel::kModeAll, error) &&
       movara::ui::SetText(*panel, panel::kBranchTree, branches, error) &&
       movara::ui::TickEntries(*panel, panel::kOldBank, banks, error) &&
       movara::ui::PickEntry(*panel, panel::kCurrency, "RMB", error);
  if (ok) {
    m.baselineKiB = ResidentKiB();
    const auto start = std::chrono::steady_clock::now();
    ok = movara::ui::Click(*panel, panel::kQuery, error);
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.peakKiB = PeakKiB();
    m.rows = panel->m_recCandidate.GetCount();
    m.rowSize = panel->m_recCandidate.GetSize();
  }
  if (!ok) std::cerr << "query command: " << error << "\n";
  host.area.closeAllSubWindows();
  QApplication::processEvents();
  g_pComm = nullptr;
  g_pDict = nullptr;
  movara::shell::SetHostServices(nullptr);
  movara::ui::SetDefaultPrompter(nullptr);
  return ok;
}

/*
 * Times one press of the panel's query button, with the panel opened and its selections made
 * beforehand so that they stay out of the figure.
 */
#include "PanelQuery.h"

#include "BenchPanel.h"
#include "panel/MigrationDlg.h"
#include "panel/PanelIds.h"
#include "platform/ui/Scripting.h"

#include <chrono>
#include <iostream>

bool MeasureQueryCommand(const std::string& database, const std::string& operatorId, const std::string& password,
                         int mode, const std::string& branches, const std::string& oldBanks, Measurement& m) {
  movara::ui::StreamPrompter prompter(std::cerr);
  BenchPanel bench(database, operatorId, password, prompter);
  CMigrationDlg* panel = bench.Panel();
  std::string error;
  bool ok = panel && bench.Select(mode, branches, oldBanks, "RMB");
  if (ok) {
    ok = Timed(m, [&] { return movara::ui::Click(*panel, panel::kQuery, error); });
    m.rows = panel->m_recCandidate.GetCount();
    m.rowSize = panel->m_recCandidate.GetSize();
  }
  // `error` is written by the click alone, so when it is empty the reason is taken from the bench,
  // as when the panel or the selection failed.
  if (!ok) std::cerr << "query command: " << (error.empty() ? bench.Error() : error) << "\n";
  return ok;
}

// The branches every bank writer's customer fetch is limited to in the
// branch modes. Every writer calls this one function before it touches
// anything, so that all tests of the branch text stand here.

#include "panel/CandidateStatement.h"
#include "panel/MigrationDlg.h"
#include "panel/PanelIds.h"

bool CMigrationDlg::ExportBranches(std::string& branchList) {
  branchList.clear();
  if (m_nMode == 0) return true;
  branchList = SqlCodeList(m_treeBranch.GetWindowTextA());
  if (branchList.empty()) {
    CBalloonHelp::LaunchBalloon(GetDlgItem(panel::kBranchTree), "尚未选择营业部范围", "请选择营业部范围", 1);
    return false;
  }
  return true;
}

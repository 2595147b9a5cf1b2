// The tests of the branch picker's text, shared by the query and every bank
// writer, and the branches a writer's customer fetch is limited to.

#include "panel/CandidateStatement.h"
#include "panel/MigrationDlg.h"
#include "panel/PanelIds.h"

bool CMigrationDlg::CheckBranchText(const std::string& branches) {
  if (SqlCodeList(branches).empty()) {
    CBalloonHelp::LaunchBalloon(GetDlgItem(panel::kBranchTree), "尚未选择营业部范围", "请选择营业部范围", 1);
    return false;
  }
  return CheckBranchesPermitted(branches);
}

bool CMigrationDlg::ExportBranches(std::string& branchList) {
  branchList.clear();
  if (m_nMode == 0) return true;
  const std::string branches = m_treeBranch.GetWindowTextA();
  if (!CheckBranchText(branches)) return false;
  branchList = SqlCodeList(branches);
  return true;
}

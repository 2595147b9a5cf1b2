/*
 * Holds the dialogs and branch tests that the panel's commands share. Each takes its owner window
 * from the caller, so it can serve a dialog other than the main panel.
 */
#include "panel/Operator.h"

#include "panel/CandidateStatement.h"
#include "panel/PanelIds.h"
#include "platform/text/Format.h"
#include "platform/ui/Controls.h"
#include "platform/ui/TesselDialog.h"

#include <algorithm>
#include <vector>

namespace panel {

int ShowMessage(CTesselDialog& owner, const backend::HostLink& host, const std::string& text, unsigned style) {
  return owner.MessageBoxA(text.c_str(), host.title.c_str(), style);
}

bool ChooseExistingFile(CTesselDialog& owner, const bankfile::FileChoice& choice, std::string& path) {
  CFileDialog dialog(true, choice.extension, choice.initialName,
                     movara::ui::kOfnFileMustExist | movara::ui::kOfnHideReadOnly, choice.filter, &owner);
  // On a cancel the caller's path keeps its former value.
  if (dialog.DoModal() != movara::ui::kIdOk) return false;
  path = dialog.GetPathName();
  return true;
}

bool CheckBranchesPermitted(const PanelContext& context, const std::string& branches) {
  const std::vector<std::string> permitted = CodeItems(context.permittedBranches);
  // Whole codes are compared: with "1,2" permitted, "2,11" stops at 11. A text without codes
  // passes, which is why CheckBranchText tests for that first.
  for (const std::string& code : CodeItems(branches)) {
    if (std::find(permitted.begin(), permitted.end(), code) == permitted.end()) {
      ShowMessage(context.owner, context.host,
                  movara::FormatText("营业部:%s不在您的操作权限范围内,禁止操作", code.c_str()),
                  movara::ui::kMbIconError);
      return false;
    }
  }
  return true;
}

bool CheckBranchText(const PanelContext& context, const std::string& branches) {
  if (SqlCodeList(branches).empty()) {
    CBalloonHelp::LaunchBalloon(context.owner.GetDlgItem(kBranchTree), "尚未选择营业部范围", "请选择营业部范围", 1);
    return false;
  }
  return CheckBranchesPermitted(context, branches);
}

}  // namespace panel

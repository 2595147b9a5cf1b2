#pragma once
// What the panel's commands put to the operator: message boxes captioned
// with the module's title, the open-file dialog for a bank's file, and the
// tests of the branch picker's text. Texts are GBK.

#include "backend/HostLink.h"
#include "bankfile/ExportLayout.h"

#include <string>

class CTesselDialog;

namespace panel {

// A panel command's surroundings: the dialog that owns its message boxes,
// file dialogs, progress and balloons, what the host handed down, and the
// branches the operator may work on (codes joined by ",").
struct PanelContext {
  CTesselDialog& owner;
  const backend::HostLink& host;
  const std::string& permittedBranches;
};

// A message box of `owner` captioned with the module's title: the button
// pressed.
int ShowMessage(CTesselDialog& owner, const backend::HostLink& host, const std::string& text, unsigned style);

// The open-file dialog of `choice` (the file must exist, read-only box
// hidden): true with the chosen path (GBK) when the operator took one.
bool ChooseExistingFile(CTesselDialog& owner, const bankfile::FileChoice& choice, std::string& path);

// True when every code of `branches` (codes joined by ",") is one of the
// permitted branches; the first code that is not is named in an error box
// (style 16) and false comes back.
bool CheckBranchesPermitted(const PanelContext& context, const std::string& branches);
// The query's and the exports' test of the picker's text: a balloon at the
// picker when it names no branch, then CheckBranchesPermitted.
bool CheckBranchText(const PanelContext& context, const std::string& branches);

}  // namespace panel

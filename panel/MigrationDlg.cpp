/*
 * Builds the migration panel and keeps its controls in step with the chosen mode. Opening asks the
 * back-end for the operator's branches, fills the controls, loads the old transfer banks and then
 * applies the mode; a failure on the way closes the panel. The message map leads the buttons to
 * their commands, which share m_recCandidate, the record that the candidate list displays. Code
 * that changes this record has to refresh the list and the count in the status bar itself.
 */
#include "panel/MigrationDlg.h"

#include "bankfile/BankProfiles.h"
#include "bankfile/CandidateFields.h"
#include "panel/PanelIds.h"
#include "panel/WorkStatus.h"
#include "platform/comm/Channel.h"
#include "platform/comm/Protocol.h"
#include "platform/shell/VarnoDict.h"
#include "platform/text/Trim.h"
#include "platform/ui/Choices.h"
#include "platform/ui/DataExchange.h"

#include <array>

namespace {

// One control and the align flags that InitControls gives it.
struct Anchor {
  int control;
  unsigned flags;
};
constexpr std::array<Anchor, 13> kAnchors{{
    {panel::kOldBank, kAlignWiden},
    {panel::kModeGroup, kAlignWiden},
    {panel::kBranchTree, kAlignWiden},
    {panel::kQuery, kAlignRight},
    {panel::kLabelList, kAlignWiden},
    {panel::kCandidateList, kAlignWiden | kAlignHeighten},
    {panel::kBrokerLabel, kAlignBottom},
    {panel::kBrokerCode, kAlignBottom},
    {panel::kExport, kAlignBottom},
    {panel::kFileName, kAlignBottom | kAlignWiden},
    {panel::kChooseFile, kAlignRight | kAlignBottom},
    {panel::kImport, kAlignRight | kAlignBottom},
    {panel::kExit, kAlignRight | kAlignBottom},
}};

// What the operator chose last, given back when the panel opens again
// (when the host keeps choices).
constexpr int kRememberedChoices[] = {panel::kBank, panel::kOldBank, panel::kCurrency, panel::kBranchTree,
                                      panel::kBrokerCode};

}  // namespace

CMigrationDlg::CMigrationDlg() : CAccountDialog(panel::kTemplate, nullptr) {}
// Its frame window is gone by now, and with it the way to a prompter of
// its own: the host's says that no panel holds candidates any more.
CMigrationDlg::~CMigrationDlg() {
  if (movara::ui::Prompter* prompter = movara::ui::GetDefaultPrompter()) prompter->ClearWorkStatus();
}

std::span<const CTesselDialog::MessageEntry> CMigrationDlg::GetMessageMap() const {
  // Static, because the span handed back refers to this array after the call has returned.
  static const MessageEntry map[] = {
      On(panel::kModeSingle, Notify::Clicked, &CMigrationDlg::OnModeChanged),
      On(panel::kModeTransfer, Notify::Clicked, &CMigrationDlg::OnModeChanged),
      On(panel::kModeAll, Notify::Clicked, &CMigrationDlg::OnModeChanged),
      On(panel::kQuery, Notify::Clicked, &CMigrationDlg::OnQuery),
      On(panel::kAccountCombo, Notify::KillFocus, &CMigrationDlg::OnAccountLeave),
      On(panel::kDelete, Notify::Clicked, &CMigrationDlg::OnDelete),
      On(panel::kImport, Notify::Clicked, &CMigrationDlg::OnImport),
      On(panel::kChooseFile, Notify::Clicked, &CMigrationDlg::OnChooseFile),
      On(panel::kExport, Notify::Clicked, &CMigrationDlg::OnExport),
  };
  return map;
}

void CMigrationDlg::DoDataExchange(CDataExchange* dx) {
  CAccountDialog::DoDataExchange(dx);
  DDX_Control(dx, panel::kRisk, m_comboRisk);
  DDX_Control(dx, panel::kCurrency, m_comboCurrency);
  DDX_Control(dx, panel::kBank, m_comboBank);
  DDX_Control(dx, panel::kOldBank, m_comboOldBank);
  DDX_Control(dx, panel::kLabelList, m_labelList);
  DDX_Control(dx, panel::kCandidateList, m_listCandidate);
  // Binds the group that begins at kModeSingle, so m_nMode is the button's place in it: 0 for
  // kModeSingle, 2 for kModeAll.
  DDX_Radio(dx, panel::kModeSingle, m_nMode);
  DDX_Text(dx, panel::kBrokerCode, m_strBrokerCode);
  DDV_MaxChars(dx, m_strBrokerCode, panel::kBrokerCodeMaxChars);
}

bool CMigrationDlg::OnInitDialog() {
  CAccountDialog::OnInitDialog();
  m_custom.SetConn(m_host.comm);
  SetMenuID(m_host.menuId);
  InitIDC(panel::kAccountButton, panel::kAccountCombo, 0, 0);
  m_comboAccount.SetInputType("资金帐号", true);

  // The last answer row names the branches the operator may work on.
  if (CCustomFix* comm = m_host.comm) {
    comm->CreateHead(movara::comm::kFnPermittedBranches);
    while (comm->More(nullptr)) m_strBranches = comm->GetItem(movara::comm::kTagBranches, -1);
  }
  // Also reached when there is no connection, as m_strBranches then stays empty.
  if (m_strBranches.empty()) {
    ShowError("抱歉,在本菜单您无权对任何营业部操作,禁止进入本菜单");
    OnCancel();
    return false;
  }

  // Has to follow the branch request, since the branch tree is filled from m_strBranches.
  InitControls();

  CMemRecord parameters, institutions;
  CVARNODict* dict = m_host.dict;
  if (!dict || !dict->GetMemRecDict(parameters, "tYZZZCS", nullptr, nullptr, true)) {
    ShowError("加载银证转帐控制参数失败");
    OnCancel();
    return false;
  }
  if (!dict->GetMemRecDict(institutions, "tWBJGDM", nullptr, nullptr, true)) {
    ShowError("加载外部机构代码参数失败");
    OnCancel();
    return false;
  }
  FillOldBanks(parameters, institutions);

  // OnModeChanged begins by reading the controls into the members, so the starting mode must be in
  // the radio buttons before it is called.
  UpdateData(false);
  OnModeChanged();
  // Comes after the filling of the combos and the tree, so that a remembered choice finds its
  // entry.
  movara::ui::RememberChoices(*this, kRememberedChoices);
  return true;
}

// One entry per transfer bank that the institution table names; a bank
// listed twice is offered once, because its institution row is used up.
void CMigrationDlg::FillOldBanks(CMemRecord& parameters, CMemRecord& institutions) {
  const int codeField = institutions.FindIndex("JGDM");
  for (parameters.GoTop(); !parameters.Eof(); parameters.Skip(1)) {
    const std::string code(movara::TrimRight(parameters.GetString("YHDM")));
    const int found = QuickFind(institutions, codeField, code.c_str());
    // A transfer bank without an institution row has no name to show and is not offered.
    if (found < 0) continue;
    const std::string name(movara::TrimRight(institutions.GetString("JGMC", found)));
    // The name was read above because the row goes now. Delete works on the current row, hence the
    // Go first.
    institutions.Go(found);
    institutions.Delete();
    // Code 05 with the name ABC is shown as "05 - ABC", while the bare code is the entry's own
    // value.
    m_comboOldBank.AddString(code.c_str(), (code + " - " + name).c_str(), 0);
  }
}

void CMigrationDlg::InitControls() {
  m_treeBranch.AttachDlgItem(panel::kBranchTree, this, 1);
  CVARNODict* dict = m_host.dict;
  if (dict) dict->BindCtrlRec("tJGGL", m_treeBranch, m_strBranches.c_str(), 0);

  m_recCandidate.Empty();
  m_recCandidate.Create(candidate::kDefinition, 0);
  // The list is tied to the record itself, so the record gets its fields first, and later commands
  // fill or empty this same record.
  m_listCandidate.SetRecord(&m_recCandidate);

  for (const Anchor& anchor : kAnchors) SetItemAlign(anchor.control, anchor.flags);

  for (const bankfile::BankProfile& bank : bankfile::BankProfiles()) m_comboBank.AddString(bank.code, bank.name);
  m_comboBank.SetCurSel(0);

  // Without a dictionary both combos stay empty; OnInitDialog then refuses the panel when it comes
  // to the transfer parameters.
  if (dict) {
    dict->BindCtrlRec("tBZ", m_comboCurrency, nullptr, nullptr);
    m_comboCurrency.SetCurSel(0);
    dict->BindCtrlRec("tXTDM", m_comboRisk, "FLDM", "KHFXJB");
  }
}

// Candidates gathered in one mode are dropped on a change to another, so an export cannot mix
// them. Mode 0 works with the account combo and delete, modes 1 and 2 with the branch tree and the
// query.
void CMigrationDlg::OnModeChanged() {
  UpdateData(true);
  m_recCandidate.Zap();
  m_listCandidate.AdjustField(kFitColumns);
  ShowCandidateCount();

  const bool single = m_nMode == 0;
  m_treeBranch.EnableWindow(!single);
  EnableDlgItem(panel::kQuery, !single);
  EnableDlgItem(panel::kDelete, single);
  EnableDlgItem(panel::kAccountButton, single);
  EnableDlgItem(panel::kAccountCombo, single);
}

void CMigrationDlg::ShowError(const std::string& text) {
  panel::ShowMessage(*this, m_host, text, movara::ui::kMbIconError);
}

// After every change of the candidates: the list shows them and has the
// focus.
void CMigrationDlg::RelayCandidates() {
  m_listCandidate.AdjustField(kFitColumns);
  m_listCandidate.SetFocus();
}

void CMigrationDlg::ShowCandidateCount() { panel::ShowCandidateCount(*this, m_recCandidate.GetCount()); }

// No candidate is the current row: the list shows no line selected, and
// "删除" has nothing to remove until the operator selects one.
void CMigrationDlg::UnselectCandidate() { m_recCandidate.Skip(m_recCandidate.GetCount()); }

bool CMigrationDlg::CheckBranchesPermitted(const std::string& branches) {
  return panel::CheckBranchesPermitted(Context(), branches);
}

// Inside a frame the close request goes to the parent window, which takes the panel with it; the
// base class ends a panel that has no parent. OnInitDialog comes through here as well when it
// gives up.
void CMigrationDlg::OnCancel() {
  if (HWND parent = GetParent()) {
    PostCloseMessage(parent);
  } else {
    CAccountDialog::OnCancel();
  }
}

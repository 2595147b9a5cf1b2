#pragma once
// The migration panel: the operator's selection controls, the candidate
// customers and their list.

#include "backend/HostLink.h"
#include "panel/Operator.h"
#include "platform/record/StdRecord.h"
#include "platform/shell/AccountDialog.h"
#include "platform/ui/Controls.h"

#include <cstdint>
#include <string>

class CMigrationDlg : public CAccountDialog {
 public:
  CMigrationDlg();
  ~CMigrationDlg() override;

  void DoDataExchange(CDataExchange* dx) override;
  bool OnInitDialog() override;
  void OnCancel() override;

  void InitControls();
  void OnModeChanged();

  // Commands of the panel's buttons and of the account combo.
  void OnQuery();
  void OnAccountLeave();
  void OnDelete();
  void OnImport();
  void OnChooseFile();
  void OnExport();

  // True when every code of `branches` (a branch picker text: codes joined
  // by ",") is one of the operator's permitted branches, m_strBranches. The
  // first code that is not is named in an error box (style 16) and false
  // comes back. The query and every export test the picker's text with it
  // before they send a statement.
  bool CheckBranchesPermitted(const std::string& branches);

  // What the module hands down from the host, before Create.
  void SetHost(const backend::HostLink& host) { m_host = host; }
  const backend::HostLink& Host() const { return m_host; }
  // The surroundings of the panel's commands: the panel itself, the host's
  // objects and the permitted branches.
  panel::PanelContext Context() { return {*this, m_host, m_strBranches}; }

  // Members in declaration order; the controls are bound in DoDataExchange.
  CTesselCheckCombo m_comboRisk;
  CTesselComboBox m_comboCurrency;
  CTesselComboBox m_comboBank;
  CTesselCheckCombo m_comboOldBank;
  CTesselLabel m_labelList;
  CTesselListCtrl m_listCandidate;
  int32_t m_nMode = 0;  // 0 single customer, 1 branches with a transfer bank, 2 all of the branches
  std::string m_strBrokerCode;
  CMemRecord m_recCandidate;
  CTesselTreeCombo m_treeBranch;
  std::string m_strBranches;

 protected:
  std::span<const MessageEntry> GetMessageMap() const override;

 private:
  backend::HostLink m_host;

  void FillOldBanks(CMemRecord& parameters, CMemRecord& institutions);
  bool FillCandidatesByQuery();
  void ShowError(const std::string& text);
  void RelayCandidates();
  // The host's status bar: the candidates now held. After every change of them.
  void ShowCandidateCount();
  void UnselectCandidate();
};

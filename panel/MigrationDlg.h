#pragma once
// The migration panel: the operator's selection controls, the candidate
// customers and their list.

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

  // The bank writers, each given the file name of edit 9024.
  void ExportIcbcFile(const std::string& path);
  void ExportHundsunFiles(const std::string& path);
  void ExportCcbFile(const std::string& path);
  void ExportBocFile(const std::string& path);
  // ICBC's account list of the Shanghai region: true (list mode) when the
  // operator says the old transfer was there; `list` then holds what was
  // read of the file chosen, possibly nothing.
  bool LoadIcbcAccountList(CMemRecord& list);
  // The branches a writer's customer fetch is limited to, as an SQL list
  // (empty in single-customer mode). False when the export is refused; the
  // operator has been told why.
  bool ExportBranches(std::string& branchList);

  // True when every code of `branches` (a branch picker text: codes joined
  // by ",") is one of the operator's permitted branches, m_strBranches. The
  // first code that is not is named in an error box (style 16) and false
  // comes back. The query and every bank writer test the picker's text with
  // it before they send a statement.
  bool CheckBranchesPermitted(const std::string& branches);
  // The query's and the writers' test of the picker's text: a balloon at
  // the picker when it names no branch, then CheckBranchesPermitted.
  bool CheckBranchText(const std::string& branches);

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
  void FillOldBanks(CMemRecord& parameters, CMemRecord& institutions);
  bool FillCandidatesByQuery();
  void ShowError(const std::string& text);
  void RelayCandidates();
  // The host's status bar: the candidates now held. After every change of them.
  void ShowCandidateCount();
  void UnselectCandidate();
};

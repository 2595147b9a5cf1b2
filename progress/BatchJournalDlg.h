#pragma once
// The journal of one batch: every registration and deletion the back-end
// journaled with it, of the operator's branches, in time order.

#include "backend/HostLink.h"
#include "platform/record/StdRecord.h"
#include "platform/ui/Controls.h"
#include "platform/ui/TesselDialog.h"

class CBatchJournalDlg : public CTesselDialog {
 public:
  CBatchJournalDlg(const backend::HostLink& host, long batch, HWND parent = nullptr);
  ~CBatchJournalDlg() override;

  void DoDataExchange(CDataExchange* dx) override;
  // Reads the journal; a failure (its message shown) ends the dialog.
  bool OnInitDialog() override;

  CTesselListCtrl m_listJournal;
  CMemRecord m_recJournal;

 private:
  backend::HostLink m_host;
  long m_nBatch;
};

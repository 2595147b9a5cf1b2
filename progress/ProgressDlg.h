#pragma once
// The migration progress window: where the migration stands in the
// operator's branches, per branch as a table and as a stacked bar chart
// (unregistered, registered, confirmed), refreshed on demand, with a CSV
// export of the table; the batches below, each opening its journal.

#include "backend/HostLink.h"
#include "platform/record/StdRecord.h"
#include "platform/ui/Controls.h"
#include "platform/ui/TesselDialog.h"

#include <span>

class CProgressDlg : public CTesselDialog {
 public:
  CProgressDlg();
  ~CProgressDlg() override;

  void SetHost(const backend::HostLink& host) { m_host = host; }

  void DoDataExchange(CDataExchange* dx) override;
  bool OnInitDialog() override;
  // "退出": the frame closes.
  void OnCancel() override;

  void OnRefresh();
  void OnExportCsv();
  void OnOpenJournal();

  CTesselListCtrl m_listFigures;
  CTesselBarChart m_chartFigures;
  CTesselListCtrl m_listBatches;
  CMemRecord m_recFigures;
  CMemRecord m_recBatches;

 protected:
  std::span<const MessageEntry> GetMessageMap() const override;

 private:
  void ShowError(const char* text);
  void DrawChart();

  backend::HostLink m_host;
};

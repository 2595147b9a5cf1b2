/*
 * Shows the journal rows of one batch in a list. OnInitDialog attaches the record set to the list,
 * then requests the rows from the host.
 */
#include "progress/BatchJournalDlg.h"

#include "platform/ui/DataExchange.h"
#include "progress/LedgerFetch.h"
#include "progress/ProgressIds.h"

CBatchJournalDlg::CBatchJournalDlg(const backend::HostLink& host, long batch, HWND parent)
    : CTesselDialog(progress::kJournalTemplate, parent), m_host(host), m_nBatch(batch) {}
CBatchJournalDlg::~CBatchJournalDlg() = default;

void CBatchJournalDlg::DoDataExchange(CDataExchange* dx) {
  CTesselDialog::DoDataExchange(dx);
  DDX_Control(dx, progress::kJournalList, m_listJournal);
}

bool CBatchJournalDlg::OnInitDialog() {
  // The base call runs the data exchange, which binds m_listJournal, so it precedes any use of the
  // list.
  CTesselDialog::OnInitDialog();
  SetItemAlign(progress::kJournalList, kAlignWiden | kAlignHeighten);
  SetItemAlign(movara::ui::kIdCancel, kAlignRight | kAlignBottom);
  // The list is given a pointer to the record set, a member of the same dialog.
  m_listJournal.SetRecord(&m_recJournal);
  if (!progress::FetchLedgerPart(m_host, *this, "journal", m_recJournal, m_nBatch)) {
    EndDialog(movara::ui::kIdCancel);
    return false;
  }
  m_listJournal.AdjustField(kFitColumns);
  m_listJournal.SetFocus();
  return true;
}

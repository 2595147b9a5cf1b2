/*
 * Runs the progress window from two record sets, one with the figures per branch and one with the
 * batches. OnInitDialog binds the lists to these sets and calls OnRefresh, which requests the rows
 * and redraws the chart. The export and the choice of a batch then use the rows already held,
 * without asking for them again. SetHost has to be called before the window is created, because
 * initialization already sends requests through m_host.
 */
#include "progress/ProgressDlg.h"

#include "platform/text/Format.h"
#include "platform/text/Gbk.h"
#include "platform/text/Trim.h"
#include "platform/ui/DataExchange.h"
#include "progress/BatchJournalDlg.h"
#include "progress/LedgerCsv.h"
#include "progress/LedgerFetch.h"
#include "progress/ProgressIds.h"

#include <string>
#include <vector>

namespace {

// The parts of each branch's bar: together its fund accounts.
constexpr const char* kStackedFields[] = {"未登记", "已登记", "已确认"};

}  // namespace

CProgressDlg::CProgressDlg() : CTesselDialog(progress::kProgressTemplate) {}
CProgressDlg::~CProgressDlg() = default;

std::span<const CTesselDialog::MessageEntry> CProgressDlg::GetMessageMap() const {
  // Static because the returned span only points at the table, which must outlive the call.
  static const MessageEntry map[] = {
      On(progress::kRefresh, Notify::Clicked, &CProgressDlg::OnRefresh),
      On(progress::kExportCsv, Notify::Clicked, &CProgressDlg::OnExportCsv),
      On(progress::kOpenJournal, Notify::Clicked, &CProgressDlg::OnOpenJournal),
  };
  return map;
}

void CProgressDlg::DoDataExchange(CDataExchange* dx) {
  CTesselDialog::DoDataExchange(dx);
  DDX_Control(dx, progress::kFigureList, m_listFigures);
  DDX_Control(dx, progress::kFigureChart, m_chartFigures);
  DDX_Control(dx, progress::kBatchList, m_listBatches);
}

bool CProgressDlg::OnInitDialog() {
  CTesselDialog::OnInitDialog();
  // The chart grows in width only; extra height goes to the batch list below.
  SetItemAlign(progress::kFigureChart, kAlignWiden);
  SetItemAlign(progress::kBatchList, kAlignWiden | kAlignHeighten);
  for (int button : {progress::kRefresh, progress::kExportCsv, progress::kOpenJournal}) {
    SetItemAlign(button, kAlignBottom);
  }
  SetItemAlign(movara::ui::kIdCancel, kAlignRight | kAlignBottom);
  m_listFigures.SetRecord(&m_recFigures);
  m_listBatches.SetRecord(&m_recBatches);
  OnRefresh();
  return true;
}

void CProgressDlg::OnCancel() {
  // Inside a frame, the frame is asked to close, and the request is queued so that this handler
  // finishes first. Without a parent the dialog ends itself.
  if (HWND parent = GetParent()) {
    PostCloseMessage(parent);
  } else {
    CTesselDialog::OnCancel();
  }
}

void CProgressDlg::ShowError(const char* text) {
  MessageBoxA(text, m_host.title.c_str(), movara::ui::kMbIconError);
}

// The batches are requested only if the branches arrived, so a failure of the first request shows
// one message, not two. The chart and the columns are updated either way, to match what the sets
// now hold.
void CProgressDlg::OnRefresh() {
  // A part that fails has shown why and is left empty.
  progress::FetchLedgerPart(m_host, *this, "branches", m_recFigures) &&
      progress::FetchLedgerPart(m_host, *this, "batches", m_recBatches);
  // No batch is picked until the operator picks one.
  m_recBatches.Skip(m_recBatches.GetCount());
  DrawChart();
  m_listFigures.AdjustField(kFitColumns);
  m_listBatches.AdjustField(kFitColumns);
  m_listFigures.SetFocus();
}

void CProgressDlg::DrawChart() {
  std::vector<std::string> branches, series(std::begin(kStackedFields), std::end(kStackedFields));
  // Indexed by series first, then by row: with two branches it holds three vectors of two values.
  // The field names serve both as series labels and as the keys to read the values.
  std::vector<std::vector<long>> values(series.size());
  for (int row = 0; row < m_recFigures.GetCount(); ++row) {
    const std::string branch = m_recFigures.GetString("营业部", row);
    branches.emplace_back(movara::TrimRight(branch));
    for (size_t s = 0; s < series.size(); ++s) values[s].push_back(m_recFigures.GetLong(series[s].c_str(), row));
  }
  m_chartFigures.SetStacks(branches, series, values);
}

void CProgressDlg::OnExportCsv() {
  CFileDialog dialog(false, "csv", "迁移进度.csv", movara::ui::kOfnHideReadOnly | movara::ui::kOfnPathMustExist,
                     "CSV Files (*.csv)|*.csv|All Files (*.*)|*.*||", this);
  if (dialog.DoModal() != movara::ui::kIdOk) return;
  const std::string path = dialog.GetPathName();
  // The dialog returns the path in GBK while the writer takes UTF-8; the error message below uses
  // the GBK form unchanged.
  if (!progress::WriteRecordCsv(m_recFigures, movara::GbkToUtf8(path))) {
    ShowError(movara::FormatText("写入文件:%s失败", path.c_str()).c_str());
  }
}

void CProgressDlg::OnOpenJournal() {
  const int row = m_recBatches.GetCurrent();
  // OnRefresh skips ahead by the number of rows, and a position at or beyond that number counts
  // here as no batch picked. An empty list ends up here too.
  if (row < 0 || row >= m_recBatches.GetCount()) {
    CBalloonHelp::LaunchBalloon(GetDlgItem(progress::kBatchList), "尚未选择批次", "请在批次列表中选择要查看日志的批次", 1);
    return;
  }
  CBatchJournalDlg journal(m_host, m_recBatches.GetLong("批次", row));
  journal.DoModal();
}

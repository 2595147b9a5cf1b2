/*
 * Runs the confirmation of one bank's answer file: opening the dialog loads the file into
 * m_recReply, which the list shows, and OK sends one back-end request per row after a yes/no
 * question. The bank code picks the profile that supplies the file's layout, the question, the
 * function number and the request fields. Results are written into the same record, and the totals
 * go to the status display.
 */
#include "panel/BankConfirmDlg.h"

#include "bankfile/BankProfiles.h"
#include "bankfile/ReplyReaders.h"
#include "panel/BatchProgress.h"
#include "panel/LedgerBatch.h"
#include "panel/Operator.h"
#include "panel/PanelIds.h"
#include "panel/ReplyFiles.h"
#include "panel/WorkStatus.h"
#include "platform/comm/Channel.h"
#include "platform/comm/Protocol.h"
#include "platform/text/Format.h"
#include "platform/ui/DataExchange.h"

namespace {

// No is the default button, so a stray Enter changes nothing. The value is 0x30 + 0x04 + 0x100.
constexpr unsigned kAskBeforeChange =
    movara::ui::kMbIconWarning | movara::ui::kMbYesNo | movara::ui::kMbDefaultSecond;  // 0x134

// One request per row, whatever its 处理结果 already says; a refusal is
// written into its row and the next row is sent. Cancelled in the progress
// window, the loop ends after the row in hand: what the back-end took
// stays, the rows not sent keep their 处理结果, and the operator is told
// how many of each there are. Returns the rows by result.
movara::ui::BatchOutcome SendRows(CBankConfirmDlg& dialog, const backend::HostLink& host,
                                  const bankfile::Confirmation& confirmation, const std::string& replyPath) {
  movara::ui::BatchOutcome outcome;
  outcome.kind = movara::ui::BatchOutcome::Kind::Confirmation;
  CMemRecord& rows = dialog.m_recReply;
  CCustomFix* comm = host.comm;
  // Without a channel nothing can be sent: all rows count as not written, and neither a ledger
  // batch nor a progress window is opened.
  if (comm == nullptr) {
    outcome.notWritten = rows.GetCount();
    return outcome;
  }
  panel::LedgerBatch batch(host, dialog.m_strBankCode, "import", replyPath, rows.GetCount());
  const auto progress = panel::OpenBatchProgress(dialog, host.title, "正在处理银行确认数据", rows.GetCount());
  for (int row = 0; row < rows.GetCount() && !progress->Cancelled(); ++row) {
    comm->CreateHead(confirmation.function);
    // A request field that names no record column is filled with the dialog's bank code.
    for (const bankfile::RequestField& field : confirmation.fields)
      comm->SetItem(field.tag, field.field ? rows.GetString(field.field, row) : dialog.m_strBankCode, true);
    comm->More(nullptr);
    // Only a negative code is a refusal; zero and above count as written. Code -12 with the
    // message "x" puts "-12/x" into the row.
    const bool refused = comm->GetCode() < 0;
    const std::string result =
        refused ? movara::FormatText("%li/%s", comm->GetCode(), comm->GetErrMsg().c_str()) : std::string("处理成功");
    rows.Set(bankfile::kReplyResult, result.c_str(), row);
    if (refused) {
      ++outcome.refused;
    } else {
      ++outcome.written;
    }
    progress->Step();
  }
  // Each row sent makes one step, refused or not. With 10 rows and a cancel during the fourth, 4
  // are done and 6 are not written.
  outcome.notWritten = rows.GetCount() - progress->Done();
  // Written rows count as registered only when the profile's function is the registering one; for
  // any other function the ledger gets 0 here.
  const long registered = confirmation.function == movara::comm::kFnRegister ? outcome.written : 0;
  batch.Close({outcome.written, registered, outcome.refused, 0}, nullptr);
  if (progress->Cancelled()) {
    panel::ShowMessage(dialog, host, movara::FormatText(confirmation.cancelled, outcome.written, outcome.notWritten),
                       movara::ui::kMbIconWarning);
  }
  return outcome;
}

}  // namespace

CBankConfirmDlg::CBankConfirmDlg(const backend::HostLink& host, HWND parent)
    : CTesselDialog(panel::kConfirmTemplate, parent), m_host(host) {}
CBankConfirmDlg::~CBankConfirmDlg() = default;

void CBankConfirmDlg::DoDataExchange(CDataExchange* dx) {
  CTesselDialog::DoDataExchange(dx);
  DDX_Control(dx, panel::kReplyList, m_listReply);
}

bool CBankConfirmDlg::OnInitDialog() {
  CTesselDialog::OnInitDialog();
  SetItemAlign(panel::kReplyList, kAlignWiden | kAlignHeighten);
  SetItemAlign(movara::ui::kIdOk, kAlignRight | kAlignBottom);
  SetItemAlign(movara::ui::kIdCancel, kAlignRight | kAlignBottom);

  m_recReply.Create(bankfile::kConfirmDefinition, 0);
  m_listReply.SetRecord(&m_recReply);

  const bankfile::BankProfile* bank = bankfile::FindBankProfile(m_strBankCode);
  // An answer file that cannot be taken in closes the dialog as cancelled. A bank without a
  // profile, or whose profile has no answer file, leaves the dialog open with an empty list.
  if (bank && bank->answer &&
      !panel::ReadAnswerFile(*bank->answer, m_host, *this, m_recReply, m_listReply, m_replyPath)) {
    EndDialog(movara::ui::kIdCancel);
    return false;
  }
  return true;
}

// Does not end the dialog, so the operator can read each row's result afterwards. Any answer but
// Yes returns before a row is sent.
void CBankConfirmDlg::OnOK() {
  const bankfile::BankProfile* bank = bankfile::FindBankProfile(m_strBankCode);
  if (bank && bank->confirmation) {
    if (panel::ShowMessage(*this, m_host, bank->confirmation->question, kAskBeforeChange) != movara::ui::kIdYes) return;
    movara::ui::BatchOutcome outcome = SendRows(*this, m_host, *bank->confirmation, m_replyPath);
    outcome.path = m_replyPath;
    panel::ShowBatchOutcome(*this, outcome);
  }
  // The columns are fitted after the sending because the result texts written into the rows may
  // need more width.
  m_listReply.AdjustField(kFitColumns);
  m_listReply.SetFocus();
}

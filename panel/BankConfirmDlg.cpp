#include "panel/BankConfirmDlg.h"

#include "bankfile/ReplyReaders.h"
#include "module/Globals.h"
#include "panel/BatchProgress.h"
#include "panel/PanelIds.h"
#include "panel/ReplyFiles.h"
#include "platform/comm/Channel.h"
#include "platform/comm/Protocol.h"
#include "platform/text/Format.h"
#include "platform/ui/DataExchange.h"

#include <array>
#include <span>
#include <string_view>

namespace {

using namespace movara::comm;

using Reader = bool (*)(CTesselDialog*, CMemRecord&, CTesselListCtrl&);

struct BankReader {
  std::string_view bank;
  Reader read;
};
constexpr std::array<BankReader, 4> kReaders{{
    {"GSYH", ReadIcbcFailureFile},
    {"XYYH", ReadReplyFile},
    {"NYYH", ReadReplyFile},
    {"JSYH", ReadCcbReplyFile},
}};

// A request field and the row's field it is taken from; null: the bank
// code of the dialog.
struct RequestField {
  int tag;
  const char* field;
};
constexpr RequestField kDeletionFields[] = {
    {kTagCustomer, bankfile::kReplyCustomer},
    {kTagFundAccount, bankfile::kReplyFundAccount},
    {kTagBank, nullptr},
    {kTagBankAccount, bankfile::kReplyBankAccount},
};
// CCB's reply has no bank account: its 693 goes empty.
constexpr RequestField kRegistrationFields[] = {
    {kTagCustomer, bankfile::kReplyCustomer},
    {kTagFundAccount, bankfile::kReplyFundAccount},
    {kTagBank, nullptr},
    {kTagDepositoryAccount, bankfile::kReplyDepositoryAccount},
    {kTagBankAccount, bankfile::kReplyBankAccount},
};

struct Confirmation {
  const char* question;
  int32_t function;
  std::span<const RequestField> fields;
  const char* cancelled;  // %ld the rows the back-end took, %ld the rows not sent
};
const Confirmation kDeletion{"确认开始处理工行批量移行失败数据？将在后台删除这些客户的存管帐户对应信息",
                             kFnUnregister, kDeletionFields,
                             "已取消处理:已在后台删除%ld笔存管帐户对应关系,%ld笔未处理"};
const Confirmation kRegistration{"确认开始处理批量移行结果数据？将在后台登记银行返回的存管帐户对应关系",
                                 kFnRegister, kRegistrationFields,
                                 "已取消处理:已在后台登记%ld笔存管帐户对应关系,%ld笔未处理"};

const Confirmation* ConfirmationFor(std::string_view bank) {
  if (bank == "GSYH") return &kDeletion;
  if (bank == "XYYH" || bank == "NYYH" || bank == "JSYH") return &kRegistration;
  return nullptr;
}

constexpr unsigned kAskBeforeChange =
    movara::ui::kMbIconWarning | movara::ui::kMbYesNo | movara::ui::kMbDefaultSecond;  // 0x134

// One request per row, whatever its 处理结果 already says; a refusal is
// written into its row and the next row is sent. Cancelled in the progress
// window, the loop ends after the row in hand: what the back-end took
// stays, the rows not sent keep their 处理结果, and the operator is told
// how many of each there are.
void SendRows(CBankConfirmDlg& dialog, const Confirmation& confirmation) {
  CCustomFix* comm = Comm();
  if (comm == nullptr) return;
  CMemRecord& rows = dialog.m_recReply;
  const auto progress = panel::OpenBatchProgress(dialog, "正在处理银行确认数据", rows.GetCount());
  long taken = 0;
  for (int row = 0; row < rows.GetCount() && !progress->Cancelled(); ++row) {
    comm->CreateHead(confirmation.function);
    for (const RequestField& field : confirmation.fields)
      comm->SetItem(field.tag, field.field ? rows.GetString(field.field, row) : dialog.m_strBankCode, true);
    comm->More(nullptr);
    const bool refused = comm->GetCode() < 0;
    const std::string result =
        refused ? movara::FormatText("%li/%s", comm->GetCode(), comm->GetErrMsg().c_str()) : std::string("处理成功");
    rows.Set(bankfile::kReplyResult, result.c_str(), row);
    if (!refused) ++taken;
    progress->Step();
  }
  if (progress->Cancelled()) {
    const long notSent = rows.GetCount() - progress->Done();
    dialog.MessageBoxA(movara::FormatText(confirmation.cancelled, taken, notSent).c_str(), g_strTitle.c_str(),
                       movara::ui::kMbIconWarning);
  }
}

}  // namespace

CBankConfirmDlg::CBankConfirmDlg(HWND parent) : CTesselDialog(panel::kConfirmTemplate, parent) {}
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

  for (const BankReader& reader : kReaders) {
    if (reader.bank != m_strBankCode) continue;
    if (!reader.read(this, m_recReply, m_listReply)) {
      EndDialog(movara::ui::kIdCancel);
      return false;
    }
    break;
  }
  return true;
}

void CBankConfirmDlg::OnOK() {
  if (const Confirmation* confirmation = ConfirmationFor(m_strBankCode)) {
    if (MessageBoxA(confirmation->question, g_strTitle.c_str(), kAskBeforeChange) != movara::ui::kIdYes) return;
    SendRows(*this, *confirmation);
  }
  m_listReply.AdjustField(-2);
  m_listReply.SetFocus();
}

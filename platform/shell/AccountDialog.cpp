/*
 * Takes the account typed into a combo box, has the back-end check it and keeps the customer it
 * belongs to. A button click or a direct call runs IsAccOK, which passes the trimmed text to
 * CCustom::Check; that sends the request over the channel and stores the answer rows as one flat
 * list of tag and value pairs. The dialog then copies customer, name and branch out of that list
 * and shows them as a tool tip. The channel must be given to CCustom before a check can succeed.
 */
#include "platform/shell/AccountDialog.h"

#include "platform/comm/Channel.h"
#include "platform/comm/Protocol.h"
#include "platform/text/Gbk.h"
#include "platform/text/Trim.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/QtText.h"
#include "platform/ui/TesselDialogImpl.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>

#include <array>

namespace {

using namespace movara::comm;

// The fields of an account check answer row that CCustom keeps.
constexpr std::array<int, 7> kAttributeTags = {kTagCustomer, kTagCustomerName, kTagBranch,       kTagCurrency,
                                                kTagFundAccount, kTagBalance,   kTagAccountStatus};

// Set on the button itself to mark that its click is already connected.
constexpr char kCheckHookProperty[] = "movaraAccountCheck";
constexpr char kDefaultCaption[] = "Movara";

// Null when there is no live control or it is not a combo box, so callers test the result.
QComboBox* LiveCombo(HWND window) { return qobject_cast<QComboBox*>(movara::ui::LiveControl(window)); }

// The account check is read in ordinary mode; the channel's mode is put
// back as the caller left it.
class OrdinaryModeGuard {
 public:
  // The old mode is saved in the initializer list, before the body switches it.
  explicit OrdinaryModeGuard(CCustomFix& comm) : m_comm(comm), m_async(comm.GetAsyncAns()) {
    m_comm.SetAsyncAns(false);
  }
  ~OrdinaryModeGuard() { m_comm.SetAsyncAns(m_async); }
  // Not copyable, since a second guard would put the mode back twice.
  OrdinaryModeGuard(const OrdinaryModeGuard&) = delete;
  OrdinaryModeGuard& operator=(const OrdinaryModeGuard&) = delete;

 private:
  CCustomFix& m_comm;
  bool m_async;
};

}  // namespace

// --- CCustom

std::string CCustom::GetZJZHSX(int attribute, int index) const {
  // Rows are not stored as such: the value for row n is the nth occurrence of its tag. With two
  // rows of seven pairs, the currency sits at places 3 and 10, so index 1 skips the first and
  // returns the second.
  int seen = 0;
  const int wanted = index < 0 ? 0 : index;
  for (const auto& [tag, value] : m_attributes) {
    if (tag != attribute) continue;
    if (seen++ == wanted) return value;
  }
  return {};
}

// Counts occurrences as GetZJZHSX does, so the result can be passed there as the index.
int CCustom::FindRow(int attribute, const std::string& value) const {
  int row = 0;
  for (const auto& [tag, text] : m_attributes) {
    if (tag != attribute) continue;
    if (text == value) return row;
    ++row;
  }
  return -1;
}

bool CCustom::Check(const std::string& account, std::string& reason) {
  // Cleared first, so a failed check never leaves the previous account's attributes behind.
  Clear();
  if (m_comm == nullptr) {
    reason = movara::Utf8ToGbk("未连接后台服务");
    return false;
  }
  {
    // The guard covers just the request and the reading of rows; the mode is restored at the end
    // of this block, also when a call throws.
    OrdinaryModeGuard mode(*m_comm);
    m_comm->CreateHead(kFnAccountCheck);
    m_comm->SetItem(kTagFundAccount, account);
    // Each row adds all seven tags, whatever their values; skipping one would shift the row
    // counting in GetZJZHSX and FindRow.
    while (m_comm->More(nullptr))
      for (int tag : kAttributeTags) m_attributes.emplace_back(tag, m_comm->GetItem(tag));
  }
  if (m_comm->GetCode() < 0) {
    // Drops rows that were read before the failure showed.
    Clear();
    reason = m_comm->GetErrMsg();
    if (reason.empty()) reason = movara::Utf8ToGbk("资金帐号检查失败,错误代码") + std::to_string(m_comm->GetCode());
    return false;
  }
  // No error but no rows either: the back-end does not know the account.
  if (m_attributes.empty()) {
    reason = movara::Utf8ToGbk("资金帐号") + account + movara::Utf8ToGbk("不存在");
    return false;
  }
  return true;
}

// --- CCustomComboBox

bool CCustomComboBox::Attach(HWND window, int controlId) {
  QComboBox* combo = LiveCombo(window);
  // Editable is required because only then does the combo have a line edit, which the next step
  // uses.
  if (combo == nullptr || !combo->isEditable() || !CTesselControl::Attach(window, controlId)) return false;
  if (!m_kind.empty()) combo->lineEdit()->setPlaceholderText(movara::ui::GbkToQString(m_kind));
  return true;
}

// The text is kept, so it may be set before the window exists; Attach then applies it.
void CCustomComboBox::SetInputType(const char* kind, bool /*flag*/) {
  m_kind = kind ? kind : "";
  if (QComboBox* combo = LiveCombo(m_window); combo && combo->lineEdit())
    combo->lineEdit()->setPlaceholderText(movara::ui::GbkToQString(m_kind));
}

std::string CCustomComboBox::GetWindowTextA() const {
  const QComboBox* combo = LiveCombo(m_window);
  return combo ? movara::ui::QStringToGbk(combo->currentText()) : std::string();
}

void CCustomComboBox::SetWindowTextA(const char* text) {
  if (QComboBox* combo = LiveCombo(m_window)) combo->setEditText(movara::ui::GbkToQString(text ? text : ""));
}

// --- CAccountDialog

CAccountDialog::CAccountDialog(int templateId, HWND parent) : CTesselDialog(templateId, parent) {}

void CAccountDialog::InitIDC(int buttonId, int comboId, int /*third*/, int /*fourth*/) {
  m_buttonId = buttonId;
  m_comboId = comboId;
  // Without a window the ids just wait for DoDataExchange.
  if (GetSafeHwnd() == nullptr) return;
  CDataExchange exchange(this, false);
  BindAccountInput(&exchange);
}

void CAccountDialog::DoDataExchange(CDataExchange* dx) {
  CTesselDialog::DoDataExchange(dx);
  BindAccountInput(dx);
}

// Binding and hooking happen once per window, whichever comes first: the
// data exchange or InitIDC.
void CAccountDialog::BindAccountInput(CDataExchange* dx) {
  if (m_comboId != 0 && GetDlgItem(m_comboId) != nullptr) DDX_Control(dx, m_comboId, m_comboAccount);
  auto* button = m_buttonId != 0 ? qobject_cast<QAbstractButton*>(GetDlgItem(m_buttonId)) : nullptr;
  // The mark lives on the button rather than in the dialog, so a newly created window gets its own
  // connection while repeated exchanges add none.
  if (button != nullptr && !button->property(kCheckHookProperty).toBool()) {
    button->setProperty(kCheckHookProperty, true);
    QObject::connect(button, &QAbstractButton::clicked, button, [this] { IsAccOK(); });
  }
}

bool CAccountDialog::IsAccOK() {
  // The old customer is forgotten before anything can fail, so a false result leaves these three
  // empty.
  m_strKHH.clear();
  m_strKHXM.clear();
  m_strYYB.clear();
  const std::string account(movara::Trim(m_comboAccount.GetWindowTextA()));
  if (account.empty()) {
    m_custom.Clear();
    return false;
  }
  std::string reason;
  if (!m_custom.Check(account, reason)) {
    MessageBoxA(reason.c_str(), MessageCaption().c_str(), movara::ui::kMbIconError);
    return false;
  }
  m_strKHH = m_custom.GetZJZHSX(movara::comm::kTagCustomer);
  m_strKHXM = m_custom.GetZJZHSX(movara::comm::kTagCustomerName);
  m_strYYB = m_custom.GetZJZHSX(movara::comm::kTagBranch);
  // Called last because it is virtual and an override may read the members just filled.
  SetAccInfo();
  return true;
}

void CAccountDialog::Clear() {
  m_strKHH.clear();
  m_strKHXM.clear();
  m_strYYB.clear();
  m_custom.Clear();
  m_comboAccount.SetWindowTextA("");
  // Emptying the text does not remove the tool tip, which would still show the old customer.
  if (QComboBox* combo = LiveCombo(m_comboAccount.GetSafeHwnd())) combo->setToolTip({});
}

void CAccountDialog::SetAccInfo() {
  QComboBox* combo = LiveCombo(m_comboAccount.GetSafeHwnd());
  if (combo == nullptr) return;
  combo->setToolTip(movara::ui::GbkToQString(m_strKHH + " " + m_strKHXM + " " + m_strYYB));
}

std::string CAccountDialog::MessageCaption() const {
  if (!m_caption.empty()) return m_caption;
  // The walk starts at the dialog's own window and goes outwards through its parents.
  for (const QWidget* window = GetSafeHwnd(); window != nullptr; window = window->parentWidget())
    if (!window->windowTitle().isEmpty()) return movara::ui::QStringToGbk(window->windowTitle());
  return kDefaultCaption;
}

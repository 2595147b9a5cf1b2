// Single-customer mode: adding the fund account typed into the account
// combo, and deleting the selected candidate.

#include "backend/FetchSqlIntoRecord.h"
#include "bankfile/CandidateFields.h"
#include "panel/CandidateStatement.h"
#include "panel/MigrationDlg.h"
#include "panel/PanelIds.h"
#include "platform/comm/Channel.h"
#include "platform/comm/Protocol.h"
#include "platform/text/Format.h"

#include <cstdlib>
#include <string>

namespace {

constexpr int kAttrCurrency = 511;
constexpr int kAttrFundAccount = 716;
constexpr int kAttrBalance = 803;
constexpr int kAttrStatus = movara::comm::kTagAccountStatus;
constexpr char kStatusClosed[] = "3";

}  // namespace

void CMigrationDlg::OnAccountLeave() {
  if (!IsAccOK()) return;

  // A fund account held in several currencies has one answer row in each:
  // the row of the selected currency is the one added.
  const std::string account = m_custom.GetZJZHSX(kAttrFundAccount, -1);
  const std::string currency = m_comboCurrency.GetString(kSelectedEntry);
  const int row = m_custom.FindRow(kAttrCurrency, currency);
  if (row < 0) {
    ShowError(movara::FormatText("资金帐号:%s的币种不是%s,禁止添加", account.c_str(), currency.c_str()));
    return;
  }
  if (m_custom.GetZJZHSX(kAttrStatus, row) == kStatusClosed) {
    ShowError(movara::FormatText("资金帐号:%s已销户,禁止添加", account.c_str()));
    return;
  }

  CCustomFix* comm = m_host.comm;
  if (comm == nullptr) return;
  comm->CreateHead(movara::comm::kFnDepositoryBank);
  comm->SetItem(movara::comm::kTagFundAccount, account.c_str(), true);
  if (comm->More(nullptr)) {
    SetFocusTo(panel::kAccountCombo);
    ShowError(movara::FormatText("该资金帐号已经指定存管银行:%s,禁止重复指定存管银行", comm->GetItem(movara::comm::kTagBank, -1).c_str()));
    return;
  }
  if (comm->GetCode() < 0) {
    SetFocusTo(panel::kAccountCombo);
    ShowError(comm->GetErrMsg());
    return;
  }

  if (QuickFind(m_recCandidate, m_recCandidate.FindIndex(candidate::kFundAccount), account.c_str()) >= 0) {
    ShowError(movara::FormatText("资金帐号:%s已经添加,禁止重复添加", account.c_str()));
    return;
  }

  // Should the add be undone, the line the operator had selected is
  // selected again.
  const int selected = m_recCandidate.Eof() ? -1 : m_recCandidate.GetCurrent();
  const auto restoreSelection = [this, selected] {
    if (selected < 0 || !m_recCandidate.Go(selected)) UnselectCandidate();
  };
  m_recCandidate.Append(nullptr, true);
  const int added = m_recCandidate.GetCount() - 1;
  m_recCandidate.Set(candidate::kCustomer, m_strKHH.c_str(), added);
  m_recCandidate.Set(candidate::kCustomerName, m_strKHXM.c_str(), added);
  m_recCandidate.Set(candidate::kBranch, m_strYYB.c_str(), added);
  m_recCandidate.Set(candidate::kFundAccount, account.c_str(), added);
  m_recCandidate.Set(candidate::kBalance, std::atof(m_custom.GetZJZHSX(kAttrBalance, row).c_str()), added);

  const std::string oldBanks = m_comboOldBank.GetText();
  if (!oldBanks.empty()) {
    CMemRecord bankAccounts;
    bankAccounts.Create("YHZH[C32]", 0);
    const std::string statement = BuildBankAccountStatement(m_strKHH, account, currency, oldBanks);
    if (!FetchSqlIntoRecord(m_host, this, "ACCOUNT", statement.c_str(), bankAccounts, "读取客户银证转帐结构信息失败",
                            "读取tYZZZDY数据失败")) {
      // Without the bank account the back-end holds, the customer must not
      // reach an export: the add is undone, and the set stays sorted.
      m_recCandidate.Go(added);
      m_recCandidate.Delete();
      restoreSelection();
      return;
    }
    if (bankAccounts.GetCount() > 0) m_recCandidate.Set(candidate::kBankAccount, bankAccounts.GetString("YHZH", -1).c_str(), added);
  }

  // The new row is the current one wherever the sort puts it: the list
  // selects it and scrolls to it, and "删除" removes it at once.
  m_recCandidate.Sort(candidate::kFundAccount, true, 0, -1);
  m_recCandidate.Go(QuickFind(m_recCandidate, m_recCandidate.FindIndex(candidate::kFundAccount), account.c_str()));
  RelayCandidates();
  ShowCandidateCount();
}

// Removes the line the operator selected, and nothing when none is.
void CMigrationDlg::OnDelete() {
  if (m_recCandidate.Eof()) return;
  m_recCandidate.Delete();
  UnselectCandidate();
  RelayCandidates();
  ShowCandidateCount();
}

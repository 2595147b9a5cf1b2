/*
 * Reads the currency rows of a fund account, judges from them whether the session may see it, and
 * words texts that several handlers share. FindFundAccount fills the rows that SeesFundAccount
 * then takes. Missing leaves them empty, which SeesFundAccount answers with false, so a caller has
 * to treat only Failed apart.
 */
#include "server/handlers/FundAccounts.h"

#include "server/Codes.h"

#include <ctime>

namespace movara::server {

store::Lookup FindFundAccount(store::Connection& db, std::string_view account, std::vector<FundAccountRow>& rows,
                              std::string& error) {
  std::unique_ptr<store::Query> query = db.Reuse("SELECT KHH, YYB, BZ, ZHZT FROM tZJZH WHERE ZJZH = ?", error);
  if (!query) return store::Lookup::Failed;
  query->BindText(1, account);
  rows.clear();
  store::Step step;
  while ((step = query->Next()) == store::Step::Row) {
    rows.push_back(
        {std::string(query->Text(0)), std::string(query->Text(1)), std::string(query->Text(2)), query->Integer(3)});
  }
  // Rows read before the failure stay in the vector, so a caller must not use it after Failed.
  if (step == store::Step::Failed) {
    error = query->Error();
    return store::Lookup::Failed;
  }
  return rows.empty() ? store::Lookup::Missing : store::Lookup::Found;
}

bool SeesFundAccount(const SessionContext& session, const std::vector<FundAccountRow>& rows) {
  bool seen = !rows.empty();
  // Every row is looked at, so that the answer takes as long whichever
  // row is foreign.
  for (const FundAccountRow& row : rows) seen = session.Permits(row.branch) && seen;
  return seen;
}

Refusal UnknownFundAccount(std::string_view account) {
  return Refusal{kCodeUnknownFundAccount, "资金帐号" + std::string(account) + "不存在"};
}

std::string BankLabel(store::Connection& db, std::string_view code) {
  // A failed look-up is dropped here: the label only decorates a message, and the bare code will
  // do.
  std::string ignored;
  std::string label(code);
  std::unique_ptr<store::Query> row;
  if (store::LookUp(db, "SELECT TRIM(JGMC) FROM tWBJGDM WHERE JGDM = ?", {code}, row, ignored) ==
          store::Lookup::Found &&
      !row->Text(0).empty()) {
    label += '(';
    label += row->Text(0);
    label += ')';
  }
  return label;
}

int Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_year counts from 1900 and tm_mon from 0: 124, 2 and 5 give 20240000 + 300 + 5 = 20240305.
  return (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
}

}  // namespace movara::server

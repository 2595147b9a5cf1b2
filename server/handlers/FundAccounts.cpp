#include "server/handlers/FundAccounts.h"

#include "server/Codes.h"

#include <ctime>

namespace movara::server {

Lookup FindFundAccount(Database& db, std::string_view account, std::vector<FundAccountRow>& rows, std::string& error) {
  Statement stmt = db.Reuse("SELECT KHH, YYB, BZ, ZHZT FROM tZJZH WHERE ZJZH = ?", error);
  if (!stmt) return Lookup::Failed;
  stmt.BindText(1, account);
  rows.clear();
  int rc;
  while ((rc = stmt.Step()) == SQLITE_ROW) {
    rows.push_back({std::string(stmt.Text(0)), std::string(stmt.Text(1)), std::string(stmt.Text(2)), stmt.Integer(3)});
  }
  if (rc != SQLITE_DONE) {
    error = db.LastError();
    return Lookup::Failed;
  }
  return rows.empty() ? Lookup::Missing : Lookup::Found;
}

std::optional<Refusal> RefuseForeignBranch(const SessionContext& session, std::string_view account,
                                           const std::vector<FundAccountRow>& rows) {
  for (const FundAccountRow& row : rows) {
    if (!session.Permits(row.branch)) {
      return Refusal{kCodeBranchNotPermitted,
                     "资金帐号" + std::string(account) + "属于营业部" + row.branch + ",您无权操作该营业部"};
    }
  }
  return std::nullopt;
}

std::string BankLabel(Database& db, std::string_view code) {
  std::string ignored;
  Statement stmt = db.Prepare("SELECT TRIM(JGMC) FROM tWBJGDM WHERE JGDM = ?", ignored);
  std::string label(code);
  if (!stmt) return label;
  stmt.BindText(1, code);
  if (stmt.Step() == SQLITE_ROW && !stmt.Text(0).empty()) {
    label += '(';
    label += stmt.Text(0);
    label += ')';
  }
  return label;
}

bool RunChange(Database& db, const char* sql, std::initializer_list<std::string_view> texts, std::string& error) {
  Statement stmt = db.Prepare(sql, error);
  if (!stmt) return false;
  int index = 1;
  for (std::string_view text : texts) stmt.BindText(index++, text);
  if (stmt.Step() != SQLITE_DONE) {
    error = db.LastError();
    return false;
  }
  return true;
}

int Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
}

}  // namespace movara::server

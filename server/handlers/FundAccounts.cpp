#include "server/handlers/FundAccounts.h"

#include <ctime>

namespace movara::server {

Lookup FindFundAccount(Database& db, std::string_view account, FundAccountOwner& owner, std::string& error) {
  Statement stmt = db.Reuse("SELECT KHH, YYB, BZ FROM tZJZH WHERE ZJZH = ? ORDER BY BZ", error);
  if (!stmt) return Lookup::Failed;
  stmt.BindText(1, account);
  const int rc = stmt.Step();
  if (rc == SQLITE_DONE) return Lookup::Missing;
  if (rc != SQLITE_ROW) {
    error = db.LastError();
    return Lookup::Failed;
  }
  owner = {std::string(stmt.Text(0)), std::string(stmt.Text(1)), std::string(stmt.Text(2))};
  return Lookup::Found;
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

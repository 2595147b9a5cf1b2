// 303106: the depository bank already registered for a fund account (692),
// no package when there is none; refused for an unknown fund account and
// for one outside the operator's branches.

#include "platform/comm/Protocol.h"
#include "server/Answers.h"
#include "server/Codes.h"
#include "server/handlers/FundAccounts.h"
#include "server/handlers/Handlers.h"
#include "server/handlers/RequiredFields.h"

namespace movara::server {

Answer HandleDepositoryBank(SessionContext& session, const comm::Request& request) {
  std::string account;
  if (auto refusal = ReadRequired(request, kFundAccountField, account)) return Refuse(*refusal);
  std::string error;
  const std::shared_ptr<Database> db = session.Reader(error);
  if (!db) return DatabaseFailure("opening the database", error);
  std::vector<FundAccountRow> rows;
  switch (FindFundAccount(*db, account, rows, error)) {
    case Lookup::Failed: return DatabaseFailure("reading a fund account", error);
    case Lookup::Missing: return Refuse(kCodeUnknownFundAccount, "资金帐号" + account + "不存在");
    case Lookup::Found: break;
  }
  if (std::optional<Refusal> refusal = RefuseForeignBranch(session, account, rows)) return Refuse(*refusal);
  Statement stmt = db->Prepare("SELECT YHDM FROM tCGZHDY WHERE ZJZH = ?", error);
  if (!stmt) return DatabaseFailure("looking up a depository bank", error);
  stmt.BindText(1, account);
  const int rc = stmt.Step();
  if (rc == SQLITE_DONE) return Succeed();
  if (rc != SQLITE_ROW) return DatabaseFailure("looking up a depository bank", db->LastError());
  comm::Package package;
  package.AddText(comm::kTagBank, ToWireText(stmt.Text(0)));
  return Succeed(std::move(package));
}

}  // namespace movara::server

// 303106: the depository bank already registered for a fund account (692),
// no package when there is none; refused for an unknown fund account, and
// alike for one outside the operator's branches.

#include "platform/comm/Protocol.h"
#include "server/Answers.h"
#include "server/Codes.h"
#include "server/handlers/FundAccounts.h"
#include "server/handlers/Handlers.h"
#include "server/handlers/RequiredFields.h"
#include "server/store/Lookup.h"

namespace movara::server {

Answer HandleDepositoryBank(SessionContext& session, const comm::Request& request) {
  std::string account;
  if (auto refusal = ReadRequired(request, kFundAccountField, account)) return Refuse(*refusal);
  std::string error;
  store::Connection* db = session.Reader(error);
  if (db == nullptr) return DatabaseFailure("opening the database", error);
  std::vector<FundAccountRow> rows;
  if (FindFundAccount(*db, account, rows, error) == store::Lookup::Failed) {
    return DatabaseFailure("reading a fund account", error);
  }
  if (!SeesFundAccount(session, rows)) return Refuse(UnknownFundAccount(account));
  std::unique_ptr<store::Query> row;
  switch (store::LookUp(*db, "SELECT YHDM FROM tCGZHDY WHERE ZJZH = ?", {account}, row, error)) {
    case store::Lookup::Failed: return DatabaseFailure("looking up a depository bank", error);
    case store::Lookup::Missing: return Succeed();
    case store::Lookup::Found: break;
  }
  comm::Package package;
  package.AddText(comm::kTagBank, ToWireText(row->Text(0)));
  return Succeed(std::move(package));
}

}  // namespace movara::server

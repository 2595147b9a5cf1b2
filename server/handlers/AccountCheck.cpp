// kFnAccountCheck: the rows of a fund account (one package per currency),
// for the host's account input; refused for an unknown account, and alike
// for one outside the operator's branches.

#include "platform/comm/Protocol.h"
#include "server/Answers.h"
#include "server/Codes.h"
#include "server/handlers/FundAccounts.h"
#include "server/handlers/Handlers.h"
#include "server/handlers/RequiredFields.h"

#include <cstdio>

namespace movara::server {

namespace {

// Fixed two decimals, so 1234.5 goes out as "1234.50" and zero as "0.00".
std::string Balance(double value) {
  char text[48];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

}  // namespace

Answer HandleAccountCheck(SessionContext& session, const comm::Request& request) {
  std::string account;
  if (auto refusal = ReadRequired(request, kFundAccountField, account)) return Refuse(*refusal);
  std::string error;
  store::Connection* db = session.Reader(error);
  if (db == nullptr) return DatabaseFailure("opening the database", error);
  // Sorting by currency gives the packages a stable order from one call to the next.
  std::unique_ptr<store::Query> query =
      db->Prepare("SELECT KHH, KHXM, YYB, BZ, ZJZH, SRYE, ZHZT FROM tZJZH WHERE ZJZH = ? ORDER BY BZ", error);
  if (!query) return DatabaseFailure("checking a fund account", error);
  query->BindText(1, account);
  std::vector<comm::Package> packages;
  bool seen = true;  // every row in the operator's branches
  store::Step step;
  while ((step = query->Next()) == store::Step::Row) {
    // One row outside the operator's branches is enough to refuse the whole account. Once false,
    // seen stays false whatever later rows say.
    seen = session.Permits(query->Text(2)) && seen;
    comm::Package& package = packages.emplace_back();
    package.AddText(comm::kTagCustomer, ToWireText(query->Text(0)));
    package.AddText(comm::kTagCustomerName, ToWireText(query->Text(1)));
    package.AddText(comm::kTagBranch, ToWireText(query->Text(2)));
    package.AddText(comm::kTagCurrency, ToWireText(query->Text(3)));
    package.AddText(comm::kTagFundAccount, ToWireText(query->Text(4)));
    package.AddText(comm::kTagBalance, Balance(query->Real(5)));
    package.AddInteger(comm::kTagAccountStatus, query->Integer(6));
  }
  // Must come before the test for no packages: a read that fails on its first row would otherwise
  // be reported as an unknown account, and a later failure would send an incomplete list as if it
  // were whole.
  if (step == store::Step::Failed) return DatabaseFailure("checking a fund account", query->Error());
  // Both cases give the identical refusal, so the answer does not reveal that an account exists in
  // another branch. The packages already built are dropped.
  if (packages.empty() || !seen) return Refuse(UnknownFundAccount(account));
  return Succeed(std::move(packages));
}

}  // namespace movara::server

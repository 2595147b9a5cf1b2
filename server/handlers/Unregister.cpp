// 203307: delete the depository correspondence of a fund account with a bank.

#include "platform/comm/Protocol.h"
#include "server/Answers.h"
#include "server/Codes.h"
#include "server/Log.h"
#include "server/handlers/CorrespondenceFields.h"
#include "server/handlers/FundAccounts.h"
#include "server/handlers/Handlers.h"
#include "server/handlers/RequiredFields.h"
#include "server/store/Lookup.h"
#include "server/store/WriteTransaction.h"

namespace movara::server {

namespace {

struct Removal {
  std::string customer;     // 605
  std::string account;      // 716
  std::string bank;         // 692
  std::string bankAccount;  // 693, may be empty: then not compared
};

struct Correspondence {
  std::string customer;
  std::string bankAccount;
  std::string branch;  // of the fund account, else of the customer
};

store::Lookup FindCorrespondence(store::Connection& db, const Removal& r, Correspondence& out, std::string& error) {
  std::unique_ptr<store::Query> row;
  const store::Lookup found = store::LookUp(
      db,
      "SELECT COALESCE(C.KHH, ''), COALESCE(C.YHZH, ''),"
      " COALESCE((SELECT Z.YYB FROM tZJZH Z WHERE Z.ZJZH = C.ZJZH ORDER BY Z.BZ LIMIT 1),"
      "          (SELECT K.YYB FROM tKHXX K WHERE K.KHH = C.KHH), '')"
      " FROM tCGZHDY C WHERE C.ZJZH = ? AND C.YHDM = ?",
      {r.account, r.bank}, row, error);
  if (found == store::Lookup::Found) out = {std::string(row->Text(0)), std::string(row->Text(1)), std::string(row->Text(2))};
  return found;
}

}  // namespace

Answer HandleUnregister(SessionContext& session, const comm::Request& request) {
  Removal r;
  for (auto [field, value] : {std::pair{&kCustomerField, &r.customer}, std::pair{&kFundAccountField, &r.account},
                               std::pair{&kBankField, &r.bank}}) {
    if (auto refusal = ReadRequired(request, *field, *value)) return Refuse(*refusal);
  }
  if (auto refusal = CheckCorrespondenceFields(session, request)) return Refuse(*refusal);
  RequestText(request, comm::kTagBankAccount, r.bankAccount);

  std::string error;
  store::Connection* db = session.Writer(error);
  if (db == nullptr) return DatabaseFailure("opening the database for a deletion", error);
  store::WriteTransaction transaction(*db);
  if (!transaction.Begin(error)) return DatabaseFailure("starting a deletion", error);

  Correspondence found;
  switch (FindCorrespondence(*db, r, found, error)) {
    case store::Lookup::Failed: return DatabaseFailure("reading a correspondence", error);
    case store::Lookup::Missing:
      return Refuse(kCodeNotRegistered, "资金帐号" + r.account + "在存管银行" + r.bank + "没有登记存管帐户对应关系");
    case store::Lookup::Found: break;
  }
  if (!session.Permits(found.branch)) {
    return Refuse(kCodeBranchNotPermitted, "资金帐号" + r.account + "属于营业部" + found.branch + ",您无权操作该营业部");
  }
  if (found.customer != r.customer) {
    return Refuse(kCodeOtherCustomer, "资金帐号" + r.account + "的存管帐户对应关系不属于客户号" + r.customer);
  }
  if (!r.bankAccount.empty() && r.bankAccount != found.bankAccount) {
    return Refuse(kCodeBankAccountDiffers, "资金帐号" + r.account + "登记的银行帐号与请求的银行帐号" + r.bankAccount + "不符");
  }
  if (!store::Run(*db, "DELETE FROM tCGZHDY WHERE ZJZH = ? AND YHDM = ?", {r.account, r.bank}, error) ||
      !transaction.Commit(error)) {
    return DatabaseFailure("deleting a correspondence", error);
  }
  LogLine("unregister operator=" + session.Operator() + " fund=" + LogSafe(r.account) + " customer=" +
          LogSafe(r.customer) + " bank=" + LogSafe(r.bank) + " peer=" + LogSafe(session.peer()));
  return Succeed();
}

}  // namespace movara::server

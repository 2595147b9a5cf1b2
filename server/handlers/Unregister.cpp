// 203307: delete the depository correspondence of a fund account with a bank.
// Each deletion is recorded (tCGZHDYSC), so that the same request sent again,
// as a bank's failure file confirmed twice sends it, is answered as done.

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
  std::string bankAccount;  // 693; an empty one is not compared with the registered one
};

// A registered correspondence, or the record of a deletion: the customer
// number and bank account registered (for a deletion: those its request
// carried) and the branch the operator must be permitted.
struct Correspondence {
  std::string customer;
  std::string bankAccount;
  std::string branch;  // of the fund account, else of the customer
};

// The row of `table` (tCGZHDY or tCGZHDYSC) for the fund account and bank.
store::Lookup FindRow(store::Connection& db, const std::string& table, const Removal& r, Correspondence& out,
                      std::string& error) {
  std::unique_ptr<store::Query> row;
  const store::Lookup found = store::LookUp(
      db,
      "SELECT COALESCE(C.KHH, ''), COALESCE(C.YHZH, ''),"
      " COALESCE((SELECT Z.YYB FROM tZJZH Z WHERE Z.ZJZH = C.ZJZH ORDER BY Z.BZ LIMIT 1),"
      "          (SELECT K.YYB FROM tKHXX K WHERE K.KHH = C.KHH), '')"
      " FROM " + table + " C WHERE C.ZJZH = ? AND C.YHDM = ?",
      {r.account, r.bank}, row, error);
  if (found == store::Lookup::Found) out = {std::string(row->Text(0)), std::string(row->Text(1)), std::string(row->Text(2))};
  return found;
}

// Deletes the correspondence and keeps the request as the last deletion
// of the fund account at the bank, and commits: one round trip where the
// engine can.
bool DeleteAndRecord(store::Connection& db, store::WriteTransaction& transaction, const Removal& r,
                     const std::string& operatorId, std::string& error) {
  std::unique_ptr<store::Query> removal = db.Reuse("DELETE FROM tCGZHDY WHERE ZJZH = ? AND YHDM = ?", error);
  std::unique_ptr<store::Query> forget =
      removal ? db.Reuse("DELETE FROM tCGZHDYSC WHERE ZJZH = ? AND YHDM = ?", error) : nullptr;
  std::unique_ptr<store::Query> record =
      forget ? db.Reuse("INSERT INTO tCGZHDYSC (ZJZH, YHDM, KHH, YHZH, SCRQ, CZY) VALUES (?, ?, ?, ?, ?, ?)", error)
             : nullptr;
  return record && transaction.CommitAfter({{*removal, {r.account, r.bank}},
                                            {*forget, {r.account, r.bank}},
                                            {*record, {r.account, r.bank, r.customer, r.bankAccount, Today(), operatorId}}},
                                           error);
}

Answer RefuseOutsideBranches(const Removal& r, const Correspondence& found) {
  return Refuse(kCodeBranchNotPermitted, "资金帐号" + r.account + "属于营业部" + found.branch + ",您无权操作该营业部");
}

void LogDeletion(const SessionContext& session, const Removal& r, std::string_view what) {
  LogLine("unregister " + std::string(what) + " operator=" + session.Operator() + " fund=" + LogSafe(r.account) +
          " customer=" + LogSafe(r.customer) + " bank=" + LogSafe(r.bank) + " peer=" + LogSafe(session.peer()));
}

// A deletion already made, asked for again with the same fields: done.
// Anything else finds nothing to delete.
Answer AnswerRepeat(SessionContext& session, store::Connection& db, const Removal& r) {
  std::string error;
  Correspondence done;
  switch (FindRow(db, "tCGZHDYSC", r, done, error)) {
    case store::Lookup::Failed: return DatabaseFailure("reading a deletion", error);
    case store::Lookup::Found:
      if (done.customer != r.customer || done.bankAccount != r.bankAccount) break;
      if (!session.Permits(done.branch)) return RefuseOutsideBranches(r, done);
      LogDeletion(session, r, "repeated");
      return Succeed();
    case store::Lookup::Missing: break;
  }
  return Refuse(kCodeNotRegistered, "资金帐号" + r.account + "在存管银行" + r.bank + "没有登记存管帐户对应关系");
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
  switch (FindRow(*db, "tCGZHDY", r, found, error)) {
    case store::Lookup::Failed: return DatabaseFailure("reading a correspondence", error);
    case store::Lookup::Missing: return AnswerRepeat(session, *db, r);
    case store::Lookup::Found: break;
  }
  if (!session.Permits(found.branch)) return RefuseOutsideBranches(r, found);
  if (found.customer != r.customer) {
    return Refuse(kCodeOtherCustomer, "资金帐号" + r.account + "的存管帐户对应关系不属于客户号" + r.customer);
  }
  if (!r.bankAccount.empty() && r.bankAccount != found.bankAccount) {
    return Refuse(kCodeBankAccountDiffers, "资金帐号" + r.account + "登记的银行帐号与请求的银行帐号" + r.bankAccount + "不符");
  }
  if (!DeleteAndRecord(*db, transaction, r, session.Operator(), error)) {
    return DatabaseFailure("deleting a correspondence", error);
  }
  LogDeletion(session, r, "done");
  return Succeed();
}

}  // namespace movara::server

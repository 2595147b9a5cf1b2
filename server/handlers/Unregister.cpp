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
Lookup FindRow(Database& db, const std::string& table, const Removal& r, Correspondence& out, std::string& error) {
  Statement stmt = db.Reuse(
      "SELECT COALESCE(C.KHH, ''), COALESCE(C.YHZH, ''),"
      " COALESCE((SELECT Z.YYB FROM tZJZH Z WHERE Z.ZJZH = C.ZJZH ORDER BY Z.BZ LIMIT 1),"
      "          (SELECT K.YYB FROM tKHXX K WHERE K.KHH = C.KHH), '')"
      " FROM " + table + " C WHERE C.ZJZH = ? AND C.YHDM = ?",
      error);
  if (!stmt) return Lookup::Failed;
  stmt.BindText(1, r.account);
  stmt.BindText(2, r.bank);
  const int rc = stmt.Step();
  if (rc == SQLITE_DONE) return Lookup::Missing;
  if (rc != SQLITE_ROW) {
    error = db.LastError();
    return Lookup::Failed;
  }
  out = {std::string(stmt.Text(0)), std::string(stmt.Text(1)), std::string(stmt.Text(2))};
  return Lookup::Found;
}

// Keeps the request as the last deletion of the fund account at the bank.
bool RecordDeletion(Database& db, const Removal& r, const std::string& operatorId, std::string& error) {
  if (!RunChange(db, "DELETE FROM tCGZHDYSC WHERE ZJZH = ? AND YHDM = ?", {r.account, r.bank}, error)) return false;
  Statement stmt =
      db.Reuse("INSERT INTO tCGZHDYSC (ZJZH, YHDM, KHH, YHZH, SCRQ, CZY) VALUES (?, ?, ?, ?, ?, ?)", error);
  if (!stmt) return false;
  stmt.BindText(1, r.account);
  stmt.BindText(2, r.bank);
  stmt.BindText(3, r.customer);
  stmt.BindText(4, r.bankAccount);
  stmt.BindInteger(5, Today());
  stmt.BindText(6, operatorId);
  if (stmt.Step() != SQLITE_DONE) {
    error = db.LastError();
    return false;
  }
  return true;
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
Answer AnswerRepeat(SessionContext& session, Database& db, const Removal& r) {
  std::string error;
  Correspondence done;
  switch (FindRow(db, "tCGZHDYSC", r, done, error)) {
    case Lookup::Failed: return DatabaseFailure("reading a deletion", error);
    case Lookup::Found:
      if (done.customer != r.customer || done.bankAccount != r.bankAccount) break;
      if (!session.Permits(done.branch)) return RefuseOutsideBranches(r, done);
      LogDeletion(session, r, "repeated");
      return Succeed();
    case Lookup::Missing: break;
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
  Database* db = session.Writer(error);
  if (db == nullptr) return DatabaseFailure("opening the database for a deletion", error);
  WriteTransaction transaction(*db);
  if (!transaction.Begin(error)) return DatabaseFailure("starting a deletion", error);

  Correspondence found;
  switch (FindRow(*db, "tCGZHDY", r, found, error)) {
    case Lookup::Failed: return DatabaseFailure("reading a correspondence", error);
    case Lookup::Missing: return AnswerRepeat(session, *db, r);
    case Lookup::Found: break;
  }
  if (!session.Permits(found.branch)) return RefuseOutsideBranches(r, found);
  if (found.customer != r.customer) {
    return Refuse(kCodeOtherCustomer, "资金帐号" + r.account + "的存管帐户对应关系不属于客户号" + r.customer);
  }
  if (!r.bankAccount.empty() && r.bankAccount != found.bankAccount) {
    return Refuse(kCodeBankAccountDiffers, "资金帐号" + r.account + "登记的银行帐号与请求的银行帐号" + r.bankAccount + "不符");
  }
  if (!RunChange(*db, "DELETE FROM tCGZHDY WHERE ZJZH = ? AND YHDM = ?", {r.account, r.bank}, error) ||
      !RecordDeletion(*db, r, session.Operator(), error) || !transaction.Commit(error)) {
    return DatabaseFailure("deleting a correspondence", error);
  }
  LogDeletion(session, r, "done");
  return Succeed();
}

}  // namespace movara::server

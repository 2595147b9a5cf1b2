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
#include "server/ledger/Journal.h"
#include "server/store/Lookup.h"
#include "server/store/WriteTransaction.h"

#include <optional>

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

// What a deletion reads before it writes, in one statement whatever is
// there: the fund account's correspondence with the bank and the record
// of its last deletion there, if any.
struct Found {
  std::optional<Correspondence> registered;  // in tCGZHDY
  std::optional<Correspondence> deleted;     // in tCGZHDYSC
};

bool ReadFound(store::Connection& db, const Removal& r, Found& found, std::string& error) {
  const auto of = [](const char* kind, const char* table) {
    return std::string("SELECT ") + kind +
           ", COALESCE(C.KHH, ''), COALESCE(C.YHZH, ''),"
           " COALESCE((SELECT Z.YYB FROM tZJZH Z WHERE Z.ZJZH = C.ZJZH ORDER BY Z.BZ LIMIT 1),"
           "          (SELECT K.YYB FROM tKHXX K WHERE K.KHH = C.KHH), '')"
           " FROM " + table + " C WHERE C.ZJZH = ? AND C.YHDM = ?";
  };
  std::unique_ptr<store::Query> query = db.Reuse(of("1", "tCGZHDY") + " UNION ALL " + of("2", "tCGZHDYSC"), error);
  if (!query) return false;
  query->BindText(1, r.account);
  query->BindText(2, r.bank);
  query->BindText(3, r.account);
  query->BindText(4, r.bank);
  found = {};
  store::Step step;
  while ((step = query->Next()) == store::Step::Row) {
    Correspondence row{std::string(query->Text(1)), std::string(query->Text(2)), std::string(query->Text(3))};
    (query->Integer(0) == 1 ? found.registered : found.deleted) = std::move(row);
  }
  if (step == store::Step::Failed) {
    error = query->Error();
    return false;
  }
  return true;
}

// Deletes the correspondence and keeps the request as the last deletion
// of the fund account at the bank, and commits: one round trip where the
// engine can.
bool DeleteAndRecord(SessionContext& session, store::Connection& db, store::WriteTransaction& transaction,
                     const Removal& r, std::string& error) {
  std::unique_ptr<store::Query> removal = db.Reuse("DELETE FROM tCGZHDY WHERE ZJZH = ? AND YHDM = ?", error);
  std::unique_ptr<store::Query> forget =
      removal ? db.Reuse("DELETE FROM tCGZHDYSC WHERE ZJZH = ? AND YHDM = ?", error) : nullptr;
  std::unique_ptr<store::Query> record =
      forget ? db.Reuse("INSERT INTO tCGZHDYSC (ZJZH, YHDM, KHH, YHZH, SCRQ, CZY) VALUES (?, ?, ?, ?, ?, ?)", error)
             : nullptr;
  std::vector<store::Query*> journal;
  if (!record || !JournalRowOfChange(session, db, journal, error)) return false;
  if (!transaction.CommitAfter(
          {{*removal, {r.account, r.bank}},
           {*forget, {r.account, r.bank}},
           {*record, {r.account, r.bank, r.customer, r.bankAccount, Today(), session.Operator()}}},
          journal, error)) {
    return false;
  }
  JournalChangeCommitted(session);
  return true;
}

// The refusal when there is nothing to delete, and alike when what there
// is lies outside the operator's branches.
Answer RefuseNotRegistered(const Removal& r) {
  return Refuse(kCodeNotRegistered, "资金帐号" + r.account + "在存管银行" + r.bank + "没有登记存管帐户对应关系");
}

void LogDeletion(const SessionContext& session, const Removal& r, std::string_view what) {
  LogLine("unregister " + std::string(what) + " operator=" + session.Operator() + " fund=" + LogSafe(r.account) +
          " customer=" + LogSafe(r.customer) + " bank=" + LogSafe(r.bank) + " peer=" + LogSafe(session.peer()));
}

// A deletion already made, asked for again with the same fields: done.
// Anything else finds nothing to delete.
Answer AnswerRepeat(SessionContext& session, const Removal& r, const std::optional<Correspondence>& done) {
  if (!done || !session.Permits(done->branch) || done->customer != r.customer || done->bankAccount != r.bankAccount) {
    return RefuseNotRegistered(r);
  }
  LogDeletion(session, r, "repeated");
  return Succeed();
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

  Found found;
  if (!ReadFound(*db, r, found, error)) return DatabaseFailure("reading a correspondence", error);
  if (!found.registered) return AnswerRepeat(session, r, found.deleted);
  const Correspondence& registered = *found.registered;
  if (!session.Permits(registered.branch)) return RefuseNotRegistered(r);
  if (registered.customer != r.customer) {
    return Refuse(kCodeOtherCustomer, "资金帐号" + r.account + "的存管帐户对应关系不属于客户号" + r.customer);
  }
  if (!r.bankAccount.empty() && r.bankAccount != registered.bankAccount) {
    return Refuse(kCodeBankAccountDiffers, "资金帐号" + r.account + "登记的银行帐号与请求的银行帐号" + r.bankAccount + "不符");
  }
  if (!DeleteAndRecord(session, *db, transaction, r, error)) {
    return DatabaseFailure("deleting a correspondence", error);
  }
  LogDeletion(session, r, "done");
  return Succeed();
}

}  // namespace movara::server

// 203306: register the depository correspondence of a fund account, or
// complete it with the depository account of the bank's confirmation.
// One correspondence per fund account is held by a unique constraint: two
// servers registering the same account at once may both find none, and
// the insert of the later one fails on the constraint. That one then looks
// again, finds the row of the other, and answers as if it had waited for
// it.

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

#include <algorithm>
#include <optional>

namespace movara::server {

namespace {

constexpr int64_t kNoBankAccount = 4;

struct Registration {
  std::string account;            // 716
  std::string customer;           // 605
  std::string bank;               // 692
  std::string bankAccount;        // 693, empty with 710 = 4
  std::string depositoryAccount;  // 1566, empty when not given
};

struct Registered {
  std::string customer;
  std::string bank;
  std::string bankAccount;
  std::string depositoryAccount;
};

std::optional<Refusal> ReadRegistration(const comm::Request& request, Registration& out) {
  for (auto [field, value] : {std::pair{&kFundAccountField, &out.account}, std::pair{&kCustomerField, &out.customer},
                               std::pair{&kBankField, &out.bank}}) {
    if (auto refusal = ReadRequired(request, *field, *value)) return refusal;
  }
  int64_t noAccount = 0;
  const bool hasBankAccount = RequestText(request, comm::kTagBankAccount, out.bankAccount);
  if (!hasBankAccount && !(RequestInteger(request, comm::kTagNoBankAccount, noAccount) && noAccount == kNoBankAccount)) {
    return Refusal{kCodeMissingBankAccount, "请求缺少银行帐号(693);没有银行帐号时应送710=4"};
  }
  RequestText(request, comm::kTagDepositoryAccount, out.depositoryAccount);
  return std::nullopt;
}

// What a registration reads before it writes, in one statement instead of
// three: whether tCGYH knows the bank, the fund account's rows (one per
// currency; none when it does not exist) and its correspondence, if any.
struct Known {
  bool bank = false;
  std::vector<FundAccountRow> rows;
  std::optional<Registered> registered;
};

bool ReadKnown(store::Connection& db, const Registration& r, Known& known, std::string& error) {
  std::unique_ptr<store::Query> query = db.Reuse(
      "SELECT K.N, A.KHH, A.YYB, A.BZ, A.ZHZT, C.ZJZH, COALESCE(C.KHH, ''), COALESCE(C.YHDM, ''),"
      " COALESCE(C.YHZH, ''), COALESCE(C.CGZH, '')"
      " FROM (SELECT COUNT(*) AS N FROM tCGYH WHERE YHDM = ?) K"
      " LEFT JOIN tZJZH A ON A.ZJZH = ? LEFT JOIN tCGZHDY C ON C.ZJZH = A.ZJZH",
      error);
  if (!query) return false;
  query->BindText(1, r.bank);
  query->BindText(2, r.account);
  known = {};
  store::Step step;
  while ((step = query->Next()) == store::Step::Row) {
    known.bank = query->Integer(0) > 0;
    if (query->IsNull(1)) continue;  // no such fund account
    known.rows.push_back(
        {std::string(query->Text(1)), std::string(query->Text(2)), std::string(query->Text(3)), query->Integer(4)});
    if (!known.registered && !query->IsNull(5)) {
      known.registered = Registered{std::string(query->Text(6)), std::string(query->Text(7)),
                                    std::string(query->Text(8)), std::string(query->Text(9))};
    }
  }
  if (step == store::Step::Failed) {
    error = query->Error();
    return false;
  }
  return true;
}

// The currency a new correspondence records: the fund account's, when it
// is held in one currency. Of an account held in several the request
// names none, so none is recorded rather than one picked.
std::optional<std::string> RegisteredCurrency(const std::vector<FundAccountRow>& rows) {
  if (rows.size() == 1) return rows.front().currency;
  return std::nullopt;
}

// Fault::None once inserted and committed; Fault::Unique when another
// transaction committed a correspondence of the account first.
store::Fault InsertAndCommit(SessionContext& session, store::Connection& db, store::WriteTransaction& transaction,
                             const Registration& r, const std::optional<std::string>& currency, std::string& error) {
  std::unique_ptr<store::Query> query = db.Reuse(
      "INSERT INTO tCGZHDY (ZJZH, KHH, BZ, YHDM, YHZH, CGZH, DJRQ, CZY) VALUES (?, ?, ?, ?, ?, ?, ?, ?)", error);
  std::vector<store::Query*> journal;
  if (!query || !JournalRowOfChange(session, db, journal, error)) return store::Fault::Other;
  const store::Value currencyValue = currency ? store::Value(*currency) : store::Value(nullptr);
  const store::Value depositoryValue =
      r.depositoryAccount.empty() ? store::Value(nullptr) : store::Value(r.depositoryAccount);
  if (transaction.CommitAfter({{*query, {r.account, r.customer, currencyValue, r.bank, r.bankAccount, depositoryValue,
                                         Today(), session.Operator()}}},
                              journal, error)) {
    JournalChangeCommitted(session);
    return store::Fault::None;
  }
  return query->Why() == store::Fault::None ? store::Fault::Other : query->Why();
}

void LogChange(const SessionContext& session, const Registration& r, std::string_view what) {
  LogLine("register " + std::string(what) + " operator=" + session.Operator() + " fund=" + LogSafe(r.account) +
          " customer=" + LogSafe(r.customer) + " bank=" + LogSafe(r.bank) + " peer=" + LogSafe(session.peer()));
}

// One attempt in one transaction. Null with `raced` set when the insert
// met a correspondence committed since the look-up.
Answer Attempt(SessionContext& session, store::Connection& db, const Registration& r, bool& raced) {
  raced = false;
  std::string error;
  store::WriteTransaction transaction(db);
  if (!transaction.Begin(error)) return DatabaseFailure("starting a registration", error);

  Known known;
  if (!ReadKnown(db, r, known, error)) return DatabaseFailure("reading a fund account", error);
  if (!known.bank) return Refuse(UnknownBank(r.bank));
  const std::vector<FundAccountRow>& rows = known.rows;
  const std::optional<Registered>& registered = known.registered;
  if (!SeesFundAccount(session, rows)) return Refuse(UnknownFundAccount(r.account));
  const auto ownedBy = [&r](const FundAccountRow& row) { return row.customer == r.customer; };
  if (!std::all_of(rows.begin(), rows.end(), ownedBy)) {
    return Refuse(kCodeNotOwner, "资金帐号" + r.account + "不属于客户号" + r.customer);
  }
  const auto closed = [](const FundAccountRow& row) { return row.status == kAccountClosed; };
  if (std::all_of(rows.begin(), rows.end(), closed)) {
    return Refuse(kCodeAccountClosed, "资金帐号" + r.account + "已销户,不能登记存管帐户对应关系");
  }

  if (!registered) {
    switch (InsertAndCommit(session, db, transaction, r, RegisteredCurrency(rows), error)) {
      case store::Fault::None: break;
      case store::Fault::Unique: raced = true; return nullptr;
      default: return DatabaseFailure("registering a correspondence", error);
    }
    LogChange(session, r, "new");
    return Succeed();
  }

  const bool sameHolder = registered->customer == r.customer && registered->bank == r.bank;
  const bool confirmation = !r.depositoryAccount.empty();
  if (sameHolder && registered->bankAccount == r.bankAccount &&
      (!confirmation || registered->depositoryAccount == r.depositoryAccount)) {
    return Succeed();  // the same registration again
  }
  if (sameHolder && confirmation) {
    if (!registered->depositoryAccount.empty() && registered->depositoryAccount != r.depositoryAccount) {
      return Refuse(kCodeDepositoryAccountConflict, "资金帐号" + r.account + "已登记存管帐号" +
                                                        registered->depositoryAccount + ",与银行返回的存管帐号" +
                                                        r.depositoryAccount + "不符");
    }
    const std::string& bankAccount = r.bankAccount.empty() ? registered->bankAccount : r.bankAccount;
    std::unique_ptr<store::Query> update = db.Reuse("UPDATE tCGZHDY SET CGZH = ?, YHZH = ? WHERE ZJZH = ?", error);
    std::vector<store::Query*> journal;
    if (!update || !JournalRowOfChange(session, db, journal, error) ||
        !transaction.CommitAfter({{*update, {r.depositoryAccount, bankAccount, r.account}}}, journal, error)) {
      return DatabaseFailure("completing a correspondence", error);
    }
    JournalChangeCommitted(session);
    LogChange(session, r, "confirmed");
    return Succeed();
  }
  return Refuse(kCodeAlreadyRegistered, "资金帐号" + r.account + "已经指定存管银行" + BankLabel(db, registered->bank) +
                                            ",与本次登记不符,不能重复指定");
}

}  // namespace

Answer HandleRegister(SessionContext& session, const comm::Request& request) {
  Registration r;
  if (const std::optional<Refusal> refusal = ReadRegistration(request, r)) return Refuse(*refusal);
  // The bank code is checked with the fund account (ReadKnown).
  if (const std::optional<Refusal> refusal = CheckFieldWidths(session, request)) return Refuse(*refusal);
  std::string error;
  store::Connection* db = session.Writer(error);
  if (db == nullptr) return DatabaseFailure("opening the database for a registration", error);
  bool raced = false;
  Answer answer = Attempt(session, *db, r, raced);
  // The second look-up finds the row that won; only a correspondence
  // removed and registered again in between could race once more.
  if (raced) answer = Attempt(session, *db, r, raced);
  if (raced) return DatabaseFailure("registering a correspondence", "lost the race for the fund account twice");
  return answer;
}

}  // namespace movara::server

/*
 * Stores the journal row of a request once, either within the handler's own transaction or in a
 * separate one afterwards. The constructor copies the request's fields, cut to their columns. A
 * handler that changes data takes the bound insert from JournalRowOfChange, commits it with its
 * change and then calls JournalChangeCommitted, which marks the entry written. Finish sees the
 * answer last and writes the row itself when that mark is absent.
 */
#include "server/ledger/Journal.h"

#include "platform/comm/Protocol.h"
#include "platform/text/Gbk.h"
#include "server/Answers.h"
#include "server/Codes.h"
#include "server/Log.h"
#include "server/SessionTokens.h"
#include "server/store/Lookup.h"
#include "server/store/WriteTransaction.h"

#include <array>

namespace movara::server {

namespace {

// The peer as the journal keeps it (DZ).
constexpr size_t kPeerBytes = 64;

// The branch is the fund account's, as the engines' triggers hold it too.
constexpr const char* kInsert =
    "INSERT INTO tCGZHRZ (SJ, CZY, DZ, GNH, ZJZH, KHH, YHDM, YHZH, CGZH, FHM, PCH, YYB)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, COALESCE((SELECT min(YYB) FROM tZJZH WHERE ZJZH = ?12), ''))";

// The longest prefix of `utf8` whose GBK bytes fit `width`.
std::string CutToWidth(const std::string& utf8, size_t width) {
  // The width counts GBK bytes, two for a Chinese character where UTF-8 takes three: 资金 fits a
  // width of 4 though its UTF-8 form has 6 bytes.
  const std::string gbk = Utf8ToGbk(utf8);
  if (gbk.size() <= width) return utf8;
  return GbkToUtf8(std::string_view(gbk).substr(0, GbkCutPoint(gbk, width)));
}

// A field the request lacks is no error, so the result of RequestText is not looked at; a column
// without a known type leaves the text uncut.
std::string FieldFor(const SessionContext& session, const comm::Request& request, int32_t tag, const char* column) {
  std::string text;
  RequestText(request, tag, text);
  const ColumnType* type = session.engine().correspondences.Find(column);
  return type != nullptr ? CutToWidth(text, static_cast<size_t>(type->width)) : text;
}

// Refusals of the session rather than of the request.
bool SessionAnswer(int32_t code) {
  constexpr std::array<int32_t, 4> kCodes = {comm::kCodeSessionExpired, kCodeNoBranchPermitted, kCodeNotLoggedIn,
                                             kCodeShuttingDown};
  for (int32_t session : kCodes) {
    if (session == code) return true;
  }
  return false;
}

}  // namespace

JournalEntry::JournalEntry(const SessionContext& session, const comm::Request& request)
    : function_(request.function),
      account_(FieldFor(session, request, comm::kTagFundAccount, "ZJZH")),
      customer_(FieldFor(session, request, comm::kTagCustomer, "KHH")),
      bank_(FieldFor(session, request, comm::kTagBank, "YHDM")),
      bankAccount_(FieldFor(session, request, comm::kTagBankAccount, "YHZH")),
      depositoryAccount_(FieldFor(session, request, comm::kTagDepositoryAccount, "CGZH")) {}

// The entry keeps ownership of the statement: the pointer is good until the next Bound or Finish.
store::Query* JournalEntry::Bound(const SessionContext& session, store::Connection& db, int32_t code,
                                  std::string& error) {
  insert_.reset();  // a statement text is in one use at a time
  insert_ = db.Reuse(kInsert, error);
  if (!insert_) return nullptr;
  peer_ = CutToWidth(session.peer(), kPeerBytes);
  const std::optional<int64_t>& batch = session.Batch();
  // Values follow ?1 to ?12; the account comes twice, as the ZJZH column and as the key that looks
  // up the branch.
  store::BindAll(*insert_, {SessionClockMs(), session.Operator(), peer_, function_, account_, customer_, bank_,
                            bankAccount_, depositoryAccount_, code,
                            batch ? store::Value(*batch) : store::Value(nullptr), account_});
  return insert_.get();
}

std::unique_ptr<comm::AnswerStream> JournalEntry::Finish(SessionContext& session,
                                                         std::unique_ptr<comm::AnswerStream> answer) {
  insert_.reset();
  // A row that was bound but whose commit failed leaves written_ false, so the failed request can
  // still get a row here, with the code of its answer.
  if (written_ || !session.LoggedIn()) return answer;
  const auto* fixed = dynamic_cast<const FixedAnswer*>(answer.get());
  if (fixed == nullptr || SessionAnswer(fixed->End().code)) return answer;
  std::string error;
  if (!WriteAlone(session, fixed->End().code, error)) {
    LogLine("cannot journal a request " + std::to_string(function_) + " operator=" + session.Operator() +
            " fund=" + LogSafe(account_) + ": " + error);
  }
  insert_.reset();
  return answer;
}

bool JournalEntry::WriteAlone(SessionContext& session, int32_t code, std::string& error) {
  store::Connection* db = session.Writer(error);
  if (db == nullptr) return false;
  store::WriteTransaction transaction(*db);
  if (!transaction.Begin(error)) return false;
  store::Query* row = Bound(session, *db, code, error);
  return row != nullptr && transaction.CommitAfter({}, {&row, 1}, error);
}

bool JournalRowOfChange(SessionContext& session, store::Connection& db, std::vector<store::Query*>& rows,
                        std::string& error) {
  rows.clear();
  JournalEntry* entry = session.Journal();
  if (entry == nullptr) return true;
  // Code 0 is success: the row is committed together with the change, so neither is stored without
  // the other.
  store::Query* row = entry->Bound(session, db, 0, error);
  if (row == nullptr) return false;
  rows.push_back(row);
  return true;
}

// Call this only after a successful commit: any earlier, a failed commit would leave no row;
// without it, Finish would write a second one.
void JournalChangeCommitted(SessionContext& session) {
  if (JournalEntry* entry = session.Journal()) entry->Written();
}

}  // namespace movara::server

#pragma once
// The journal row of one request 203306 or 203307 (table tCGZHRZ): who
// asked, from where, for which fund account, customer, bank and accounts,
// what the answer's code was, and the session's batch. A change commits
// the row with itself (Bound, then Written once committed); a request that
// changed nothing, a refused one too, has its row written by Finish in a
// transaction of its own, once the session is known to be live.

#include "platform/comm/Message.h"
#include "server/SessionContext.h"
#include "server/store/Store.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace movara::server {

class JournalEntry {
 public:
  // The request's fields as the journal keeps them, each cut to its column
  // at a character boundary (a refused field may be longer).
  JournalEntry(const SessionContext& session, const comm::Request& request);

  // The row's insert on `db`, bound with the answer's `code` and the
  // session's batch, for the handler to run with its change and commit
  // (store::WriteTransaction::CommitAfter); null with the reason.
  store::Query* Bound(const SessionContext& session, store::Connection& db, int32_t code, std::string& error);
  // The handler's transaction committed the row.
  void Written() { written_ = true; }

  // The answer of the request, after its row is written when it was not
  // (failures to write it are logged; the answer stands). Nothing is
  // written for an answer the session itself gave (over, no branch, not
  // logged in, stopping): the request reached no handler's judgement.
  std::unique_ptr<comm::AnswerStream> Finish(SessionContext& session, std::unique_ptr<comm::AnswerStream> answer);

 private:
  // The row in a write transaction of its own.
  bool WriteAlone(SessionContext& session, int32_t code, std::string& error);

  int32_t function_;
  std::string account_, customer_, bank_, bankAccount_, depositoryAccount_;
  std::string peer_;
  std::unique_ptr<store::Query> insert_;
  bool written_ = false;
};

// For a handler about to commit its change: the journal row of the
// request being answered, success, bound on `db`, in `rows` (left empty
// when the request is not journaled). False with the reason when it
// cannot be made.
bool JournalRowOfChange(SessionContext& session, store::Connection& db, std::vector<store::Query*>& rows,
                        std::string& error);
// After that commit: the row is written.
void JournalChangeCommitted(SessionContext& session);

}  // namespace movara::server

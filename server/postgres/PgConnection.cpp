/*
 * Carries out the store's connection operations on one PostgreSQL session: preparing queries,
 * transactions and a table lookup. Work may be sent ahead without waiting for its result, so
 * methods that need an answer call session_->Settle before using the connection. ArmCheck stores a
 * query and its verdict, BeginWrite sends it with the transaction, and DisarmCheck tells whether
 * the verdict was given. Prepare and Reuse share PrepareOn; PrepareBounded starts a streamed query
 * instead.
 */
#include "server/postgres/PgConnection.h"

#include "server/postgres/SqlText.h"
#include "server/postgres/Target.h"

#include <algorithm>

namespace movara::server::postgres {

std::shared_ptr<const Prepared> PgConnection::PrepareOn(std::string_view sql, std::string& error) {
  if (!session_->Settle(error)) return nullptr;
  PGconn* conn = session_->get();
  auto prepared = std::make_shared<Prepared>();
  const std::string text = NumberedParameters(sql, prepared->parameters);
  prepared->name = session_->NewName("movara_statement_");
  Outcome outcome;
  // Preparing and describing are two commands, each awaited to its end before the next. If sending
  // fails, outcome stays empty and Check reports the connection's error.
  if (PQsendPrepare(conn, prepared->name.c_str(), text.c_str(), 0, nullptr)) outcome = Await(conn, session_->Waiting());
  if (!Check(conn, outcome, error)) return nullptr;
  Outcome described;
  if (PQsendDescribePrepared(conn, prepared->name.c_str())) described = Await(conn, session_->Waiting());
  if (!Check(conn, described, error)) return nullptr;
  // The columns take the original sql, not the renumbered text, because names are spelled as the
  // statement writes them.
  prepared->columns = Columns(described.result.get(), sql);
  return prepared;
}

std::unique_ptr<store::Query> PgConnection::Prepare(std::string_view sql, std::string& error) {
  std::shared_ptr<const Prepared> prepared = PrepareOn(sql, error);
  if (!prepared) return nullptr;
  return std::make_unique<PgQuery>(session_, std::move(prepared), false);
}

std::unique_ptr<store::Query> PgConnection::Reuse(std::string_view sql, std::string& error) {
  // The key is the exact text, so a difference in spacing prepares another statement. A failed
  // preparation is not kept, and the next call tries again.
  auto found = kept_.find(std::string(sql));
  if (found == kept_.end()) {
    std::shared_ptr<const Prepared> prepared = PrepareOn(sql, error);
    if (!prepared) return nullptr;
    found = kept_.emplace(std::string(sql), std::move(prepared)).first;
  }
  return std::make_unique<PgQuery>(session_, found->second, true);
}

std::unique_ptr<store::BoundedQuery> PgConnection::PrepareBounded(std::string_view sql,
                                                                  const store::StatementBounds& bounds,
                                                                  std::string& error) {
  if (!session_->Settle(error)) return nullptr;
  Outcome outcome;
  std::unique_ptr<PgStreamedQuery> query =
      PgStreamedQuery::Start(session_, WithoutTrailer(sql), StreamSetup{{}, bounds, true}, outcome);
  if (!query) error = ErrorText(session_->get(), outcome.result.get());
  return query;
}

bool PgConnection::Exec(std::string_view sql, std::string& error) {
  // When Settle fails nothing is sent, and error keeps its reason.
  return session_->Settle(error) && Check(session_->get(), Run(session_->get(), sql, session_->Waiting()), error);
}

// BEGIN, and the armed check after it, go out with the transaction's
// first statement.
bool PgConnection::BeginWrite(std::string& error) {
  if (!session_->SendBeforeNext("BEGIN", error)) return false;
  // An armed check goes out once, with the first BeginWrite after ArmCheck; later transactions
  // only send BEGIN.
  if (!armed_.check || armed_.sent) return true;
  armed_.sent = true;
  // The cast holds because ArmCheck accepts nothing but a PgQuery.
  return static_cast<PgQuery&>(*armed_.check).SendAhead(
      [this](PgQuery& rows) {
        // Set only inside the callback, so sent without given means the rows have not been judged.
        armed_.given = true;
        return armed_.verdict(rows);
      },
      error);
}

bool PgConnection::ArmCheck(std::unique_ptr<store::Query> check, CheckVerdict verdict) {
  // On refusal the check is destroyed with the parameter, and a check armed earlier stays.
  if (dynamic_cast<PgQuery*>(check.get()) == nullptr) return false;
  armed_ = {std::move(check), std::move(verdict)};
  return true;
}

bool PgConnection::DisarmCheck() {
  if (armed_.sent && !armed_.given) Rollback();  // a transaction left open: its check is read, and it ends
  // Read after Rollback, because settling there can still run the callback that sets it.
  const bool given = armed_.given;
  armed_ = {};
  return given;
}

bool PgConnection::Commit(std::string& error) {
  if (!session_->Settle(error)) return false;
  PGconn* conn = session_->get();
  return Committed(conn, Run(conn, "COMMIT", session_->Waiting()), error);
}

// Every change but the last is sent ahead of it, and COMMIT after it.
bool PgConnection::CommitAfter(std::span<store::Query* const> changes, std::string& error) {
  std::vector<PgQuery*> queries;
  for (store::Query* change : changes) queries.push_back(dynamic_cast<PgQuery*>(change));
  // Falls back to the base class for a change that is no PgQuery, which the cast made null, and
  // for an empty list, since back() below needs an element.
  if (queries.empty() || session_->SendsAhead() || std::count(queries.begin(), queries.end(), nullptr) > 0) {
    return Connection::CommitAfter(changes, error);
  }
  // With three changes, 0 and 1 are sent ahead and 2 runs with the COMMIT. A false return sends no
  // ROLLBACK from here; that is left to the caller.
  for (size_t i = 0; i + 1 < queries.size(); ++i) {
    if (!queries[i]->SendAhead(error)) return false;
  }
  return queries.back()->RunThenCommit(error);
}

void PgConnection::Rollback() {
  std::string ignored;
  // A failure of earlier work is ignored, since it is often the very reason to roll back.
  session_->Settle(ignored);
  // Run gets no Patience here, so neither a stop nor a deadline cancels the ROLLBACK.
  if (PQtransactionStatus(session_->get()) != PQTRANS_IDLE) Run(session_->get(), "ROLLBACK");
  session_->Unbar();
}

bool PgConnection::HasTable(std::string_view table) {
  std::string ignored;
  if (!session_->Settle(ignored)) return false;
  PGconn* conn = session_->get();
  const std::string name(table);
  const Outcome outcome =
      RunWith(conn, "SELECT 1 FROM pg_catalog.pg_tables WHERE schemaname = $1 AND lower(tablename) = lower($2)",
              {kSchemaName, name.c_str()}, session_->Waiting());
  // A failed lookup also reads as false, so false does not prove that the table is absent.
  return Succeeded(outcome.result.get()) && PQntuples(outcome.result.get()) > 0;
}

}  // namespace movara::server::postgres

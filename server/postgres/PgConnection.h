#pragma once
// The seam's Connection over one libpq connection of the schema's owner:
// the server's own statements, prepared once when kept, and its write
// transactions (READ COMMITTED: a writer that meets another's row on a
// unique key waits for it to commit, and then fails with Fault::Unique).

#include "server/postgres/PgLink.h"
#include "server/postgres/PgQuery.h"
#include "server/store/Store.h"

#include <memory>
#include <string>
#include <unordered_map>

namespace movara::server::postgres {

class PgConnection final : public store::Connection {
 public:
  explicit PgConnection(std::shared_ptr<PgLink> session) : session_(std::move(session)) {}

  std::unique_ptr<store::Query> Prepare(std::string_view sql, std::string& error) override;
  std::unique_ptr<store::Query> Reuse(std::string_view sql, std::string& error) override;
  std::unique_ptr<store::BoundedQuery> PrepareBounded(std::string_view sql, const store::StatementBounds& bounds,
                                                      std::string& error) override;
  bool Exec(std::string_view sql, std::string& error) override;

  bool BeginWrite(std::string& error) override;
  bool Commit(std::string& error) override;
  void Rollback() override;
  bool CommitAfter(std::span<store::Query* const> changes, std::string& error) override;
  // The check goes out right after the BEGIN of the next transaction, so
  // that the statements it guards all run inside that transaction.
  bool ArmCheck(std::unique_ptr<store::Query> check, CheckVerdict verdict) override;
  bool DisarmCheck() override;

  bool HasTable(std::string_view table) override;
  void StopWaitingWhen(const std::atomic<bool>* flag) override { session_->StopWaitingWhen(flag); }
  bool Lost() const override { return session_->Lost(); }

  PGconn* get() const { return session_->get(); }

 private:
  std::shared_ptr<const Prepared> PrepareOn(std::string_view sql, std::string& error);

  std::shared_ptr<PgLink> session_;
  std::unordered_map<std::string, std::shared_ptr<const Prepared>> kept_;
  struct ArmedCheck {
    std::unique_ptr<store::Query> check;
    CheckVerdict verdict;
    bool sent = false;
    bool given = false;
  } armed_;
};

}  // namespace movara::server::postgres

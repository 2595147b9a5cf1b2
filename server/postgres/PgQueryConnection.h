#pragma once
// The query connection of one session on PostgreSQL: logged in as the
// query role (QueryRoles.h), its statements see the rows of the branches
// its row of tCXYYB names (BranchBook.h). A statement is admitted when it
// is one read-only SELECT, which the engine checks by its first word and
// by declaring a cursor for it: PostgreSQL then refuses a second
// statement, a write, and any table or function the area's role may not
// use. It then runs as a plain query, streamed (PgStreamedQuery), under
// the time left, work_mem and the connection's temp_file_limit, each
// divided among its processes when PostgreSQL gives it parallel workers.
//
// A shape runs as its text with PostgreSQL's parameters ($n), a list as
// one array compared with = ANY or <> ALL, checked and prepared once per
// connection, area and text, then kept by its name.

#include "server/postgres/BranchBook.h"
#include "server/postgres/PgLink.h"
#include "server/postgres/PgQuery.h"
#include "server/postgres/QueryRoles.h"
#include "server/postgres/Target.h"
#include "server/store/Store.h"

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace movara::server::postgres {

class PgQueryConnection final : public store::QueryConnection {
 public:
  PgQueryConnection(Target target, QueryRoles roles, std::shared_ptr<BranchBook> book);
  ~PgQueryConnection() override;

  // Connects; false with the reason.
  bool Open(std::string& error);

  void SetBranches(const std::vector<std::string>& branches) override;
  std::unique_ptr<store::BoundedQuery> PrepareShaped(const shapes::Shape& shape, const ColumnCatalog& area,
                                                     const store::StatementBounds& bounds, Refusal& refusal) override;
  std::unique_ptr<store::BoundedQuery> PrepareGuarded(std::string_view sql, const ColumnCatalog& area,
                                                      const store::StatementBounds& bounds, Refusal& refusal) override;
  bool Lost() const override { return !session_ || session_->Lost(); }

 private:
  // Statements kept per connection; past them a shape is checked at each run.
  static constexpr size_t kKeptStatements = 64;
  using Key = std::tuple<const void*, std::string, std::vector<Oid>>;

  // Starts `sql` with `parameters` (kept as `prepared` when not null) under
  // the area's role; null with the refusal.
  std::unique_ptr<store::BoundedQuery> Stream(std::string_view sql, const Parameters& parameters, const Key* key,
                                              const ColumnCatalog& area, const store::StatementBounds& bounds,
                                              Refusal& refusal);
  bool Ready(const store::StatementBounds& bounds, std::string& error);
  void Close();

  Target target_;
  QueryRoles roles_;
  std::shared_ptr<BranchBook> book_;
  std::shared_ptr<PgLink> session_;
  QueryBackend backend_;
  std::vector<std::string> branches_;  // sorted
  bool branchesWritten_ = false;       // the row holds branches_
  bool tempLimited_ = false;
  std::map<Key, Prepared> prepared_;   // of this session_
};

}  // namespace movara::server::postgres

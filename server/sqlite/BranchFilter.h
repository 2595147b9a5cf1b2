#pragma once
// The connection on which a session's statements of request 400001 run,
// seeing only the rows of the operator's permitted branches:
//   tZJZH, tKHXX      by their YYB;
//   tYZZZDY, tCGZHDY  by their YYB, which triggers keep equal to the branch
//                     of their fund account, NULL without one (schema.sql):
//                     a row without a fund account is seen by nobody.
// Each of these tables is shadowed by a temporary view of the same name,
// which reads it through an inner view that passes only the permitted
// rows. The inner views carry names random to the connection, and the
// statement guard (SqlGuard.cpp) admits a read of a table only from inside
// them: a statement reaches no row past the filter, neither by naming the
// table with its schema nor from a CTE named like a view.
//
// The permitted branches are a set held here and read by an SQL function
// of the connection; the session sets them before each request, from the
// operator's branches as they are then.

#include "server/ColumnTypes.h"
#include "server/sqlite/Database.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace movara::server::sqlite {

class BranchSet;

class BranchFilter {
 public:
  // A read-only connection to `path` with the filter in place. Null with
  // the reason in `error` when the file cannot be opened or its tables
  // cannot be filtered (a database of an older schema).
  static std::unique_ptr<BranchFilter> Open(const std::string& path, std::string& error);
  ~BranchFilter();
  BranchFilter(const BranchFilter&) = delete;
  BranchFilter& operator=(const BranchFilter&) = delete;

  // Shared with the answers that stream from it.
  const std::shared_ptr<Database>& Connection() const { return db_; }
  void SetBranches(const std::vector<std::string>& branches);

  // What the statement guard admits while a statement of `area` compiles:
  // a read of `table` in `schema` ("main", "temp"; empty when SQLite names
  // none) from inside the view `source` (empty at the statement's own
  // level), and a call of `function` from inside `source`.
  bool AdmitsRead(const ColumnCatalog& area, std::string_view table, std::string_view schema,
                  std::string_view source) const;
  bool AdmitsFunction(std::string_view function, std::string_view source) const;

 private:
  struct Shadow {
    const char* table;  // the base table and its shadowing view
    std::string inner;  // the view that filters it
  };

  BranchFilter(std::shared_ptr<Database> db, BranchSet* branches, std::vector<Shadow> shadows);
  const Shadow* ByInner(std::string_view inner) const;
  const Shadow* ByTable(std::string_view table) const;

  std::shared_ptr<Database> db_;
  BranchSet* branches_;  // owned by the connection's function
  std::vector<Shadow> shadows_;
};

}  // namespace movara::server::sqlite

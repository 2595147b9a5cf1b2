#pragma once
// The result columns of a PostgreSQL statement as the seam reports them:
// names spelled as the statement writes them (SqlText.h) and the type a
// column of a table declares, never an expression's (as SQLite declares
// types only for columns).

#include "server/ColumnTypes.h"
#include "server/postgres/Pg.h"
#include "server/postgres/SqlText.h"

#include <string>
#include <string_view>
#include <vector>

namespace movara::server::postgres {

class Columns {
 public:
  Columns() = default;
  // `description`: a result or a statement's or portal's description.
  Columns(const PGresult* description, std::string_view sql);

  int Count() const { return static_cast<int>(names_.size()); }
  const std::string& Name(int column) const { return names_[static_cast<size_t>(column)]; }
  // False for a column of an expression or of a type with no field form.
  bool DeclaredType(int column, ColumnType& type) const;
  // A boolean column reads as "1" or "0", as SQLite gives a comparison.
  std::string_view Text(const PGresult* result, int row, int column) const;

 private:
  std::vector<std::string> names_;
  std::vector<bool> typed_;
  std::vector<bool> boolean_;
  std::vector<ColumnType> types_;
};

// The reads of one row of a result; NULL reads as "" or 0.
std::string_view TextAt(const PGresult* result, int row, int column);
int64_t IntegerAt(const PGresult* result, int row, int column);
double RealAt(const PGresult* result, int row, int column);

}  // namespace movara::server::postgres

#pragma once
// The row structure of a streamed answer, derived from declared column
// types:
//   VARCHAR(n), CHAR(n)          -> Cn    (GBK text of at most n bytes)
//   NUMERIC(w,d), DECIMAL(w,d)   -> Rw.d
//   INTEGER, INT                 -> I
// A result column without a usable declared type (an expression such as
// COALESCE(B.YHZH,'') AS YHZH) takes the declared type of the column of the
// same name (case-insensitive) in the tables of the data area, looked up in
// the order the area lists its tables; a name that matches no column gives
// C255 (text cut at 255 bytes).

#include "platform/record/FieldDef.h"
#include "server/Refusal.h"

#include <string>
#include <string_view>
#include <vector>

namespace movara::server {

namespace store {
class Connection;
class Query;
}  // namespace store

struct ColumnType {
  FieldType type = FieldType::Text;
  int width = 0;     // Text: bytes; Real: digits
  int decimals = 0;  // Real only
};

inline constexpr ColumnType kUntypedColumn{FieldType::Text, 255, 0};

// False when `declared` is none of the forms above (or out of bounds).
bool ColumnTypeFromDeclared(std::string_view declared, ColumnType& type);

// "NAME[C14]", "NAME[R14.2]", "NAME[I]".
std::string FieldDefinition(std::string_view name, const ColumnType& type);

// The columns of a list of tables with their declared types.
class ColumnCatalog {
 public:
  // Reads the columns of `table` from the database; a name already known
  // from an earlier table keeps its first type.
  bool AddTable(store::Connection& db, const std::string& table, std::string& error);

  // Case-insensitive; null when no table has the column.
  const ColumnType* Find(std::string_view column) const;
  // Case-insensitive.
  bool HasTable(std::string_view table) const;
  const std::vector<std::string>& Tables() const { return tables_; }

 private:
  struct Column {
    std::string upperName;
    ColumnType type;
  };
  std::vector<std::string> tables_;
  std::vector<Column> columns_;
};

// The structure of the result columns of `query`: field names are the
// result column names in GBK, types by the rule at the top of this file.
// False with a refusal when a name is no valid field name, a name occurs
// twice, or the fields do not form a row layout.
bool DeriveStructure(const store::Query& query, const ColumnCatalog& names, std::string& definition,
                     RecordLayout& layout, Refusal& refusal);

// ASCII case-insensitive comparison of names.
bool SameName(std::string_view a, std::string_view b);

}  // namespace movara::server

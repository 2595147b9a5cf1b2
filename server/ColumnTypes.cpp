/*
 * Turns the declared types of SQL columns into field definitions and a record layout for query
 * results. ColumnCatalog::AddTable reads the columns of a table and keeps the first type met for a
 * name. DeriveStructure then walks a query's result columns, takes the declared type or, failing
 * that, the catalog's type of the same name, and hands the joined definitions to ParseFieldDefs.
 * The catalog must be filled before that, its tables in look-up order, because an earlier table
 * wins.
 */
#include "server/ColumnTypes.h"

#include "platform/text/Gbk.h"
#include "server/Codes.h"
#include "server/store/Store.h"

#include <cctype>
#include <charconv>

namespace movara::server {

namespace {

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// The whole trimmed text must be one number: " 2" gives 2, while "", "2x" and a number too large
// for int fail. A minus sign is accepted, so callers check the range.
bool ParseNumber(std::string_view text, int& value) {
  text = Trim(text);
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

bool IsAsciiLetterOrDigit(unsigned char byte) {
  return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

// Letters, digits and GBK double-byte characters (Chinese names), as
// record-set definitions accept them.
bool ValidFieldName(std::string_view gbk) {
  if (gbk.empty() || gbk.size() > static_cast<size_t>(kMaxFieldNameBytes)) return false;
  while (!gbk.empty()) {
    const auto byte = static_cast<unsigned char>(gbk.front());
    const size_t length = GbkCharLength(gbk);
    // Only single bytes are tested. A double-byte character is skipped whole, as its second byte
    // may look like ASCII. An underscore fails, so a column A_B needs an alias.
    if (length == 1 && !IsAsciiLetterOrDigit(byte)) return false;
    gbk.remove_prefix(length);
  }
  return true;
}

}  // namespace

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// `type` is written only on success. "numeric(14, 2)" is split at the parenthesis into NUMERIC and
// "14, 2" and gives Real, width 14, 2 decimals; NUMERIC(14) has no comma and is refused.
bool ColumnTypeFromDeclared(std::string_view declared, ColumnType& type) {
  const std::string text = Upper(Trim(declared));
  if (text == "INTEGER" || text == "INT") {
    type = {FieldType::Integer, 0, 0};
    return true;
  }
  const size_t open = text.find('(');
  if (open == std::string::npos || text.back() != ')') return false;
  const std::string_view base = Trim(std::string_view(text).substr(0, open));
  const std::string_view arguments = std::string_view(text).substr(open + 1, text.size() - open - 2);
  if (base == "VARCHAR" || base == "CHAR") {
    int width = 0;
    if (!ParseNumber(arguments, width) || width < 1 || width > kMaxTextWidth) return false;
    type = {FieldType::Text, width, 0};
    return true;
  }
  if (base == "NUMERIC" || base == "DECIMAL") {
    const size_t comma = arguments.find(',');
    int width = 0;
    int decimals = 0;
    if (comma == std::string_view::npos || !ParseNumber(arguments.substr(0, comma), width) ||
        !ParseNumber(arguments.substr(comma + 1), decimals)) {
      return false;
    }
    if (width < 1 || width > kMaxRealWidth || decimals < 0 || decimals > width) return false;
    type = {FieldType::Real, width, decimals};
    return true;
  }
  return false;
}

std::string FieldDefinition(std::string_view name, const ColumnType& type) {
  std::string item(name);
  item += '[';
  switch (type.type) {
    case FieldType::Text: item += 'C' + std::to_string(type.width); break;
    case FieldType::Real: item += 'R' + std::to_string(type.width) + '.' + std::to_string(type.decimals); break;
    case FieldType::Integer: item += 'I'; break;
  }
  item += ']';
  return item;
}

bool ColumnCatalog::AddTable(store::Connection& db, const std::string& table, std::string& error) {
  std::unique_ptr<store::Query> query = db.Prepare("SELECT * FROM " + table + " LIMIT 0", error);
  if (!query) {
    error = "table " + table + " cannot be read: " + error;
    return false;
  }
  tables_.push_back(table);
  const int count = query->ColumnCount();
  for (int i = 0; i < count; ++i) {
    const std::string name = query->ColumnName(i);
    ColumnType type = kUntypedColumn;
    if (name.empty() || Find(name) != nullptr) continue;
    // A column without a usable type is entered as untyped all the same, so a later table's column
    // of that name cannot replace it.
    if (!query->DeclaredType(i, type)) type = kUntypedColumn;
    columns_.push_back({Upper(name), type});
  }
  return true;
}

// The pointer leads into columns_; a later AddTable may reallocate the vector and invalidate it.
const ColumnType* ColumnCatalog::Find(std::string_view column) const {
  for (const Column& known : columns_) {
    if (SameName(known.upperName, column)) return &known.type;
  }
  return nullptr;
}

bool ColumnCatalog::HasTable(std::string_view table) const {
  for (const std::string& known : tables_) {
    if (SameName(known, table)) return true;
  }
  return false;
}

bool DeriveStructure(const store::Query& query, const ColumnCatalog& names, std::string& definition,
                     RecordLayout& layout, Refusal& refusal) {
  const int count = query.ColumnCount();
  std::vector<std::string> seen;
  definition.clear();
  for (int i = 0; i < count; ++i) {
    const std::string name = query.ColumnName(i);
    const std::string gbkName = Utf8ToGbk(name);
    if (!ValidFieldName(gbkName)) {
      refusal = {kCodeColumnName, "结果列\"" + name + "\"不能作为字段名,请用AS给它一个由字母、数字或汉字组成的别名"};
      return false;
    }
    // Compared in the GBK form and without regard to case, so Yhzh and YHZH clash.
    for (const std::string& earlier : seen) {
      if (SameName(earlier, gbkName)) {
        refusal = {kCodeDuplicateColumn, "结果列" + name + "出现了两次,请用AS给其中一列另起别名"};
        return false;
      }
    }
    seen.push_back(gbkName);
    ColumnType type = kUntypedColumn;
    if (!query.DeclaredType(i, type)) {
      const ColumnType* byName = names.Find(name);
      type = byName ? *byName : kUntypedColumn;
    }
    if (i > 0) definition += ',';
    // A VARCHAR(20) column A followed by an INTEGER column B gives "A[C20],B[I]".
    definition += FieldDefinition(gbkName, type);
  }
  std::string error;
  // A query without columns arrives here with an empty definition, and ParseFieldDefs decides on
  // it. Its error text is GBK, the refusal's is UTF-8.
  if (!ParseFieldDefs(definition, layout, error)) {
    refusal = {kCodeStructure, "结果列不能组成记录结构: " + GbkToUtf8(error)};
    return false;
  }
  return true;
}

}  // namespace movara::server

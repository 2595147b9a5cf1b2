/*
 * Turns a loaded record table into the rows, entries and tree nodes that selection controls show.
 * MatchingRows yields row numbers and EntryColumnsOf two column positions; EntriesOf joins them
 * into texts, so both must come from the table it is given. BranchTree works apart from these, on
 * a table whose rows name their parent. Nothing is kept between calls.
 */
#include "platform/shell/DictionaryRows.h"

#include "platform/text/Split.h"
#include "platform/text/Trim.h"

#include <array>
#include <map>
#include <set>
#include <strings.h>

namespace movara::shell {
namespace {

struct KnownColumns {
  const char* table;
  const char* code;
  const char* name;
};

// The array length is part of the type, so a new table needs the count raised as well.
constexpr std::array<KnownColumns, 6> kKnownColumns = {{
    {"tBZ", "BZ", "BZMC"},
    {"tXTDM", "DM", "MC"},
    {"tWBJGDM", "JGDM", "JGMC"},
    {"tYZZZCS", "YHDM", "YHMC"},
    {"tJGGL", "JGDM", "JGMC"},
    {"tGJDM", "GJBM1", "GJMC"},
}};

std::string Text(const CMemRecord& table, int field, int row) {
  return std::string(TrimRight(table.GetStringAt(field, row)));
}

// The positions of `names` in the branch table; false naming the first
// column it lacks.
template <size_t N>
bool BranchColumns(const CMemRecord& table, const std::array<const char*, N>& names, std::array<int, N>& fields,
                   std::string& error) {
  // On failure the positions before the missing column are already written: use `fields` only
  // after true.
  for (size_t i = 0; i < N; ++i) {
    fields[i] = table.FindIndex(names[i]);
    if (fields[i] < 0) {
      error = std::string("the branch table has no column ") + names[i];
      return false;
    }
  }
  return true;
}

// Branch codes of a filter text, GBK-aware, blanks around each code dropped.
std::set<std::string> FilterCodes(std::string_view filter) {
  std::vector<std::string> pieces;
  SplitStrByChar(filter, pieces, ',');
  std::set<std::string> codes;
  for (const std::string& piece : pieces) {
    // Empty pieces are dropped, so "A1, ,B2" gives A1 and B2, and a filter of commas and blanks
    // alone gives an empty set, which BranchTree takes as no filter.
    if (const std::string_view code = Trim(piece); !code.empty()) codes.insert(std::string(code));
  }
  return codes;
}

}  // namespace

bool MatchingRows(const CMemRecord& table, const char* filterField, const char* filterValue, std::vector<int>& rows,
                  std::string& error) {
  rows.clear();
  const bool filtered = filterField != nullptr && *filterField != '\0';
  const int field = filtered ? table.FindIndex(filterField) : -1;
  if (filtered && field < 0) {
    error = std::string("the table has no column ") + filterField;
    return false;
  }
  // A null value counts as empty text: with a filter column it selects the rows where that column
  // is blank.
  const std::string wanted(TrimRight(filterValue ? filterValue : ""));
  for (int row = 0; row < table.GetCount(); ++row)
    if (!filtered || Text(table, field, row) == wanted) rows.push_back(row);
  return true;
}

EntryColumns EntryColumnsOf(std::string_view tableName, const CMemRecord& table) {
  for (const KnownColumns& known : kKnownColumns) {
    // strncasecmp compares only tableName.size() characters, so without the length test "tB" would
    // match "tBZ".
    if (tableName.size() == std::string_view(known.table).size() &&
        strncasecmp(tableName.data(), known.table, tableName.size()) == 0) {
      return {table.FindIndex(known.code), table.FindIndex(known.name)};
    }
  }
  const int fields = static_cast<int>(table.Layout().fields.size());
  if (fields == 0) return {};
  return {0, fields > 1 ? 1 : 0};
}

std::vector<DictEntry> EntriesOf(const CMemRecord& table, const EntryColumns& columns, const std::vector<int>& rows) {
  std::vector<DictEntry> entries;
  // A listed table that lacks one of its columns arrives here with a negative position and gives
  // no entries.
  if (columns.code < 0 || columns.name < 0) return entries;
  entries.reserve(rows.size());
  for (int row : rows) entries.push_back({Text(table, columns.code, row), Text(table, columns.name, row)});
  return entries;
}

bool BranchTree(const CMemRecord& branches, std::string_view filter, std::vector<TreeNode>& nodes,
                std::string& error) {
  nodes.clear();
  std::array<int, 3> fields{};
  if (!BranchColumns(branches, std::array<const char*, 3>{"JGDM", "JGMC", "SJJG"}, fields, error)) return false;
  const auto [codeField, nameField, parentField] = fields;

  const int count = branches.GetCount();
  std::map<std::string, std::string> parentOf;
  // When a code occurs in several rows, the parent in the last of them counts.
  for (int row = 0; row < count; ++row) parentOf[Text(branches, codeField, row)] = Text(branches, parentField, row);

  const std::set<std::string> picked = FilterCodes(filter);
  const bool whole = picked.empty();
  // The picked branches and every branch above them, up to a root or to
  // the first branch seen twice on the way.
  std::set<std::string> shown;
  for (const std::string& code : picked) {
    std::set<std::string> chain;
    // With C under B and B under A, picking C shows C, B and A, and the walk ends when A's parent
    // is not in the table. Were A's parent C, the second insert of C would fail and end it.
    for (auto at = parentOf.find(code); at != parentOf.end() && chain.insert(at->first).second;
         at = parentOf.find(at->second)) {
      shown.insert(at->first);
    }
  }

  for (int row = 0; row < count; ++row) {
    std::string code = Text(branches, codeField, row);
    // Tests `whole`, not an empty `shown`: a filter naming only unknown codes gives no nodes
    // instead of the full tree.
    if (!whole && !shown.count(code)) continue;
    const bool pickable = whole || picked.count(code) > 0;
    nodes.push_back({std::move(code), Text(branches, nameField, row), Text(branches, parentField, row), pickable});
  }
  return true;
}

}  // namespace movara::shell

#pragma once
// What the dictionary makes of a loaded table, apart from any control: the
// rows a filter selects, the (code, name) entries of a selection control
// and the branch tree of the branch picker. Texts are GBK.

#include "platform/record/StdRecord.h"
#include "platform/ui/Controls.h"

#include <string>
#include <string_view>
#include <vector>

namespace movara::shell {

// Rows whose `filterField` equals `filterValue` (trailing blanks ignored on
// both sides); every row when `filterField` is null or empty. False with
// the reason when the table has no such column.
bool MatchingRows(const CMemRecord& table, const char* filterField, const char* filterValue, std::vector<int>& rows,
                  std::string& error);

// The code and name columns a table's entries are made of; tables not
// listed here use their first two columns (the first twice when it is the
// only one).
struct EntryColumns {
  int code = -1;
  int name = -1;
};
EntryColumns EntryColumnsOf(std::string_view tableName, const CMemRecord& table);

struct DictEntry {
  std::string code;
  std::string name;
};
// One entry per row of `rows`, code and name with trailing blanks removed.
std::vector<DictEntry> EntriesOf(const CMemRecord& table, const EntryColumns& columns, const std::vector<int>& rows);

// The branch tree of a branch table (JGDM code, JGMC name, SJJG parent),
// limited to the branches named in `filter` (codes joined by ",", blanks
// around them ignored) and the branches above them: those keep the tree
// connected but are not pickable. An empty filter gives the whole tree,
// every branch pickable. Codes the table lacks are ignored; a parent chain
// that loops ends where it would repeat. Nodes keep the table's order.
bool BranchTree(const CMemRecord& branches, std::string_view filter, std::vector<TreeNode>& nodes,
                std::string& error);

}  // namespace movara::shell

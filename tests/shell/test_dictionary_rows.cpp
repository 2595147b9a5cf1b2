// What the dictionary makes of a table, without controls: filtered rows,
// the code and name columns of each table, and the branch tree limited by
// a filter text.

#include "platform/shell/DictionaryRows.h"
#include "platform/text/Gbk.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace {

using movara::Utf8ToGbk;
using movara::shell::BranchTree;

// Record sets cannot be copied: the helpers fill one in place.
void Fill(CMemRecord& table, const char* definition, const std::vector<std::vector<std::string>>& rows) {
  // ASSERT macros return from a void function, so Fill returns nothing. A bad definition ends Fill
  // here, while the calling test goes on with the failure recorded.
  ASSERT_TRUE(table.Create(definition)) << table.GetLastError();
  for (const auto& row : rows) {
    table.Append(nullptr);
    // Values go to fields by position, so a row must not be longer than the definition. A shorter
    // row leaves its last fields as Append made them, as XH in the tYZZZCS case below.
    for (size_t field = 0; field < row.size(); ++field)
      table.Set(table.Layout().fields[field].name.c_str(), row[field].c_str());
  }
}

// The demo firm's branch tree: head office, two regional offices with two
// branches each, one branch directly under the head office.
void FillBranches(CMemRecord& table) {
  // SJJG holds the code of the branch above and is empty for the head office. The row order
  // matters: the expected trees and nodes[2] below rely on it.
  Fill(table, "JGDM[C4],JGMC[C40],SJJG[C4]", {{"0001", Utf8ToGbk("总部"), ""},
                                               {"0100", Utf8ToGbk("北京分公司"), "0001"},
                                               {"0101", Utf8ToGbk("北京中关村营业部"), "0100"},
                                               {"0102", Utf8ToGbk("北京朝阳营业部"), "0100"},
                                               {"0200", Utf8ToGbk("上海分公司"), "0001"},
                                               {"0201", Utf8ToGbk("上海浦东营业部"), "0200"},
                                               {"0202", Utf8ToGbk("上海徐汇营业部"), "0200"},
                                               {"0301", Utf8ToGbk("深圳南山营业部"), "0001"}});
}

// "code:parent" for a pickable node, "(code:parent)" for one shown only to
// keep the tree connected.
std::vector<std::string> Shape(const std::vector<TreeNode>& nodes) {
  // The node order is kept, so comparing shapes also checks the order of the tree. A root has an
  // empty parent and reads "0001:".
  std::vector<std::string> shape;
  for (const TreeNode& node : nodes) {
    const std::string text = node.code + ":" + node.parent;
    shape.push_back(node.pickable ? text : "(" + text + ")");
  }
  return shape;
}

TEST(BranchTree, KeepsThePickedBranchesAndTheBranchesAboveThem) {
  CMemRecord branches;
  FillBranches(branches);
  // Nodes come in table order, not filter order: "0301,0201" gives 0201 before 0301. A branch that
  // is both picked and above another pick stays pickable, as 0100 in "0100,0101". Blanks around a
  // code, empty items and unknown codes are passed over, and a filter with unknown codes alone
  // gives an empty tree, not an error.
  const struct {
    const char* filter;
    std::vector<std::string> shape;
  } cases[] = {
      {"0101", {"(0001:)", "(0100:0001)", "0101:0100"}},
      {"0101,0102", {"(0001:)", "(0100:0001)", "0101:0100", "0102:0100"}},
      {"0100,0101", {"(0001:)", "0100:0001", "0101:0100"}},
      {"0301,0201", {"(0001:)", "(0200:0001)", "0201:0200", "0301:0001"}},
      {" 0201 ,9999,,", {"(0001:)", "(0200:0001)", "0201:0200"}},
      {"0001", {"0001:"}},
      {"9999", {}},
  };
  for (const auto& c : cases) {
    std::vector<TreeNode> nodes;
    std::string error;
    ASSERT_TRUE(BranchTree(branches, c.filter, nodes, error)) << error;
    EXPECT_EQ(Shape(nodes), c.shape) << "filter \"" << c.filter << "\"";
  }
}

TEST(BranchTree, WithoutAFilterEveryBranchIsPickable) {
  std::vector<TreeNode> nodes;
  std::string error;
  CMemRecord branches;
  FillBranches(branches);
  ASSERT_TRUE(BranchTree(branches, "", nodes, error)) << error;
  // This has to stop the test on a wrong count, because nodes[2] is read below.
  ASSERT_EQ(nodes.size(), 8u);
  for (const TreeNode& node : nodes) EXPECT_TRUE(node.pickable) << node.code;
  // The third row is 0101. Its name is compared in GBK, the encoding the table was filled with.
  EXPECT_EQ(nodes[2].name, Utf8ToGbk("北京中关村营业部"));
}

// The way up from A goes to B, then C, then back to A, so a walk without a check for branches
// already kept would never end. A stays pickable although it is also reached as a parent.
TEST(BranchTree, AParentChainThatLoopsEnds) {
  CMemRecord looping;
  Fill(looping, "JGDM[C4],JGMC[C40],SJJG[C4]", {{"A", "a", "B"}, {"B", "b", "C"}, {"C", "c", "A"}});
  std::vector<TreeNode> nodes;
  std::string error;
  ASSERT_TRUE(BranchTree(looping, "A", nodes, error)) << error;
  EXPECT_EQ(Shape(nodes), (std::vector<std::string>{"A:B", "(B:C)", "(C:A)"}));
}

// A table without the needed columns is an error, unlike a filter that matches nothing, and the
// message has to name the missing column.
TEST(BranchTree, RefusesATableWithoutTheBranchColumns) {
  std::vector<TreeNode> nodes;
  std::string error;
  CMemRecord currencies;
  Fill(currencies, "BZ[C3],BZMC[C20]", {{"RMB", "x"}});
  EXPECT_FALSE(BranchTree(currencies, "RMB", nodes, error));
  EXPECT_NE(error.find("JGDM"), std::string::npos) << error;
}

// Row 2 holds the code with two blanks behind it and still matches; row 3 has one letter more and
// does not, so the comparison is not one of prefixes.
TEST(DictionaryRows, FilterComparesWithoutTrailingBlanks) {
  CMemRecord codes;
  Fill(codes, "FLDM[C10],DM[C10],MC[C40]",
       {{"KHFXJB", "1", "a"}, {"ZJLB", "0", "b"}, {"KHFXJB  ", "2", "c"}, {"KHFXJBX", "3", "d"}});
  std::vector<int> rows;
  std::string error;
  ASSERT_TRUE(movara::shell::MatchingRows(codes, "FLDM", "KHFXJB", rows, error)) << error;
  EXPECT_EQ(rows, (std::vector<int>{0, 2}));
  // A null column and value select every row. The vector still holds two rows from the call
  // before, so a size of 4 and not 6 shows that the result is replaced, not appended to.
  ASSERT_TRUE(movara::shell::MatchingRows(codes, nullptr, nullptr, rows, error));
  EXPECT_EQ(rows.size(), 4u);
  EXPECT_FALSE(movara::shell::MatchingRows(codes, "NOSUCH", "1", rows, error));
}

TEST(DictionaryRows, EntriesUseEachTablesCodeAndNameColumns) {
  // Tables with columns of their own come first, the fallback last: the first column is the code
  // and the second the name, or the first serves as both when it is alone. TGJDM shows that the
  // case of a table name does not count, since the fallback would give "GBR" as its name. The
  // padded rows show that trailing blanks are cut from code and name.
  const struct {
    const char* table;
    const char* definition;
    std::vector<std::string> row;
    const char* code;
    const char* name;
  } cases[] = {
      {"tBZ", "BZ[C3],BZMC[C20]", {"RMB", "renminbi"}, "RMB", "renminbi"},
      {"tXTDM", "FLDM[C10],DM[C10],MC[C40]", {"KHFXJB", "1", "low"}, "1", "low"},
      {"tWBJGDM", "JGDM[C4],JGMC[C40]", {"JTYH", "bank   "}, "JTYH", "bank"},
      {"tYZZZCS", "YHDM[C4],YHMC[C40],BZ[C3],XH[I]", {"JSYH  ", "jsyh  ", "RMB"}, "JSYH", "jsyh"},
      {"tJGGL", "JGDM[C4],JGMC[C40],SJJG[C4]", {"0101", "branch", "0100"}, "0101", "branch"},
      {"tGJDM", "GJBM1[C3],GJBM2[C3],GJMC[C40]", {"ENG", "GBR", "uk"}, "ENG", "uk"},
      {"TGJDM", "GJBM1[C3],GJBM2[C3],GJMC[C40]", {"ENG", "GBR", "uk"}, "ENG", "uk"},
      {"tOTHER", "A[C4],B[C8],C[C8]", {"a", "b", "c"}, "a", "b"},
      {"tSINGLE", "A[C4]", {"a"}, "a", "a"},
  };
  for (const auto& c : cases) {
    CMemRecord table;
    Fill(table, c.definition, {c.row});
    // EntriesOf takes row numbers like those MatchingRows fills in; 0 is the one row of this
    // table.
    const auto entries =
        movara::shell::EntriesOf(table, movara::shell::EntryColumnsOf(c.table, table), std::vector<int>{0});
    ASSERT_EQ(entries.size(), 1u) << c.table;
    EXPECT_EQ(entries[0].code, c.code) << c.table;
    EXPECT_EQ(entries[0].name, c.name) << c.table;
  }
}

}  // namespace

/*
 * Each step forwards to one or more movara::ui scripting functions on the held panel and turns a
 * false return into a gtest failure that carries the reason. The checks are EXPECT, not ASSERT, so
 * a failed step is recorded and the steps after it still run.
 */
#include "PanelDriver.h"

#include "panel/MigrationDlg.h"
#include "panel/PanelIds.h"

void PanelDriver::Click(int id) {
  std::string error;
  EXPECT_TRUE(movara::ui::Click(panel, id, error)) << error;
}
void PanelDriver::Pick(int id, const std::string& code) {
  std::string error;
  EXPECT_TRUE(movara::ui::PickEntry(panel, id, code, error)) << error;
}
void PanelDriver::Tick(int id, const std::vector<std::string>& codes) {
  std::string error;
  EXPECT_TRUE(movara::ui::TickEntries(panel, id, codes, error)) << error;
}
void PanelDriver::Text(int id, const std::string& text) {
  std::string error;
  EXPECT_TRUE(movara::ui::SetText(panel, id, text, error)) << error;
}
void PanelDriver::EnterAccount(const std::string& account) {
  std::string error;
  // The old text is cleared before typing, and leaving comes last, so the leave acts on the full
  // new account.
  EXPECT_TRUE(movara::ui::SetText(panel, panel::kAccountCombo, "", error)) << error;
  EXPECT_TRUE(movara::ui::Type(panel, panel::kAccountCombo, account, error)) << error;
  EXPECT_TRUE(movara::ui::Leave(panel, panel::kAccountCombo, error)) << error;
}
void PanelDriver::SelectRow(int row) {
  std::string error;
  EXPECT_TRUE(movara::ui::SelectRow(panel, panel::kCandidateList, row, error)) << error;
}
movara::ui::ControlState PanelDriver::Dump(int id) {
  movara::ui::ControlState state;
  std::string error;
  EXPECT_TRUE(movara::ui::Dump(panel, id, state, error)) << error;
  return state;
}
std::vector<std::string> PanelDriver::Column(int column) {
  std::vector<std::string> values;
  // at() throws for a column the row lacks instead of reading past its end.
  for (const auto& row : Dump(panel::kCandidateList).rows) values.push_back(row.at(column));
  return values;
}

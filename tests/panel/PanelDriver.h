#pragma once
// Operator steps on the open panel for the tests, failing the test with the
// reason when a step cannot be carried out.

#include "platform/ui/Scripting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class CMigrationDlg;

struct PanelDriver {
  CMigrationDlg& panel;

  void Click(int id);
  void Pick(int id, const std::string& code);
  void Tick(int id, const std::vector<std::string>& codes);
  void Text(int id, const std::string& text);
  void EnterAccount(const std::string& account);  // type into 9022, then leave it
  void SelectRow(int row);
  movara::ui::ControlState Dump(int id);
  // Rows of the candidate list as shown: column `column` of every row.
  std::vector<std::string> Column(int column);
};

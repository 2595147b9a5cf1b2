#pragma once
// What an operator does to a dialog's controls, for the unattended runner
// and the tests, and what a control shows. Texts here are UTF-8.

#include <string>
#include <vector>

class CTesselDialog;

namespace movara::ui {

struct EntryState {
  std::string code;
  std::string text;
  bool selected = false;
  bool ticked = false;
};

struct ControlState {
  bool isList = false;
  bool enabled = false;
  std::string text;                // what the control shows or holds
  std::vector<EntryState> entries; // combos, check combos, the branch tree
  std::vector<std::string> columns;            // lists
  std::vector<std::vector<std::string>> rows;  // lists, as shown
  int selectedRow = -1;                        // lists: the line selected, -1 none
};

// Each returns false with a reason in `error` for an unknown control, a
// control of another kind, a disabled control or an unknown entry.
bool PickEntry(CTesselDialog& dialog, int controlId, const std::string& code, std::string& error);
bool TickEntries(CTesselDialog& dialog, int controlId, const std::vector<std::string>& codes, std::string& error);
bool SetText(CTesselDialog& dialog, int controlId, const std::string& text, std::string& error);
bool Click(CTesselDialog& dialog, int controlId, std::string& error);
// Focuses the control and types the text into it, as a keyboard would.
bool Type(CTesselDialog& dialog, int controlId, const std::string& text, std::string& error);
// Moves the focus away from the control (its kill-focus notification runs).
bool Leave(CTesselDialog& dialog, int controlId, std::string& error);
bool SelectRow(CTesselDialog& dialog, int controlId, int row, std::string& error);
bool Dump(const CTesselDialog& dialog, int controlId, ControlState& state, std::string& error);

}  // namespace movara::ui

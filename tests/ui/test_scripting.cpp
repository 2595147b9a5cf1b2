// Operator actions by control id and the state a control shows, as the
// unattended runner uses them.

#include "platform/record/StdRecord.h"
#include "platform/ui/Controls.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Scripting.h"
#include "platform/ui/TesselDialog.h"
#include "tests/ui/UiTestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QRadioButton>

#include <functional>

#include <gtest/gtest.h>

using movara::ui::ControlState;
using movara::ui::EntryState;
using uitest::Gbk;

namespace movara::ui {
// Declared in the namespace of EntryState so that argument-dependent lookup finds it from inside
// std::vector's comparison and GoogleTest's macros. In the unnamed namespace below it would not be
// found there.
bool operator==(const EntryState& a, const EntryState& b) {
  return a.code == b.code && a.text == b.text && a.selected == b.selected && a.ticked == b.ticked;
}
// Found by GoogleTest in the same way, so a failed comparison shows the four members.
void PrintTo(const EntryState& e, std::ostream* out) {
  *out << "{" << e.code << ", " << e.text << ", " << e.selected << ", " << e.ticked << "}";
}
}  // namespace movara::ui

namespace {

// One control of each kind the actions must accept or refuse. Button 410 starts disabled for the
// refusal test, and 408 opens the group that radio button 409 belongs to.
const char kScriptTemplate[] =
    "dialog 7500 300 160 font \"宋体\" 10 style child\n"
    "combo-list 401 \"\" 5 5 80 60 tabstop\n"
    "combo-list 402 \"\" 5 20 80 60 tabstop\n"
    "combo-edit 403 \"\" 5 35 80 80 tabstop\n"
    "edit 404 \"\" 100 5 40 14 tabstop\n"
    "combo-edit 405 \"\" 100 20 80 60 tabstop\n"
    "list-view 406 \"\" 5 60 290 80 border,tabstop\n"
    "button 407 \"查询\" 150 5 40 14 tabstop\n"
    "radio 408 \"单一\" 200 5 40 10 group,tabstop\n"
    "radio 409 \"全部\" 240 5 40 10\n"
    "button 410 \"删除\" 200 20 40 14 disabled,tabstop\n"
    "label 411 \"券商代码\" 5 145 0 8\n";

// Counts and records what its handlers receive, so the tests can tell whether an action notified
// the dialog and how often, besides what it changed.
class ScriptDialog : public CTesselDialog {
 public:
  ScriptDialog() : CTesselDialog(7500) {}
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Control(dx, 401, bank);
    DDX_Control(dx, 402, risk);
    DDX_Control(dx, 406, list);
    DDX_Text(dx, 404, broker);
    // Sets the limit of 8 characters for control 404, tied to the DDX_Text line before it. It is
    // what cuts the nine typed digits to "12345678".
    DDV_MaxChars(dx, broker, 8);
  }
  bool OnInitDialog() override {
    CTesselDialog::OnInitDialog();
    // The tree combo is attached here and not in DoDataExchange, after the base class has done its
    // part. It is ready once Create has returned, as SetUp needs it to be.
    tree.AttachDlgItem(403, this, 1);
    return true;
  }
  void OnQuery() { ++queries; }
  // Keeps the text of 405 at each leave, so a second notification would show up as a second entry.
  void OnAccountLeft() { leftWith.push_back(GetDlgItemTextA(405)); }
  void OnBankPicked() { ++bankPicks; }

  CTesselComboBox bank;
  CTesselCheckCombo risk;
  CTesselTreeCombo tree;
  CTesselListCtrl list;
  std::string broker;
  int queries = 0, bankPicks = 0;
  std::vector<std::string> leftWith;

 protected:
  std::span<const MessageEntry> GetMessageMap() const override {
    // Static because the returned span only points at the entries; a local array would be gone
    // when the caller reads it.
    static const MessageEntry map[] = {
        On(407, Notify::Clicked, &ScriptDialog::OnQuery),
        On(405, Notify::KillFocus, &ScriptDialog::OnAccountLeft),
        On(401, Notify::SelChange, &ScriptDialog::OnBankPicked),
    };
    return map;
  }
};

class Scripting : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dialog.Create());
    dialog.bank.AddString("GSYH", Gbk("中国工商银行").c_str());
    dialog.bank.AddString("XYYH", Gbk("兴业银行").c_str());
    // Starts on the first bank, so that picking the second in a test is a real change.
    dialog.bank.SetCurSel(0);
    dialog.risk.AddString("1", Gbk("保守").c_str(), 0);
    dialog.risk.AddString("2", Gbk("稳健").c_str(), 0);
    dialog.risk.AddString("3", Gbk("积极").c_str(), 0);
    // Each branch gives its code, name, parent code and whether it can be picked. The head office
    // "01" only groups the two branches below it.
    dialog.tree.SetTree({{"01", Gbk("总部"), "", false}, {"0101", Gbk("北京"), "01", true}, {"0102", Gbk("上海"), "01", true}});
    ASSERT_TRUE(record.Create(Gbk("客户号[C12],上日余额[R14.2]").c_str()));
    for (double balance : {10.0, 2.5}) {
      record.Append(nullptr);
      record.Set(Gbk("客户号").c_str(), "000000000001");
      record.Set(Gbk("上日余额").c_str(), balance);
    }
    dialog.list.SetRecord(&record);
    dialog.list.AdjustField(-2);
  }

  // Uses its own error string, so a dump does not overwrite the fixture's error from an action. A
  // failed dump is reported, and the test goes on with the state as Dump left it.
  ControlState DumpOf(int id) {
    ControlState state;
    std::string error;
    EXPECT_TRUE(movara::ui::Dump(dialog, id, state, error)) << error;
    return state;
  }

  // Declared before the dialog, so the template is there when the dialog is created; the record
  // likewise outlives the list that points at it.
  uitest::ScopedTemplates templates{{{7500, kScriptTemplate}}};
  CMemRecord record;
  ScriptDialog dialog;
  std::string error;
};

TEST_F(Scripting, PickSelectsByCodeAndNotifies) {
  ASSERT_TRUE(movara::ui::PickEntry(dialog, 401, "XYYH", error)) << error;
  EXPECT_EQ(dialog.bank.GetString(), "XYYH");
  // Exactly one: the pick notifies, and SetCurSel in SetUp did not.
  EXPECT_EQ(dialog.bankPicks, 1);
  const ControlState state = DumpOf(401);
  // The dump gives UTF-8, so it is compared with plain literals, although the entries were added
  // in GBK.
  EXPECT_EQ(state.text, "兴业银行");
  EXPECT_EQ(state.entries, (std::vector<EntryState>{{"GSYH", "中国工商银行", false, false},
                                                    {"XYYH", "兴业银行", true, false}}));
}

TEST_F(Scripting, TickSetsExactlyTheNamedEntries) {
  // The codes are given out of order, and the combo still reports them in the order of its
  // entries, "1,3".
  ASSERT_TRUE(movara::ui::TickEntries(dialog, 402, {"3", "1"}, error)) << error;
  EXPECT_EQ(dialog.risk.GetText(), "1,3");
  ControlState state = DumpOf(402);
  EXPECT_EQ(state.text, "保守,积极");
  EXPECT_EQ(state.entries[0], (EntryState{"1", "保守", false, true}));
  EXPECT_EQ(state.entries[1], (EntryState{"2", "稳健", false, false}));
  // An empty list is a valid request and clears every tick; ticks are replaced and not added to.
  ASSERT_TRUE(movara::ui::TickEntries(dialog, 402, {}, error)) << error;
  EXPECT_EQ(dialog.risk.GetText(), "");
}

TEST_F(Scripting, TickPicksBranchesOfTheTree) {
  // As with the check combo, the result follows the order of the tree and not of the request.
  ASSERT_TRUE(movara::ui::TickEntries(dialog, 403, {"0102", "0101"}, error)) << error;
  EXPECT_EQ(dialog.tree.GetWindowTextA(), "0101,0102");
  const ControlState state = DumpOf(403);
  EXPECT_EQ(state.text, "0101,0102");
  EXPECT_EQ(state.entries, (std::vector<EntryState>{{"01", "总部", false, false},
                                                    {"0101", "北京", false, true},
                                                    {"0102", "上海", false, true}}));
  EXPECT_FALSE(movara::ui::TickEntries(dialog, 403, {"01"}, error));
  EXPECT_EQ(error, "control 403 has no pickable branch \"01\"");
  // Typing a code into the tree combo replaces the ticks: 0101 loses its tick and 0102 keeps it.
  ASSERT_TRUE(movara::ui::SetText(dialog, 403, "0102", error)) << error;
  EXPECT_EQ(DumpOf(403).entries[1].ticked, false);
  EXPECT_EQ(DumpOf(403).entries[2].ticked, true);
}

TEST_F(Scripting, RefusalsNameTheControlAndTheReason) {
  using movara::ui::Click;
  using movara::ui::PickEntry;
  using movara::ui::SelectRow;
  using movara::ui::SetText;
  using movara::ui::TickEntries;
  CTesselDialog& d = dialog;
  // Each action is paired with its exact message, as the text must name the control and the
  // reason. Rows count from 0, so row 2 of a list with 2 rows is the first one out of range.
  const std::vector<std::pair<std::function<bool(std::string&)>, std::string>> refusals = {
      {[&](std::string& e) { return PickEntry(d, 499, "X", e); }, "dialog 7500 has no control 499"},
      {[&](std::string& e) { return PickEntry(d, 401, "ZSYH", e); }, "control 401 has no entry \"ZSYH\""},
      {[&](std::string& e) { return PickEntry(d, 402, "1", e); }, "control 402 takes ticks, not a pick"},
      {[&](std::string& e) { return PickEntry(d, 404, "1", e); }, "control 404 is not a combo box"},
      {[&](std::string& e) { return TickEntries(d, 401, {"GSYH"}, e); }, "control 401 has no entries to tick"},
      {[&](std::string& e) { return TickEntries(d, 402, {"1", "9"}, e); }, "control 402 has no entry \"9\""},
      {[&](std::string& e) { return SetText(d, 401, "x", e); }, "control 401 is not an edit or an editable combo"},
      {[&](std::string& e) { return Click(d, 410, e); }, "control 410 is disabled"},
      {[&](std::string& e) { return Click(d, 404, e); }, "control 404 is not a button"},
      {[&](std::string& e) { return SelectRow(d, 406, 2, e); }, "list 406 has no row 2 (it has 2)"},
      {[&](std::string& e) { return SelectRow(d, 401, 0, e); }, "control 401 is not a list"},
  };
  for (const auto& [action, expected] : refusals) {
    // A new string each time, so a message left from the action before cannot match.
    std::string reason;
    EXPECT_FALSE(action(reason)) << expected;
    EXPECT_EQ(reason, expected);
  }
  // One refused request named "1", which exists, along with "9", which does not. The good code
  // must not be ticked before the bad one is found.
  EXPECT_EQ(dialog.risk.GetText(), "") << "a refused tick changes nothing";
  dialog.tree.EnableWindow(false);
  EXPECT_FALSE(TickEntries(dialog, 403, {"0101"}, error));
  EXPECT_EQ(error, "control 403 is disabled");
}

TEST_F(Scripting, ClickPressesButtonsAndRadioButtons) {
  ASSERT_TRUE(movara::ui::Click(dialog, 407, error)) << error;
  EXPECT_EQ(dialog.queries, 1);
  // Pressing 409 must also release 408, since both are in one group.
  ASSERT_TRUE(movara::ui::Click(dialog, 409, error)) << error;
  EXPECT_TRUE(uitest::Item<QRadioButton>(dialog, 409)->isChecked());
  EXPECT_FALSE(uitest::Item<QRadioButton>(dialog, 408)->isChecked());
}

TEST_F(Scripting, TypeKeepsTheLimitAndLeaveNotifiesOnce) {
  ASSERT_TRUE(movara::ui::Type(dialog, 404, "123456789", error)) << error;
  EXPECT_EQ(DumpOf(404).text, "12345678");

  // With a window that really has the keyboard, focus events arrive too;
  // the notification still comes exactly once.
  dialog.GetSafeHwnd()->show();
  // Without an active window the edit may never get real focus, and the case of both a focus event
  // and the scripted leave would go untested.
  QApplication::setActiveWindow(dialog.GetSafeHwnd());
  ASSERT_TRUE(movara::ui::Type(dialog, 405, "1000001", error)) << error;
  // Type adds to what is already there: "1000001" and then "8" give "10000018".
  ASSERT_TRUE(movara::ui::Type(dialog, 405, "8", error)) << error;
  ASSERT_TRUE(movara::ui::Leave(dialog, 405, error)) << error;
  // A single entry shows that neither the two Type calls nor the focus event brought a
  // notification of their own.
  EXPECT_EQ(dialog.leftWith, std::vector<std::string>{"10000018"});
  EXPECT_FALSE(uitest::Item<QWidget>(dialog, 405)->hasFocus());
}

TEST_F(Scripting, SelectRowMakesTheRowCurrent) {
  // Rows count from 0, so this is the second of the two and not the one at the top.
  ASSERT_TRUE(movara::ui::SelectRow(dialog, 406, 1, error)) << error;
  EXPECT_EQ(record.GetCurrent(), 1);
}

TEST_F(Scripting, DumpShowsListsAsTheyAreShown) {
  const ControlState state = DumpOf(406);
  EXPECT_TRUE(state.isList);
  EXPECT_TRUE(state.enabled);
  EXPECT_EQ(state.columns, (std::vector<std::string>{"客户号", "上日余额"}));
  // Amounts appear as the list formats them, so 2.5 in an R14.2 field is dumped as "2.50".
  EXPECT_EQ(state.rows, (std::vector<std::vector<std::string>>{{"000000000001", "10.00"}, {"000000000001", "2.50"}}));
}

TEST_F(Scripting, DumpShowsTextsAndEnabledStates) {
  EXPECT_EQ(DumpOf(411).text, "券商代码");
  EXPECT_FALSE(DumpOf(410).enabled);
  EXPECT_EQ(DumpOf(407).text, "查询");
  EXPECT_TRUE(DumpOf(407).entries.empty());
  ControlState state;
  // Calls Dump directly because DumpOf treats a failure as a test failure, and here the refusal is
  // what is wanted.
  EXPECT_FALSE(movara::ui::Dump(dialog, 4711, state, error));
  EXPECT_EQ(error, "dialog 7500 has no control 4711");
}

}  // namespace


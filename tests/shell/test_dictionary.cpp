// The host's dictionary over the real engine: tables copied into record
// sets, filters, a table the back-end lacks, the channel left as it was,
// tables loaded once, and the bindings to selection controls.

#include "platform/record/StdRecord.h"
#include "platform/shell/VarnoDict.h"
#include "platform/ui/Controls.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Scripting.h"
#include "platform/ui/TesselDialog.h"
#include "tests/support/DemoBackend.h"
#include "tests/ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using uitest::Gbk;

// Tests how back-end tables reach the program through CVARNODict: as record sets that callers may
// change, and as entries of combo, check combo and tree controls. Expected values are fixed codes
// from the demo data. The fixture makes one backend per suite and a new dictionary per test, so
// that a table remembered by one dictionary does not hide a request in the next test.
// DictionaryBinding adds a dialog whose controls are bound, then read back through their own calls
// or a dump. Column collects one field over the rows, in order.
std::vector<std::string> Column(CMemRecord& record, const char* field) {
  std::vector<std::string> values;
  for (int row = 0; row < record.GetCount(); ++row) values.push_back(record.GetString(field, row));
  return values;
}

class Dictionary : public testing::Test {
 protected:
  static void SetUpTestSuite() { backend = std::make_unique<movara::test::DemoBackend>("0101,0201"); }
  static void TearDownTestSuite() { backend.reset(); }

  static std::unique_ptr<movara::test::DemoBackend> backend;
  CVARNODict dict{&backend->Channel()};
};
std::unique_ptr<movara::test::DemoBackend> Dictionary::backend;

TEST_F(Dictionary, CopiesATableWithItsColumnsAsFields) {
  CMemRecord currencies;
  ASSERT_TRUE(dict.GetMemRecDict(currencies, "tBZ", nullptr, nullptr, true)) << dict.LastError();
  ASSERT_EQ(currencies.Layout().fields.size(), 3u);
  EXPECT_EQ(currencies.Layout().fields[0].name, "BZ");
  EXPECT_EQ(currencies.Layout().fields[1].name, "BZMC");
  EXPECT_EQ(currencies.Layout().fields[2].name, "XH");
  // In entry order, as the back-end serves it.
  EXPECT_EQ(Column(currencies, "BZ"), (std::vector<std::string>{"RMB", "USD", "HKD"}));
  EXPECT_EQ(currencies.GetString("BZMC", 0), Gbk("人民币"));
  EXPECT_EQ(currencies.GetCurrent(), 0);

  CMemRecord banks;
  ASSERT_TRUE(dict.GetMemRecDict(banks, "tYZZZCS", nullptr, nullptr, true)) << dict.LastError();
  // GSYH is listed twice: rows are copied as they stand, and a repeated code is not merged.
  EXPECT_EQ(Column(banks, "YHDM"),
            (std::vector<std::string>{"GSYH", "JSYH", "JTYH", "GSYH", "HXYH", "ZGYH", "NYYH", "ZSYH"}))
      << "in the order the banks were entered";
}

TEST_F(Dictionary, FilterKeepsTheRowsOfOneGroup) {
  CMemRecord risks;
  ASSERT_TRUE(dict.GetMemRecDict(risks, "tXTDM", "FLDM", "KHFXJB", true)) << dict.LastError();
  EXPECT_EQ(Column(risks, "DM"), (std::vector<std::string>{"1", "2", "3", "4", "5"}));
  EXPECT_EQ(Column(risks, "FLDM"), std::vector<std::string>(5, "KHFXJB"));

  CMemRecord none;
  // An unknown filter field makes the call fail, rather than return the whole table or an empty
  // set as a success.
  EXPECT_FALSE(dict.GetMemRecDict(none, "tXTDM", "NOSUCH", "1", true));
}

TEST_F(Dictionary, ATableTheBackEndLacksIsRefusedAndOthersStillLoad) {
  CMemRecord missing;
  EXPECT_FALSE(dict.GetMemRecDict(missing, "tNOSUCH", nullptr, nullptr, true));
  EXPECT_NE(dict.LastError().find("tNOSUCH"), std::string::npos) << dict.LastError();
  CMemRecord institutions;
  EXPECT_TRUE(dict.GetMemRecDict(institutions, "tWBJGDM", nullptr, nullptr, true)) << dict.LastError();
  EXPECT_EQ(institutions.GetCount(), 11);
}

TEST_F(Dictionary, LoadsEachTableOnceAndHandsOutFreshCopies) {
  CMemRecord first;
  // The backend's count of requests runs on over the suite, so it is compared with its value here.
  // Two copies of tWBJGDM cost one request, before + 1; the two refused calls for tNOSUCH add one
  // each, which gives before + 3.
  const int before = backend->Requests();
  ASSERT_TRUE(dict.GetMemRecDict(first, "tWBJGDM", nullptr, nullptr, true));
  // The panel deletes rows from its copy; the next copy is whole again.
  while (first.GetCount() > 0) first.Delete();
  CMemRecord second;
  ASSERT_TRUE(dict.GetMemRecDict(second, "tWBJGDM", nullptr, nullptr, true));
  EXPECT_EQ(second.GetCount(), 11);
  EXPECT_EQ(backend->Requests(), before + 1);

  // A refused table is asked for again.
  CMemRecord missing;
  EXPECT_FALSE(dict.GetMemRecDict(missing, "tNOSUCH", nullptr, nullptr, true));
  EXPECT_FALSE(dict.GetMemRecDict(missing, "tNOSUCH", nullptr, nullptr, true));
  EXPECT_EQ(backend->Requests(), before + 3);
}

TEST_F(Dictionary, LeavesTheChannelsAnswerModeAndTimeOutAsTheyWere) {
  CCustomFix& channel = backend->Channel();
  for (const bool async : {true, false}) {
    channel.SetAsyncAns(async);
    channel.SetTimeOut(7);
    // A new dictionary for each mode makes sure tGJDM is really requested; one that had already
    // loaded the table would not ask the channel for it on the second round.
    CVARNODict fresh(&channel);
    CMemRecord table;
    EXPECT_TRUE(fresh.GetMemRecDict(table, "tGJDM", nullptr, nullptr, true));
    // The refused request matters too, because settings changed for a load must be put back on the
    // failure path as well.
    EXPECT_FALSE(fresh.GetMemRecDict(table, "tNOSUCH", nullptr, nullptr, true));
    EXPECT_EQ(channel.GetAsyncAns(), async);
    EXPECT_EQ(channel.GetTimeOut(), 7);
  }
  channel.SetAsyncAns(false);
  channel.SetTimeOut(30);
}

TEST(DictionaryWithoutChannel, RefusesEveryTable) {
  CVARNODict dict(nullptr);
  CMemRecord table;
  EXPECT_FALSE(dict.GetMemRecDict(table, "tBZ", nullptr, nullptr, true));
  EXPECT_FALSE(dict.LastError().empty());
}

// --- Bindings to the controls of a dialog

const char kSelectionTemplate[] =
    "dialog 7200 240 100 font \"宋体\" 10 style child\n"
    "combo-list 9020 \"\" 5 5 80 60 tabstop\n"
    "combo-list 9028 \"\" 5 25 80 60 tabstop\n"
    "combo-list 9019 \"\" 5 45 80 60 tabstop\n"
    "combo-edit 9002 \"\" 100 5 80 80 sorted,tabstop\n";

class SelectionDialog : public CTesselDialog {
 public:
  SelectionDialog() : CTesselDialog(7200) {}
  // Three controls are bound here by id. The tree combo is not among them: the fixture attaches it
  // to 9002 after the window exists.
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Control(dx, 9020, currency);
    DDX_Control(dx, 9028, risk);
    DDX_Control(dx, 9019, banks);
  }
  CTesselComboBox currency;
  CTesselCheckCombo risk;
  CTesselCheckCombo banks;
  CTesselTreeCombo branches;
};

class DictionaryBinding : public Dictionary {
 protected:
  void SetUp() override {
    dialog.SetPrompter(&prompter);
    ASSERT_TRUE(dialog.Create());
    ASSERT_TRUE(dialog.branches.AttachDlgItem(9002, &dialog, 1));
  }
  std::vector<movara::ui::EntryState> Entries(int control) {
    movara::ui::ControlState state;
    std::string error;
    EXPECT_TRUE(movara::ui::Dump(dialog, control, state, error)) << error;
    return state.entries;
  }

  // The templates come before the dialog so that 7200 is registered when SetUp creates the window,
  // and stays so until the dialog is gone.
  uitest::ScopedTemplates templates{{{7200, kSelectionTemplate}}};
  movara::ui::ScriptedPrompter prompter;
  SelectionDialog dialog;
};

TEST_F(DictionaryBinding, ComboGetsOneCodeAndNamePerRowAndBindingAgainReplacesThem) {
  ASSERT_TRUE(dict.BindCtrlRec("tBZ", dialog.currency, nullptr, nullptr)) << dict.LastError();
  // Binding twice must leave 3 entries; adding without clearing would give 6.
  ASSERT_TRUE(dict.BindCtrlRec("tBZ", dialog.currency, nullptr, nullptr));
  ASSERT_EQ(dialog.currency.GetCount(), 3);
  EXPECT_EQ(dialog.currency.GetString(1), "USD");
  EXPECT_EQ(dialog.currency.GetNote(1), Gbk("美元"));
}

TEST_F(DictionaryBinding, CheckComboTakesTheFilteredRowsWithTrimmedNames) {
  ASSERT_TRUE(dict.BindCtrlRec("tXTDM", dialog.risk, "FLDM", "KHFXJB")) << dict.LastError();
  EXPECT_EQ(dialog.risk.GetCount(), 5);
  EXPECT_EQ(dialog.risk.GetText(), "") << "entries start unticked";

  ASSERT_TRUE(dict.BindCtrlRec("tWBJGDM", dialog.banks, nullptr, nullptr)) << dict.LastError();
  // Starts as false so that the test also fails if no JTYH entry turns up, which the loop alone
  // would not notice.
  bool sawTrimmed = false;
  for (const auto& entry : Entries(9019)) {
    // The position after the last non-blank must equal the length. An empty text passes too: npos
    // + 1 wraps to 0, which is its size.
    EXPECT_EQ(entry.text.find_last_not_of(' ') + 1, entry.text.size()) << entry.code;
    if (entry.code == "JTYH") sawTrimmed = entry.text == "交通银行";
  }
  EXPECT_TRUE(sawTrimmed) << "JTYH's name carries trailing blanks in the table";
}

TEST_F(DictionaryBinding, TreeShowsThePermittedBranchesUnderTheirParents) {
  ASSERT_TRUE(dict.BindCtrlRec("tJGGL", dialog.branches, "0101,0201", 0)) << dict.LastError();
  std::vector<std::string> codes;
  for (const auto& entry : Entries(9002)) codes.push_back(entry.code);
  // Two permitted branches give five entries, because the tree adds those above them: 0001, 0100
  // and 0200.
  EXPECT_EQ(codes, (std::vector<std::string>{"0001", "0100", "0101", "0200", "0201"}));
  std::string error;
  EXPECT_FALSE(movara::ui::TickEntries(dialog, 9002, {"0100"}, error)) << "a branch above is not pickable";
  ASSERT_TRUE(movara::ui::TickEntries(dialog, 9002, {"0101", "0201"}, error)) << error;
  EXPECT_EQ(dialog.branches.GetWindowTextA(), "0101,0201");
}

TEST_F(DictionaryBinding, AMissingTableLeavesTheControlAlone) {
  // One entry is put in first, so that a failed bind that emptied the control would show as 0
  // instead of 1.
  dialog.currency.AddString("X", "x");
  EXPECT_FALSE(dict.BindCtrlRec("tNOSUCH", dialog.currency, nullptr, nullptr));
  EXPECT_EQ(dialog.currency.GetCount(), 1);
}

}  // namespace

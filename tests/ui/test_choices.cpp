// Remembered choices: the controls a dialog names get the values stored
// for them as far as they still fit, and every change is stored; a file
// dialog opens in the folder its kind was last chosen in. Without a store
// nothing is read or kept.

#include "platform/ui/Choices.h"
#include "platform/ui/ComboWidget.h"
#include "platform/ui/Controls.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/TesselDialog.h"
#include "tests/ui/UiTestSupport.h"

#include <QLineEdit>

#include <gtest/gtest.h>

#include <map>

using uitest::Gbk;

namespace {

// Two drop-down lists, which ChoicesDialog binds as a plain and a check combo, an editable combo
// for the tree picker and an edit with no bound object.
const char kTemplate[] =
    "dialog 7200 220 120 font \"宋体\" 10 style child\n"
    "combo-list 101 \"\" 5 5 80 60 tabstop\n"
    "combo-list 103 \"\" 5 35 80 60 tabstop\n"
    "combo-edit 104 \"\" 5 50 80 80 tabstop\n"
    "edit 105 \"\" 100 5 40 14 tabstop\n";

// Keeps the stored values in a map the tests read and preset directly. A missing key loads as
// nullopt, which keeps it apart from a stored empty string.
class MemoryStore : public movara::ui::ChoiceStore {
 public:
  std::optional<std::string> Load(const std::string& key) const override {
    const auto found = values.find(key);
    return found == values.end() ? std::nullopt : std::optional<std::string>(found->second);
  }
  void Save(const std::string& key, const std::string& value) override { values[key] = value; }
  std::map<std::string, std::string> values;
};

class ChoicesDialog : public CTesselDialog {
 public:
  ChoicesDialog() : CTesselDialog(7200) {}
  // The tree combo is not bound here; Fill attaches it once the window exists.
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Control(dx, 101, bank);
    DDX_Control(dx, 103, oldBanks);
  }
  // As the panel fills its controls before it restores them.
  void Fill() {
    bank.AddString("GSYH", Gbk("中国工商银行").c_str());
    bank.AddString("JSYH", Gbk("中国建设银行").c_str());
    bank.SetCurSel(0);
    for (const char* code : {"GSYH", "JSYH", "NYYH"}) oldBanks.AddString(code, code, 0);
    tree.AttachDlgItem(104, this, 1);
  }
  CTesselComboBox bank;
  CTesselCheckCombo oldBanks;
  CTesselTreeCombo tree;
};

constexpr int kRemembered[] = {101, 103, 104, 105};

class Choices : public testing::Test {
 protected:
  // The store is set globally and by pointer, so TearDown must take it back before the fixture's
  // member is destroyed.
  void SetUp() override { movara::ui::SetChoiceStore(&store); }
  void TearDown() override { movara::ui::SetChoiceStore(nullptr); }
  // A dialog opened, filled and restored, as a panel opens.
  std::unique_ptr<ChoicesDialog> Open() {
    auto dialog = std::make_unique<ChoicesDialog>();
    dialog->SetPrompter(&prompter);
    EXPECT_TRUE(dialog->Create());
    dialog->Fill();
    // Comes after Fill, because a stored code can be selected only among entries already there.
    movara::ui::RememberChoices(*dialog, kRemembered);
    return dialog;
  }

  uitest::ScopedTemplates templates{{{7200, kTemplate}}};
  MemoryStore store;
  movara::ui::ScriptedPrompter prompter;
};

TEST_F(Choices, WhatWasChosenIsThereWhenTheDialogOpensAgain) {
  {
    auto dialog = Open();
    EXPECT_EQ(dialog->bank.GetString(), "GSYH") << "nothing stored yet: as filled";
    dialog->bank.SetCurSel(1);
    dialog->oldBanks.SetCheck(0, true);
    dialog->oldBanks.SetCheck(2, true);
    dialog->tree.SetWindowTextA("0101,0102");
    dialog->SetDlgItemTextA(105, Gbk("券商01").c_str());
  }
  // Keys are built from the template and control ids. Combos store codes rather than names, and
  // ticked codes are joined by commas; the edit's GBK text is stored as UTF-8.
  EXPECT_EQ(store.values["dialog-7200/control-101"], "JSYH");
  EXPECT_EQ(store.values["dialog-7200/control-103"], "GSYH,NYYH");
  EXPECT_EQ(store.values["dialog-7200/control-104"], "0101,0102");
  EXPECT_EQ(store.values["dialog-7200/control-105"], "券商01");

  auto dialog = Open();
  EXPECT_EQ(dialog->bank.GetString(), "JSYH");
  EXPECT_EQ(dialog->oldBanks.GetText(), "GSYH,NYYH");
  EXPECT_EQ(dialog->tree.GetWindowTextA(), "0101,0102");
  EXPECT_EQ(dialog->GetDlgItemTextA(105), Gbk("券商01"));
}

TEST_F(Choices, StoredValuesThatNoLongerFitAreLeftOut) {
  // ZSYH is not among the entries Fill adds. In the second value XYYH is unknown, JSYH is offered
  // and the trailing comma leaves an empty piece, so just JSYH remains.
  store.values = {{"dialog-7200/control-101", "ZSYH"}, {"dialog-7200/control-103", "XYYH,JSYH,"}};
  auto dialog = Open();
  EXPECT_EQ(dialog->bank.GetString(), "GSYH") << "a bank no longer offered keeps the first";
  EXPECT_EQ(dialog->oldBanks.GetText(), "JSYH") << "only the codes still offered are ticked";
}

TEST_F(Choices, WithoutAStoreNothingIsReadOrKept) {
  store.values = {{"dialog-7200/control-101", "JSYH"}};
  // Undoes SetUp's store before the dialog opens, so neither the restore nor the later edit
  // reaches the map, which keeps its one preset entry.
  movara::ui::SetChoiceStore(nullptr);
  auto dialog = Open();
  EXPECT_EQ(dialog->bank.GetString(), "GSYH");
  dialog->SetDlgItemTextA(105, "X");
  EXPECT_EQ(store.values.size(), 1u);
}

TEST_F(Choices, AFileDialogOpensWhereItsKindWasLastChosen) {
  auto dialog = Open();
  // Queues the path to be chosen, runs a file dialog and returns the folder it was offered. That
  // folder comes from the previous choice with the same extension, since this path is stored after
  // the dialog is answered.
  const auto choose = [&](const char* extension, const std::string& path) {
    prompter.QueueFile(path);
    CFileDialog file(true, extension, "*.DAT", 0, "DAT Files (*.DAT)|*.DAT||", dialog.get());
    EXPECT_EQ(file.DoModal(), movara::ui::kIdOk);
    return prompter.Files().back().initialFolder;
  };
  EXPECT_EQ(choose("DAT", Gbk("/数据/回复/XYYH.DAT")), "") << "nothing chosen yet";
  EXPECT_EQ(choose("DAT", "/data/replies/NYYH.DAT"), Gbk("/数据/回复"));
  EXPECT_EQ(choose("ERR", "/data/icbc/GSYH.ERR"), "") << "another kind of file has a folder of its own";
  // The ERR choice in between has not touched the DAT folder; what comes back is the folder of
  // NYYH.DAT.
  EXPECT_EQ(choose("DAT", "/tmp/x.DAT"), "/data/replies");

  prompter.QueueFile("");  // cancelled: the folder stays
  CFileDialog cancelled(true, "ERR", "*.ERR", 0, "ERR Files (*.ERR)|*.ERR||", dialog.get());
  EXPECT_EQ(cancelled.DoModal(), movara::ui::kIdCancel);
  EXPECT_EQ(store.values["dialog-7200/folder-ERR"], "/data/icbc");
}

}  // namespace

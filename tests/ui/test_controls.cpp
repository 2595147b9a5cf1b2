// The controls bound to template widgets: combos of (code, name), check
// combos, the branch tree picker, balloons and file dialogs through the
// dialog's prompter, and controls that outlive their window.

#include "platform/ui/CheckList.h"
#include "platform/ui/ComboWidget.h"
#include "platform/ui/Controls.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/TesselDialog.h"
#include "platform/ui/TreeComboPopup.h"
#include "tests/ui/UiTestSupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <QWindow>
#include <QTreeWidgetItem>

#include <gtest/gtest.h>

using uitest::Gbk;

namespace {

// Control 102 carries the sorted style and 101 does not, so the two combos differ in how entries
// are ordered. 105 is an edit, there to be bound to the wrong kind of object.
const char kControlsTemplate[] =
    "dialog 7100 220 120 font \"宋体\" 10 style child\n"
    "combo-list 101 \"\" 5 5 80 60 tabstop\n"
    "combo-list 102 \"\" 5 20 80 60 sorted,tabstop\n"
    "combo-list 103 \"\" 5 35 80 60 tabstop\n"
    "combo-edit 104 \"\" 5 50 80 80 sorted,tabstop\n"
    "edit 105 \"\" 100 5 40 14 tabstop\n";

// Binds the controls during data exchange, which Create sets off, except the tree combo: the tests
// attach that themselves to check both an accepted and a refused attach. wrongKind asks for the
// edit on purpose.
class ControlsDialog : public CTesselDialog {
 public:
  ControlsDialog() : CTesselDialog(7100) {}
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Control(dx, 101, combo);
    DDX_Control(dx, 102, sorted);
    DDX_Control(dx, 103, checks);
    DDX_Control(dx, 105, wrongKind);
  }
  CTesselComboBox combo, sorted;
  CTesselCheckCombo checks, wrongKind;
  CTesselTreeCombo tree;
};

class Controls : public testing::Test {
 protected:
  void SetUp() override {
    dialog.SetPrompter(&prompter);
    ASSERT_TRUE(dialog.Create());
  }
  // Member order matters: the dialog is destroyed first, while its prompter and its template still
  // exist.
  uitest::ScopedTemplates templates{{{7100, kControlsTemplate}}};
  movara::ui::ScriptedPrompter prompter;
  ControlsDialog dialog;
};

TEST_F(Controls, ComboEntriesShowTheNameAndKeepTheCode) {
  CTesselComboBox& combo = dialog.combo;
  EXPECT_EQ(combo.AddString("GSYH", Gbk("中国工商银行").c_str()), 0);
  EXPECT_EQ(combo.AddString("XYYH", Gbk("兴业銀行億").c_str()), 1);
  EXPECT_EQ(combo.GetCount(), 2);
  EXPECT_EQ(combo.GetCurSel(), -1);
  EXPECT_EQ(combo.GetString(), "") << "no selection, no code";

  EXPECT_EQ(combo.SetCurSel(1), 1);
  // An index of -1 stands for the current selection, here entry 1; entry 0 is read without being
  // selected.
  EXPECT_EQ(combo.GetString(-1), "XYYH");
  EXPECT_EQ(combo.GetNote(-1), Gbk("兴业銀行億"));
  EXPECT_EQ(combo.GetString(0), "GSYH");
  EXPECT_EQ(uitest::Item<QComboBox>(dialog, 101)->currentText(), QStringLiteral("兴业銀行億"));

  // Two entries make 0 and 1 the valid indexes. A refused index does not keep entry 1 selected:
  // the selection drops to -1.
  EXPECT_EQ(combo.SetCurSel(2), -1) << "out of range";
  EXPECT_EQ(combo.GetCurSel(), -1) << "and the selection is cleared";
  combo.ResetContent();
  EXPECT_EQ(combo.GetCount(), 0);
}

TEST_F(Controls, SortedCombosOrderEntriesByName) {
  // The names go in unsorted and double as codes, so reading the codes back by index gives the
  // order on show; bb sorts between b and c.
  for (const char* name : {"b", "c", "a", "bb"}) dialog.sorted.AddString(name, name);
  std::vector<std::string> order;
  for (int i = 0; i < dialog.sorted.GetCount(); ++i) order.push_back(dialog.sorted.GetString(i));
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "bb", "c"}));
}

TEST_F(Controls, CheckComboGivesTheTickedCodesJoinedByCommas) {
  CTesselCheckCombo& checks = dialog.checks;
  checks.AddString("01", Gbk("01 - 保守型").c_str(), 0);
  checks.AddString("02", Gbk("02 - 稳健型").c_str(), 0);
  // The third argument is the initial tick, so 03 starts ticked without a SetCheck.
  checks.AddString("03", Gbk("03 - 积极型").c_str(), 1);
  EXPECT_EQ(checks.GetText(), "03");
  checks.SetCheck(0, true);
  // The codes come in entry order, not in the order of ticking: 03 was ticked first, yet 01 leads.
  EXPECT_EQ(checks.GetText(), "01,03");
  EXPECT_TRUE(checks.GetCheck(0));
  EXPECT_FALSE(checks.GetCheck(1));
  auto* combo = uitest::Item<movara::ui::ComboWidget>(dialog, 103);
  EXPECT_EQ(combo->shownText(), QStringLiteral("01 - 保守型,03 - 积极型"));
  checks.SetCheck(0, false);
  checks.SetCheck(2, false);
  EXPECT_EQ(checks.GetText(), "");
  EXPECT_EQ(combo->shownText(), QString());
}

TEST_F(Controls, CheckComboPopupStaysOpenWhileTicking) {
  dialog.checks.AddString("A", "a", 0);
  dialog.checks.AddString("B", "b", 0);
  auto* combo = uitest::Item<movara::ui::ComboWidget>(dialog, 103);
  dialog.GetSafeHwnd()->show();
  combo->showPopup();
  QAbstractItemView* view = combo->view();
  ASSERT_TRUE(view->isVisible());
  const QPoint second = view->visualRect(combo->model()->index(1, 0)).center();
  // A press and a release sent straight to the viewport make up one click on the second entry. On
  // the release no button is held any more, hence NoButton.
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent event(type, second, view->viewport()->mapToGlobal(second), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &event);
  }
  EXPECT_EQ(dialog.checks.GetText(), "B");
  EXPECT_TRUE(view->isVisible()) << "the popup stays open";
  combo->hidePopup();
}

// Real mouse and key events through the window system: what a press opens
// is not a tick, however long it is held or wherever the pointer goes
// before the release; a click on an entry of the open list is.
TEST_F(Controls, CheckComboTicksOnlyOnAClickOnAnEntryOfTheOpenList) {
  dialog.checks.AddString("A", "a", 0);
  dialog.checks.AddString("B", "b", 0);
  dialog.checks.AddString("C", "c", 0);
  auto* combo = uitest::Item<movara::ui::ComboWidget>(dialog, 103);
  QWidget* window = dialog.GetSafeHwnd();
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  QWindow* handle = window->windowHandle();
  QAbstractItemView* view = combo->view();
  const QPoint onBox = combo->mapTo(window, combo->rect().center());
  // Where entry `row` of the open list lies, in the dialog window's
  // coordinates: the events go to that window and reach the popup over it.
  const auto onEntry = [&](int row) {
    const QPoint inViewport = view->visualRect(combo->model()->index(row, 0)).center();
    return window->mapFromGlobal(view->viewport()->mapToGlobal(inViewport));
  };
  // Escape goes to the list. The assertion leaves just this lambda, so a list that stays open
  // marks the test failed while the loop goes on.
  const auto close = [&] {
    QTest::keyClick(view, Qt::Key_Escape);
    ASSERT_FALSE(view->isVisible());
  };

  // The slow click holds 100 ms longer than the double-click interval, so ignoring the release
  // merely for that interval would not be enough to pass.
  const struct {
    const char* what;
    int holdMs;       // between the press and the release
    int releaseOver;  // the entry the pointer moves to before the release; -1: stays on the box
  } openings[] = {
      {"a quick click", 0, -1},
      {"a slow click", QApplication::doubleClickInterval() + 100, -1},
      {"a press dragged onto an entry", 0, 1},
  };
  for (const auto& opening : openings) {
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, onBox);
    ASSERT_TRUE(view->isVisible()) << opening.what << " opens the list";
    const QPoint release = opening.releaseOver < 0 ? onBox : onEntry(opening.releaseOver);
    // The pointer is moved first so that the list sees it over entry 1 before the release arrives
    // there.
    if (opening.releaseOver >= 0) QTest::mouseMove(handle, release);
    if (opening.holdMs > 0) QTest::qWait(opening.holdMs);
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, release);
    EXPECT_EQ(dialog.checks.GetText(), "") << opening.what << " ticks nothing";
    EXPECT_TRUE(view->isVisible()) << opening.what << " leaves the list open";
    close();
    // Clears the ticks so that one failing opening does not make the next one fail as well.
    for (int entry = 0; entry < dialog.checks.GetCount(); ++entry) dialog.checks.SetCheck(entry, false);
  }

  QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, onBox);
  ASSERT_TRUE(view->isVisible());
  // The list stays open between the clicks, so both ticks add up; clicking entry 1 again takes
  // only B away.
  QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, onEntry(1));
  QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, onEntry(2));
  EXPECT_EQ(dialog.checks.GetText(), "B,C") << "a click on an entry of the open list ticks it";
  QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, onEntry(1));
  EXPECT_EQ(dialog.checks.GetText(), "C") << "and a second click unticks it";
  view->setCurrentIndex(combo->model()->index(0, 0));
  QTest::keyClick(view, Qt::Key_Space);
  EXPECT_EQ(dialog.checks.GetText(), "A,C") << "Space ticks the current entry";
  EXPECT_TRUE(view->isVisible());
  close();
  EXPECT_EQ(dialog.checks.GetText(), "A,C") << "closing keeps the ticks";
}

TEST_F(Controls, BindingToAControlOfAnotherKindIsRefused) {
  // A refused binding leaves the object with no window, and its calls then fail softly: AddString
  // gives -1 and GetText an empty string.
  EXPECT_EQ(dialog.wrongKind.GetSafeHwnd(), nullptr) << "an edit is no check combo";
  EXPECT_EQ(dialog.wrongKind.AddString("X", "x", 1), -1);
  EXPECT_EQ(dialog.wrongKind.GetText(), "");
  EXPECT_FALSE(dialog.tree.Attach(dialog.GetDlgItem(101), 101)) << "a drop-down list is no tree picker";
}

// Code, name, parent code and whether the node may be picked. Beside an ordinary root with two
// children, the list holds a node whose parent is missing and a pair that name each other as
// parent.
std::vector<TreeNode> Branches() {
  return {
      {"01", Gbk("总部"), "", false},
      {"0101", Gbk("北京营业部"), "01", true},
      {"0102", Gbk("上海营业部"), "01", true},
      {"0201", Gbk("深圳营业部"), "99", true},  // parent unknown: a root
      {"A", "a", "B", true},                    // A and B would loop
      {"B", "b", "A", true},
  };
}

TEST_F(Controls, TreeComboPicksBranchesIntoItsEditText) {
  CTesselTreeCombo& tree = dialog.tree;
  ASSERT_TRUE(tree.AttachDlgItem(104, &dialog, 1));
  tree.SetTree(Branches());
  auto* combo = uitest::Item<movara::ui::ComboWidget>(dialog, 104);
  auto* popup = qobject_cast<movara::ui::TreeComboPopup*>(combo->popup());
  ASSERT_NE(popup, nullptr);

  std::vector<std::pair<std::string, int>> shape;  // code and depth, in tree order
  for (const QTreeWidgetItem* item : popup->Items()) {
    // Walks up the parents to get the depth: 0102 has 01 above it and gets 1, 01 has none and gets
    // 0.
    int depth = 0;
    for (const QTreeWidgetItem* up = item->parent(); up; up = up->parent()) ++depth;
    shape.emplace_back(movara::ui::TreeComboPopup::CodeOf(*item).toStdString(), depth);
  }
  // 0201 becomes a root because its parent 99 is not in the list. The loop of A and B is cut by
  // making B a root with A below it, so that both still show.
  EXPECT_EQ(shape, (std::vector<std::pair<std::string, int>>{
                       {"01", 0}, {"0101", 1}, {"0102", 1}, {"0201", 0}, {"B", 0}, {"A", 1}}));
  EXPECT_FALSE(movara::ui::TreeComboPopup::IsPickable(*popup->Items()[0]));

  for (QTreeWidgetItem* item : popup->Items()) {
    const QString code = movara::ui::TreeComboPopup::CodeOf(*item);
    if (code == "0102" || code == "0201") item->setCheckState(0, Qt::Checked);
  }
  EXPECT_EQ(tree.GetWindowTextA(), "0102,0201");

  // The operator may type; the tree follows the text.
  combo->lineEdit()->setText(QStringLiteral("0101, X"));
  // The typed text is kept as it is, space and unknown X included, while the ticks take over just
  // the code the tree has.
  EXPECT_EQ(tree.GetWindowTextA(), "0101, X");
  EXPECT_EQ(popup->Picked(), QStringList{"0101"});

  tree.EnableWindow(false);
  EXPECT_FALSE(tree.IsWindowEnabled());
  EXPECT_FALSE(combo->isEnabled());
  // The program can still set the text while the combo is disabled, and clearing it clears the
  // ticks too.
  tree.SetWindowTextA("");
  EXPECT_EQ(tree.GetWindowTextA(), "");
  EXPECT_TRUE(popup->Picked().isEmpty());
}

TEST_F(Controls, BalloonsAndFileDialogsGoThroughTheDialogsPrompter) {
  // No dialog is passed: it is found from the control, and the prompter records the balloon with
  // that control's id.
  CBalloonHelp::LaunchBalloon(dialog.GetDlgItem(105), Gbk("提示").c_str(), Gbk("请先查询").c_str(), 1);
  ASSERT_EQ(prompter.Balloons().size(), 1u);
  EXPECT_EQ(prompter.Balloons()[0].control, 105);
  EXPECT_EQ(prompter.Balloons()[0].title, Gbk("提示"));
  EXPECT_EQ(prompter.Balloons()[0].text, Gbk("请先查询"));

  // A queued path answers the next file dialog with OK; an empty one stands for Cancel.
  prompter.QueueFile("/tmp/reply.dat");
  CFileDialog open(true, "DAT", "reply.dat", 0x1804, "DAT Files (*.DAT)|*.DAT||", &dialog);
  EXPECT_EQ(open.DoModal(), movara::ui::kIdOk);
  EXPECT_EQ(open.GetPathName(), "/tmp/reply.dat");
  ASSERT_EQ(prompter.Files().size(), 1u);
  EXPECT_EQ(prompter.Files()[0].filter, "DAT Files (*.DAT)|*.DAT||");
  EXPECT_EQ(prompter.Files()[0].defaultExtension, "DAT");
  EXPECT_EQ(prompter.Files()[0].initialName, "reply.dat");
  EXPECT_EQ(prompter.Files()[0].flags, 0x1804u);

  prompter.QueueFile("");
  CFileDialog cancelled(true, "", "", 0, "All|*.*||", &dialog);
  EXPECT_EQ(cancelled.DoModal(), movara::ui::kIdCancel);
  EXPECT_TRUE(prompter.Unexpected().empty());
}

TEST_F(Controls, ControlsOutlivingTheirWindowDoNothing) {
  dialog.combo.AddString("A", "a");
  dialog.DestroyWindow();
  // Runs the window's deferred deletion, so that the calls below meet a widget that is gone.
  uitest::ProcessEvents();
  EXPECT_EQ(dialog.combo.GetCount(), 0);
  EXPECT_EQ(dialog.combo.AddString("B", "b"), -1);
  EXPECT_EQ(dialog.checks.GetText(), "");
  dialog.combo.EnableWindow(false);
  EXPECT_FALSE(dialog.combo.IsWindowEnabled());
}

TEST(ControlsRebinding, AWindowBuiltAgainIsBoundAfresh) {
  uitest::ScopedTemplates templates{{{7100, kControlsTemplate}}};
  ControlsDialog dialog;
  ASSERT_TRUE(dialog.Create());
  dialog.DestroyWindow();
  uitest::ProcessEvents();
  // The first window is gone before the second is built. The exchange run by this second Create
  // must then bind checks to the new control 103 instead of keeping the old one.
  ASSERT_TRUE(dialog.Create());
  EXPECT_EQ(dialog.checks.GetSafeHwnd(), dialog.GetDlgItem(103));
  dialog.checks.AddString("A", "a", 1);
  EXPECT_EQ(dialog.checks.GetText(), "A");
  EXPECT_TRUE(movara::ui::IsCheckList(*uitest::Item<movara::ui::ComboWidget>(dialog, 103)));
}

}  // namespace

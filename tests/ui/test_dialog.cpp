// Dialogs: data exchange (radio groups, texts, the text limit and its
// refusal), the message map, the standard OK and Cancel commands, modal
// runs, anchoring on resize, prompters and the open-dialog registry.

#include "platform/ui/ComboWidget.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/TesselDialog.h"
#include "tests/ui/UiTestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <gtest/gtest.h>

using movara::ui::kIdCancel;
using movara::ui::kIdOk;
using uitest::Gbk;
using uitest::Item;

namespace {

// Radios 301 to 303 form one group: 301 opens it with the group style and 304 starts the next.
// Buttons 1 and 2 have the ids of OK and Cancel, and 308 is the button in FormDialog's message
// map.
const char kFormTemplate[] =
    "dialog 7300 200 100 font \"宋体\" 10 style child\n"
    "radio 301 \"A\" 5 5 30 10 group,tabstop\n"
    "radio 302 \"B\" 40 5 30 10\n"
    "radio 303 \"C\" 75 5 30 10\n"
    "edit 304 \"\" 5 20 60 14 group,tabstop\n"
    "edit 305 \"\" 70 20 60 14 tabstop\n"
    "combo-edit 306 \"\" 5 40 60 80 tabstop\n"
    "combo-list 307 \"\" 70 40 60 80 tabstop\n"
    "button 308 \"Go\" 5 60 40 14 tabstop\n"
    "button 1 \"OK\" 100 80 40 14 tabstop\n"
    "button 2 \"Cancel\" 150 80 40 14 tabstop\n";

// A dialog that counts its notifications, so the tests can tell how often a handler ran. The
// template id and the parent are parameters because child dialogs and PopupDialog reuse it.
class FormDialog : public CTesselDialog {
 public:
  explicit FormDialog(int templateId = 7300, HWND parent = nullptr) : CTesselDialog(templateId, parent) {}

  void DoDataExchange(CDataExchange* dx) override {
    DDX_Radio(dx, 301, mode);
    DDX_Text(dx, 304, code);
    // Follows directly on the DDX_Text of the same member, whose value it checks. When writing, it
    // limits the edit to eight characters; when reading, a refusal stops the exchange before 305.
    DDV_MaxChars(dx, code, 8);
    DDX_Text(dx, 305, other);
  }
  void OnGo() {
    ++clicks;
    if (destroyOnGo) DestroyWindow();
  }
  void OnLeft() { ++leaves; }
  void OnPicked() { ++picks; }
  void OnCancel() override {
    ++cancels;
    CTesselDialog::OnCancel();
  }

  int mode = 0;
  std::string code, other = "unchanged";
  int clicks = 0, leaves = 0, picks = 0, cancels = 0;
  bool destroyOnGo = false;

 protected:
  // The map is static because the span returned points into it. The edits are left out, so leaving
  // them calls no handler.
  std::span<const MessageEntry> GetMessageMap() const override {
    static const MessageEntry map[] = {
        On(308, Notify::Clicked, &FormDialog::OnGo),
        On(306, Notify::KillFocus, &FormDialog::OnLeft),
        On(307, Notify::SelChange, &FormDialog::OnPicked),
    };
    return map;
  }
};

class Dialogs : public testing::Test {
 protected:
  void SetUp() override {
    dialog.SetPrompter(&prompter);
    ASSERT_TRUE(dialog.Create());
  }
  QLineEdit* Edit(int id) { return Item<QLineEdit>(dialog, id); }
  QRadioButton* Radio(int id) { return Item<QRadioButton>(dialog, id); }

  uitest::ScopedTemplates templates{{{7300, kFormTemplate}}};
  movara::ui::ScriptedPrompter prompter;
  FormDialog dialog;
};

TEST_F(Dialogs, RadioGroupsExchangeTheIndexOfTheCheckedButton) {
  EXPECT_TRUE(Radio(301)->isChecked()) << "OnInitDialog writes the members to the controls";
  Radio(303)->setChecked(true);
  ASSERT_TRUE(dialog.UpdateData(true));
  EXPECT_EQ(dialog.mode, 2);
  dialog.mode = 1;
  dialog.UpdateData(false);
  EXPECT_TRUE(Radio(302)->isChecked());
  EXPECT_FALSE(Radio(303)->isChecked());
  // An index of -1 unchecks the whole group, and a group with nothing checked reads back as -1.
  dialog.mode = -1;
  dialog.UpdateData(false);
  for (int id : {301, 302, 303}) EXPECT_FALSE(Radio(id)->isChecked()) << id;
  ASSERT_TRUE(dialog.UpdateData(true));
  EXPECT_EQ(dialog.mode, -1);
}

TEST_F(Dialogs, TextsAreExchangedAsGbk) {
  // The members hold GBK bytes and the widgets Unicode, so the exchange converts in both
  // directions.
  dialog.code = Gbk("億喆");
  dialog.UpdateData(false);
  EXPECT_EQ(Edit(304)->text(), QStringLiteral("億喆"));
  Edit(305)->setText(QStringLiteral("堃 彧"));
  ASSERT_TRUE(dialog.UpdateData(true));
  EXPECT_EQ(dialog.other, Gbk("堃 彧"));
  EXPECT_EQ(dialog.GetDlgItemTextA(305), Gbk("堃 彧"));
  dialog.SetDlgItemTextA(308, Gbk("查询").c_str());
  EXPECT_EQ(Item<QPushButton>(dialog, 308)->text(), QStringLiteral("查询"));
}

TEST_F(Dialogs, TheTextLimitStopsTheNinthCharacter) {
  QLineEdit* edit = Edit(304);
  // The limit was set by DDV_MaxChars when Create first wrote the members to the controls.
  EXPECT_EQ(edit->maxLength(), 8);
  edit->insert(QStringLiteral("123456789"));
  EXPECT_EQ(edit->text(), QStringLiteral("12345678"));
  // Eight characters take 16 bytes in GBK, so a limit that counted bytes would refuse them.
  edit->setText(QStringLiteral("一二三四五六七八"));
  ASSERT_TRUE(dialog.UpdateData(true)) << "eight characters pass, whatever their bytes";
  EXPECT_EQ(dialog.code, Gbk("一二三四五六七八"));
  EXPECT_TRUE(prompter.Messages().empty());
}

TEST_F(Dialogs, ALongerTextIsRefusedWithTheStandardMessage) {
  Edit(304)->setMaxLength(100);  // as if the limit had not been set
  Edit(304)->setText(QStringLiteral("123456789"));
  // 305 comes after the refused 304 in DoDataExchange, so this new text must not reach other.
  Edit(305)->setText(QStringLiteral("new"));
  EXPECT_FALSE(dialog.UpdateData(true));
  ASSERT_EQ(prompter.Messages().size(), 1u);
  EXPECT_EQ(prompter.Messages()[0].text, Gbk("请输入不超过 8 个字符。"));
  EXPECT_EQ(prompter.Messages()[0].text, MaxCharsMessage(8));
  EXPECT_EQ(prompter.Messages()[0].style, movara::ui::kMbIconWarning);
  EXPECT_EQ(dialog.other, "unchanged") << "the exchange stops at the refusal";
  EXPECT_EQ(MaxCharsMessage(12), Gbk("请输入不超过 12 个字符。"));
}

TEST_F(Dialogs, TheMessageMapBindsClicksAndSelections) {
  Item<QPushButton>(dialog, 308)->click();
  EXPECT_EQ(dialog.clicks, 1);
  auto* combo = Item<QComboBox>(dialog, 307);
  combo->addItems({"a", "b"});
  emit combo->activated(1);  // what the combo sends when the operator picks
  EXPECT_EQ(dialog.picks, 1);
  combo->setCurrentIndex(0);
  EXPECT_EQ(dialog.picks, 1) << "a selection made by the program is no notification";
}

TEST_F(Dialogs, LeavingAComboIsAKillFocus) {
  QWidget* window = dialog.GetSafeHwnd();
  window->show();
  // Widgets get the keyboard focus only in an active window, so the test activates it and checks
  // that the combo really has the focus before counting.
  QApplication::setActiveWindow(window);
  auto* combo = Item<movara::ui::ComboWidget>(dialog, 306);
  combo->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(combo->hasFocus()) << "the offscreen window should take the focus";
  combo->addItems({"a", "b"});
  // The popup may take the focus from the combo for a while, which must not count as leaving it.
  combo->showPopup();
  combo->hidePopup();
  EXPECT_EQ(dialog.leaves, 0) << "opening its list is not leaving the combo";
  Edit(305)->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(dialog.leaves, 1);
  Edit(304)->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(dialog.leaves, 1) << "only the combo is in the map";
}

TEST_F(Dialogs, ButtonsOneAndTwoAreOkAndCancel) {
  Edit(304)->setMaxLength(100);
  Edit(304)->setText(QStringLiteral("123456789"));
  Item<QPushButton>(dialog, 1)->click();
  EXPECT_EQ(prompter.Messages().size(), 1u) << "OK exchanges the values first";
  EXPECT_EQ(CTesselDialog::TopMost(), &dialog) << "a refused exchange keeps the dialog open";
  // The text is still too long, yet Cancel closes the dialog.
  Item<QPushButton>(dialog, 2)->click();
  EXPECT_EQ(dialog.cancels, 1);
  EXPECT_EQ(CTesselDialog::TopMost(), nullptr) << "a cancelled modeless dialog is no longer open";
}

TEST_F(Dialogs, AHandlerMayDestroyItsOwnWindow) {
  dialog.destroyOnGo = true;
  const QPointer<QPushButton> button = Item<QPushButton>(dialog, 308);
  button->click();
  EXPECT_EQ(dialog.GetSafeHwnd(), nullptr);
  EXPECT_EQ(dialog.GetDlgItem(308), nullptr);
  ASSERT_FALSE(button.isNull()) << "deleted only once the click has returned";
  // The second click reaches a live button whose dialog has already let go of it, so the count
  // stays at 1.
  button->click();
  EXPECT_EQ(dialog.clicks, 1) << "a window on its way out notifies nobody";
  // Deleting the button inside its own click would pull it away from under the code still emitting
  // the signal; the deletion runs here instead.
  uitest::ProcessEvents();
  EXPECT_TRUE(button.isNull());
}

TEST_F(Dialogs, EscapeCancels) {
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(dialog.GetSafeHwnd(), &escape);
  EXPECT_EQ(dialog.cancels, 1);
}

TEST_F(Dialogs, MessageBoxesGoToThePrompterInTurn) {
  prompter.QueueAnswer(movara::ui::kIdYes);
  EXPECT_EQ(dialog.MessageBoxA(Gbk("确认？").c_str(), "T", 0x134), movara::ui::kIdYes);
  ASSERT_EQ(prompter.Messages().size(), 1u);
  EXPECT_EQ(prompter.Messages()[0].caption, "T");
  EXPECT_EQ(prompter.Messages()[0].style, 0x134u);

  // A child dialog asks its parent dialog's prompter, then the default one.
  FormDialog child(7300, dialog.GetSafeHwnd());
  ASSERT_TRUE(child.Create());
  // The child was given no prompter of its own, so it takes that of the dialog its parent window
  // belongs to.
  EXPECT_EQ(child.GetPrompter(), &prompter);
  // Control 304 exists in both dialogs; each is traced to the nearest dialog around it, although
  // the child's window lies inside the other.
  EXPECT_EQ(CTesselDialog::FromWindow(child.GetDlgItem(304)), &child);
  EXPECT_EQ(CTesselDialog::FromWindow(dialog.GetDlgItem(304)), &dialog);

  FormDialog alone;
  ASSERT_TRUE(alone.Create());
  movara::ui::ScriptedPrompter fallback;
  movara::ui::SetDefaultPrompter(&fallback);
  EXPECT_EQ(alone.GetPrompter(), &fallback);
  // Takes the local prompter back out before it goes out of scope, and then shows the case with
  // neither an own, a parent's nor a default prompter.
  movara::ui::SetDefaultPrompter(nullptr);
  EXPECT_EQ(alone.MessageBoxA("?", "", 0x44), movara::ui::kIdNo) << "nobody to ask: the cautious answer";
}

TEST_F(Dialogs, PostedCloseWaitsForTheEventLoop) {
  QWidget frame;
  frame.show();
  PostCloseMessage(&frame);
  EXPECT_TRUE(frame.isVisible());
  uitest::ProcessEvents();
  EXPECT_FALSE(frame.isVisible());
}

TEST(WindowCalls, WindowRectsAreInScreenCoordinates) {
  QWidget top;
  top.setGeometry(100, 80, 300, 200);
  QWidget child(&top);
  child.setGeometry(10, 20, 30, 40);
  top.show();
  const CRect outer = GetWindowRect(&top);
  // The top window's rectangle includes its frame, while the child's is just the widget moved to
  // screen coordinates, its size 30 by 40 as set.
  EXPECT_EQ(QRect(outer.left, outer.top, outer.Width(), outer.Height()), top.frameGeometry());
  const CRect inner = GetWindowRect(&child);
  EXPECT_EQ(QPoint(inner.left, inner.top), top.mapToGlobal(QPoint(10, 20)));
  EXPECT_EQ(QSize(inner.Width(), inner.Height()), QSize(30, 40));
  EXPECT_EQ(GetWindowRect(nullptr).Width(), 0);
}

// Modal runs of a pop-up template.
const char kPopupTemplate[] =
    "dialog 7310 120 60 font \"宋体\" 10 caption \"确认\" style popup,caption,sysmenu,modalframe\n"
    "edit 304 \"\" 5 5 60 14 tabstop\n"
    "default-button 1 \"OK\" 10 40 40 14 tabstop\n"
    "button 2 \"Cancel\" 60 40 40 14 tabstop\n";

// Exchanges 304 alone, since its template has none of the other fields. With endAtOnce set it ends
// the run from OnInitDialog, before the window is shown.
class PopupDialog : public FormDialog {
 public:
  PopupDialog() : FormDialog(7310) {}
  void DoDataExchange(CDataExchange* dx) override { DDX_Text(dx, 304, code); }
  bool OnInitDialog() override {
    CTesselDialog::OnInitDialog();
    if (endAtOnce) EndDialog(kIdCancel);
    return !endAtOnce;
  }
  bool endAtOnce = false;
};

// Presses `id` in the topmost dialog once the modal run has begun.
void PressWhenModal(int id, CTesselDialog** seen) {
  // A zero timer fires only once an event loop runs, which here is the one DoModal starts, so the
  // call must come before DoModal. The timer writes through seen, which has to outlive the run.
  QTimer::singleShot(0, [id, seen] {
    *seen = CTesselDialog::TopMost();
    if (*seen) Item<QPushButton>(**seen, id)->click();
  });
}

TEST(ModalDialogs, RunUntilOkAndKeepTheExchangedValues) {
  uitest::ScopedTemplates templates{{{7310, kPopupTemplate}}};
  PopupDialog dialog;
  dialog.code = "abc";
  CTesselDialog* seen = nullptr;
  // Runs inside DoModal: checks what OnInitDialog wrote, changes the edit and presses OK, which
  // reads the edit back into code.
  QTimer::singleShot(0, [&] {
    seen = CTesselDialog::TopMost();
    EXPECT_EQ(dialog.GetSafeHwnd()->windowTitle(), QStringLiteral("确认"));
    EXPECT_EQ(Item<QLineEdit>(dialog, 304)->text(), QStringLiteral("abc"));
    Item<QLineEdit>(dialog, 304)->setText(QStringLiteral("xyz"));
    Item<QPushButton>(dialog, 1)->click();
  });
  EXPECT_EQ(dialog.DoModal(), kIdOk);
  EXPECT_EQ(seen, &dialog);
  EXPECT_EQ(dialog.code, "xyz");
  EXPECT_EQ(dialog.GetSafeHwnd(), nullptr) << "the window is gone after the run";
  EXPECT_EQ(CTesselDialog::TopMost(), nullptr);
}

TEST(ModalDialogs, CancelAndEscapeEndTheRunWithCancel) {
  uitest::ScopedTemplates templates{{{7310, kPopupTemplate}}};
  PopupDialog dialog;
  CTesselDialog* seen = nullptr;
  PressWhenModal(2, &seen);
  EXPECT_EQ(dialog.DoModal(), kIdCancel);
  EXPECT_EQ(seen, &dialog);

  QTimer::singleShot(0, [] {
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(CTesselDialog::TopMost()->GetSafeHwnd(), &escape);
  });
  // The same dialog object runs a second time, with a new window for each run; both runs pass
  // through OnCancel, hence two cancels.
  EXPECT_EQ(dialog.DoModal(), kIdCancel);
  EXPECT_EQ(dialog.cancels, 2);
}

TEST(ModalDialogs, EndingDuringInitialisationNeverShowsTheWindow) {
  uitest::ScopedTemplates templates{{{7310, kPopupTemplate}}};
  PopupDialog dialog;
  dialog.endAtOnce = true;
  // Should the run start anyway, this ends it and the test fails.
  QTimer guard;
  guard.setSingleShot(true);
  bool ran = false;
  QObject::connect(&guard, &QTimer::timeout, [&] {
    ran = true;
    if (CTesselDialog* open = CTesselDialog::TopMost()) open->EndDialog(kIdOk);
  });
  // The timeout of 0 would fire in the first turn of a modal loop, so ran staying false shows that
  // no loop began.
  guard.start(0);
  EXPECT_EQ(dialog.DoModal(), kIdCancel);
  EXPECT_FALSE(ran);
}

TEST(ModalDialogs, AModalDialogIsTopmostAboveAModelessOne) {
  uitest::ScopedTemplates templates{{{7300, kFormTemplate}, {7310, kPopupTemplate}}};
  FormDialog panel;
  ASSERT_TRUE(panel.Create());
  EXPECT_EQ(CTesselDialog::TopMost(), &panel);
  PopupDialog confirm;
  CTesselDialog* seen = nullptr;
  PressWhenModal(1, &seen);
  confirm.DoModal();
  EXPECT_EQ(seen, &confirm);
  EXPECT_EQ(CTesselDialog::TopMost(), &panel);
}

// Anchoring: each flag against the control's place at creation.
TEST(Anchoring, ControlsFollowTheEdgesTheyAreAnchoredTo) {
  uitest::ScopedTemplates templates{{{7400,
                                      "dialog 7400 200 100 font \"宋体\" 10 style child\n"
                                      "button 1 \"\" 10 10 20 10\nbutton 2 \"\" 10 25 20 10\n"
                                      "button 3 \"\" 10 40 20 10\nbutton 4 \"\" 10 55 20 10\n"
                                      "button 5 \"\" 40 10 20 10\nbutton 6 \"\" 40 25 20 10\n"
                                      "list-view 7 \"\" 70 10 50 40\nbutton 8 \"\" 40 40 20 10\n"}}};
  CTesselDialog dialog(7400);
  ASSERT_TRUE(dialog.Create());
  std::map<int, QRect> created;
  for (int id = 1; id <= 8; ++id) created[id] = dialog.GetDlgItem(id)->geometry();
  // The flags are bits that add up: 1 moves with the right edge, 2 with the bottom edge, 4
  // stretches the width, 8 the height. So 3 is both moves, 6 moves down and widens, 12 stretches
  // both ways. Control 8 is left out.
  const std::map<int, unsigned> flags = {{1, 1}, {2, 2}, {3, 4}, {4, 8}, {5, 3}, {6, 6}, {7, 12}};
  for (const auto& [id, flag] : flags) dialog.SetItemAlign(id, flag);

  const QSize size = dialog.GetSafeHwnd()->size();
  // The places at creation are the base for each check: a resize is measured from them and not
  // from the size before, so a delta of (0, 0) must bring the controls back exactly.
  for (const QSize delta : {QSize(50, 30), QSize(-20, -10), QSize(0, 0)}) {
    dialog.GetSafeHwnd()->resize(size + delta);
    const int dx = delta.width(), dy = delta.height();
    const auto at = [&](int id) { return dialog.GetDlgItem(id)->geometry(); };
    EXPECT_EQ(at(1), created[1].translated(dx, 0));
    EXPECT_EQ(at(2), created[2].translated(0, dy));
    // translated moves the whole rectangle, while adjusted with its last two values moves just the
    // right and bottom edges: with dx 50, control 3 keeps its left edge and grows 50 wider.
    EXPECT_EQ(at(3), created[3].adjusted(0, 0, dx, 0));
    EXPECT_EQ(at(4), created[4].adjusted(0, 0, 0, dy));
    EXPECT_EQ(at(5), created[5].translated(dx, dy));
    EXPECT_EQ(at(6), created[6].translated(0, dy).adjusted(0, 0, dx, 0));
    EXPECT_EQ(at(7), created[7].adjusted(0, 0, dx, dy));
    EXPECT_EQ(at(8), created[8]) << "not anchored";
  }

  // Anchored after a resize, a control takes its place at once.
  dialog.GetSafeHwnd()->resize(size + QSize(10, 0));
  // The window is already 10 wider than at creation when control 8 is anchored, so it must shift
  // by 10 without waiting for another resize.
  dialog.SetItemAlign(8, 1);
  EXPECT_EQ(dialog.GetDlgItem(8)->geometry(), created[8].translated(10, 0));
}

}  // namespace

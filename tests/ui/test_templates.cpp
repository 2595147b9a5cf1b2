// Dialog templates: the text format and its errors, and the widgets built
// from it (dialog units from the font, combos, labels, stacking, tab order,
// radio groups).

#include "platform/ui/ComboWidget.h"
#include "platform/ui/DialogBuilder.h"
#include "platform/ui/DialogTemplate.h"
#include "platform/ui/TesselDialog.h"
#include "tests/ui/UiTestSupport.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

using movara::ui::ControlKind;
using movara::ui::DialogDefinition;
using movara::ui::ParseDialogTemplate;

namespace {

// Checks dialog templates in two stages: text parsed into a DialogDefinition, then text built into
// Qt widgets through CTesselDialog. The parsing tests call ParseDialogTemplate directly on a
// resource file or on literals and look at the returned struct or the error string. The widget
// tests first supply template text under an id through ScopedTemplates, then construct a dialog
// with that id and call Create, after which controls are looked up by their ids. Expected geometry
// is worked out from the window's own font metrics instead of fixed pixels, so it follows
// whichever font gets picked.
TEST(DialogTemplateText, ReadsTheConfirmationDialog) {
  DialogDefinition dialog;
  std::string error;
  ASSERT_TRUE(ParseDialogTemplate(uitest::ReadSourceFile("resources/templates/9007.dlg"), dialog, error)) << error;
  EXPECT_EQ(dialog.id, 9007);
  EXPECT_EQ(dialog.width, 303);
  EXPECT_EQ(dialog.height, 194);
  EXPECT_EQ(dialog.fontFace, "宋体");
  EXPECT_EQ(dialog.fontPoints, 10);
  EXPECT_EQ(dialog.caption, "批量银行确认文件处理");
  EXPECT_EQ(dialog.styles, movara::ui::kDialogPopup | movara::ui::kDialogCaption | movara::ui::kDialogSysMenu |
                               movara::ui::kDialogMaximizeBox | movara::ui::kDialogModalFrame);
  // Fatal on a mismatch, because the lines below index into the vector.
  ASSERT_EQ(dialog.controls.size(), 3u);
  const movara::ui::ControlDefinition& ok = dialog.controls[1];
  EXPECT_EQ(ok.kind, ControlKind::DefaultButton);
  EXPECT_EQ(ok.id, 1);
  EXPECT_EQ(ok.text, "确定");
  EXPECT_EQ(std::tie(ok.x, ok.y, ok.width, ok.height), std::make_tuple(186, 165, 50, 14));
  EXPECT_EQ(ok.styles, movara::ui::kStyleTabStop);
}

// One input gathers the lenient parts of the format: a comment, a blank line, leading blanks, a
// CRLF ending and a dialog line without a caption.
TEST(DialogTemplateText, ReadsQuotedTextsAndStyleLists) {
  DialogDefinition dialog;
  std::string error;
  ASSERT_TRUE(ParseDialogTemplate("  # note\n\ndialog 5 10 20 font \"A B\" 9 style child\r\n"
                                  "combo-edit 7 \"say \\\"hi\\\" \\\\ now\" 1 2 3 4 sorted,owner-draw,has-strings\n",
                                  dialog, error))
      << error;
  EXPECT_EQ(dialog.fontFace, "A B");
  EXPECT_TRUE(dialog.caption.empty());
  ASSERT_EQ(dialog.controls.size(), 1u);
  EXPECT_EQ(dialog.controls[0].text, "say \"hi\" \\ now");
  EXPECT_EQ(dialog.controls[0].styles,
            movara::ui::kStyleSorted | movara::ui::kStyleOwnerDraw | movara::ui::kStyleHasStrings);
}

// One refused input with the beginning of the message it must produce; name serves only to
// identify the case in test output.
struct BadTemplate {
  const char* name;
  const char* text;
  const char* error;  // the start of the message
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the same
// namespace as BadTemplate. Without it a failing case would be printed as raw bytes.
void PrintTo(const BadTemplate& bad, std::ostream* out) { *out << bad.name; }

class DialogTemplateErrors : public testing::TestWithParam<BadTemplate> {};

TEST_P(DialogTemplateErrors, NameTheLineAndTheFault) {
  DialogDefinition dialog;
  // A marker value: if the parser wrote to its output before finding the fault, 99 would be gone
  // at the end.
  dialog.id = 99;
  std::string error;
  EXPECT_FALSE(ParseDialogTemplate(GetParam().text, dialog, error));
  // rfind with position 0 can match only at the very start, so this is a prefix test; the rest of
  // the message may change freely.
  EXPECT_EQ(error.rfind(GetParam().error, 0), 0u) << error;
  EXPECT_EQ(dialog.id, 99) << "a refused template leaves the output alone";
}

#define DIALOG "dialog 1 100 50 font \"F\" 9 style child\n"
INSTANTIATE_TEST_SUITE_P(
    Cases, DialogTemplateErrors,
    testing::Values(BadTemplate{"empty", "", "no dialog line"}, BadTemplate{"only-comment", "# only a comment\n", "no dialog line"},
                    BadTemplate{"control-first", "button 1 \"OK\" 0 0 10 10\n" DIALOG, "line 1: a control before the dialog line"},
                    BadTemplate{"dialog-too-short", "dialog 1 100 50 style child\n", "line 1: a dialog line needs"},
                    BadTemplate{"no-font-word", "dialog 1 100 50 face \"F\" 9 style child\n", "line 1: \"font\" expected"},
                    BadTemplate{"bare-face", "dialog 1 100 50 font F 9 style child\n", "line 1: the font face must be a quoted"},
                    BadTemplate{"bare-caption", "dialog 1 100 50 font \"F\" 9 caption X style child\n", "line 1: the caption must"},
                    BadTemplate{"no-style", "dialog 1 100 50 font \"F\" 9\n", "line 1: \"style\" expected at the end"},
                    BadTemplate{"unknown-dialog-style", "dialog 1 100 50 font \"F\" 9 style child,bold\n", "line 1: unknown style \"bold\""},
                    BadTemplate{"after-styles", "dialog 1 100 50 font \"F\" 9 style child extra\n", "line 1: unexpected \"extra\""},
                    BadTemplate{"zero-width", "dialog 1 0 50 font \"F\" 9 style child\n", "line 1: the width must be a number"},
                    BadTemplate{"second-dialog", DIALOG DIALOG, "line 2: a second dialog line"},
                    BadTemplate{"unknown-kind", DIALOG "slider 3 \"\" 0 0 10 10\n", "line 2: unknown control kind \"slider\""},
                    BadTemplate{"control-too-short", DIALOG "button 3 \"OK\" 0 0 10\n", "line 2: a control line needs"},
                    BadTemplate{"control-too-long", DIALOG "button 3 \"OK\" 0 0 10 10 tabstop more\n", "line 2: a control line needs"},
                    BadTemplate{"bare-text", DIALOG "button 3 OK 0 0 10 10\n", "line 2: the control text must be a quoted"},
                    BadTemplate{"open-quote", DIALOG "button 3 \"OK 0 0 10 10\n", "line 2: unterminated quoted text"},
                    BadTemplate{"bad-escape", DIALOG "button 3 \"O\\K\" 0 0 10 10\n", "line 2: only \\\" and \\\\"},
                    BadTemplate{"glued-quote", DIALOG "button 3 \"OK\"0 0 10 10\n", "line 2: a blank must follow"},
                    BadTemplate{"bad-number", DIALOG "button 3 \"OK\" a 0 10 10\n", "line 2: x must be a number"},
                    BadTemplate{"negative-width", DIALOG "button 3 \"OK\" 0 0 -5 10\n", "line 2: the width must be a number"},
                    BadTemplate{"id-too-large", DIALOG "button 70000 \"OK\" 0 0 5 10\n", "line 2: the control id must be"},
                    BadTemplate{"empty-style", DIALOG "button 3 \"OK\" 0 0 5 10 tabstop,,group\n", "line 2: unknown style \"\""},
                    BadTemplate{"line-after-comments", "# one\n\n" DIALOG "# two\nbutton 3 \"OK\" 0 0 5 10 shiny\n",
                                "line 5: unknown style \"shiny\""}));
#undef DIALOG

// The panel's template built into widgets, as the module shows it.
class PanelTemplate : public testing::Test {
 protected:
  // Runs before each test on a fresh fixture. A failed assertion here makes GoogleTest skip the
  // test body, so the tests may use window without a null check.
  void SetUp() override {
    ASSERT_TRUE(dialog.Create()) << "template 9000 should build";
    window = dialog.GetSafeHwnd();
    const QFontMetrics metrics(window->font());
    const int letters = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    averageWidth = letters / 52.0;
    // Rounds the average width of the 52 letters to the nearest integer: letters / 26 is twice the
    // average, and adding 1 before halving rounds it. With 390 pixels, 390 / 26 = 15 and (15 + 1)
    // / 2 = 8, for an average of 7.5.
    baseX = (letters / 26 + 1) / 2;
    baseY = metrics.height();
  }

  // Horizontal units are quarters of baseX and vertical units eighths of baseY, with half the
  // divisor added to round to nearest. With baseX 7, X(50) is (350 + 2) / 4 = 88; Y(8) always
  // comes to baseY, one font height.
  int X(int units) const { return (units * baseX + 2) / 4; }
  int Y(int units) const { return (units * baseY + 4) / 8; }
  // Position and size are converted separately, so the right edge is X(x) + X(w), which can differ
  // by a pixel from X(x + w).
  QRect Rect(int x, int y, int w, int h) const { return QRect(X(x), Y(y), X(w), Y(h)); }

  // Declared before dialog so that the template text is in place first and, as members are
  // destroyed in reverse order, outlives the dialog.
  uitest::ScopedTemplates templates{{{9000, uitest::ReadSourceFile("resources/templates/9000.dlg")}}};
  CTesselDialog dialog{9000};
  QWidget* window = nullptr;
  double averageWidth = 0;
  int baseX = 0, baseY = 0;
};

TEST_F(PanelTemplate, UsesAnInstalledCjkFaceForSimSun) {
  // QFontInfo reports the font really in use, while QFont::family() would only repeat the
  // requested name. The test therefore depends on one of these two families being installed.
  const QString family = QFontInfo(window->font()).family();
  const bool cjk = family.contains(QLatin1String("WenQuanYi")) || family.contains(QLatin1String("Noto Sans CJK"));
  EXPECT_TRUE(cjk) << family.toStdString();
  EXPECT_EQ(window->font().pointSize(), 10);
}

TEST_F(PanelTemplate, ConvertsDialogUnitsFromTheFontMetrics) {
  EXPECT_LE(std::abs(baseX - averageWidth), 0.5) << "the horizontal base is the rounded average letter width";
  EXPECT_EQ(window->size(), QSize(X(373), Y(301)));
  EXPECT_EQ(uitest::Item<QPushButton>(dialog, 9018)->geometry(), Rect(316, 70, 50, 14));
  EXPECT_EQ(dialog.GetDlgItem(9000)->geometry(), Rect(7, 125, 359, 139));
  EXPECT_EQ(dialog.GetDlgItem(9016)->geometry(), Rect(7, 26, 359, 36));
  // The production measurement must agree with the fixture's separate calculation.
  const movara::ui::DialogUnits units = movara::ui::MeasureDialogUnits(window->font());
  EXPECT_EQ(units.baseX, baseX);
  EXPECT_EQ(units.baseY, baseY);
}

// A combo's template height describes the opened list: closed, the widget takes its size hint, and
// the 137 units go to dropDownHeight.
TEST_F(PanelTemplate, ClosedCombosTakeTheFontHeightAndOpenToTheTemplateHeight) {
  auto* bank = uitest::Item<movara::ui::ComboWidget>(dialog, 9011);
  ASSERT_NE(bank, nullptr);
  EXPECT_EQ(bank->geometry().topLeft(), QPoint(X(60), Y(7)));
  EXPECT_EQ(bank->width(), X(100));
  EXPECT_EQ(bank->height(), bank->sizeHint().height());
  EXPECT_LT(bank->height(), Y(137));
  EXPECT_EQ(bank->dropDownHeight(), Y(137));
  auto* branches = uitest::Item<movara::ui::ComboWidget>(dialog, 9002);
  ASSERT_NE(branches, nullptr);
  EXPECT_TRUE(branches->isEditable());
  EXPECT_FALSE(bank->isEditable());
}

TEST_F(PanelTemplate, LabelsOfWidthZeroAreAsWideAsTheirText) {
  auto* broker = uitest::Item<QLabel>(dialog, 9026);
  ASSERT_NE(broker, nullptr);
  // Only the width comes from the text; position and height still follow the template units.
  EXPECT_GE(broker->width(), broker->fontMetrics().horizontalAdvance(broker->text()));
  EXPECT_EQ(broker->geometry().topLeft(), QPoint(X(7), Y(274)));
  EXPECT_EQ(broker->height(), Y(8));
}

TEST_F(PanelTemplate, TheGroupBoxLiesUnderTheRadioButtons) {
  QWidget* group = dialog.GetDlgItem(9016);
  ASSERT_NE(qobject_cast<QGroupBox*>(group), nullptr);
  for (int id : {9012, 9013, 9014}) {
    QWidget* radio = dialog.GetDlgItem(id);
    EXPECT_TRUE(group->geometry().contains(radio->geometry())) << id;
    // childAt returns the topmost child at a point. The group box covers each radio button's
    // centre too, so it would be returned here, and would take the clicks, if it were stacked
    // above.
    EXPECT_EQ(window->childAt(radio->geometry().center()), radio) << id;
  }
}

TEST_F(PanelTemplate, ControlsCarryTheirIdsAndStates) {
  QWidget* remove = dialog.GetDlgItem(9007);
  EXPECT_EQ(remove->objectName(), QStringLiteral("9007"));
  EXPECT_EQ(remove->property(movara::ui::kControlIdProperty).toInt(), 9007);
  EXPECT_FALSE(remove->isEnabled());
  // Masked so that any vertical alignment flags don't matter.
  EXPECT_EQ(uitest::Item<QLabel>(dialog, 9006)->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
  EXPECT_EQ(dialog.GetDlgItem(4711), nullptr);
}

TEST_F(PanelTemplate, TabOrderFollowsTheFile) {
  const std::vector<int> expected = {9011, 9019, 9012, 9013, 9014, 9020, 9028, 9002, 9018, 9007, 9021,
                                     9022, 9000, 9027, 9023, 9024, 9025, 2, 9029};
  std::vector<int> order;
  QWidget* widget = dialog.GetDlgItem(expected.front());
  do {
    // The focus chain also holds the window itself and widgets nested inside controls; the parent
    // check drops those. Disabled controls stay in, since only the focus policy is looked at,
    // which is why 9007 is expected.
    if (widget->parentWidget() == window && widget->focusPolicy() != Qt::NoFocus)
      order.push_back(widget->property(movara::ui::kControlIdProperty).toInt());
    // The chain is circular, so the walk ends on returning to the first control; the limit of 50
    // stops it if it collects that many without getting back.
    widget = widget->nextInFocusChain();
  } while (widget != dialog.GetDlgItem(expected.front()) && order.size() < 50);
  EXPECT_EQ(order, expected);
}

// The second group starts at the edit control, not at a radio button, so 4 and 5 are separated
// from 1 and 2 without carrying the group style themselves. Qt by default makes all radio buttons
// of one parent exclusive, so the split has to be set up explicitly.
TEST(TemplateRadioGroups, RunFromOneGroupStyleToTheNext) {
  uitest::ScopedTemplates templates{{{7001, "dialog 7001 100 60 font \"宋体\" 10 style child\n"
                                            "radio 1 \"a\" 0 0 20 10 group\nradio 2 \"b\" 20 0 20 10\n"
                                            "edit 3 \"\" 0 12 20 10 group\n"
                                            "radio 4 \"c\" 0 24 20 10\nradio 5 \"d\" 20 24 20 10\n"}}};
  CTesselDialog dialog(7001);
  ASSERT_TRUE(dialog.Create());
  const auto radio = [&](int id) { return uitest::Item<QRadioButton>(dialog, id); };
  radio(1)->setChecked(true);
  radio(4)->setChecked(true);
  // Checked after 4 on purpose: in a shared group this would clear 4 as well as 1.
  radio(2)->setChecked(true);
  EXPECT_FALSE(radio(1)->isChecked()) << "1 and 2 exclude each other";
  EXPECT_TRUE(radio(4)->isChecked()) << "4 is in another group";
  radio(5)->setChecked(true);
  EXPECT_FALSE(radio(4)->isChecked());
  EXPECT_TRUE(radio(2)->isChecked());
}

// Covers two ways to fail: 7999 has no template text, while 7002 is found but names the unknown
// control kind "knob". In both cases Create returns false, and DoModal reports the missing one as
// -1.
TEST(TemplateLookup, UnknownOrMalformedTemplatesCreateNothing) {
  uitest::ScopedTemplates templates{{{7002, "dialog 7002 100 60 font \"F\" 10 style child\nknob 1 \"\" 0 0 1 1\n"}}};
  CTesselDialog unknown(7999);
  EXPECT_FALSE(unknown.Create());
  EXPECT_EQ(unknown.DoModal(), -1);
  CTesselDialog malformed(7002);
  EXPECT_FALSE(malformed.Create());
  EXPECT_EQ(malformed.GetSafeHwnd(), nullptr);
}

}  // namespace

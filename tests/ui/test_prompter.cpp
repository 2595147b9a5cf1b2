// The on-screen prompter: Windows message-box styles and answers, file
// filters, the real Qt boxes and dialogs, the balloon, the progress window;
// the scripted prompter's record of progress windows; and the GBK boundary
// of the widgets.

#include "platform/text/Gbk.h"
#include "platform/ui/QtPrompter.h"
#include "platform/ui/QtText.h"
#include "tests/ui/UiTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QPushButton>
#include <QLabel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QProgressBar>
#include <QProgressDialog>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

using movara::ui::MessageBoxSetup;
using uitest::Gbk;

namespace {

// One row of the style table: a Windows style word and the icon, buttons and default button that
// MapMessageStyle must give for it.
struct StyleCase {
  unsigned style;
  QMessageBox::Icon icon;
  QMessageBox::StandardButtons buttons;
  QMessageBox::StandardButton defaultButton;
};

// GoogleTest finds PrintTo by argument-dependent lookup, so it must stay in the namespace of
// StyleCase. Without it a failing case would be printed as raw bytes instead of its style word.
void PrintTo(const StyleCase& style, std::ostream* out) { *out << "style 0x" << std::hex << style.style; }

class MessageStyles : public testing::TestWithParam<StyleCase> {};

TEST_P(MessageStyles, MapToIconButtonsAndDefault) {
  const MessageBoxSetup setup = movara::ui::MapMessageStyle(GetParam().style);
  EXPECT_EQ(setup.icon, GetParam().icon);
  EXPECT_EQ(setup.buttons, GetParam().buttons);
  EXPECT_EQ(setup.defaultButton, GetParam().defaultButton);
}

constexpr QMessageBox::StandardButtons kYesNo = QMessageBox::Yes | QMessageBox::No;
// A style word is a sum of parts. 0x134 is 0x100 + 0x30 + 0x04: the 0x30 gives the warning icon,
// the 0x04 gives Yes and No, and the 0x100 moves the default to the second button, No. 0x44 has no
// 0x100 part, so its default stays on Yes.
INSTANTIATE_TEST_SUITE_P(
    WindowsStyles, MessageStyles,
    testing::Values(StyleCase{0x00, QMessageBox::NoIcon, QMessageBox::Ok, QMessageBox::Ok},
                    StyleCase{0x10, QMessageBox::Critical, QMessageBox::Ok, QMessageBox::Ok},
                    StyleCase{0x30, QMessageBox::Warning, QMessageBox::Ok, QMessageBox::Ok},
                    StyleCase{0x40, QMessageBox::Information, QMessageBox::Ok, QMessageBox::Ok},
                    StyleCase{0x44, QMessageBox::Information, kYesNo, QMessageBox::Yes},
                    StyleCase{0x134, QMessageBox::Warning, kYesNo, QMessageBox::No}));

// The numbers are written out rather than taken from the kId constants, so a changed constant
// cannot hide a changed code.
TEST(MessageAnswers, AreTheWindowsButtonCodes) {
  EXPECT_EQ(movara::ui::AnswerCode(QMessageBox::Ok), 1);
  EXPECT_EQ(movara::ui::AnswerCode(QMessageBox::Cancel), 2);
  EXPECT_EQ(movara::ui::AnswerCode(QMessageBox::Yes), 6);
  EXPECT_EQ(movara::ui::AnswerCode(QMessageBox::No), 7);
}

// A Windows filter string and the Qt name filter expected from it; the name serves only to label
// the case in test output.
struct FilterCase {
  const char* name;
  std::string filter;  // GBK
  QString expected;
};

void PrintTo(const FilterCase& filter, std::ostream* out) { *out << filter.name; }

class FileFilters : public testing::TestWithParam<FilterCase> {};

// The Windows form is a run of description|patterns pairs ended by a double bar; Qt wants
// "description (patterns)" entries joined by ";;". A description that already shows its pattern is
// kept as written, while "Text|*.txt;*.csv||" gets its patterns appended with spaces for
// semicolons: "Text (*.txt *.csv)".
TEST_P(FileFilters, BecomeQtNameFilters) { EXPECT_EQ(movara::ui::QtFileFilter(GetParam().filter), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Cases, FileFilters,
    testing::Values(FilterCase{"as-written", "DAT Files (*.DAT)|*.DAT|All Files (*.*)|*.*||", "DAT Files (*.DAT);;All Files (*.*)"},
                    FilterCase{"patterns-appended", "Text|*.txt;*.csv||", "Text (*.txt *.csv)"},
                    // 億 is 83 7C: its second byte is "|" and must not split the description.
                    FilterCase{"gbk-trail-bar", Gbk("億文件 (*.TXT)|*.TXT||"), QStringLiteral("億文件 (*.TXT)")},
                    FilterCase{"empty", "", ""}));

// Runs `act` on the modal widget the code under test opens next.
void WhenModalOpens(std::function<void(QWidget&)> act) {
  // Must be armed before the call that opens the box, because that call blocks in its own event
  // loop, and it is there that the zero timer fires. The timer holds a copy of act, but whatever
  // act captured by reference has to live until the blocking call returns.
  QTimer::singleShot(0, [act] {
    QWidget* modal = QApplication::activeModalWidget();
    // ADD_FAILURE records the failure without leaving the function, so the return is needed to
    // keep the null pointer from being dereferenced below.
    if (!modal) {
      ADD_FAILURE() << "no modal widget opened";
      return;
    }
    act(*modal);
  });
}

TEST(QtPrompterBoxes, ShowTheStyleAndReturnThePressedButton) {
  movara::ui::QtPrompter prompter;
  QString shownText, shownTitle;
  bool noIsDefault = false;
  // What the box shows is copied into locals while it is open, and compared only after AskMessage
  // has returned.
  WhenModalOpens([&](QWidget& widget) {
    auto& box = dynamic_cast<QMessageBox&>(widget);
    shownText = box.text();
    shownTitle = box.windowTitle();
    // defaultButton() returns a QPushButton and button() a QAbstractButton, hence the cast before
    // the pointers are compared. The flag also takes in the icon, so a wrong icon fails the same
    // check.
    noIsDefault = static_cast<QAbstractButton*>(box.defaultButton()) == box.button(QMessageBox::No) &&
                  box.icon() == QMessageBox::Warning;
    // The click ends the box and lets AskMessage return, so it comes after everything has been
    // read. Yes is not the default for 0x134, which shows that the answer comes from the button
    // pressed.
    box.button(QMessageBox::Yes)->click();
  });
  EXPECT_EQ(prompter.AskMessage({Gbk("确认开始处理？"), Gbk("移行"), 0x134}), movara::ui::kIdYes);
  EXPECT_EQ(shownText, QStringLiteral("确认开始处理？"));
  EXPECT_EQ(shownTitle, QStringLiteral("移行"));
  EXPECT_TRUE(noIsDefault);

  WhenModalOpens([](QWidget& widget) { dynamic_cast<QMessageBox&>(widget).button(QMessageBox::No)->click(); });
  // The reverse of the first box: 0x44 defaults to Yes, and the answer must still be the pressed
  // No.
  EXPECT_EQ(prompter.AskMessage({"?", "", 0x44}), movara::ui::kIdNo);
}

TEST(QtPrompterFiles, TakeFilterExtensionNameAndFlags) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "movara-ui-file-dialog";
  std::filesystem::create_directories(dir);
  // The stream is a temporary, so the file is written and closed at the end of this statement. It
  // has to exist before the dialog opens, since the dialog accepts existing files only.
  std::ofstream(dir / "reply.dat") << "x";
  movara::ui::QtPrompter prompter;
  QStringList filters;
  QString suffix, folder;
  bool mustExist = false;
  WhenModalOpens([&](QWidget& widget) {
    auto& dialog = dynamic_cast<QFileDialog&>(widget);
    // Read before setDirectory below, which would otherwise replace the folder the prompter chose
    // with the one the test sets.
    folder = dialog.directory().absolutePath();
    filters = dialog.nameFilters();
    suffix = dialog.defaultSuffix();
    mustExist = dialog.fileMode() == QFileDialog::ExistingFile;
    dialog.setDirectory(QString::fromStdString(dir.string()));
    dialog.selectFile(QString::fromStdString((dir / "reply.dat").string()));
    // QFileDialog makes accept() protected, so it is called by name through the meta-object, where
    // it is still a slot.
    QMetaObject::invokeMethod(&dialog, "accept");
  });
  std::string path;
  // The initial folder is the last member, and the flags include kOfnFileMustExist, which is what
  // the ExistingFile mode checked below answers to.
  const movara::ui::FilePrompt prompt{true, "DAT Files (*.DAT)|*.DAT|All Files (*.*)|*.*||", "DAT", "reply.dat",
                                      movara::ui::kOfnFileMustExist | movara::ui::kOfnPathMustExist |
                                          movara::ui::kOfnHideReadOnly,
                                      dir.string()};
  ASSERT_TRUE(prompter.AskFile(prompt, path));
  EXPECT_EQ(std::filesystem::path(path), dir / "reply.dat");
  EXPECT_EQ(filters, (QStringList{"DAT Files (*.DAT)", "All Files (*.*)"}));
  EXPECT_EQ(suffix, QStringLiteral("DAT"));
  EXPECT_TRUE(mustExist);
  EXPECT_EQ(folder, QString::fromStdString(dir.string())) << "it opens in the folder asked for";

  // A rejected dialog must come back as false, here with no extension, name, flags or folder
  // given.
  WhenModalOpens([](QWidget& widget) { dynamic_cast<QFileDialog&>(widget).reject(); });
  EXPECT_FALSE(prompter.AskFile({false, "All|*.*||", "", "", 0, ""}, path));
  std::filesystem::remove_all(dir);
}

// Finds the balloon by its window type, as the prompter returns no handle to it. Gives null when
// none is visible, which the test uses to see that it has closed.
QWidget* OpenBalloon() {
  // Qt::ToolTip is made of several bits, some shared with other window types, so the masked flags
  // are compared with the whole value; a plain non-zero test would match ordinary windows too.
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->isVisible() && (widget->windowFlags() & Qt::ToolTip) == Qt::ToolTip) return widget;
  return nullptr;
}

TEST(QtPrompterBalloon, PointsAtTheControlAndClosesOnAClick) {
  QWidget anchor;
  anchor.setGeometry(100, 100, 80, 20);
  anchor.show();
  movara::ui::QtPrompter prompter;
  prompter.ShowBalloon({9022, Gbk("提示"), Gbk("请输入资金帐号"), &anchor});
  QWidget* balloon = OpenBalloon();
  ASSERT_NE(balloon, nullptr);
  QStringList texts;
  // The title label comes first and the text second; the bold check below relies on this order by
  // taking the front label.
  for (const QLabel* label : balloon->findChildren<QLabel*>()) texts << label->text();
  EXPECT_EQ(texts, (QStringList{"提示", "请输入资金帐号"}));
  EXPECT_TRUE(balloon->findChildren<QLabel*>().front()->font().bold());
  // The balloon's top edge lies on the control's bottom edge: with the anchor at y 100 and 20
  // high, that is 120. Mapping through the anchor keeps the check right if the window was placed
  // elsewhere.
  EXPECT_EQ(balloon->y(), anchor.mapToGlobal(QPoint(0, anchor.height())).y());

  QMouseEvent click(QEvent::MouseButtonPress, QPointF(5, 15), QPointF(5, 15), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  // Sent straight to the balloon, so the test does not depend on the real pointer. Events are then
  // processed, so that closing work left for the event loop is done before the search.
  QApplication::sendEvent(balloon, &click);
  uitest::ProcessEvents();
  EXPECT_EQ(OpenBalloon(), nullptr);
}

TEST(QtPrompterProgress, IsAModalWindowShowingRowsDoneOfTheTotal) {
  QWidget other;
  other.show();
  movara::ui::QtPrompter prompter;
  // OpenProgress returns while its window is open, unlike AskMessage, so the window can be looked
  // up directly afterwards and no timer is needed.
  auto progress = prompter.OpenProgress({"Movara", Gbk("正在处理银行确认数据"), 5000});
  auto* dialog = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
  ASSERT_NE(dialog, nullptr) << "no modal progress window";
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal) << "other windows must take no input";
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Movara"));
  EXPECT_EQ(dialog->labelText(), QStringLiteral("正在处理银行确认数据"));
  EXPECT_EQ(dialog->maximum(), 5000);

  for (int row = 0; row < 4999; ++row) progress->Step();
  progress->Step();  // the last row always shows, however soon it comes
  // QProgressDialog by default resets itself on reaching its maximum, which would lose the value.
  // Reading 5000 here shows that the window keeps its final count until the handle is released.
  EXPECT_EQ(dialog->value(), 5000);
  EXPECT_EQ(progress->Done(), 5000);
  auto* bar = dialog->findChild<QProgressBar*>();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->text(), QStringLiteral("5000 / 5000 行"));
  EXPECT_FALSE(progress->Cancelled());

  // Releasing the handle is what closes the window. The dialog and bar pointers must not be used
  // from here on.
  progress.reset();
  uitest::ProcessEvents();
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// "取消", closing the window and Escape each ask the batch to stop; the
// window stays until the batch has ended after its row in hand.
TEST(QtPrompterProgress, CancelAsksTheBatchToStopAndTheWindowStaysUntilItDoes) {
  // Each way of cancelling is paired with a name that is added to the failure messages, as all
  // three run through the same loop.
  const std::vector<std::pair<const char*, std::function<void(QProgressDialog&)>>> ways = {
      {"the cancel button",
       [](QProgressDialog& dialog) {
         const auto buttons = dialog.findChildren<QPushButton*>();
         // An ASSERT returns from this lambda only, so the loop still goes on to its own checks.
         // It guards the front() calls below against an empty list.
         ASSERT_EQ(buttons.size(), 1);
         EXPECT_EQ(buttons.front()->text(), QStringLiteral("取消"));
         buttons.front()->click();
       }},
      {"closing the window", [](QProgressDialog& dialog) { dialog.close(); }},
      {"Escape",
       [](QProgressDialog& dialog) {
         QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
         // Delivered directly to the dialog, so it works whether or not the window has the
         // keyboard focus.
         QApplication::sendEvent(&dialog, &escape);
       }},
  };
  movara::ui::QtPrompter prompter;
  for (const auto& [way, cancel] : ways) {
    // A new window for each way, so a cancel from the round before cannot satisfy the check.
    auto progress = prompter.OpenProgress({"Movara", Gbk("正在生成批量移行文件"), 3000});
    auto* dialog = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr) << way;
    progress->Step();
    cancel(*dialog);
    uitest::ProcessEvents();
    EXPECT_TRUE(progress->Cancelled()) << way;
    EXPECT_TRUE(dialog->isVisible()) << way << ": the row in hand is still being done";
    // Cancelling is a request, and rows finished after it still count: one step before and one
    // after make 2.
    progress->Step();
    EXPECT_EQ(progress->Done(), 2) << way;
    progress.reset();
    uitest::ProcessEvents();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << way;
  }
}

TEST(ScriptedPrompterProgress, RecordsEachWindowWithItsRowsDoneWhenItCloses) {
  movara::ui::ScriptedPrompter prompter;
  {
    // The inner block ends both handles, which closes their records; the records stay with the
    // prompter and are read after it.
    auto first = prompter.OpenProgress({"Movara", "a", 3});
    first->Step();
    first->SetDone(10);  // held at the total
    auto second = prompter.OpenProgress({"Movara", "b", 7});
    second->SetDone(-1);  // held at 0
    ASSERT_EQ(prompter.Progresses().size(), 2u);
    EXPECT_FALSE(prompter.Progresses()[0].closed);
    // One step gives 1, then SetDone(10) is cut to the total of 3.
    EXPECT_EQ(first->Done(), 3);
  }
  const auto& records = prompter.Progresses();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].prompt.text, "a");
  EXPECT_EQ(records[0].prompt.total, 3);
  EXPECT_EQ(records[0].done, 3);
  // Counts calls, not rows: one Step and one SetDone make 2, although 3 rows are done.
  EXPECT_EQ(records[0].steps, 2);
  EXPECT_TRUE(records[0].closed);
  EXPECT_EQ(records[1].done, 0);
  EXPECT_TRUE(records[1].closed);
  EXPECT_TRUE(prompter.Unexpected().empty()) << "a progress window needs no answer";
}

TEST(ScriptedPrompterProgress, QueuedCancelsStopTheNextWindowsAtTheirRow) {
  movara::ui::ScriptedPrompter prompter;
  // Each queued number is the count of done rows at which a window reports the cancel, and the
  // windows take them in the order they open: the first after 2 rows, the second at 0, so at once.
  prompter.QueueCancel(2);
  prompter.QueueCancel(0);
  EXPECT_EQ(prompter.AnswersLeft(), 2u);
  {
    auto first = prompter.OpenProgress({"Movara", "a", 5});
    first->Step();
    EXPECT_FALSE(first->Cancelled()) << "one row done of the two";
    first->Step();
    EXPECT_TRUE(first->Cancelled());
    auto second = prompter.OpenProgress({"Movara", "b", 5});
    EXPECT_TRUE(second->Cancelled()) << "cancelled before its first row";
    auto third = prompter.OpenProgress({"Movara", "c", 5});
    third->SetDone(5);
    EXPECT_FALSE(third->Cancelled()) << "no cancel was queued for it";
  }
  const auto& records = prompter.Progresses();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_TRUE(records[0].cancelled);
  EXPECT_EQ(records[0].done, 2);
  EXPECT_TRUE(records[1].cancelled);
  EXPECT_FALSE(records[2].cancelled);
  // Opening a window used up its cancel. Had one been left, a later window would have been stopped
  // by it.
  EXPECT_EQ(prompter.AnswersLeft(), 0u);
}

// A queued answer that is none of the box's buttons is refused: the box
// gets its cautious answer and the prompt is recorded as unexpected.
TEST(ScriptedPrompterMessages, AnAnswerThatIsNoneOfTheButtonsIsRefused) {
  // Each row gives a style, the queued answer and whether the box has that button. 0x134 and 0x44
  // offer Yes and No, so OK does not fit them; 0x10, 0x30 and 0x40 offer only OK.
  const struct {
    unsigned style;
    int queued;
    bool fits;
  } cases[] = {
      {0x134, movara::ui::kIdYes, true},  {0x44, movara::ui::kIdNo, true},   {0x10, movara::ui::kIdOk, true},
      {0x134, movara::ui::kIdOk, false},  {0x44, movara::ui::kIdOk, false},  {0x40, movara::ui::kIdYes, false},
      {0x30, movara::ui::kIdNo, false},   {0x01, movara::ui::kIdCancel, true},
  };
  for (const auto& c : cases) {
    // A new prompter each time keeps the count of unexpected prompts to 0 or 1 for the case at
    // hand.
    movara::ui::ScriptedPrompter prompter;
    prompter.QueueAnswer(c.queued);
    const int answer = prompter.AskMessage({"?", "Movara", c.style});
    EXPECT_EQ(movara::ui::AnswerFits(c.style, c.queued), c.fits) << c.style << " " << c.queued;
    EXPECT_EQ(answer, c.fits ? c.queued : movara::ui::DefaultAnswer(c.style)) << c.style << " " << c.queued;
    EXPECT_EQ(prompter.Unexpected().size(), c.fits ? 0u : 1u) << c.style << " " << c.queued;
    // A refused answer is used up as well, so it cannot slip through to the next prompt.
    EXPECT_EQ(prompter.AnswersLeft(), 0u);
  }
}

TEST(GbkBoundary, DecodesAsGbkToUtf8Does) {
  // Mostly byte sequences at the edges of the encoding. The literal "\x81\x7F" "A" is split
  // because a hex escape takes in every hex digit that follows, and the A would become part of it.
  const std::string samples[] = {
      "plain ASCII",
      Gbk("堃喆彧億 客户"),
      "\x83\x7C|\x5C",  // 億 then a real "|" and a backslash
      "\x81",           // a lead byte at the end
      "\x80\xFF",       // single bytes above ASCII
      "\x81\x7F" "A",   // a lead byte before a byte that is no trail byte
      "\xA1\x81\x40",    // A1 81 is no character: its 81 starts the next one (81 40)
      "",
  };
  for (const std::string& gbk : samples) {
    // The two decoders are held to each other rather than to fixed text, so broken input must come
    // out the same from both, whatever they put in its place.
    EXPECT_EQ(movara::ui::GbkToQString(gbk), QString::fromStdString(movara::GbkToUtf8(gbk))) << movara::GbkToUtf8(gbk);
  }
  EXPECT_EQ(movara::ui::QStringToGbk(QStringLiteral("堃喆彧億")), Gbk("堃喆彧億"));
  // The emoji is a surrogate pair in a QString and four bytes in UTF-8, so the two encoders meet
  // it in different units and must still give the same bytes.
  EXPECT_EQ(movara::ui::QStringToGbk(QStringLiteral("€😀")), movara::Utf8ToGbk("€😀"));
}

}  // namespace

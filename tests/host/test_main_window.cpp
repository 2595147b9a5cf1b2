// The host's main window and application: the status bar's permanent
// part (the session, the panel's candidates and its last batch) that menu
// hints never cover, the programs' icon, and Qt's own texts in Chinese.

#include "host/Application.h"
#include "host/MainWindow.h"
#include "host/StatusBarPrompter.h"
#include "platform/text/Gbk.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>

#include <gtest/gtest.h>

namespace {

using movara::host::MainWindow;
using movara::ui::BatchOutcome;

TEST(MainWindowStatus, ThePermanentPartStaysThroughMenuHints) {
  MainWindow window;
  window.show();
  window.ShowSession("demo", "out/movara-demo.db");
  window.ShowCandidateCount(155376);
  // A menu entry's status tip is a temporary message of the status bar.
  window.statusBar()->showMessage(QStringLiteral("菜单号 31031"));
  QApplication::processEvents();
  EXPECT_EQ(window.SessionText(), QStringLiteral("操作员 demo    后台 out/movara-demo.db"));
  EXPECT_EQ(window.WorkStatusText(), QStringLiteral("符合条件客户 155,376 户"));
  QStringList shown;
  for (const QLabel* label : window.statusBar()->findChildren<QLabel*>())
    if (label->isVisible() && !label->text().isEmpty()) shown << label->text();
  EXPECT_TRUE(shown.contains(window.SessionText())) << shown.join(" | ").toStdString();
  EXPECT_TRUE(shown.contains(window.WorkStatusText())) << shown.join(" | ").toStdString();
}

TEST(MainWindowStatus, SaysTheCandidatesAndTheLastBatchUntilThePanelCloses) {
  MainWindow window;
  movara::ui::ScriptedPrompter prompts;
  movara::host::StatusBarPrompter prompter(prompts, window);
  prompter.ShowCandidateCount(3);
  prompter.ShowBatchOutcome({BatchOutcome::Kind::Export, 120, 2, 1, 4, movara::Utf8ToGbk("/数据/GSYH.DAT")});
  EXPECT_EQ(window.WorkStatusText(),
            QStringLiteral("符合条件客户 3 户    导出结果: 写入 120, 被拒 2, 未找到 1, 未写入 4; 文件 /数据/GSYH.DAT"));
  prompter.ShowCandidateCount(0);
  prompter.ShowBatchOutcome({BatchOutcome::Kind::Confirmation, 7, 1, 0, 2, "XYYH.DAT"});
  EXPECT_EQ(window.WorkStatusText(),
            QStringLiteral("符合条件客户 0 户    确认结果: 处理 7, 被拒 1, 未找到 0, 未处理 2; 文件 XYYH.DAT"));
  prompter.ClearWorkStatus();
  EXPECT_EQ(window.WorkStatusText(), QString());
  EXPECT_EQ(prompts.CandidateCounts(), (std::vector<long>{3, 0})) << "the program's own prompter hears of it too";
  EXPECT_EQ(prompts.Outcomes().size(), 2u);
  EXPECT_EQ(prompts.StatusClears(), 1);
}

TEST(Application, GivesEveryWindowTheProgramsIconAndQtsTextsInChinese) {
  std::string warning;
  ASSERT_TRUE(movara::host::PrepareApplication(*qApp, warning)) << warning;
  EXPECT_FALSE(movara::host::ProgramIcon().isNull()) << "the icon is compiled in";
  MainWindow window;
  EXPECT_EQ(window.windowIcon().cacheKey(), QApplication::windowIcon().cacheKey());

  QMessageBox box(QMessageBox::Warning, "Movara", "?", QMessageBox::Yes | QMessageBox::No);
  EXPECT_TRUE(box.button(QMessageBox::Yes)->text().startsWith(QStringLiteral("是"))) << box.button(QMessageBox::Yes)->text().toStdString();
  EXPECT_TRUE(box.button(QMessageBox::No)->text().startsWith(QStringLiteral("否"))) << box.button(QMessageBox::No)->text().toStdString();
  QMessageBox ok(QMessageBox::Information, "Movara", "!", QMessageBox::Ok);
  EXPECT_EQ(ok.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
  QFileDialog files;
  files.setAcceptMode(QFileDialog::AcceptOpen);
  EXPECT_EQ(files.windowTitle(), QStringLiteral("打开"));
}

}  // namespace

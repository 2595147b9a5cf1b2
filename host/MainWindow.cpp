/*
 * Builds the main window with its document area, menus and status bar. The work status comes from
 * two optional values: each setter stores one, and the whole line is then rebuilt from both.
 * Module menus are made from the registrations, and a pick is reported through the callback passed
 * in, so the window itself sends no events. Frames are deleted before the window closes, because
 * their code belongs to the modules.
 */
#include "host/MainWindow.h"

#include "platform/ui/QtText.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLocale>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QStatusBar>

#include <map>

namespace movara::host {

QString CandidateCountText(long count) {
  // The Chinese locale groups the digits, so 12345 is shown as 12,345.
  return QString::fromUtf8("符合条件客户 %1 户").arg(QLocale(QLocale::Chinese, QLocale::China).toString(qlonglong(count)));
}

QString BatchOutcomeText(const ui::BatchOutcome& outcome) {
  const bool exported = outcome.kind == ui::BatchOutcome::Kind::Export;
  // Each arg call fills the lowest marker left, so the calls must keep the order %1 to %5. With
  // the path last, a "%2" inside a file name is not mistaken for a marker.
  return QString::fromUtf8(exported ? "导出结果: 写入 %1, 被拒 %2, 未找到 %3, 未写入 %4; 文件 %5"
                                    : "确认结果: 处理 %1, 被拒 %2, 未找到 %3, 未处理 %4; 文件 %5")
      .arg(outcome.written)
      .arg(outcome.refused)
      .arg(outcome.notFound)
      .arg(outcome.notWritten)
      .arg(ui::GbkToQString(outcome.path));
}

MainWindow::MainWindow() : m_area(new QMdiArea(this)), m_session(new QLabel), m_work(new QLabel) {
  setWindowTitle(QStringLiteral("Movara"));
  m_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  m_area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setCentralWidget(m_area);

  QMenu* system = menuBar()->addMenu(QString::fromUtf8("系统(&S)"));
  QAction* quit = system->addAction(QString::fromUtf8("退出(&X)"), this, &QWidget::close);
  quit->setShortcut(QKeySequence::Quit);

  m_windowMenu = menuBar()->addMenu(QString::fromUtf8("窗口(&W)"));
  m_windowMenu->addAction(QString::fromUtf8("层叠(&C)"), m_area, &QMdiArea::cascadeSubWindows);
  m_windowMenu->addAction(QString::fromUtf8("平铺(&T)"), m_area, &QMdiArea::tileSubWindows);
  m_windowMenu->addAction(QString::fromUtf8("全部关闭(&A)"), m_area, &QMdiArea::closeAllSubWindows);

  // Permanent widgets: a menu's status hint shows beside them, never over them.
  m_work->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // The stretch of 1 gives the work text the spare width, while the session label takes only what
  // it needs.
  statusBar()->addPermanentWidget(m_work, 1);
  statusBar()->addPermanentWidget(m_session);
  resize(1280, 860);
}

void MainWindow::ShowSession(const QString& operatorId, const QString& backend) {
  // The two-argument form replaces both markers in one pass, so a "%2" in the operator's id stays
  // as it is.
  m_session->setText(QString::fromUtf8("操作员 %1    后台 %2").arg(operatorId, backend));
}

void MainWindow::ShowCandidateCount(long count) {
  m_candidates = count;
  UpdateWorkStatus();
}

void MainWindow::ShowBatchOutcome(const ui::BatchOutcome& outcome) {
  m_outcome = outcome;
  UpdateWorkStatus();
}

void MainWindow::ClearWorkStatus() {
  m_candidates.reset();
  m_outcome.reset();
  UpdateWorkStatus();
}

QString MainWindow::SessionText() const { return m_session->text(); }
QString MainWindow::WorkStatusText() const { return m_work->text(); }

void MainWindow::UpdateWorkStatus() {
  // A value that is not set adds no part and no separator; with neither set the label becomes
  // empty.
  QStringList parts;
  if (m_candidates) parts << CandidateCountText(*m_candidates);
  if (m_outcome) parts << BatchOutcomeText(*m_outcome);
  m_work->setText(parts.join(QStringLiteral("    ")));
}

void MainWindow::AddModuleMenus(const std::vector<RegisteredMenu>& menus,
                                const std::function<void(const RegisteredMenu&)>& open) {
  // Groups entries by their module's group text for this call only; a second call would add new
  // menus beside the earlier ones.
  std::map<QString, QMenu*> groups;
  for (const RegisteredMenu& registration : menus) {
    const char* group = registration.module ? registration.module->pszGroup : nullptr;
    const QString groupText = ui::GbkToQString(group ? group : "");
    // The reference points at the map's slot, which is null for a new group. Assigning the new
    // menu through it lets later entries of the group find it.
    QMenu*& menu = groups[groupText];
    if (menu == nullptr) {
      const QString title = groupText.isEmpty() ? QString::fromUtf8("模块") : groupText;
      menu = new QMenu(title, menuBar());
      // Inserting before the window menu keeps that one last and puts the groups in the order of
      // their first registration.
      menuBar()->insertMenu(m_windowMenu->menuAction(), menu);
    }
    QAction* action = menu->addAction(ui::GbkToQString(registration.entry.text));
    action->setStatusTip(QString::fromUtf8("菜单号 %1").arg(registration.entry.menuId));
    // Callback and registration are captured by copy, because the action can fire long after this
    // call and its arguments are gone.
    connect(action, &QAction::triggered, this, [open, registration] { open(registration); });
  }
}

void MainWindow::CloseAllFrames() {
  // subWindowList returns its own list, so deleting while looping is fine. Unlike close, delete
  // takes effect at once and a frame cannot refuse it.
  for (QMdiSubWindow* frame : m_area->subWindowList()) delete frame;
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Frames first, while the modules that own them are still loaded.
  CloseAllFrames();
  event->accept();
}

}  // namespace movara::host

#include "host/MainWindow.h"

#include "platform/ui/QtText.h"

#include <QCloseEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>

#include <map>

namespace movara::host {

MainWindow::MainWindow() : m_area(new QMdiArea(this)) {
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
  resize(1280, 860);
}

void MainWindow::AddModuleMenus(const std::vector<RegisteredMenu>& menus,
                                const std::function<void(const RegisteredMenu&)>& open) {
  std::map<QString, QMenu*> groups;
  for (const RegisteredMenu& registration : menus) {
    const char* group = registration.module ? registration.module->pszGroup : nullptr;
    const QString groupText = ui::GbkToQString(group ? group : "");
    QMenu*& menu = groups[groupText];
    if (menu == nullptr) {
      const QString title = groupText.isEmpty() ? QString::fromUtf8("模块") : groupText;
      menu = new QMenu(title, menuBar());
      menuBar()->insertMenu(m_windowMenu->menuAction(), menu);
    }
    QAction* action = menu->addAction(ui::GbkToQString(registration.entry.text));
    action->setStatusTip(QString::fromUtf8("菜单号 %1").arg(registration.entry.menuId));
    connect(action, &QAction::triggered, this, [open, registration] { open(registration); });
  }
}

void MainWindow::CloseAllFrames() {
  for (QMdiSubWindow* frame : m_area->subWindowList()) delete frame;
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Frames first, while the modules that own them are still loaded.
  CloseAllFrames();
  event->accept();
}

}  // namespace movara::host

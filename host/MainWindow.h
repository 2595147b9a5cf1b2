#pragma once
// The host's main window: a menu bar with the modules' entries and an MDI
// document area that their frames open in.

#include "host/HostServicesImpl.h"

#include <QMainWindow>

#include <functional>

class QMdiArea;

namespace movara::host {

class MainWindow : public QMainWindow {
 public:
  MainWindow();

  QMdiArea* Area() const { return m_area; }
  // One menu per module group (the descriptor's group text), one entry per
  // registration (its text); GBK texts are shown converted. Picking an
  // entry calls `open` with its registration.
  void AddModuleMenus(const std::vector<RegisteredMenu>& menus, const std::function<void(const RegisteredMenu&)>& open);
  // Destroys every frame window now; the frames delete themselves.
  void CloseAllFrames();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QMdiArea* m_area;
  QMenu* m_windowMenu;
};

}  // namespace movara::host

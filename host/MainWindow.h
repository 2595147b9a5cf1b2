#pragma once
// The host's main window: a menu bar with the modules' entries, an MDI
// document area that their frames open in, and a status bar whose
// permanent part names the session and says what the panel holds.

#include "host/HostServicesImpl.h"
#include "platform/ui/Prompt.h"

#include <QMainWindow>

#include <functional>
#include <optional>

class QLabel;
class QMdiArea;

namespace movara::host {

class MainWindow : public QMainWindow {
 public:
  MainWindow();

  QMdiArea* Area() const { return m_area; }
  // The permanent part of the status bar, which menu hints never cover:
  // the operator and the back-end; the panel's candidates and the outcome
  // of its last batch (its path GBK), until ClearWorkStatus.
  void ShowSession(const QString& operatorId, const QString& backend);
  void ShowCandidateCount(long count);
  void ShowBatchOutcome(const ui::BatchOutcome& outcome);
  void ClearWorkStatus();
  QString SessionText() const;
  QString WorkStatusText() const;
  // One menu per module group (the descriptor's group text), one entry per
  // registration (its text); GBK texts are shown converted. Picking an
  // entry calls `open` with its registration.
  void AddModuleMenus(const std::vector<RegisteredMenu>& menus, const std::function<void(const RegisteredMenu&)>& open);
  // Destroys every frame window now; the frames delete themselves.
  void CloseAllFrames();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void UpdateWorkStatus();

  QMdiArea* m_area;
  QMenu* m_windowMenu;
  QLabel* m_session;
  QLabel* m_work;
  std::optional<long> m_candidates;
  std::optional<ui::BatchOutcome> m_outcome;
};

// "符合条件客户 1,234 户", and the batch: "导出结果: 写入 N, 被拒 N, 未找到 N, 未写入 N; 文件 PATH".
QString CandidateCountText(long count);
QString BatchOutcomeText(const ui::BatchOutcome& outcome);

}  // namespace movara::host

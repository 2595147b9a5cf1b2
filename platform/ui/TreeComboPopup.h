#pragma once
// The popup of the branch picker: the branch tree with a check box on each
// pickable branch. Ticking changes the picked codes; the combo's edit shows
// them joined by ",".

#include "platform/ui/Controls.h"

#include <QFrame>
#include <QStringList>

#include <vector>

class QTreeWidget;
class QTreeWidgetItem;

namespace movara::ui {

class TreeComboPopup : public QFrame {
  Q_OBJECT

 public:
  explicit TreeComboPopup(QWidget* owner);

  // Branches whose parent is unknown, or whose parent chain would loop,
  // become roots. Texts are GBK.
  void SetNodes(const std::vector<TreeNode>& nodes);
  // Codes of the ticked branches, in tree order.
  QStringList Picked() const;
  // Ticks exactly the pickable branches named in `codes`.
  void SetPicked(const QStringList& codes);
  // The codes of an edit text: split at ",", blanks dropped.
  static QStringList CodesIn(const QString& text);

  // Every branch in tree order (parents before their children).
  std::vector<QTreeWidgetItem*> Items() const;
  static QString CodeOf(const QTreeWidgetItem& item);
  static QString NameOf(const QTreeWidgetItem& item);
  static bool IsPickable(const QTreeWidgetItem& item);
  static bool IsTicked(const QTreeWidgetItem& item);

 signals:
  void pickedChanged();

 private:
  QTreeWidget* m_tree;
};

}  // namespace movara::ui

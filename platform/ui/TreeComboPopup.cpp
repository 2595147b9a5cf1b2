/*
 * Shows a flat list of nodes as a two-column tree of names and codes, with check boxes on the
 * pickable ones. SetNodes builds the tree; SetPicked and Picked then translate between ticks and
 * codes, both walking the list that Items returns. The tree items hold the whole state, so there
 * is no separate record of what is picked. Both setters block the tree's signals, so filling or
 * ticking from code does not emit pickedChanged.
 */
#include "platform/ui/TreeComboPopup.h"

#include "platform/ui/QtText.h"

#include <QHeaderView>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <map>

namespace movara::ui {
namespace {

enum Column { kNameColumn = 0, kCodeColumn = 1 };

// An item counts as its own ancestor here, so a node that names itself as parent stays a root.
bool IsAncestor(const QTreeWidgetItem* candidate, const QTreeWidgetItem* item) {
  for (const QTreeWidgetItem* up = item; up; up = up->parent())
    if (up == candidate) return true;
  return false;
}

void CollectItems(QTreeWidgetItem* item, std::vector<QTreeWidgetItem*>& out) {
  out.push_back(item);
  for (int i = 0; i < item->childCount(); ++i) CollectItems(item->child(i), out);
}

}  // namespace

TreeComboPopup::TreeComboPopup(QWidget* owner) : QFrame(owner, Qt::Popup), m_tree(new QTreeWidget(this)) {
  setFrameShape(QFrame::Box);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(1, 1, 1, 1);
  layout->addWidget(m_tree);
  m_tree->setColumnCount(2);
  m_tree->setHeaderHidden(true);
  m_tree->setUniformRowHeights(true);
  m_tree->header()->setSectionResizeMode(kNameColumn, QHeaderView::Stretch);
  m_tree->header()->setSectionResizeMode(kCodeColumn, QHeaderView::ResizeToContents);
  // The code column is the last section; stretching it would override its fit to contents.
  m_tree->header()->setStretchLastSection(false);
  setFocusProxy(m_tree);
  // The check box sits in the name column, so changes to the code column are not reported.
  connect(m_tree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem*, int column) {
    if (column == kNameColumn) emit pickedChanged();
  });
}

void TreeComboPopup::SetNodes(const std::vector<TreeNode>& nodes) {
  const QSignalBlocker blocker(m_tree);
  m_tree->clear();
  std::map<std::string, QTreeWidgetItem*> byCode;
  std::vector<std::pair<const TreeNode*, QTreeWidgetItem*>> created;
  for (const TreeNode& node : nodes) {
    // The first node with a code wins; a later duplicate is dropped along with its name and
    // parent.
    if (byCode.count(node.code)) continue;  // a code is one branch
    auto* item = new QTreeWidgetItem(QStringList{GbkToQString(node.name), GbkToQString(node.code)});
    if (node.pickable) {
      item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
      item->setCheckState(kNameColumn, Qt::Unchecked);
    } else {
      // Qt makes new items user-checkable by default, and IsPickable reads this very flag, so it
      // has to be cleared.
      item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
    }
    byCode.emplace(node.code, item);
    created.emplace_back(&node, item);
  }
  // All start as roots; then each is hung under its parent unless that
  // would close a loop.
  for (const auto& [node, item] : created) m_tree->addTopLevelItem(item);
  // Parents may come after their children in the list, hence a second pass. If A names B and B
  // names A, A is hung under B first; then B is found above A and stays a root.
  for (const auto& [node, item] : created) {
    const auto parent = node->parent.empty() ? byCode.end() : byCode.find(node->parent);
    if (parent == byCode.end() || IsAncestor(item, parent->second)) continue;
    // addChild ignores an item that still belongs to a tree, so it is taken out first. Its own
    // children move with it.
    m_tree->takeTopLevelItem(m_tree->indexOfTopLevelItem(item));
    parent->second->addChild(item);
  }
  m_tree->expandAll();
}

QStringList TreeComboPopup::Picked() const {
  QStringList codes;
  for (const QTreeWidgetItem* item : Items())
    if (IsTicked(*item)) codes << CodeOf(*item);
  return codes;
}

void TreeComboPopup::SetPicked(const QStringList& codes) {
  {
    const QSignalBlocker blocker(m_tree);
    for (QTreeWidgetItem* item : Items())
      if (IsPickable(*item)) item->setCheckState(kNameColumn, codes.contains(CodeOf(*item)) ? Qt::Checked : Qt::Unchecked);
  }
  m_tree->viewport()->update();
}

// For example "01, 02,," gives "01" and "02". Duplicates are kept.
QStringList TreeComboPopup::CodesIn(const QString& text) {
  QStringList codes;
  for (const QString& piece : text.split(QLatin1Char(',')))
    if (const QString code = piece.trimmed(); !code.isEmpty()) codes << code;
  return codes;
}

// The tree owns the items: the pointers are dangling after the next SetNodes, which clears it.
std::vector<QTreeWidgetItem*> TreeComboPopup::Items() const {
  std::vector<QTreeWidgetItem*> items;
  for (int i = 0; i < m_tree->topLevelItemCount(); ++i) CollectItems(m_tree->topLevelItem(i), items);
  return items;
}

QString TreeComboPopup::CodeOf(const QTreeWidgetItem& item) { return item.text(kCodeColumn); }
QString TreeComboPopup::NameOf(const QTreeWidgetItem& item) { return item.text(kNameColumn); }
bool TreeComboPopup::IsPickable(const QTreeWidgetItem& item) {
  return (item.flags() & Qt::ItemIsUserCheckable) != 0;
}
bool TreeComboPopup::IsTicked(const QTreeWidgetItem& item) {
  return IsPickable(item) && item.checkState(kNameColumn) == Qt::Checked;
}

}  // namespace movara::ui

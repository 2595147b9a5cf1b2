#include "platform/ui/CheckList.h"

#include "platform/ui/ComboWidget.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPersistentModelIndex>
#include <QStandardItemModel>
#include <QStyledItemDelegate>

namespace movara::ui {
namespace {

constexpr char kCheckListProperty[] = "movaraCheckList";

// Ticks instead of choosing: a click on an entry of the open list, or
// Space on the current entry, toggles it and the popup stays open. A click
// is a press and a release on the same entry: the release of the press
// that opened the list, wherever it ends, ticks nothing. Installed after
// the combo's own popup filter, so it sees the events first.
class TickFilter : public QObject {
 public:
  explicit TickFilter(ComboWidget& combo)
      : QObject(&combo), m_combo(combo), m_view(*combo.view()), m_viewport(*combo.view()->viewport()) {
    m_viewport.installEventFilter(this);
    m_view.installEventFilter(this);
  }

 protected:
  // Only the event type and the watched object are looked at first: the
  // combo may be half destroyed when its view sends its last events.
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
        if (watched == &m_viewport) m_pressed = EntryAt(*event);
        return false;
      case QEvent::MouseButtonRelease:
        if (watched != &m_viewport) return false;
        if (const QModelIndex entry = EntryAt(*event); entry.isValid() && entry == m_pressed) Toggle(entry.row());
        m_pressed = QPersistentModelIndex();
        return true;
      case QEvent::Show:
      case QEvent::Hide:
        if (watched == &m_view) m_pressed = QPersistentModelIndex();
        return false;
      case QEvent::KeyPress:
        if (watched != &m_view || static_cast<QKeyEvent*>(event)->key() != Qt::Key_Space) return false;
        if (m_view.currentIndex().isValid()) Toggle(m_view.currentIndex().row());
        return true;
      default:
        return false;
    }
  }

 private:
  QModelIndex EntryAt(QEvent& event) const {
    return m_view.indexAt(static_cast<QMouseEvent&>(event).position().toPoint());
  }
  void Toggle(int row) { SetTicked(m_combo, row, !IsTicked(m_combo, row)); }

  ComboWidget& m_combo;
  QAbstractItemView& m_view;
  QWidget& m_viewport;
  QPersistentModelIndex m_pressed;  // the entry pressed in the open list, if any
};

QStandardItemModel* Model(const ComboWidget& combo) { return qobject_cast<QStandardItemModel*>(combo.model()); }

void ShowTickedTexts(ComboWidget& combo) {
  QStringList texts;
  for (int row = 0; row < combo.count(); ++row)
    if (IsTicked(combo, row)) texts << combo.itemText(row);
  combo.setShownText(texts.join(QLatin1Char(',')));
}

}  // namespace

void MakeCheckList(ComboWidget& combo) {
  if (IsCheckList(combo)) return;
  combo.setProperty(kCheckListProperty, true);
  // The styled delegate draws the check boxes the combo's menu delegate omits.
  combo.setItemDelegate(new QStyledItemDelegate(&combo));
  new TickFilter(combo);
  QAbstractItemModel* model = combo.model();
  const auto refresh = [&combo] { ShowTickedTexts(combo); };
  QObject::connect(model, &QAbstractItemModel::dataChanged, &combo, refresh);
  QObject::connect(model, &QAbstractItemModel::rowsInserted, &combo, refresh);
  QObject::connect(model, &QAbstractItemModel::rowsRemoved, &combo, refresh);
  QObject::connect(model, &QAbstractItemModel::modelReset, &combo, refresh);
  ShowTickedTexts(combo);
}

bool IsCheckList(const ComboWidget& combo) { return combo.property(kCheckListProperty).toBool(); }

int AddCheckEntry(ComboWidget& combo, const QByteArray& code, const QString& text, bool checked) {
  QStandardItemModel* model = Model(combo);
  if (!model) return -1;
  auto* item = new QStandardItem(text);
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
  item->setData(code, kCodeRole);
  item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
  model->appendRow(item);
  return item->row();
}

bool IsTicked(const ComboWidget& combo, int index) {
  return index >= 0 && index < combo.count() && combo.itemData(index, Qt::CheckStateRole).toInt() == Qt::Checked;
}

void SetTicked(ComboWidget& combo, int index, bool ticked) {
  if (index < 0 || index >= combo.count()) return;
  combo.setItemData(index, ticked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
}

}  // namespace movara::ui

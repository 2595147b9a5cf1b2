/*
 * Drives a dialog's controls as an operator would and reads back what they show. An action first
 * resolves the control id through Find, which leaves the reason in `error` on failure, and then
 * works on the Qt widget. Picking, clicking and leaving a control reach the dialog's handlers
 * before the call returns, through a Qt signal or an explicit Dispatch. Callers pass and receive
 * UTF-8, while combo codes are stored as GBK and converted for comparison.
 */
#include "platform/ui/Scripting.h"

#include "platform/text/Gbk.h"
#include "platform/ui/CheckList.h"
#include "platform/ui/ComboWidget.h"
#include "platform/ui/ControlText.h"
#include "platform/ui/RecordTableModel.h"
#include "platform/ui/TesselDialog.h"
#include "platform/ui/TesselDialogImpl.h"
#include "platform/ui/TreeComboPopup.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QItemSelectionModel>
#include <QTableView>
#include <QTreeWidgetItem>

#include <set>

namespace movara::ui {
namespace {

std::string Utf8(const QString& text) { return text.toStdString(); }
QString FromUtf8(const std::string& text) { return QString::fromStdString(text); }
// Entries hold their code as GBK bytes under kCodeRole; converting here lets callers compare it
// with their UTF-8 codes directly.
std::string CodeOf(const ComboWidget& combo, int index) {
  return GbkToUtf8(combo.itemData(index, kCodeRole).toByteArray().toStdString());
}

// Null when the combo's popup is of another class, which is how callers tell a branch tree from a
// plain or check combo.
TreeComboPopup* TreeOf(const ComboWidget& combo) { return qobject_cast<TreeComboPopup*>(combo.popup()); }

// The control `controlId` as a `Widget`; with `enabled`, only when the
// operator could use it.
template <class Widget>
Widget* Find(const CTesselDialog& dialog, int controlId, const char* kind, bool enabled, std::string& error) {
  QWidget* control = dialog.GetDlgItem(controlId);
  if (!control) {
    error = "dialog " + std::to_string(dialog.GetTemplateId()) + " has no control " + std::to_string(controlId);
    return nullptr;
  }
  auto* widget = qobject_cast<Widget*>(control);
  if (!widget) {
    // No return here: `widget` is null in this branch, so the final return reports the failure
    // too.
    error = "control " + std::to_string(controlId) + " is not " + kind;
  } else if (enabled && !widget->isEnabled()) {
    error = "control " + std::to_string(controlId) + " is disabled";
    return nullptr;
  }
  return widget;
}

// The cast to QWidget fits whatever control is found, so Find only checks that it exists and is
// enabled; EditOf then decides whether there is an edit to write to.
QLineEdit* FindEdit(const CTesselDialog& dialog, int controlId, std::string& error) {
  QWidget* control = Find<QWidget>(dialog, controlId, "a control", true, error);
  QLineEdit* edit = control ? EditOf(*control) : nullptr;
  if (control && !edit) error = "control " + std::to_string(controlId) + " is not an edit or an editable combo";
  return edit;
}

// The first match wins when entries share a code; -1 means none has it.
int EntryWithCode(const ComboWidget& combo, const std::string& code) {
  for (int index = 0; index < combo.count(); ++index)
    if (CodeOf(combo, index) == code) return index;
  return -1;
}

std::string UnknownEntry(int controlId, const std::string& code) {
  return "control " + std::to_string(controlId) + " has no entry \"" + code + "\"";
}

// Checks all codes before touching the tree, so one unknown or unpickable code leaves the earlier
// picks as they were.
bool TickTree(TreeComboPopup& tree, ComboWidget& combo, int controlId, const std::vector<std::string>& codes,
              std::string& error) {
  std::set<std::string> pickable;
  for (const QTreeWidgetItem* item : tree.Items())
    if (TreeComboPopup::IsPickable(*item)) pickable.insert(Utf8(TreeComboPopup::CodeOf(*item)));
  QStringList picked;
  for (const std::string& code : codes) {
    if (!pickable.count(code)) {
      error = "control " + std::to_string(controlId) + " has no pickable branch \"" + code + "\"";
      return false;
    }
    picked << FromUtf8(code);
  }
  tree.SetPicked(picked);
  // Picked() is read back after the change, so the combo shows what the tree holds rather than
  // what was asked for.
  combo.setEditText(tree.Picked().join(QLatin1Char(',')));
  return true;
}

// Resolves all codes to indexes first, so an unknown code fails before a tick changes. The second
// loop then sets each entry on or off: with entries A, B, C and codes {C, A}, `ticked` is {0, 2}
// and B is cleared. An empty list clears every tick; a repeated code counts once.
bool TickList(ComboWidget& combo, int controlId, const std::vector<std::string>& codes, std::string& error) {
  std::set<int> ticked;
  for (const std::string& code : codes) {
    const int index = EntryWithCode(combo, code);
    if (index < 0) {
      error = UnknownEntry(controlId, code);
      return false;
    }
    ticked.insert(index);
  }
  for (int index = 0; index < combo.count(); ++index) SetTicked(combo, index, ticked.count(index) > 0);
  return true;
}

// Restores the kill-focus notifications however the focus move ends.
struct MutedKillFocus {
  explicit MutedKillFocus(CTesselDialog& dialog) : m_impl(dialog.impl()) { m_impl.killFocusMuted = true; }
  ~MutedKillFocus() { m_impl.killFocusMuted = false; }
  CTesselDialog::Impl& m_impl;
};

// The next control in tab order that can take the focus, or null.
QWidget* NextFocusTarget(QWidget& control) {
  // The focus chain is a ring, so coming back to `control` means there is no other candidate.
  for (QWidget* next = control.nextInFocusChain(); next && next != &control; next = next->nextInFocusChain()) {
    // Children are skipped because moving the focus to a part of the control, such as a combo's
    // inner edit, would not leave it.
    if (control.isAncestorOf(next) || !next->isEnabled() || !(next->focusPolicy() & Qt::TabFocus)) continue;
    if (next->window() == control.window()) return next;
  }
  return nullptr;
}

void DumpList(const QTableView& view, ControlState& state) {
  state.isList = true;
  // The model otherwise looks for changes on a timer, so it could be out of date here. Sync may
  // reset the model and reselect the current row, so it must run before the columns, rows and
  // selection are read.
  if (auto* records = qobject_cast<RecordTableModel*>(view.model())) records->Sync();
  const QAbstractItemModel* model = view.model();
  for (int column = 0; column < model->columnCount(); ++column)
    state.columns.push_back(Utf8(model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString()));
  for (int row = 0; row < model->rowCount(); ++row) {
    std::vector<std::string>& cells = state.rows.emplace_back();
    for (int column = 0; column < model->columnCount(); ++column)
      cells.push_back(Utf8(model->index(row, column).data(Qt::DisplayRole).toString()));
  }
  const QModelIndexList selected = view.selectionModel()->selectedRows();
  if (!selected.isEmpty()) state.selectedRow = selected.front().row();
}

// Tree and check combos report `ticked` and leave `selected` false; a plain combo does the
// opposite. With three plain entries and current index 1, only the second is selected; index -1
// selects none.
void DumpEntries(const ComboWidget& combo, ControlState& state) {
  if (const TreeComboPopup* tree = TreeOf(combo)) {
    for (const QTreeWidgetItem* item : tree->Items())
      state.entries.push_back({Utf8(TreeComboPopup::CodeOf(*item)), Utf8(TreeComboPopup::NameOf(*item)), false,
                               TreeComboPopup::IsTicked(*item)});
    return;
  }
  const bool checkList = IsCheckList(combo);
  for (int index = 0; index < combo.count(); ++index)
    state.entries.push_back({CodeOf(combo, index), Utf8(combo.itemText(index)),
                             !checkList && index == combo.currentIndex(), checkList && IsTicked(combo, index)});
}

}  // namespace

bool PickEntry(CTesselDialog& dialog, int controlId, const std::string& code, std::string& error) {
  ComboWidget* combo = Find<ComboWidget>(dialog, controlId, "a combo box", true, error);
  if (!combo) return false;
  if (IsCheckList(*combo) || TreeOf(*combo)) {
    error = "control " + std::to_string(controlId) + " takes ticks, not a pick";
    return false;
  }
  const int index = EntryWithCode(*combo, code);
  if (index < 0) {
    error = UnknownEntry(controlId, code);
    return false;
  }
  combo->setCurrentIndex(index);
  // setCurrentIndex does not emit QComboBox::activated, the signal WireControl listens to, so the
  // selection change is dispatched by hand.
  dialog.Dispatch(controlId, Notify::SelChange);
  return true;
}

bool TickEntries(CTesselDialog& dialog, int controlId, const std::vector<std::string>& codes, std::string& error) {
  ComboWidget* combo = Find<ComboWidget>(dialog, controlId, "a combo box", true, error);
  if (!combo) return false;
  if (TreeComboPopup* tree = TreeOf(*combo)) return TickTree(*tree, *combo, controlId, codes, error);
  if (!IsCheckList(*combo)) {
    error = "control " + std::to_string(controlId) + " has no entries to tick";
    return false;
  }
  return TickList(*combo, controlId, codes, error);
}

bool SetText(CTesselDialog& dialog, int controlId, const std::string& text, std::string& error) {
  QLineEdit* edit = FindEdit(dialog, controlId, error);
  if (!edit) return false;
  edit->setText(FromUtf8(text));
  return true;
}

bool Click(CTesselDialog& dialog, int controlId, std::string& error) {
  QAbstractButton* button = Find<QAbstractButton>(dialog, controlId, "a button", true, error);
  if (!button) return false;
  // click() emits `clicked` at once, so the dialog's handler has run, and may have closed the
  // window, by the time this returns.
  button->click();
  return true;
}

bool Type(CTesselDialog& dialog, int controlId, const std::string& text, std::string& error) {
  QLineEdit* edit = FindEdit(dialog, controlId, error);
  if (!edit) return false;
  dialog.GetDlgItem(controlId)->setFocus(Qt::OtherFocusReason);
  // Drops any selection and puts the cursor last, so typing "3" into "12" gives "123" instead of
  // overwriting marked text.
  edit->end(false);
  edit->insert(FromUtf8(text));  // as keystrokes: the edit's length limit holds
  return true;
}

bool Leave(CTesselDialog& dialog, int controlId, std::string& error) {
  QWidget* control = Find<QWidget>(dialog, controlId, "a control", true, error);
  if (!control) return false;
  {
    // The block ends before Dispatch, so the handler runs unmuted and a focus change it makes is
    // reported as usual. Without muting, an active window could report the kill-focus twice: once
    // from FocusOut and once from below.
    const MutedKillFocus muted(dialog);
    if (QWidget* next = NextFocusTarget(*control)) {
      next->setFocus(Qt::TabFocusReason);
    } else {
      control->clearFocus();
    }
  }
  // Notified here, not by the focus events, which a window without the
  // keyboard (offscreen, or not active) never gets.
  dialog.Dispatch(controlId, Notify::KillFocus);
  return true;
}

bool SelectRow(CTesselDialog& dialog, int controlId, int row, std::string& error) {
  QTableView* view = Find<QTableView>(dialog, controlId, "a list", true, error);
  if (!view) return false;
  const int rows = view->model()->rowCount();
  // Rows count from 0: a list of 3 accepts 0 to 2, an empty one nothing.
  if (row < 0 || row >= rows) {
    error = "list " + std::to_string(controlId) + " has no row " + std::to_string(row) + " (it has " +
            std::to_string(rows) + ")";
    return false;
  }
  view->setCurrentIndex(view->model()->index(row, 0));
  // In a list prepared by SetUpRecordList the selection change also makes this row the record
  // set's current one.
  view->selectRow(row);
  return true;
}

// Find is told not to require an enabled control, since a disabled one can still be read. `state`
// is reset only once the control is found, so a failed call leaves the caller's copy alone.
bool Dump(const CTesselDialog& dialog, int controlId, ControlState& state, std::string& error) {
  const QWidget* control = Find<QWidget>(dialog, controlId, "a control", false, error);
  if (!control) return false;
  state = ControlState{};
  state.enabled = control->isEnabled();
  if (const auto* view = qobject_cast<const QTableView*>(control)) {
    DumpList(*view, state);
    return true;
  }
  state.text = Utf8(ControlText(*control));
  if (const auto* combo = qobject_cast<const ComboWidget*>(control)) DumpEntries(*combo, state);
  return true;
}

}  // namespace movara::ui

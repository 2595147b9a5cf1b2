/*
 * Puts MFC-style control classes on top of Qt widgets. Each object keeps only a window handle and
 * an id, set by Attach, and looks the widget up again through LiveControl on each call, so an
 * unbound object does nothing or gives an empty result. The entries, ticks and texts live in the
 * widgets themselves; texts cross between GBK and QString here. Balloons and file dialogs hold no
 * widget and go through a Prompter instead.
 */
#include "platform/ui/Controls.h"

#include "platform/ui/CheckList.h"
#include "platform/ui/Choices.h"
#include "platform/ui/ComboWidget.h"
#include "platform/ui/DialogBuilder.h"
#include "platform/ui/QtText.h"
#include "platform/ui/RecordTableModel.h"
#include "platform/ui/TesselDialog.h"
#include "platform/ui/TesselDialogImpl.h"
#include "platform/ui/TreeComboPopup.h"

#include <QLineEdit>
#include <QTableView>

using movara::ui::ComboWidget;
using movara::ui::GbkToQString;
using movara::ui::kCodeRole;
using movara::ui::kNameRole;
using movara::ui::LiveControl;
using movara::ui::QStringToGbk;

namespace {

// Null both when LiveControl gives null and when the widget is of another type, so callers need a
// single test.
template <class Widget>
Widget* Live(HWND window) {
  return qobject_cast<Widget*>(LiveControl(window));
}

// A null pointer becomes an empty array.
QByteArray Bytes(const char* text) { return QByteArray(text ? text : ""); }

std::string ItemBytes(const ComboWidget& combo, int index, int role) {
  // -1 means the selected entry. With nothing selected currentIndex() is -1 as well, and the range
  // check below turns that into an empty string.
  if (index == -1) index = combo.currentIndex();
  if (index < 0 || index >= combo.count()) return {};
  return combo.itemData(index, role).toByteArray().toStdString();
}

// A template combo styled "sorted" keeps its entries in the order of their texts.
int SortedPosition(const ComboWidget& combo, const QString& text) {
  // Without the sorted style a new entry goes to the end.
  if (!(combo.property(movara::ui::kControlStylesProperty).toUInt() & movara::ui::kStyleSorted)) return combo.count();
  // Passing over equal texts puts a duplicate after the ones already there: adding B to A, B, C
  // gives position 2. The scan relies on the entries being in order already.
  int position = 0;
  while (position < combo.count() && QString::compare(combo.itemText(position), text) <= 0) ++position;
  return position;
}

// Null when the combo has no popup or one of another type.
movara::ui::TreeComboPopup* TreePopupOf(const ComboWidget& combo) {
  return qobject_cast<movara::ui::TreeComboPopup*>(combo.popup());
}

}  // namespace

void CTesselControl::EnableWindow(bool enable) {
  if (QWidget* window = LiveControl(m_window)) window->setEnabled(enable);
}

bool CTesselControl::IsWindowEnabled() const {
  const QWidget* window = LiveControl(m_window);
  // Qt also reports a widget as disabled while one of its parents is disabled.
  return window && window->isEnabled();
}

void CTesselControl::SetFocus() {
  if (QWidget* window = LiveControl(m_window)) window->setFocus(Qt::OtherFocusReason);
}

bool CTesselControl::Attach(HWND window, int controlId) {
  // Nothing is stored on failure, so an earlier binding stays as it was.
  if (!LiveControl(window)) return false;
  m_window = window;
  m_id = controlId;
  return true;
}

// --- CTesselComboBox

bool CTesselComboBox::Attach(HWND window, int controlId) {
  // The type is tested before the base class stores the handle, so a refused window never becomes
  // m_window.
  return Live<ComboWidget>(window) && CTesselControl::Attach(window, controlId);
}

int CTesselComboBox::AddString(const char* code, const char* name) {
  ComboWidget* combo = Live<ComboWidget>(m_window);
  if (!combo) return -1;
  const QString text = GbkToQString(name ? name : "");
  // In a sorted combo the new entry can land before existing ones and shift them, so an index
  // returned earlier may no longer name the same entry.
  const int index = SortedPosition(*combo, text);
  // A Windows combo selects nothing until told to; Qt selects a first entry.
  const bool noSelection = combo->currentIndex() < 0;
  // insertItem stores its third argument under Qt::UserRole, which is kCodeRole; that is where
  // GetString finds the code.
  combo->insertItem(index, text, Bytes(code));
  // The original GBK bytes are kept beside the displayed text, so GetNote needs no conversion
  // back.
  combo->setItemData(index, Bytes(name), kNameRole);
  // Only a combo that had no selection is reset; otherwise Qt keeps the selected entry current
  // even if the insertion moves it.
  if (noSelection) combo->setCurrentIndex(-1);
  return index;
}

std::string CTesselComboBox::GetString(int index) const {
  const ComboWidget* combo = Live<ComboWidget>(m_window);
  return combo ? ItemBytes(*combo, index, kCodeRole) : std::string();
}

std::string CTesselComboBox::GetNote(int index) const {
  const ComboWidget* combo = Live<ComboWidget>(m_window);
  return combo ? ItemBytes(*combo, index, kNameRole) : std::string();
}

int CTesselComboBox::GetCount() const {
  const ComboWidget* combo = Live<ComboWidget>(m_window);
  return combo ? combo->count() : 0;
}

int CTesselComboBox::GetCurSel() const {
  const ComboWidget* combo = Live<ComboWidget>(m_window);
  return combo ? combo->currentIndex() : -1;
}

// As the Windows message: an index out of range clears the selection and
// gives -1.
int CTesselComboBox::SetCurSel(int index) {
  ComboWidget* combo = Live<ComboWidget>(m_window);
  if (!combo) return -1;
  const bool valid = index >= 0 && index < combo->count();
  combo->setCurrentIndex(valid ? index : -1);
  return valid ? index : -1;
}

void CTesselComboBox::ResetContent() {
  if (ComboWidget* combo = Live<ComboWidget>(m_window)) combo->clear();
}

// --- CTesselCheckCombo

bool CTesselCheckCombo::Attach(HWND window, int controlId) {
  ComboWidget* combo = Live<ComboWidget>(window);
  // The checks run before MakeCheckList, so a combo that is refused is not changed.
  if (!combo || combo->isEditable() || !CTesselControl::Attach(window, controlId)) return false;
  movara::ui::MakeCheckList(*combo);
  return true;
}

int CTesselCheckCombo::AddString(const char* code, const char* text, int checked) {
  ComboWidget* combo = Live<ComboWidget>(m_window);
  return combo ? movara::ui::AddCheckEntry(*combo, Bytes(code), GbkToQString(text ? text : ""), checked != 0) : -1;
}

std::string CTesselCheckCombo::GetText() const {
  const ComboWidget* combo = Live<ComboWidget>(m_window);
  std::string codes;
  if (!combo) return codes;
  // Codes come out in list order, not in the order of ticking: with 01, 02 and 03 in the list and
  // the first and last ticked, the result is "01,03".
  for (int index = 0; index < combo->count(); ++index) {
    if (!movara::ui::IsTicked(*combo, index)) continue;
    if (!codes.empty()) codes += ',';
    codes += ItemBytes(*combo, index, kCodeRole);
  }
  return codes;
}

int CTesselCheckCombo::GetCount() const {
  const ComboWidget* combo = Live<ComboWidget>(m_window);
  return combo ? combo->count() : 0;
}

void CTesselCheckCombo::SetCheck(int index, bool checked) {
  if (ComboWidget* combo = Live<ComboWidget>(m_window)) movara::ui::SetTicked(*combo, index, checked);
}

bool CTesselCheckCombo::GetCheck(int index) const {
  const ComboWidget* combo = Live<ComboWidget>(m_window);
  return combo && movara::ui::IsTicked(*combo, index);
}

void CTesselCheckCombo::ResetContent() {
  if (ComboWidget* combo = Live<ComboWidget>(m_window)) combo->clear();
}

// --- CTesselTreeCombo

bool CTesselTreeCombo::AttachDlgItem(int controlId, CTesselDialog* parent, int) {
  return parent && Attach(parent->GetDlgItem(controlId), controlId);
}

bool CTesselTreeCombo::Attach(HWND window, int controlId) {
  ComboWidget* combo = Live<ComboWidget>(window);
  if (!combo || !combo->isEditable() || !CTesselControl::Attach(window, controlId)) return false;
  // A second Attach keeps the existing popup; creating another would also connect the signals
  // twice.
  if (TreePopupOf(*combo)) return true;
  auto* popup = new movara::ui::TreeComboPopup(combo);
  combo->setPopup(popup);
  // The edit holds the picked codes; opening the tree ticks what it names,
  // so codes the operator typed are kept.
  QObject::connect(popup, &movara::ui::TreeComboPopup::pickedChanged, combo,
                   [combo, popup] { combo->setEditText(popup->Picked().join(QLatin1Char(','))); });
  // Together with the connection above this links text and ticks both ways: a pick rewrites the
  // text, and a text change, whether typed or set through SetWindowTextA, is parsed into picks.
  // QLineEdit emits textChanged only for a differing text, so writing the same text again ends the
  // round.
  QObject::connect(combo->lineEdit(), &QLineEdit::textChanged, popup,
                   [popup](const QString& text) { popup->SetPicked(movara::ui::TreeComboPopup::CodesIn(text)); });
  return true;
}

void CTesselTreeCombo::SetTree(const std::vector<TreeNode>& nodes) {
  ComboWidget* combo = Live<ComboWidget>(m_window);
  movara::ui::TreeComboPopup* popup = combo ? TreePopupOf(*combo) : nullptr;
  if (!popup) return;
  popup->SetNodes(nodes);
  // The text is the source of the picks. It may have been set before the tree was filled, so its
  // codes are applied again to the new nodes.
  popup->SetPicked(movara::ui::TreeComboPopup::CodesIn(combo->currentText()));
}

std::string CTesselTreeCombo::GetWindowTextA() const {
  const ComboWidget* combo = Live<ComboWidget>(m_window);
  return combo ? QStringToGbk(combo->currentText()) : std::string();
}

void CTesselTreeCombo::SetWindowTextA(const char* text) {
  if (ComboWidget* combo = Live<ComboWidget>(m_window)) combo->setEditText(GbkToQString(text ? text : ""));
}

// --- CTesselListCtrl

bool CTesselListCtrl::Attach(HWND window, int controlId) {
  QTableView* view = Live<QTableView>(window);
  // Requiring a record model here is what lets SetRecord and AdjustField work on the view without
  // testing for one.
  if (!view || !movara::ui::RecordModelOf(*view) || !CTesselControl::Attach(window, controlId)) return false;
  // Delivers a record set that was given before the control was bound.
  if (m_record) movara::ui::RecordModelOf(*view)->SetRecord(m_record);
  return true;
}

void CTesselListCtrl::SetRecord(CMemRecord* record) {
  // Kept even while unbound, so SetRecord and Attach may come in either order. The pointer is
  // stored as given and no ownership is taken.
  m_record = record;
  if (QTableView* view = Live<QTableView>(m_window)) movara::ui::RecordModelOf(*view)->SetRecord(record);
}

void CTesselListCtrl::AdjustField(int mode) {
  if (QTableView* view = Live<QTableView>(m_window)) movara::ui::RefreshRecordList(*view, mode);
}

// --- CBalloonHelp, CFileDialog

void CBalloonHelp::LaunchBalloon(HWND control, const char* title, const char* text, int) {
  QWidget* widget = LiveControl(control);
  if (!widget) return;
  const CTesselDialog* dialog = CTesselDialog::FromWindow(widget);
  // The default prompter serves only controls outside a dialog; a dialog whose own prompter is
  // null shows no balloon.
  movara::ui::Prompter* prompter = dialog ? dialog->GetPrompter() : movara::ui::GetDefaultPrompter();
  if (prompter) prompter->ShowBalloon({movara::ui::ControlIdOf(widget), title ? title : "", text ? text : "", widget});
}

CFileDialog::CFileDialog(bool open, const char* defaultExtension, const char* fileName, unsigned flags,
                         const char* filter, CTesselDialog* owner)
    : m_open(open),
      m_defaultExtension(defaultExtension ? defaultExtension : ""),
      m_fileName(fileName ? fileName : ""),
      m_filter(filter ? filter : ""),
      m_flags(flags),
      m_owner(owner) {}

// Opens where a file of this kind was last chosen for the same dialog.
int CFileDialog::DoModal() {
  movara::ui::Prompter* prompter = m_owner ? m_owner->GetPrompter() : movara::ui::GetDefaultPrompter();
  // The starting folder is looked up by owner and default extension, the same pair RememberFolder
  // stores it under below.
  const std::string folder = movara::ui::LastFolder(m_owner, m_defaultExtension).value_or("");
  std::string path;
  // A missing prompter counts as a cancel. m_path is written only after a choice, so cancelling
  // leaves the previous path in place.
  if (!prompter || !prompter->AskFile({m_open, m_filter, m_defaultExtension, m_fileName, m_flags, folder}, path))
    return movara::ui::kIdCancel;
  m_path = path;
  movara::ui::RememberFolder(m_owner, m_defaultExtension, m_path);
  return movara::ui::kIdOk;
}

/*
 * Runs dialogs described by templates in Qt windows. Create and DoModal have Impl::Build parse the
 * template, make the window and index its controls by id, then call OnInitDialog, and only then
 * show the window. User actions travel from Qt signals and event filters through the window's
 * DialogEvents to Dispatch, which calls the handler in the message map or the built-in OK and
 * Cancel. State shared by all dialogs records the dialogs, the living controls and the depth of
 * running notifications, which decides whether a window is deleted at once or later.
 */
#include "platform/ui/TesselDialog.h"

#include "platform/shell/Extension.h"
#include "platform/ui/ControlText.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/DialogBuilder.h"
#include "platform/ui/QtText.h"
#include "platform/ui/TemplateDialog.h"
#include "platform/ui/TesselDialogImpl.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>

#include <algorithm>
#include <cstdio>
#include <map>
#include <unordered_set>
#include <vector>

namespace {

// Dialogs that have a window, in the order their windows were built.
std::vector<CTesselDialog*> g_dialogs;
// Control widgets that still exist (keys only; never dereferenced).
std::unordered_set<const void*> g_liveControls;

// Notifications in progress: a handler destroying its own window has the
// deletion deferred until the window's code on the stack has returned.
int g_dispatchDepth = 0;
// A count, not a flag, because notifications nest: a button handler (depth 1) may run a modal
// dialog whose OK click raises the depth to 2. When that click returns the depth is 1 again, so
// the inner window is still deleted later, not at once.
struct DispatchScope {
  DispatchScope() { ++g_dispatchDepth; }
  ~DispatchScope() { --g_dispatchDepth; }
};

}  // namespace

namespace movara::ui {

// Everything the window tells its dialog passes here: control
// notifications, resizes (the anchored controls are re-placed), Escape on a
// child dialog (a QDialog cancels through its reject()), and a combo or
// edit losing the focus to another control (a kill-focus). Once detached,
// with the dialog gone or going, nothing reaches the dialog any more.
class DialogEvents : public QObject {
 public:
  // Being a child of the window, the relay is deleted with it and needs no other owner.
  DialogEvents(CTesselDialog& dialog, QWidget& window) : QObject(&window), m_dialog(dialog), m_window(window) {
    window.installEventFilter(this);
  }

  // There is no way back: a dialog built again gets a new relay from Build.
  void Detach() { m_detached = true; }

  // The enum is written ::Notify because this method's name hides it inside the class.
  void Notify(int controlId, ::Notify code) {
    if (!m_detached) m_dialog.Dispatch(controlId, code);
  }

  void Cancel() {
    if (m_detached) return;
    // OnCancel is called directly here, not through Dispatch, so the depth must be raised by hand;
    // otherwise a DestroyWindow inside it would delete the window while its own event code is
    // running.
    const DispatchScope scope;
    m_dialog.OnCancel();
  }

  // `control` with its line edit, if it has one of its own.
  void Track(QWidget& control, int id) {
    // The inner edit of an editable combo receives focus events of its own, so it is entered too,
    // under the combo's id. A control that is itself the edit is entered once.
    m_tracked[&control] = {&control, id};
    control.installEventFilter(this);
    if (QLineEdit* edit = EditOf(control); edit && edit != &control) {
      m_tracked[edit] = {&control, id};
      edit->installEventFilter(this);
    }
  }

 protected:
  // Returns false for nearly everything, so widgets still handle their events; only the Escape
  // taken by WindowEvent is swallowed.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (m_detached) return false;
    if (watched == &m_window) return WindowEvent(*event);
    if (event->type() == QEvent::FocusOut) {
      if (const auto tracked = m_tracked.find(watched); tracked != m_tracked.end())
        FocusOut(tracked->second, *static_cast<QFocusEvent*>(event));
    }
    return false;
  }

 private:
  struct Tracked {
    QWidget* control;
    int id;
  };

  bool WindowEvent(QEvent& event) {
    if (event.type() == QEvent::Resize) {
      m_dialog.impl().ApplyAnchors();
    } else if (event.type() == QEvent::KeyPress && static_cast<QKeyEvent&>(event).key() == Qt::Key_Escape &&
               !qobject_cast<QDialog*>(&m_window)) {
      Cancel();
      return true;
    }
    return false;
  }

  void FocusOut(const Tracked& tracked, const QFocusEvent& event) {
    // A popup opening or another window activated is not the operator
    // leaving the control.
    if (event.reason() == Qt::PopupFocusReason || event.reason() == Qt::ActiveWindowFocusReason) return;
    // Leave moves the focus under this flag and dispatches the kill-focus itself.
    if (m_dialog.impl().killFocusMuted) return;
    // Qt has already recorded the new focus widget when FocusOut arrives, so a move from a combo
    // to its own edit or list is recognised here and not reported.
    if (Holds(*tracked.control, QApplication::focusWidget())) return;
    Notify(tracked.id, ::Notify::KillFocus);
  }

  // `widget` is the control or a part of it, its popup list included (a
  // window of its own whose parent is the control).
  static bool Holds(const QWidget& control, const QWidget* widget) {
    for (; widget; widget = widget->parentWidget())
      if (widget == &control) return true;
    return false;
  }

  CTesselDialog& m_dialog;
  QWidget& m_window;
  std::map<const QObject*, Tracked> m_tracked;
  bool m_detached = false;
};

}  // namespace movara::ui

namespace {

void WireControl(movara::ui::DialogEvents& events, int id, QWidget& widget) {
  const void* key = &widget;
  g_liveControls.insert(key);
  // Only the address is captured, because the widget is already being torn down when `destroyed`
  // fires.
  QObject::connect(&widget, &QObject::destroyed, [key] { g_liveControls.erase(key); });
  if (auto* button = qobject_cast<QAbstractButton*>(&widget)) {
    QObject::connect(button, &QAbstractButton::clicked, &events, [&events, id] { events.Notify(id, Notify::Clicked); });
  }
  if (auto* combo = qobject_cast<QComboBox*>(&widget)) {
    // `activated` fires for the operator's choices only, so a handler that sets the current index
    // in code does not trigger its own SelChange.
    QObject::connect(combo, &QComboBox::activated, &events, [&events, id] { events.Notify(id, Notify::SelChange); });
  }
  if (qobject_cast<QComboBox*>(&widget) || qobject_cast<QLineEdit*>(&widget)) events.Track(widget, id);
}

}  // namespace

namespace movara::ui {

// Looks the address up without dereferencing it, so a pointer to a deleted control may be passed.
// A dialog's own window is not in the set and gives null.
QWidget* LiveControl(HWND window) { return window && g_liveControls.count(window) ? window : nullptr; }

// 0 stands for both a null widget and one without the id property.
int ControlIdOf(const QWidget* widget) {
  return widget ? widget->property(kControlIdProperty).toInt() : 0;
}

}  // namespace movara::ui

// Both failure returns come before `window` is assigned, so a failed Build leaves the dialog
// without a window.
bool CTesselDialog::Impl::Build(int templateId, QWidget* parent, bool asDialog) {
  const movara::shell::DialogTemplate* found = movara::shell::FindDialogTemplate(templateId);
  if (!found) {
    std::fprintf(stderr, "movara: no dialog template %d is registered\n", templateId);
    return false;
  }
  std::string error;
  if (!movara::ui::ParseDialogTemplate(found->data, definition, error)) {
    std::fprintf(stderr, "movara: dialog template %d: %s\n", templateId, error.c_str());
    return false;
  }
  movara::ui::BuiltDialog built =
      movara::ui::BuildDialog(definition, parent, asDialog || definition.Has(movara::ui::kDialogPopup));
  window = built.window;
  createdSize = window->size();
  controls.clear();
  createdGeometry.clear();
  anchors.clear();
  ended = false;
  // Closing the window without an EndDialog thus counts as Cancel.
  result = movara::ui::kIdCancel;
  auto* relay = new movara::ui::DialogEvents(owner, *window);
  events = relay;
  for (const movara::ui::BuiltControl& control : built.controls) {
    const int id = control.definition->id;
    // When several controls share an id, the first is the one GetDlgItem finds and anchors move;
    // the others are still wired below and notify under the same id.
    if (!controls.count(id)) {
      controls[id] = control.widget;
      createdGeometry[id] = control.widget->geometry();
    }
    WireControl(*relay, id, *control.widget);
  }
  if (auto* dialog = qobject_cast<movara::ui::TemplateDialog*>(window)) dialog->onCancel = [relay] { relay->Cancel(); };
  // An owner stays listed after its window is destroyed, until its destructor runs, so a second
  // Build must not add it again.
  if (std::find(g_dialogs.begin(), g_dialogs.end(), &owner) == g_dialogs.end()) g_dialogs.push_back(&owner);
  return true;
}

// Detaches before hiding, because hiding can move the focus and would otherwise send a kill-focus
// to a dialog on its way out. `window` is cleared before the deletion, so a repeated call finds
// nothing left to delete.
void CTesselDialog::Impl::DestroyNow() {
  controls.clear();
  anchors.clear();
  if (events) events->Detach();
  if (!window) return;
  QWidget* doomed = window;
  window = nullptr;
  doomed->hide();
  // Inside a notification the window's own code is still running.
  if (g_dispatchDepth > 0) {
    doomed->deleteLater();
  } else {
    delete doomed;
  }
}

// Starts from the geometry at creation, not the current one, so repeated resizes do not add up. A
// window created at 400x300 and now 500x280 gives a delta of (100, -20): kAlignRight moves a
// control from x 10 to 110, kAlignWiden takes a width of 80 to 180, and kAlignHeighten takes a
// height of 15 to 0, not -5.
void CTesselDialog::Impl::ApplyAnchors() {
  if (!window) return;
  const QSize delta = window->size() - createdSize;
  for (const auto& [id, flags] : anchors) {
    const auto control = controls.find(id);
    if (control == controls.end() || !control->second) continue;
    QRect rect = createdGeometry[id];
    if (flags & kAlignRight) rect.translate(delta.width(), 0);
    if (flags & kAlignBottom) rect.translate(0, delta.height());
    if (flags & kAlignWiden) rect.setWidth(std::max(0, rect.width() + delta.width()));
    if (flags & kAlignHeighten) rect.setHeight(std::max(0, rect.height() + delta.height()));
    control->second->setGeometry(rect);
  }
}

CTesselDialog::CTesselDialog(int templateId, HWND parent)
    : m_templateId(templateId), m_parent(parent), m_impl(std::make_unique<Impl>(*this)) {}

CTesselDialog::~CTesselDialog() {
  m_impl->DestroyNow();
  g_dialogs.erase(std::remove(g_dialogs.begin(), g_dialogs.end(), this), g_dialogs.end());
}

bool CTesselDialog::Create(int templateId, HWND parent) {
  // A zero id or null parent keeps the value given earlier.
  if (templateId != 0) m_templateId = templateId;
  if (parent) m_parent = parent;
  if (m_impl->window) {
    std::fprintf(stderr, "movara: dialog %d already has a window\n", m_templateId);
    return false;
  }
  if (!m_impl->Build(m_templateId, m_parent, false)) return false;
  OnInitDialog();
  // OnInitDialog may already have ended or destroyed the dialog.
  if (m_impl->IsOpen()) m_impl->window->show();
  return true;
}

int CTesselDialog::DoModal() {
  if (m_impl->window) {
    std::fprintf(stderr, "movara: dialog %d already has a window\n", m_templateId);
    return -1;
  }
  if (!m_impl->Build(m_templateId, m_parent, true)) return -1;
  // Set before OnInitDialog so that an EndDialog or TopMost call made there already sees a modal
  // dialog.
  m_impl->modal = true;
  OnInitDialog();
  // EndDialog inside OnInitDialog ends the run before the window shows.
  if (auto* dialog = qobject_cast<QDialog*>(m_impl->window); dialog && !m_impl->ended) {
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->exec();
  }
  m_impl->modal = false;
  m_impl->ended = true;
  // The value comes from EndDialog, or is the Cancel preset by Build; what exec() returns is not
  // used.
  const int result = m_impl->result;
  m_impl->DestroyNow();
  return result;
}

// The result is stored before done(), which ends the exec() in DoModal, where it is then read. The
// window is only hidden here; DoModal destroys its own afterwards.
void CTesselDialog::EndDialog(int result) {
  m_impl->result = result;
  m_impl->ended = true;
  if (!m_impl->window) return;
  if (auto* dialog = qobject_cast<QDialog*>(m_impl->window); dialog && m_impl->modal) {
    dialog->done(result);
  } else {
    m_impl->window->hide();
  }
}

void CTesselDialog::DestroyWindow() {
  m_impl->ended = true;
  m_impl->DestroyNow();
}

// Fills the controls from the dialog's data. Create and DoModal both ignore the return value.
bool CTesselDialog::OnInitDialog() {
  UpdateData(false);
  return true;
}

void CTesselDialog::DoDataExchange(CDataExchange*) {}

void CTesselDialog::OnOK() {
  // A failed exchange keeps the dialog open.
  if (UpdateData(true)) EndDialog(movara::ui::kIdOk);
}

// A modeless dialog is hidden; its owner decides when to destroy it.
void CTesselDialog::OnCancel() { EndDialog(movara::ui::kIdCancel); }

bool CTesselDialog::UpdateData(bool saveAndValidate) {
  CDataExchange exchange(this, saveAndValidate);
  DoDataExchange(&exchange);
  return !exchange.Failed();
}

int CTesselDialog::MessageBoxA(const char* text, const char* caption, unsigned style) {
  movara::ui::Prompter* prompter = GetPrompter();
  // With nobody to ask, the answer is derived from the style alone.
  if (prompter == nullptr) return movara::ui::DefaultAnswer(style);
  return prompter->AskMessage({text ? text : "", caption ? caption : "", style});
}

// New flags replace the old ones and take effect at once; 0 puts the control back in its created
// place. An id without a control is ignored.
void CTesselDialog::SetItemAlign(int controlId, unsigned flags) {
  if (!GetDlgItem(controlId)) return;
  m_impl->anchors[controlId] = flags;
  m_impl->ApplyAnchors();
}

HWND CTesselDialog::GetSafeHwnd() const { return m_impl->window; }
HWND CTesselDialog::GetParent() const { return m_parent; }

// Null both for an unknown id and for a control whose widget has since been deleted.
HWND CTesselDialog::GetDlgItem(int controlId) const {
  const auto found = m_impl->controls.find(controlId);
  return found == m_impl->controls.end() ? nullptr : found->second.data();
}

std::string CTesselDialog::GetDlgItemTextA(int controlId) const {
  const QWidget* control = GetDlgItem(controlId);
  return control ? movara::ui::QStringToGbk(movara::ui::ControlText(*control)) : std::string();
}

void CTesselDialog::SetDlgItemTextA(int controlId, const char* text) {
  if (QWidget* control = GetDlgItem(controlId)) movara::ui::SetControlText(*control, movara::ui::GbkToQString(text ? text : ""));
}

void CTesselDialog::EnableDlgItem(int controlId, bool enable) {
  if (QWidget* control = GetDlgItem(controlId)) control->setEnabled(enable);
}

void CTesselDialog::SetFocusTo(int controlId) {
  if (QWidget* control = GetDlgItem(controlId)) control->setFocus(Qt::OtherFocusReason);
}

// The dialog's own prompter comes first, then that of the parent dialog, and so on upwards, and
// last the default. The test against `this` stops endless recursion when the parent widget belongs
// to this dialog's own window.
movara::ui::Prompter* CTesselDialog::GetPrompter() const {
  if (m_prompter) return m_prompter;
  if (const CTesselDialog* parent = m_parent ? FromWindow(m_parent) : nullptr; parent && parent != this)
    return parent->GetPrompter();
  return movara::ui::GetDefaultPrompter();
}

// Walks from the widget outwards, so a control inside nested dialogs yields the innermost one. The
// widget is dereferenced and must still exist.
CTesselDialog* CTesselDialog::FromWindow(HWND window) {
  for (QWidget* widget = window; widget; widget = widget->parentWidget())
    for (CTesselDialog* dialog : g_dialogs)
      if (dialog->m_impl->window == widget) return dialog;
  return nullptr;
}

// An open modal dialog is preferred even to a modeless one listed after it; within each kind the
// last listed wins.
CTesselDialog* CTesselDialog::TopMost() {
  for (auto dialog = g_dialogs.rbegin(); dialog != g_dialogs.rend(); ++dialog)
    if ((*dialog)->m_impl->modal && (*dialog)->m_impl->IsOpen()) return *dialog;
  for (auto dialog = g_dialogs.rbegin(); dialog != g_dialogs.rend(); ++dialog)
    if ((*dialog)->m_impl->IsOpen()) return *dialog;
  return nullptr;
}

// Only the first matching entry runs, and nothing of the dialog is touched after its handler,
// which may have destroyed the window. An entry for the OK or Cancel click replaces the standard
// command below.
void CTesselDialog::Dispatch(int controlId, Notify code) {
  const DispatchScope scope;
  for (const MessageEntry& entry : GetMessageMap()) {
    if (entry.controlId == controlId && entry.code == code) {
      (this->*entry.handler)();
      return;
    }
  }
  // The standard commands of a dialog: OK and Cancel.
  if (code != Notify::Clicked) return;
  if (controlId == movara::ui::kIdOk) OnOK();
  else if (controlId == movara::ui::kIdCancel) OnCancel();
}

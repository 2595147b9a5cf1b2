/*
 * Moves values between a dialog's controls and its members, in the direction given by
 * m_bSaveAndValidate. A dialog runs its DDX and DDV calls in sequence on one CDataExchange, which
 * carries the last control's id and the failure flag between them. After a failure the remaining
 * calls return at once, so the operator sees one refusal at a time.
 */
#include "platform/ui/DataExchange.h"

#include "platform/text/Gbk.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ControlText.h"
#include "platform/ui/QtText.h"
#include "platform/ui/TesselDialog.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QLineEdit>
#include <QRadioButton>
#include <QWidget>

#include <cstdio>

namespace {

// Marks the widget itself, not the member. A rebuilt window's widget could reuse the old address
// but would lack this mark, so comparing handles alone would not be enough.
constexpr char kBoundProperty[] = "movaraBound";

// The radio buttons of the group that `first` belongs to, from `first` on.
QList<QAbstractButton*> RadioGroupFrom(QRadioButton& first) {
  // A button without a group counts as a group of one. Dropping those before `first` makes value 0
  // mean `first` itself.
  QList<QAbstractButton*> buttons = first.group() ? first.group()->buttons() : QList<QAbstractButton*>{&first};
  buttons.erase(buttons.begin(), buttons.begin() + buttons.indexOf(&first));
  return buttons;
}

size_t GbkCharacters(std::string_view text) {
  size_t count = 0;
  // Steps by whole characters: two double-byte characters and one ASCII letter are 5 bytes but
  // count as 3.
  for (size_t pos = 0; pos < text.size(); pos += movara::GbkCharLength(text.substr(pos))) ++count;
  return count;
}

// The framework's own messages are captioned with the first window title
// found from the dialog up (the frame's, for a child panel).
std::string MessageCaption(const CTesselDialog& dialog) {
  for (const QWidget* widget = dialog.GetSafeHwnd(); widget; widget = widget->parentWidget())
    if (!widget->windowTitle().isEmpty()) return movara::ui::QStringToGbk(widget->windowTitle());
  return "Movara";
}

}  // namespace

void DDX_Control(CDataExchange* dx, int controlId, CTesselControl& control) {
  if (dx->Failed()) return;
  QWidget* widget = dx->m_pDlgWnd->GetDlgItem(controlId);
  if (!widget) {
    std::fprintf(stderr, "movara: dialog %d has no control %d to bind\n", dx->m_pDlgWnd->GetTemplateId(), controlId);
    return;
  }
  // Bound once per window: a window built again is bound afresh.
  if (control.GetSafeHwnd() == widget && widget->property(kBoundProperty).toBool()) return;
  if (!control.Attach(widget, controlId)) {
    std::fprintf(stderr, "movara: control %d of dialog %d is not of the kind its member needs\n", controlId,
                 dx->m_pDlgWnd->GetTemplateId());
    return;
  }
  // Set only after a successful Attach, so a refused control is tried again at the next exchange.
  widget->setProperty(kBoundProperty, true);
}

void DDX_Radio(CDataExchange* dx, int firstId, int& value) {
  if (dx->Failed()) return;
  dx->SetLastControl(firstId);
  auto* first = qobject_cast<QRadioButton*>(dx->m_pDlgWnd->GetDlgItem(firstId));
  if (!first) return;
  const QList<QAbstractButton*> buttons = RadioGroupFrom(*first);
  if (dx->m_bSaveAndValidate) {
    value = -1;
    for (int index = 0; index < buttons.size(); ++index)
      if (buttons[index]->isChecked()) value = index;
    return;
  }
  if (value >= 0 && value < buttons.size()) {
    buttons[value]->setChecked(true);
    return;
  }
  // No button checked: an exclusive group refuses to uncheck its last one.
  QButtonGroup* group = first->group();
  // Exclusivity is lifted only for the unchecking and restored after it, so that the next click
  // again leaves a single button checked.
  if (group) group->setExclusive(false);
  for (QAbstractButton* button : buttons) button->setChecked(false);
  if (group) group->setExclusive(true);
}

void DDX_Text(CDataExchange* dx, int controlId, std::string& value) {
  if (dx->Failed()) return;
  // DDV_MaxChars takes its control from here, so it must follow the DDX_Text of the same value
  // directly.
  dx->SetLastControl(controlId);
  if (dx->m_bSaveAndValidate) {
    value = dx->m_pDlgWnd->GetDlgItemTextA(controlId);
  } else {
    dx->m_pDlgWnd->SetDlgItemTextA(controlId, value.c_str());
  }
}

// Limits count characters, not bytes: what the operator sees and types.
void DDV_MaxChars(CDataExchange* dx, const std::string& value, int maxChars) {
  if (dx->Failed()) return;
  CTesselDialog& dialog = *dx->m_pDlgWnd;
  const int controlId = dx->LastControl();
  if (!dx->m_bSaveAndValidate) {
    if (QWidget* control = dialog.GetDlgItem(controlId))
      if (QLineEdit* edit = movara::ui::EditOf(*control)) edit->setMaxLength(maxChars);
    return;
  }
  // A text of exactly maxChars passes. DDX_Text has stored the value by now, so a refused text
  // stays in the member.
  if (GbkCharacters(value) <= static_cast<size_t>(maxChars)) return;
  dialog.MessageBoxA(MaxCharsMessage(maxChars).c_str(), MessageCaption(dialog).c_str(), movara::ui::kMbIconWarning);
  dialog.SetFocusTo(controlId);
  dx->Fail();
}

std::string MaxCharsMessage(int maxChars) {
  return movara::Utf8ToGbk("请输入不超过 " + std::to_string(maxChars) + " 个字符。");
}

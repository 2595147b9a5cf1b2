/*
 * Reads and writes a control's text by trying one widget type after another with qobject_cast.
 * Reading covers more than writing: a drop-down list gives its shown or current text but takes
 * none.
 */
#include "platform/ui/ControlText.h"

#include "platform/ui/ComboWidget.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

namespace movara::ui {

QString ControlText(const QWidget& control) {
  if (const auto* edit = qobject_cast<const QLineEdit*>(&control)) return edit->text();
  if (const auto* combo = qobject_cast<const ComboWidget*>(&control)) {
    // Same condition as ComboWidget::paintEvent, so the text read is the text painted.
    if (!combo->isEditable() && combo->shownText()) return *combo->shownText();
    return combo->currentText();
  }
  if (const auto* button = qobject_cast<const QAbstractButton*>(&control)) return button->text();
  if (const auto* label = qobject_cast<const QLabel*>(&control)) return label->text();
  if (const auto* group = qobject_cast<const QGroupBox*>(&control)) return group->title();
  return {};  // lists show rows, not a text
}

bool SetControlText(QWidget& control, const QString& text) {
  // Covers plain edits and editable combos at once. A drop-down list gets null here, matches no
  // cast below and ends in false.
  if (QLineEdit* edit = EditOf(control)) {
    edit->setText(text);
    return true;
  }
  if (auto* button = qobject_cast<QAbstractButton*>(&control)) {
    button->setText(text);
    return true;
  }
  if (auto* label = qobject_cast<QLabel*>(&control)) {
    label->setText(text);
    return true;
  }
  if (auto* group = qobject_cast<QGroupBox*>(&control)) {
    group->setTitle(text);
    return true;
  }
  return false;
}

QLineEdit* EditOf(QWidget& control) {
  if (auto* edit = qobject_cast<QLineEdit*>(&control)) return edit;
  // Qt gives a null lineEdit() for a combo that is not editable.
  if (auto* combo = qobject_cast<QComboBox*>(&control)) return combo->lineEdit();
  return nullptr;
}

}  // namespace movara::ui

#pragma once
// The text a control shows or holds, whatever its widget: the read and
// write behind GetDlgItemText, SetDlgItemText and the scripting.

#include <QString>

class QLineEdit;
class QWidget;

namespace movara::ui {

QString ControlText(const QWidget& control);
// False for controls without a text of their own (lists, drop-down lists).
bool SetControlText(QWidget& control, const QString& text);
// The line edit of an edit or an editable combo; null for other controls.
QLineEdit* EditOf(QWidget& control);

}  // namespace movara::ui

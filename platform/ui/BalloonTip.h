#pragma once
// A balloon tip: a small frameless popup with a bold title and a text,
// its tip pointing at a control; it closes on a click or after a while.

#include <QString>

class QWidget;

namespace movara::ui {

void ShowBalloonTip(QWidget* control, const QString& title, const QString& text);

}  // namespace movara::ui

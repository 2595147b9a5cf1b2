#pragma once
// Turns a parsed dialog template into widgets. Dialog units become pixels
// through the dialog font's metrics, as Windows converts them: the
// horizontal base is the average width of "A".."Z" and "a".."z", the
// vertical base the font's height; x = units * base / 4, y = units * base / 8.

#include "platform/ui/DialogTemplate.h"

#include <QFont>
#include <QString>

#include <vector>

class QWidget;

namespace movara::ui {

struct DialogUnits {
  int baseX = 0;
  int baseY = 0;
  int ToPixelsX(int units) const { return (units * baseX + 2) / 4; }  // rounded, as MulDiv does
  int ToPixelsY(int units) const { return (units * baseY + 4) / 8; }
};

// The installed family that stands in for a template's face: the face
// itself when installed, else a CJK font (WenQuanYi Zen Hei, Noto Sans CJK SC).
QString ScreenFontFamily(const QString& face);
QFont DialogFont(const DialogDefinition& dialog);
DialogUnits MeasureDialogUnits(const QFont& font);

struct BuiltControl {
  const ControlDefinition* definition;
  QWidget* widget;
};

struct BuiltDialog {
  QWidget* window = nullptr;  // a QDialog (TemplateDialog) or a plain child widget
  std::vector<BuiltControl> controls;  // in template order
  DialogUnits units;
};

// `asDialog`: a dialog window (modal runs and pop-up templates), otherwise
// a plain child widget of `parent` without a frame. The controls carry
// their id as object name and as the property kControlIdProperty.
inline constexpr char kControlIdProperty[] = "movaraControlId";
inline constexpr char kControlStylesProperty[] = "movaraControlStyles";
BuiltDialog BuildDialog(const DialogDefinition& dialog, QWidget* parent, bool asDialog);

}  // namespace movara::ui

/*
 * Turns a dialog definition into live Qt widgets. BuildDialog creates the window, measures dialog
 * units from its font, then takes the controls in template order: create, tag with id and styles,
 * place, group radios, chain the tab order. That order matters, since both radio groups and tab
 * order follow from it. The result points back into the definition's controls, so the definition
 * must outlive it.
 */
#include "platform/ui/DialogBuilder.h"

#include "platform/ui/BarChart.h"
#include "platform/ui/ComboWidget.h"
#include "platform/ui/RecordTableModel.h"
#include "platform/ui/TemplateDialog.h"

#include <QButtonGroup>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>

namespace movara::ui {
namespace {

// Tried in this order when the template's own font is not installed.
constexpr const char* kCjkFallbacks[] = {"WenQuanYi Zen Hei", "Noto Sans CJK SC"};

QString Text(const std::string& utf8) { return QString::fromStdString(utf8); }

QWidget* CreateWindow(const DialogDefinition& dialog, QWidget* parent, bool asDialog) {
  if (!asDialog) {
    auto* window = new QWidget(parent);
    // A plain child widget would otherwise let its parent's background show through.
    window->setAutoFillBackground(true);
    return window;
  }
  // Title bar parts are requested one by one, following the template's styles.
  Qt::WindowFlags flags = Qt::Dialog;
  if (dialog.Has(kDialogCaption)) flags |= Qt::WindowTitleHint;
  if (dialog.Has(kDialogSysMenu)) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (dialog.Has(kDialogMaximizeBox)) flags |= Qt::WindowMaximizeButtonHint;
  auto* window = new TemplateDialog(parent, flags);
  window->setWindowTitle(Text(dialog.caption));
  window->setSizeGripEnabled(dialog.Has(kDialogMaximizeBox));
  return window;
}

QWidget* CreateControl(const ControlDefinition& control, QWidget* window) {
  const QString text = Text(control.text);
  switch (control.kind) {
    case ControlKind::Label: {
      auto* label = new QLabel(text, window);
      label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
      return label;
    }
    case ControlKind::Static: {
      auto* label = new QLabel(text, window);
      label->setAlignment((control.Has(kStyleCenter) ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter);
      // Sunken wins when a control has both styles.
      if (control.Has(kStyleSunken)) label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
      else if (control.Has(kStyleBorder)) label->setFrameStyle(QFrame::Box | QFrame::Plain);
      return label;
    }
    case ControlKind::GroupBox:
      return new QGroupBox(text, window);
    case ControlKind::ComboList:
    case ControlKind::ComboEdit:
      return new ComboWidget(control.kind == ControlKind::ComboEdit, window);
    case ControlKind::Radio:
      return new QRadioButton(text, window);
    case ControlKind::Button:
    case ControlKind::DefaultButton: {
      auto* button = new QPushButton(text, window);
      // In a dialog the default button is the one Enter presses.
      button->setDefault(control.kind == ControlKind::DefaultButton);
      return button;
    }
    case ControlKind::Edit:
      return new QLineEdit(text, window);
    case ControlKind::ListView: {
      auto* list = new QTableView(window);
      SetUpRecordList(*list);
      if (!control.Has(kStyleBorder)) list->setFrameShape(QFrame::NoFrame);
      return list;
    }
    case ControlKind::BarChart:
      return CreateBarChart(window);
  }
  return nullptr;
}

bool TakesFocus(ControlKind kind) {
  return kind != ControlKind::Label && kind != ControlKind::Static && kind != ControlKind::GroupBox &&
         kind != ControlKind::BarChart;
}

void Place(const ControlDefinition& control, QWidget& widget, const DialogUnits& units) {
  const int x = units.ToPixelsX(control.x);
  const int y = units.ToPixelsY(control.y);
  int width = units.ToPixelsX(control.width);
  int height = units.ToPixelsY(control.height);
  // A label of zero width in the template takes the width its text needs.
  if (control.kind == ControlKind::Label && control.width == 0) width = widget.sizeHint().width();
  if (auto* combo = qobject_cast<ComboWidget*>(&widget)) {
    // The template's height is the opened combo's; closed it is as tall as
    // its font needs.
    combo->setDropDownHeight(height);
    height = combo->sizeHint().height();
  }
  widget.setGeometry(x, y, width, height);
}

// Radio buttons from one "group" control to the next are one exclusive group.
class RadioGrouper {
 public:
  explicit RadioGrouper(QWidget* window) : m_window(window) {}
  void Add(const ControlDefinition& control, QWidget& widget) {
    // The group style on a control of any kind ends the current group, not only on a radio button.
    // For the sequence R1 (group), R2, label (group), R3 the groups are {R1, R2} and {R3}.
    if (control.Has(kStyleGroup)) m_group = nullptr;
    auto* radio = qobject_cast<QRadioButton*>(&widget);
    if (!radio) return;
    // Created at the first radio button that needs it, and owned by the window. Explicit groups
    // are needed because all the radios share one parent, which Qt would otherwise treat as a
    // single exclusive set.
    if (!m_group) m_group = new QButtonGroup(m_window);
    m_group->addButton(radio);
  }

 private:
  QWidget* m_window;
  QButtonGroup* m_group = nullptr;
};

}  // namespace

QString ScreenFontFamily(const QString& face) {
  const QStringList families = QFontDatabase::families();
  // An installed face is used as it is; the fallbacks only stand in for a missing one.
  if (families.contains(face)) return face;
  for (const char* fallback : kCjkFallbacks)
    if (families.contains(QLatin1String(fallback))) return QLatin1String(fallback);
  return face;  // left to the font matcher
}

QFont DialogFont(const DialogDefinition& dialog) {
  QFont font(ScreenFontFamily(Text(dialog.fontFace)), dialog.fontPoints);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

DialogUnits MeasureDialogUnits(const QFont& font) {
  const QFontMetrics metrics(font);
  const int letters = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // The horizontal unit is the average letter width over 52 letters, rounded to the nearest pixel:
  // a width of 390 gives 390 / 26 = 15, and (15 + 1) / 2 = 8 for the true 7.5. The vertical unit
  // is the font height.
  return DialogUnits{(letters / 26 + 1) / 2, metrics.height()};
}

BuiltDialog BuildDialog(const DialogDefinition& dialog, QWidget* parent, bool asDialog) {
  BuiltDialog built;
  built.window = CreateWindow(dialog, parent, asDialog);
  built.window->setObjectName(QString::number(dialog.id));
  const QFont font = DialogFont(dialog);
  // Set before any control exists, so that the children inherit it and the size hints used in
  // Place come from the same font as the units.
  built.window->setFont(font);
  built.units = MeasureDialogUnits(font);
  built.window->resize(built.units.ToPixelsX(dialog.width), built.units.ToPixelsY(dialog.height));

  RadioGrouper radios(built.window);
  QWidget* previousInTabOrder = nullptr;
  for (const ControlDefinition& control : dialog.controls) {
    QWidget* widget = CreateControl(control, built.window);
    widget->setObjectName(QString::number(control.id));
    widget->setProperty(kControlIdProperty, control.id);
    // SortedPosition in Controls.cpp reads the styles back from this property to decide where a
    // new combo entry goes.
    widget->setProperty(kControlStylesProperty, control.styles);
    widget->setEnabled(!control.Has(kStyleDisabled));
    Place(control, *widget, built.units);
    radios.Add(control, *widget);
    if (!TakesFocus(control.kind)) {
      widget->setFocusPolicy(Qt::NoFocus);
    } else {
      // Without the tab stop style a control can still be focused by a click, but Tab passes it
      // by.
      widget->setFocusPolicy(control.Has(kStyleTabStop) ? Qt::StrongFocus : Qt::ClickFocus);
      if (previousInTabOrder) QWidget::setTabOrder(previousInTabOrder, widget);
      // Remembers the last control that takes focus, so labels and frames in between do not break
      // the chain.
      previousInTabOrder = widget;
    }
    built.controls.push_back({&control, widget});
  }
  // A group box only frames: below every other control, never covering one.
  for (const BuiltControl& control : built.controls)
    if (control.definition->kind == ControlKind::GroupBox) control.widget->lower();
  return built;
}

}  // namespace movara::ui

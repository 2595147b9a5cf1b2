/*
 * Extends the Qt combo in two ways: a text painted in place of the current entry, and a separate
 * popup widget opened in place of the entry list. Both are optional, and without them the calls
 * fall through to QComboBox. The drop-down height covers the closed combo too, so both ways of
 * opening subtract the combo's own height first.
 */
#include "platform/ui/ComboWidget.h"

#include <QAbstractItemView>
#include <QScreen>
#include <QStylePainter>

#include <algorithm>

namespace movara::ui {

ComboWidget::ComboWidget(bool editable, QWidget* parent) : QComboBox(parent) {
  setEditable(editable);
  if (editable) {
    // The operator's text is a value, never a new entry or a completion.
    setInsertPolicy(QComboBox::NoInsert);
    setCompleter(nullptr);
  }
}

void ComboWidget::setShownText(std::optional<QString> text) {
  m_shownText = std::move(text);
  update();
}

void ComboWidget::showPopup() {
  if (m_popup) {
    PlacePopup();
    m_popup->show();
    m_popup->setFocus(Qt::PopupFocusReason);
    return;
  }
  // An empty list has no row to measure. With a drop-down height of 120, a closed height of 20 and
  // rows of 18 pixels, (120 - 20) / 18 shows 5 entries.
  if (count() > 0 && m_dropDownHeight > height()) {
    const int itemHeight = std::max(1, view()->sizeHintForRow(0));
    setMaxVisibleItems(std::max(1, (m_dropDownHeight - height()) / itemHeight));
  }
  QComboBox::showPopup();
}

void ComboWidget::hidePopup() {
  if (m_popup) {
    m_popup->hide();
    return;
  }
  QComboBox::hidePopup();
}

// Below the combo, as wide as the combo at least and as tall as the
// template's drop-down; above it when the screen ends first.
void ComboWidget::PlacePopup() {
  // Never shorter than six lines of text, even when no drop-down height was set.
  const int height = std::max(m_dropDownHeight - this->height(), 6 * fontMetrics().height());
  const int width = std::max(this->width(), m_popup->sizeHint().width());
  QPoint origin = mapToGlobal(QPoint(0, this->height()));
  if (const QScreen* screen = this->screen()) {
    const QRect available = screen->availableGeometry();
    if (origin.y() + height > available.bottom()) origin.setY(mapToGlobal(QPoint(0, 0)).y() - height);
    // std::clamp needs its lower bound not above its upper one; the inner max keeps that true for
    // a popup wider than the screen.
    origin.setX(std::clamp(origin.x(), available.left(), std::max(available.left(), available.right() - width)));
  }
  m_popup->setGeometry(QRect(origin, QSize(width, height)));
}

void ComboWidget::paintEvent(QPaintEvent* event) {
  // An editable combo shows its line edit, so the replacement text applies to drop-down lists
  // only.
  if (!m_shownText || isEditable()) {
    QComboBox::paintEvent(event);
    return;
  }
  QStylePainter painter(this);
  QStyleOptionComboBox option;
  initStyleOption(&option);
  option.currentText = *m_shownText;
  option.currentIcon = QIcon();
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

}  // namespace movara::ui

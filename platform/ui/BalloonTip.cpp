/*
 * Shows a parentless tool-tip window shaped as a rounded box with a triangle on top.
 * ShowBalloonTip creates it, sizes it, places it under the control and shows it without taking the
 * focus. From then on the balloon looks after itself: the timer and a mouse press both end in
 * close(), which also deletes it. Outline() supplies the shape for the window mask as well as for
 * the painting, so the two agree.
 */
#include "platform/ui/BalloonTip.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

namespace movara::ui {
namespace {

constexpr int kTipHeight = 10;  // the triangle pointing up at the control
constexpr int kTipOffset = 16;  // from the balloon's left edge
constexpr int kCornerRadius = 6;
constexpr int kShownMilliseconds = 6000;

class Balloon : public QWidget {
 public:
  Balloon(const QString& title, const QString& text)
      : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint) {
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_ShowWithoutActivating);
    auto* layout = new QVBoxLayout(this);
    // The top margin includes the triangle's height, which keeps the labels inside the box below
    // it.
    layout->setContentsMargins(10, 6 + kTipHeight, 10, 8);
    auto* titleLabel = new QLabel(title, this);
    QFont bold = titleLabel->font();
    bold.setBold(true);
    titleLabel->setFont(bold);
    auto* textLabel = new QLabel(text, this);
    textLabel->setWordWrap(true);
    textLabel->setMaximumWidth(360);
    layout->addWidget(titleLabel);
    layout->addWidget(textLabel);
    // With the balloon as the timer's context, a click that deletes it earlier also cancels this
    // call.
    QTimer::singleShot(kShownMilliseconds, this, &QWidget::close);
  }

 protected:
  // The outline depends on the window's size, so the mask is rebuilt on each resize.
  void resizeEvent(QResizeEvent*) override { setMask(QRegion(Outline().toFillPolygon().toPolygon())); }

  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(palette().color(QPalette::ToolTipText));
    painter.setBrush(palette().color(QPalette::ToolTipBase));
    painter.drawPath(Outline());
  }

  void mousePressEvent(QMouseEvent*) override { close(); }

 private:
  QPainterPath Outline() const {
    const QRectF body(0.5, kTipHeight + 0.5, width() - 1.0, height() - kTipHeight - 1.0);
    QPainterPath path;
    path.addRoundedRect(body, kCornerRadius, kCornerRadius);
    QPainterPath tip;
    // The base lies at 11, just below the box's top edge at 10.5; the overlap lets united() merge
    // both into one outline without a line between them.
    tip.moveTo(kTipOffset, kTipHeight + 1);
    tip.lineTo(kTipOffset + kTipHeight / 2.0, 0.5);
    tip.lineTo(kTipOffset + kTipHeight, kTipHeight + 1);
    tip.closeSubpath();
    return path.united(tip);
  }
};

}  // namespace

void ShowBalloonTip(QWidget* control, const QString& title, const QString& text) {
  auto* balloon = new Balloon(title, text);
  // The balloon's width is needed below, before the window is shown.
  balloon->adjustSize();
  if (control) {
    // The tip at the middle of the control's lower edge.
    const QPoint target = control->mapToGlobal(QPoint(control->width() / 2, control->height()));
    // The triangle's point is 16 + 10 / 2 = 21 pixels from the left edge, so a target at x = 500
    // puts the balloon at 479.
    QPoint origin(target.x() - kTipOffset - kTipHeight / 2, target.y());
    if (const QScreen* screen = control->screen()) {
      const QRect available = screen->availableGeometry();
      // The inner max keeps the upper bound from falling below the lower one when the balloon is
      // wider than the screen, as std::clamp requires.
      origin.setX(std::clamp(origin.x(), available.left(), std::max(available.left(), available.right() - balloon->width())));
    }
    balloon->move(origin);
  }
  balloon->show();
}

}  // namespace movara::ui

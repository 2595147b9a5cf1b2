#pragma once
// The stacked bar chart of a template's "bar-chart" control: one bar per
// category, one coloured part per series, drawn with Qt Charts. Texts are
// GBK; modules see only the control (Controls.h).

class QWidget;

namespace movara::ui {

// The widget a "bar-chart" control is made of.
QWidget* CreateBarChart(QWidget* parent);

}  // namespace movara::ui

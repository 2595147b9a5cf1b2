/*
 * Fills a Qt Charts view with stacked bars. CreateBarChart makes the empty view, Attach binds the
 * control object to such a view, and SetStacks then rebuilds the series and axes from scratch on
 * each call. Between calls the chart itself holds the data; the code here keeps no copy.
 */
#include "platform/ui/BarChart.h"

#include "platform/ui/Controls.h"
#include "platform/ui/TesselDialogImpl.h"
#include "platform/ui/QtText.h"

#include <QtCharts/QBarCategoryAxis>
#include <QtCharts/QBarSet>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QStackedBarSeries>
#include <QtCharts/QValueAxis>

#include <algorithm>

namespace movara::ui {

QWidget* CreateBarChart(QWidget* parent) {
  auto* view = new QChartView(parent);
  view->setRenderHint(QPainter::Antialiasing);
  view->chart()->legend()->setAlignment(Qt::AlignBottom);
  return view;
}

}  // namespace movara::ui

// The type is checked first, so the base class is not attached to a window that is no chart view.
bool CTesselBarChart::Attach(HWND window, int controlId) {
  return qobject_cast<QChartView*>(movara::ui::LiveControl(window)) && CTesselControl::Attach(window, controlId);
}

void CTesselBarChart::SetStacks(const std::vector<std::string>& categories, const std::vector<std::string>& series,
                                const std::vector<std::vector<long>>& values) {
  auto* view = qobject_cast<QChartView*>(movara::ui::LiveControl(m_window));
  if (view == nullptr) return;
  QChart* chart = view->chart();
  chart->removeAllSeries();
  for (QAbstractAxis* axis : chart->axes()) chart->removeAxis(axis);
  auto* stacks = new QStackedBarSeries;
  long highest = 0;
  std::vector<long> totals(categories.size(), 0);
  // A series without a row in `values` is left out, while a row shorter than the categories is
  // filled up with zeros. The totals give the height of each whole bar: rows {3, 5} and {2, 1}
  // make 5 and 6, so the value axis ends at 6.
  for (size_t s = 0; s < series.size() && s < values.size(); ++s) {
    auto* set = new QBarSet(movara::ui::GbkToQString(series[s]));
    for (size_t c = 0; c < categories.size(); ++c) {
      const long value = c < values[s].size() ? values[s][c] : 0;
      *set << static_cast<qreal>(value);
      totals[c] += value;
    }
    stacks->append(set);
  }
  for (long total : totals) highest = std::max(highest, total);
  chart->addSeries(stacks);
  auto* axisX = new QBarCategoryAxis;
  for (const std::string& category : categories) axisX->append(movara::ui::GbkToQString(category));
  chart->addAxis(axisX, Qt::AlignBottom);
  // An axis can be attached once both the series and the axis belong to the chart.
  stacks->attachAxis(axisX);
  auto* axisY = new QValueAxis;
  // The minimum of 1 keeps the axis from collapsing to an empty range when there are no values or
  // all are zero.
  axisY->setRange(0, static_cast<qreal>(std::max<long>(highest, 1)));
  axisY->setLabelFormat("%d");
  chart->addAxis(axisY, Qt::AlignLeft);
  stacks->attachAxis(axisY);
}

#include "platform/ui/RecordTableModel.h"

#include "platform/record/StdRecord.h"
#include "platform/ui/QtText.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <charconv>

namespace movara::ui {
namespace {

// Rows sampled to fit a column: enough for a fair width, few enough that a
// million rows cost nothing.
constexpr int kFitSampleRows = 100;

QString RealText(double value, int decimals) {
  char buffer[512];  // the longest fixed double (about 340 characters) fits
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  return ec == std::errc{} ? QString::fromLatin1(buffer, end - buffer) : QString();
}

// How often a list looks whether its record set changed: often enough to
// seem at once, rarely enough to cost nothing.
constexpr int kSyncIntervalMs = 200;

}  // namespace

RecordTableModel::RecordTableModel(QObject* parent) : QAbstractTableModel(parent) {
  auto* timer = new QTimer(this);
  connect(timer, &QTimer::timeout, this, &RecordTableModel::Sync);
  timer->start(kSyncIntervalMs);
}

void RecordTableModel::Sync() {
  if (!m_record) return;
  const bool defined = m_record->IsDefined();
  if (defined != !m_fields.empty() || (defined && (m_record->GetCount() != m_rows || m_record->GetSize() != m_rowSize)))
    Refresh();
}

void RecordTableModel::SetRecord(CMemRecord* record) {
  m_record = record;
  Refresh();
}

void RecordTableModel::Refresh() {
  beginResetModel();
  m_fields.clear();
  m_titles.clear();
  m_rowSize = 0;
  m_rows = 0;
  if (m_record && m_record->IsDefined()) {
    m_fields = m_record->Layout().fields;
    m_rowSize = m_record->Layout().rowSize;
    m_rows = m_record->GetCount();
    for (const FieldDef& field : m_fields) m_titles << GbkToQString(field.name);
  }
  endResetModel();
}

int RecordTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_rows; }

int RecordTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_fields.size());
}

QVariant RecordTableModel::data(const QModelIndex& index, int role) const {
  if (!m_record || !index.isValid() || index.column() >= static_cast<int>(m_fields.size())) return {};
  const FieldDef& field = m_fields[index.column()];
  if (role == Qt::TextAlignmentRole) {
    const Qt::Alignment horizontal = field.type == FieldType::Text ? Qt::AlignLeft : Qt::AlignRight;
    return QVariant::fromValue(horizontal | Qt::AlignVCenter);
  }
  if (role != Qt::DisplayRole) return {};
  // A record set redefined since the last refresh is not read with the old
  // layout.
  const char* row = m_record->GetSize() == m_rowSize ? m_record->RowData(index.row()) : nullptr;
  if (!row) return {};
  switch (field.type) {
    case FieldType::Text:
      return GbkToQString(GetText(row, field));
    case FieldType::Real:
      return RealText(GetReal(row, field), field.decimals);
    case FieldType::Integer:
      return QString::number(GetInteger(row, field));
  }
  return {};
}

QVariant RecordTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Vertical) return section + 1;
  return section >= 0 && section < m_titles.size() ? m_titles[section] : QVariant();
}

void SetUpRecordList(QTableView& view) {
  auto* model = new RecordTableModel(&view);
  view.setModel(model);
  view.setSelectionBehavior(QAbstractItemView::SelectRows);
  view.setSelectionMode(QAbstractItemView::SingleSelection);
  view.setEditTriggers(QAbstractItemView::NoEditTriggers);
  view.setWordWrap(false);
  view.setShowGrid(true);
  view.setAlternatingRowColors(true);
  view.verticalHeader()->hide();
  // Every row as tall as the font: the view never measures rows one by one.
  view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  view.verticalHeader()->setDefaultSectionSize(view.fontMetrics().height() + 4);
  view.horizontalHeader()->setResizeContentsPrecision(kFitSampleRows);
  view.horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  view.horizontalHeader()->setHighlightSections(false);
  // The line the operator selects is the record set's current row; with
  // no line selected the current row is past the end.
  QObject::connect(view.selectionModel(), &QItemSelectionModel::selectionChanged, model, [&view, model] {
    CMemRecord* record = model->Record();
    if (!record) return;
    const QModelIndexList selected = view.selectionModel()->selectedRows();
    if (selected.isEmpty()) {
      record->Skip(record->GetCount());
    } else {
      record->Go(selected.front().row());
    }
  });
  // After every re-lay the current row is the line selected, and in view.
  QObject::connect(model, &QAbstractItemModel::modelReset, &view, [&view, model] {
    const CMemRecord* record = model->Record();
    if (!record || record->Eof()) return;  // a reset model has no selection
    const QModelIndex current = model->index(record->GetCurrent(), 0);
    view.selectionModel()->setCurrentIndex(current, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    view.scrollTo(current);
  });
}

RecordTableModel* RecordModelOf(const QTableView& view) { return qobject_cast<RecordTableModel*>(view.model()); }

void RefreshRecordList(QTableView& view, int mode) {
  RecordTableModel* model = RecordModelOf(view);
  if (!model) return;
  model->Refresh();
  if (mode != kFitToTitleAndContents) return;
  QHeaderView* header = view.horizontalHeader();
  // Public in the base class; QTableView's override samples the header's
  // resize precision of rows.
  const QAbstractItemView& items = view;
  for (int column = 0; column < model->columnCount(); ++column)
    header->resizeSection(column, std::max(items.sizeHintForColumn(column), header->sectionSizeHint(column)));
}

}  // namespace movara::ui

#pragma once
// A table model over a record set, read in place: one column per field
// titled with the field name, one line per row. Nothing is copied; a cell
// is decoded when the view asks for it.

#include "platform/record/FieldDef.h"

#include <QAbstractTableModel>
#include <QStringList>

#include <vector>

class CMemRecord;
class QTableView;

namespace movara::ui {

class RecordTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit RecordTableModel(QObject* parent);

  void SetRecord(CMemRecord* record);
  CMemRecord* Record() const { return m_record; }
  // Takes up the record set's current fields and rows.
  void Refresh();
  // Refreshes when the record set's rows or fields changed behind the
  // model's back (emptied by a command that does not re-lay the list, say).
  // A few times a second, and before the list is read out.
  void Sync();

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  CMemRecord* m_record = nullptr;
  std::vector<FieldDef> m_fields;  // as at the last refresh
  int m_rowSize = 0;
  int m_rows = 0;
  QStringList m_titles;
};

// Gives a view its record model and the list behaviour: whole lines
// selected one at a time, the selected line made the record set's current
// row (none selected: past the end) and, after each re-lay, the current
// row selected and scrolled into view; fixed row heights, columns fitted
// from a sample of rows.
void SetUpRecordList(QTableView& view);
RecordTableModel* RecordModelOf(const QTableView& view);

// Re-reads the record set; with kFitToTitleAndContents each column is then
// fitted to its title and to the contents of a sample of rows.
inline constexpr int kFitToTitleAndContents = -2;
void RefreshRecordList(QTableView& view, int mode);

}  // namespace movara::ui

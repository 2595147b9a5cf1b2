#pragma once
// Record sets: tables of fixed-layout rows (see FieldDef.h) with a cursor.
// Text is GBK. Rows are kept in fixed-size blocks, so appending never copies
// the rows already held.

#include "platform/record/FieldDef.h"

#include <memory>
#include <string>
#include <vector>

class CStdRecord {
 public:
  CStdRecord();
  virtual ~CStdRecord();
  CStdRecord(const CStdRecord&) = delete;
  CStdRecord& operator=(const CStdRecord&) = delete;

  // Defines the fields (replacing an earlier definition) and removes all rows.
  // A malformed definition is refused: false, the record set left undefined,
  // the reason in GetLastError().
  bool Create(const char* definition, int reserved = 0);
  void Empty();  // rows and definition removed
  void Zap();    // rows removed, fields kept

  // Appends a row (null: an empty row, otherwise GetSize() bytes copied in);
  // the new row becomes current. False when the record set is undefined.
  bool Append(const void* row, bool flag = true);

  // row -1 is the current row, otherwise a 0-based index. False for an
  // unknown field or row.
  bool Set(const char* field, const char* value, int row = -1);
  bool Set(const char* field, double value, int row = -1);
  bool Set(const char* field, long value, int row = -1);
  bool Set(const char* field, int value, int row = -1) { return Set(field, static_cast<long>(value), row); }

  long GetLong(const char* field, int row = -1) const;
  double GetDouble(const char* field, int row = -1) const;

  int GetCount() const;
  int GetSize() const;

  void GoTop();
  void Skip(int count = 1);
  bool Eof() const;
  bool Go(int row);
  int GetCurrent() const;  // current row index; GetCount() when past the end

  bool Delete();  // removes the current row

  int FindIndex(const char* field) const;  // 0-based position, -1 when undefined

  // Stable sort of rows from..to (to -1: the last row); ascending compares
  // text in GBK byte order and numbers by value. The current row moves with
  // its row.
  bool Sort(const char* field, bool ascending = true, int from = 0, int to = -1);
  bool Sort(const std::vector<int>& fields, bool ascending = true, int from = 0, int to = -1);

  double Sum(int field, int from = 0, int to = -1) const;

  // Direct access for list views and row copies; null when out of range.
  const char* RowData(int row) const;
  const movara::RecordLayout& Layout() const;
  bool IsDefined() const;
  const std::string& GetLastError() const;

  // Text of a field by position, for callers that already hold the index.
  std::string GetStringAt(int field, int row = -1) const;

 protected:
  struct Storage;
  std::unique_ptr<Storage> m_storage;
};

class CMemRecord : public CStdRecord {
 public:
  // The field as text (numbers formatted); an undefined field name gives "".
  std::string GetString(const char* field, int row = -1) const;
};

// Binary search over rows sorted ascending on `field`: the index of a row
// whose field equals `value` (the first of equal rows), negative when none.
int QuickFind(const CStdRecord& record, int field, const char* value);

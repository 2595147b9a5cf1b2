/*
 * Keeps a table of fixed-size rows with a cursor, and reads, writes, sorts and sums fields through
 * a parsed layout. Create has to succeed first: it fills the layout and the name-to-index map and
 * gives the row store its row size. Named access then goes from name to index to FieldDef, which
 * the value helpers use to work on the raw row bytes. Reported failures share one error string in
 * Storage, which a successful Create clears and other successful calls leave standing.
 */
#include "platform/record/StdRecord.h"

#include "platform/record/FieldValue.h"
#include "platform/record/RowBlocks.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <numeric>
#include <utility>

using movara::FieldDef;

struct CStdRecord::Storage {
  movara::RecordLayout layout;
  // The transparent std::less<> lets Position search with a string_view, without building a
  // std::string for each lookup.
  std::map<std::string, int, std::less<>> positions;  // field name -> index
  movara::RowBlocks rows;
  bool defined = false;
  int current = 0;  // rows.Count() when past the end
  std::string error;

  int Position(const char* name) const {
    if (!name) return -1;
    const auto found = positions.find(std::string_view(name));
    return found == positions.end() ? -1 : found->second;
  }
  const FieldDef* Field(const char* name) const {
    const int position = Position(name);
    return position < 0 ? nullptr : &layout.fields[position];
  }

  // Row -1 is the current row; null when there is no such row.
  const char* Row(int row) const {
    // With the cursor past the end, -1 turns into Count() and the range test below gives null.
    if (row == -1) row = current;
    return row >= 0 && row < rows.Count() ? rows.Row(row) : nullptr;
  }
  // Shares the range check of the const overload; as_const is what selects that overload instead
  // of recursing.
  char* Row(int row) { return const_cast<char*>(std::as_const(*this).Row(row)); }

  // Resolves "from..to" (to -1: the last row). A whole empty record set is
  // a valid, empty range.
  bool Range(int from, int to, int& first, int& last) const {
    first = from;
    // With 5 rows, from 1 and to -1 give first 1 and last 4.
    last = to == -1 ? rows.Count() - 1 : to;
    // Leaves first 0 and last -1, so a loop over the range runs zero times. An explicit 0..0 on an
    // empty set is still refused.
    if (rows.Count() == 0 && from == 0 && to == -1) return true;
    return first >= 0 && first <= last && last < rows.Count();
  }

  // Returns false so that callers can record the reason and leave in one statement.
  bool Fail(std::string reason) {
    error = std::move(reason);
    return false;
  }
};

CStdRecord::CStdRecord() : m_storage(std::make_unique<Storage>()) {}
CStdRecord::~CStdRecord() = default;

bool CStdRecord::Create(const char* definition, int /*reserved*/) {
  Empty();
  Storage& s = *m_storage;
  if (!definition) return s.Fail("no field definition given");
  // Parsed into a local, so a refused definition leaves the layout empty, as Empty() set it.
  movara::RecordLayout layout;
  if (!movara::ParseFieldDefs(definition, layout, s.error)) return false;
  // Must run before the move below, which takes the names away. emplace keeps an existing entry,
  // so a repeated name would resolve to its lower index.
  for (int i = 0; i < static_cast<int>(layout.fields.size()); ++i) s.positions.emplace(layout.fields[i].name, i);
  s.layout = std::move(layout);
  s.rows.Reset(s.layout.rowSize);
  s.defined = true;
  s.error.clear();
  return true;
}

// The error text is left alone; Create replaces or clears it.
void CStdRecord::Empty() {
  Storage& s = *m_storage;
  s.rows.Clear();
  s.layout = {};
  s.positions.clear();
  s.defined = false;
  s.current = 0;
}

// The layout, the name map and the defined flag stay, so Append works again without a new Create.
void CStdRecord::Zap() {
  m_storage->rows.Clear();
  m_storage->current = 0;
}

bool CStdRecord::Append(const void* row, bool /*flag*/) {
  Storage& s = *m_storage;
  if (!s.defined) return s.Fail("Append: the record set has no fields");
  char* slot = s.rows.Append();
  if (!slot) return s.Fail("Append: out of memory");
  // The caller's buffer is read for the full row size, whatever it really holds.
  const size_t size = static_cast<size_t>(s.layout.rowSize);
  if (row) {
    std::memcpy(slot, row, size);
  } else {
    std::memset(slot, 0, size);
  }
  s.current = s.rows.Count() - 1;
  return true;
}

namespace {

// Writes one field of one row with `put`, or says why it cannot.
template <typename Storage, typename Put>
bool SetField(Storage& s, const char* field, int row, Put put) {
  // Storage is a template parameter because the nested struct is protected and a free function
  // cannot name it; it is deduced from the argument.
  const FieldDef* def = s.Field(field);
  if (!def) return s.Fail(std::string("Set: no field named \"") + (field ? field : "") + "\"");
  // Also null for row -1 when the cursor is past the end; the message then names row -1.
  char* data = s.Row(row);
  if (!data) return s.Fail("Set: no row " + std::to_string(row));
  if (!put(data, *def)) {
    return s.Fail("Set: the value does not fit \"" + def->name + "\" (not a number, or beyond a 32-bit integer)");
  }
  return true;
}

}  // namespace

bool CStdRecord::Set(const char* field, const char* value, int row) {
  if (!value) return m_storage->Fail("Set: no value given");
  return SetField(*m_storage, field, row,
                  [value](char* data, const FieldDef& def) { return movara::PutFieldText(data, def, value); });
}

bool CStdRecord::Set(const char* field, double value, int row) {
  return SetField(*m_storage, field, row,
                  [value](char* data, const FieldDef& def) { return movara::PutFieldDouble(data, def, value); });
}

bool CStdRecord::Set(const char* field, long value, int row) {
  return SetField(*m_storage, field, row,
                  [value](char* data, const FieldDef& def) { return movara::PutFieldLong(data, def, value); });
}

long CStdRecord::GetLong(const char* field, int row) const {
  const FieldDef* def = m_storage->Field(field);
  const char* data = m_storage->Row(row);
  // An unknown field or row gives 0, which looks the same as a stored 0, and no error is recorded.
  return def && data ? movara::FieldAsLong(data, *def) : 0;
}

double CStdRecord::GetDouble(const char* field, int row) const {
  const FieldDef* def = m_storage->Field(field);
  const char* data = m_storage->Row(row);
  return def && data ? movara::FieldAsDouble(data, *def) : 0.0;
}

std::string CStdRecord::GetStringAt(int field, int row) const {
  const movara::RecordLayout& layout = m_storage->layout;
  const char* data = m_storage->Row(row);
  // Catches the -1 that FindIndex returns for an unknown name; GetString passes it on unchecked.
  if (field < 0 || field >= static_cast<int>(layout.fields.size()) || !data) return {};
  return movara::FieldAsText(data, layout.fields[field]);
}

std::string CMemRecord::GetString(const char* field, int row) const {
  return GetStringAt(FindIndex(field), row);
}

int CStdRecord::GetCount() const { return m_storage->rows.Count(); }
int CStdRecord::GetSize() const { return m_storage->layout.rowSize; }

void CStdRecord::GoTop() { m_storage->current = 0; }

void CStdRecord::Skip(int count) {
  // Added in 64 bits so a large count cannot overflow. With 10 rows and the cursor on 8, Skip(5)
  // gives 13, clamped to 10, which is Eof; Skip(-20) stops at 0.
  const long long next = static_cast<long long>(m_storage->current) + count;
  m_storage->current = static_cast<int>(std::clamp<long long>(next, 0, GetCount()));
}

bool CStdRecord::Eof() const { return m_storage->current >= GetCount(); }

// Unlike Skip, an index out of range is refused and the cursor stays where it was.
bool CStdRecord::Go(int row) {
  if (row < 0 || row >= GetCount()) return false;
  m_storage->current = row;
  return true;
}

int CStdRecord::GetCurrent() const { return m_storage->current; }

bool CStdRecord::Delete() {
  if (Eof()) return false;
  // The cursor index is unchanged, so the following row becomes current and a deleting loop must
  // not Skip after it. Deleting the last of 3 rows leaves index 2 with 2 rows, which is Eof.
  m_storage->rows.Erase(m_storage->current);
  return true;
}

int CStdRecord::FindIndex(const char* field) const { return m_storage->Position(field); }

bool CStdRecord::Sort(const char* field, bool ascending, int from, int to) {
  const int index = FindIndex(field);
  if (index < 0) return m_storage->Fail(std::string("Sort: no field named \"") + (field ? field : "") + "\"");
  return Sort(std::vector<int>{index}, ascending, from, to);
}

bool CStdRecord::Sort(const std::vector<int>& fields, bool ascending, int from, int to) {
  Storage& s = *m_storage;
  if (fields.empty()) return s.Fail("Sort: no sort field given");
  std::vector<const FieldDef*> keys;
  for (int field : fields) {
    if (field < 0 || field >= static_cast<int>(s.layout.fields.size())) {
      return s.Fail("Sort: no field at position " + std::to_string(field));
    }
    keys.push_back(&s.layout.fields[field]);
  }
  int first = 0;
  int last = 0;
  if (!s.Range(from, to, first, last)) return s.Fail("Sort: rows out of range");
  if (last - first < 1) return true;

  // Compares offsets relative to first; later keys decide only when earlier ones tie. Descending
  // reverses the test, not the result, so equal rows give false both ways and keep their order.
  const auto before = [&](int a, int b) {
    const char* rowA = s.rows.Row(first + a);
    const char* rowB = s.rows.Row(first + b);
    for (const FieldDef* key : keys) {
      const int order = movara::CompareField(rowA, rowB, *key);
      if (order != 0) return ascending ? order < 0 : order > 0;
    }
    return false;
  };
  try {
    // order[i] is the old offset of the row that goes to first + i. Only these indices are sorted,
    // so running out of memory here leaves the rows untouched.
    std::vector<int> order(static_cast<size_t>(last - first + 1));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), before);
    // The current row stays on the row it was on.
    int current = s.current;
    // If rows 4..6 hold 30, 10, 20, ascending order is {1, 2, 0}; a cursor on row 4 has offset 0,
    // found at place 2, and moves to row 6. A cursor outside the range stays.
    if (current >= first && current <= last) {
      current = first + static_cast<int>(std::find(order.begin(), order.end(), current - first) - order.begin());
    }
    if (!s.rows.Permute(first, order)) return s.Fail("Sort: out of memory");
    // Set only after Permute succeeded, so a failed sort does not move the cursor.
    s.current = current;
  } catch (const std::bad_alloc&) {
    return s.Fail("Sort: out of memory");
  }
  return true;
}

double CStdRecord::Sum(int field, int from, int to) const {
  const Storage& s = *m_storage;
  int first = 0;
  int last = 0;
  // A bad field or range gives 0.0 without recording an error, the same result as an empty set.
  if (field < 0 || field >= static_cast<int>(s.layout.fields.size()) || !s.Range(from, to, first, last)) return 0.0;
  const FieldDef& def = s.layout.fields[field];
  double total = 0.0;
  for (int row = first; row <= last; ++row) total += movara::FieldAsDouble(s.rows.Row(row), def);
  return total;
}

const char* CStdRecord::RowData(int row) const {
  // Here -1 does not mean the current row; it gives null.
  return row >= 0 && row < GetCount() ? m_storage->rows.Row(row) : nullptr;
}

const movara::RecordLayout& CStdRecord::Layout() const { return m_storage->layout; }
bool CStdRecord::IsDefined() const { return m_storage->defined; }
const std::string& CStdRecord::GetLastError() const { return m_storage->error; }

int QuickFind(const CStdRecord& record, int field, const char* value) {
  const movara::RecordLayout& layout = record.Layout();
  if (!value || field < 0 || field >= static_cast<int>(layout.fields.size()) || record.GetCount() == 0) return -1;
  const FieldDef& def = layout.fields[field];
  // Text longer than the field is wide cannot equal any row.
  if (def.type == movara::FieldType::Text && std::strlen(value) > static_cast<size_t>(def.width)) return -1;

  // The value laid out as a field of its own, so it compares exactly as rows do.
  FieldDef keyDef;
  keyDef.type = def.type;
  keyDef.width = def.width;
  keyDef.decimals = def.decimals;
  keyDef.size = def.size;
  std::string key(static_cast<size_t>(def.size), '\0');
  if (!movara::PutFieldText(key.data(), keyDef, value)) return -1;
  const auto compareRow = [&](int row) { return movara::CompareFields(record.RowData(row), def, key.data(), keyDef); };

  // Rows before low compare below the value, rows from high on do not. For 10, 20, 20, 30 and
  // value 20, middle is 2, 1, then 0, and low ends at 1, the first of the equal rows.
  int low = 0;
  int high = record.GetCount();
  while (low < high) {
    const int middle = low + (high - low) / 2;
    if (compareRow(middle) < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  // low equals the count when every row is smaller, so it is tested before the row is read.
  if (low < record.GetCount() && compareRow(low) == 0) return low;
  return -1;
}

/*
 * Turns rows of record sets into text lines and fills a writer's own record set. BoundLine looks
 * each field's column up once; Build then wraps each field in a Cell, passes it to the field's
 * value function and appends the result at its width. OwnRows joins both halves: StartRow and
 * AppendRow fill its rows through RowBuilder, and its BoundLine reads them back. Definitions must
 * not change once bound, because the lookups keep pointers into them.
 */
#include "bankfile/Layout.h"

#include "bankfile/CodeMaps.h"
#include "platform/record/FieldValue.h"

#include <algorithm>
#include <cstdint>

namespace bankfile {

// A negative index, as for a column the record set lacks, becomes a null field, so the readers
// below return empty text or 0.
Cell Cell::At(const CMemRecord& record, int index, int row) {
  const bool defined = index >= 0 && index < static_cast<int>(record.Layout().fields.size());
  return {record.RowData(row), defined ? &record.Layout().fields[index] : nullptr};
}

std::string Cell::Text() const {
  std::string scratch;
  return std::string(View(scratch));
}

std::string_view Cell::View(std::string& scratch) const {
  if (!data || !field) return {};
  // Text is viewed in the row itself and lives only as long as those bytes; other types are
  // formatted into scratch, which the next use overwrites.
  if (field->type == movara::FieldType::Text) return movara::GetText(data, *field);
  return scratch = movara::FieldAsText(data, *field);
}

double Cell::Number() const { return data && field ? movara::FieldAsDouble(data, *field) : 0.0; }

long Cell::Integer() const { return data && field ? movara::FieldAsLong(data, *field) : 0; }

namespace {

constexpr size_t kLineReserve = 320;  // most lines fit: the ICBC line is 314 bytes

const CMemRecord* RecordOf(const LineContext& context, From from) {
  switch (from) {
    case From::Candidate:
      return context.candidates;
    case From::Customer:
      return context.customers;
    case From::Own:
      return context.own;
    case From::Nothing:
      break;
  }
  return nullptr;
}

}  // namespace

BoundLine::BoundLine(std::span<const LineField> fields, const LineContext& context)
    : m_fields(fields), m_context(context) {
  for (const LineField& field : fields) {
    const CMemRecord* record = RecordOf(context, field.from);
    const int index = record ? record->FindIndex(field.name) : -1;
    m_places.push_back(index < 0 ? nullptr : &record->Layout().fields[index]);
  }
}

std::string BoundLine::Build(int candidateRow, int customerRow, int ownRow) const {
  const auto rowData = [](const CMemRecord* record, int row) { return record ? record->RowData(row) : nullptr; };
  const char* candidate = rowData(m_context.candidates, candidateRow);
  const char* customer = rowData(m_context.customers, customerRow);
  const char* own = rowData(m_context.own, ownRow);
  std::string line;
  line.reserve(kLineReserve);
  std::string scratch;
  for (size_t i = 0; i < m_fields.size(); ++i) {
    const LineField& field = m_fields[i];
    // From::Nothing falls through to the own row, which has no effect: its place is null, so the
    // cell reads as empty.
    const char* data = field.from == From::Candidate ? candidate : field.from == From::Customer ? customer : own;
    const Cell cell{data, m_places[i], field.name};
    // The value may point into scratch, so it must be appended before the next field reuses it.
    AppendField(line, field.value ? field.value(m_context, cell, scratch) : std::string_view(), field.width,
                field.align);
  }
  return line;
}

std::string_view Text(const LineContext&, const Cell& cell, std::string& scratch) { return cell.View(scratch); }
std::string_view Yuan(const LineContext&, const Cell& cell, std::string& scratch) {
  return scratch = YuanText(cell.Number());
}
std::string_view Fen(const LineContext&, const Cell& cell, std::string& scratch) {
  return scratch = FenText(cell.Number());
}
std::string_view Decimal(const LineContext&, const Cell& cell, std::string& scratch) {
  return scratch = std::to_string(cell.Integer());
}
std::string_view Literal(const LineContext&, const Cell& cell, std::string&) { return cell.name; }
std::string_view BrokerCode(const LineContext& context, const Cell&, std::string&) { return context.brokerCode; }
std::string_view CurrencyCode(const LineContext& context, const Cell&, std::string&) { return context.currencyCode; }
std::string_view Nationality(const LineContext& context, const Cell& cell, std::string& scratch) {
  return scratch = NationalityCode(*context.nationalities, cell.Text());
}

// Returns the record so that OwnRows can define it inside its initializer list, before RowBuilder
// measures a row.
CMemRecord& Defined(CMemRecord& record, const char* definition) {
  record.Create(definition);
  return record;
}

RowBuilder::RowBuilder(CMemRecord& target) : m_target(target), m_row(static_cast<size_t>(target.GetSize())) {}

void RowBuilder::Start() { std::fill(m_row.begin(), m_row.end(), 0); }

void RowBuilder::Text(int field, std::string_view gbk) {
  movara::PutText(m_row.data(), m_target.Layout().fields[field], gbk);
}

void RowBuilder::Real(int field, double value) {
  movara::PutReal(m_row.data(), m_target.Layout().fields[field], value);
}

void RowBuilder::Integer(int field, long value) {
  // Skipping the write keeps the zero from Start: 2147483648 leaves 0 instead of wrapping to a
  // negative number.
  if (value < INT32_MIN || value > INT32_MAX) return;
  movara::PutInteger(m_row.data(), m_target.Layout().fields[field], static_cast<int32_t>(value));
}

std::vector<RowBuilder::Copy> RowBuilder::CustomerCopies(const CMemRecord& customers,
                                                        std::span<const OwnColumn> columns) {
  std::vector<Copy> copies;
  for (size_t i = 0; i < columns.size(); ++i) {
    // The table position i doubles as the field's index in the target, so the target's definition
    // must list the columns in table order.
    if (columns[i].fill == Fill::FromCustomer)
      copies.push_back({static_cast<int>(i), customers.FindIndex(std::string(columns[i].name).c_str())});
  }
  return copies;
}

void RowBuilder::CopyTexts(const std::vector<Copy>& copies, const CMemRecord& source, int row) {
  std::string scratch;
  for (const Copy& copy : copies) Text(copy.field, Cell::At(source, copy.source, row).View(scratch));
}

bool RowBuilder::Append() { return m_target.Append(m_row.data(), true); }

namespace {

LineContext Owning(LineContext context, const CMemRecord& own) {
  context.own = &own;
  return context;
}

}  // namespace

// Members initialise in declaration order, and this depends on it: m_context takes the address of
// m_rows, m_builder defines the rows, and only then can m_line find their columns. m_line refers
// to m_context, so the object must stay where it is.
OwnRows::OwnRows(const char* definition, std::span<const OwnColumn> columns, std::span<const LineField> line,
                 LineContext context)
    : m_context(Owning(std::move(context), m_rows)),
      m_builder(Defined(m_rows, definition)),
      m_copies(RowBuilder::CustomerCopies(*m_context.customers, columns)),
      m_line(line, m_context) {}

// Start must run before the copies, as it zeroes the whole buffer. Each call reuses that buffer,
// so a row not yet appended is lost.
RowBuilder& OwnRows::StartRow(int customerRow) {
  m_builder.Start();
  m_builder.CopyTexts(m_copies, *m_context.customers, customerRow);
  return m_builder;
}

}  // namespace bankfile

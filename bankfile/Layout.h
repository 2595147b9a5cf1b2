#pragma once
// A layout as a table of fields, and what the tables of the four banks
// share. Private to the bank files.
//
// A layout is bound once to the record sets of one export (BoundLine): each
// field's column is looked up then, so a line costs no lookup by name. A
// line is then built from row numbers: the candidate's, the customer's and
// the row of the writer's own record set (ICBC's output, CCB's staging).

#include "bankfile/Fields.h"
#include "platform/record/StdRecord.h"

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bankfile {

// The record sets of one export and what the writer puts on every line.
struct LineContext {
  const CMemRecord* candidates = nullptr;
  const CMemRecord* customers = nullptr;
  const CMemRecord* own = nullptr;            // the writer's own rows
  const CMemRecord* nationalities = nullptr;  // tGJDM readied with PrepareNationalityTable
  std::string brokerCode;
  std::string currencyCode;  // the layout's code
};

// Which row a field reads.
enum class From : char { Nothing, Candidate, Customer, Own };

// One field of one row; a field the record set does not define, or a row
// it does not hold, reads as empty text and 0.
struct Cell {
  const char* data = nullptr;               // the row's bytes
  const movara::FieldDef* field = nullptr;  // the field's place in them
  const char* name = nullptr;               // the field's name in its layout table

  static Cell At(const CMemRecord& record, int index, int row);

  std::string Text() const;  // as the record set returns it (numbers formatted)
  // The same without a copy where the field is text; `scratch` holds it otherwise.
  std::string_view View(std::string& scratch) const;
  double Number() const;
  long Integer() const;
};

// One field of a layout: a value function reading the cell named `name` of
// the row `from`; what it returns may live in `scratch`. No value function:
// the field is always empty. Width 0: the value as it is; otherwise exactly
// `width` bytes (AppendField).
struct LineField {
  using Value = std::string_view (*)(const LineContext& context, const Cell& cell, std::string& scratch);
  Value value = nullptr;
  From from = From::Nothing;
  const char* name = nullptr;
  size_t width = 0;
  Align align = Align::Left;
};

// A layout bound to the record sets of `context`, which must outlive it and
// keep their definitions.
class BoundLine {
 public:
  BoundLine(std::span<const LineField> fields, const LineContext& context);
  // The line, without its line end: every field in order, each followed by "|".
  std::string Build(int candidateRow, int customerRow, int ownRow = 0) const;

 private:
  std::span<const LineField> m_fields;
  const LineContext& m_context;
  std::vector<const movara::FieldDef*> m_places;  // per field, its place in its record set's rows
};

// Value functions of more than one layout.
std::string_view Text(const LineContext& context, const Cell& cell,
                      std::string& scratch);  // as the record set holds it
std::string_view Yuan(const LineContext& context, const Cell& cell, std::string& scratch);     // YuanText of the amount
std::string_view Fen(const LineContext& context, const Cell& cell, std::string& scratch);      // FenText of yuan
std::string_view Decimal(const LineContext& context, const Cell& cell, std::string& scratch);  // as an integer, "%li"
std::string_view Literal(const LineContext& context, const Cell& cell, std::string& scratch);  // the name is the text
std::string_view BrokerCode(const LineContext& context, const Cell& cell, std::string& scratch);
std::string_view CurrencyCode(const LineContext& context, const Cell& cell, std::string& scratch);
std::string_view Nationality(const LineContext& context, const Cell& cell, std::string& scratch);  // NationalityCode

// An integer field as the one-character code `Map` gives it.
template <char (*Map)(long)>
std::string_view Code(const LineContext& /*context*/, const Cell& cell, std::string& scratch) {
  return scratch.assign(1, Map(cell.Integer()));
}

// `record` defined with `definition`, which is the writer's own and valid.
CMemRecord& Defined(CMemRecord& record, const char* definition);

// A column of a writer's own record set (ICBC's output, CCB's staging): its
// name, its type as a field definition writes it ("C1", "R14.2", "I"), and
// whether it is copied from the customer details' column of the same name
// or set by the writer. A writer declares its columns once, in one table;
// its definition, the positions of its columns, its copies and the names
// its line reads are all taken from that table and checked against it at
// compile time.
enum class Fill : char { ByWriter, FromCustomer };

struct OwnColumn {
  std::string_view name;
  std::string_view type;
  Fill fill = Fill::ByWriter;
};

// A field definition at compile time, NUL-terminated.
template <size_t N>
struct FixedDefinition {
  char text[N] = {};
  constexpr const char* c_str() const { return text; }
};

template <size_t N>
constexpr size_t DefinitionLength(const OwnColumn (&columns)[N]) {
  size_t length = 0;
  for (const OwnColumn& column : columns) length += column.name.size() + column.type.size() + 3;  // [ ] and , or NUL
  return length;
}

// The definition of `columns`, "NAME[TYPE]" joined by ",".
template <const auto& columns>
constexpr auto DefinitionOf() {
  FixedDefinition<DefinitionLength(columns)> definition;
  size_t at = 0;
  for (const OwnColumn& column : columns) {
    if (at > 0) definition.text[at++] = ',';
    for (char c : column.name) definition.text[at++] = c;
    definition.text[at++] = '[';
    for (char c : column.type) definition.text[at++] = c;
    definition.text[at++] = ']';
  }
  return definition;
}

// The position of the column `name` in `columns`; a name not declared there
// does not compile.
template <size_t N>
consteval int ColumnIn(const OwnColumn (&columns)[N], std::string_view name) {
  for (size_t i = 0; i < N; ++i)
    if (columns[i].name == name) return static_cast<int>(i);
  throw "not a column of the writer's own record set";
}

// True when every field of `line` that reads the writer's own row names one
// of `columns`.
template <size_t N, size_t M>
consteval bool ReadsDeclaredColumns(const OwnColumn (&columns)[N], const LineField (&line)[M]) {
  for (const LineField& field : line) {
    if (field.from != From::Own) continue;
    bool declared = false;
    for (const OwnColumn& column : columns) declared = declared || column.name == std::string_view(field.name);
    if (!declared) return false;
  }
  return true;
}

// Builds rows of a writer's own record set in one buffer, field by
// position, and appends each whole.
class RowBuilder {
 public:
  // A field of the row taken from a field of another record set's row.
  struct Copy {
    int field;   // in the target
    int source;  // in the source record set; -1: none, left empty
  };

  explicit RowBuilder(CMemRecord& target);
  // The columns filled FromCustomer, each resolved against `customers`.
  static std::vector<Copy> CustomerCopies(const CMemRecord& customers, std::span<const OwnColumn> columns);

  void Start();                                // an empty row
  void Text(int field, std::string_view gbk);  // cut at a character boundary
  void Real(int field, double value);
  void Integer(int field, long value);  // beyond 32 bits: left 0
  void CopyTexts(const std::vector<Copy>& copies, const CMemRecord& source, int row);
  bool Append();

 private:
  CMemRecord& m_target;
  std::vector<char> m_row;
};

// A writer's own record set (ICBC's output, CCB's staging), declared by a
// table of OwnColumns: one row per customer, built in one buffer with the
// customer's own columns copied, and the writer's line read from its rows.
class OwnRows {
 public:
  OwnRows(const OwnRows&) = delete;
  OwnRows& operator=(const OwnRows&) = delete;

  int GetCount() const { return m_rows.GetCount(); }
  const CMemRecord& Rows() const { return m_rows; }

 protected:
  // `definition` is that of `columns`, whose FromCustomer columns are
  // copied; `line` reads the rows. `context` names the record sets, which
  // must outlive the object, and what every line carries.
  OwnRows(const char* definition, std::span<const OwnColumn> columns, std::span<const LineField> line,
          LineContext context);

  // An empty row with the customer's own columns copied from `customerRow`
  // of the customer details; the writer sets the rest, then AppendRow.
  RowBuilder& StartRow(int customerRow);
  bool AppendRow() { return m_builder.Append(); }
  // The line of own row `row`, without its line end.
  std::string OwnLine(int row) const { return m_line.Build(0, 0, row); }

  CMemRecord m_rows;
  LineContext m_context;

 private:
  RowBuilder m_builder;
  std::vector<RowBuilder::Copy> m_copies;
  BoundLine m_line;
};

}  // namespace bankfile

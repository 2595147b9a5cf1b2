/*
 * Turns report figures and journal rows into aligned text, CSV or JSON. Each kind of record is
 * first made into cells that know whether they are absent, numeric or textual, and the format
 * writers work on cells alone. A report is complete in memory, so its text columns can be measured
 * before printing. JournalWriter prints rows as they arrive and therefore uses fixed widths; it
 * needs its constructor, then Row for each record, then End.
 */
#include "server/ledger/LedgerOutput.h"

#include "platform/text/Quote.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace movara::server {

namespace {

// One value of a table: absent (empty, JSON null), a number or a text.
struct Cell {
  // No value differs from an empty text only in JSON, which prints null for the one and "" for the
  // other.
  std::optional<std::string> text;
  // Decides both the alignment in text output and whether JSON leaves the value unquoted.
  bool number = false;
};

Cell Text(std::string text) { return {std::move(text), false}; }
Cell Number(int64_t value) { return {std::to_string(value), true}; }
Cell Number(const std::optional<int64_t>& value) {
  return value ? Number(*value) : Cell{};
}

// Each row needs one cell per column, in the same order: the writers pair cells with titles and
// widths by index alone.
struct Table {
  std::vector<const char*> columns;
  std::vector<std::vector<Cell>> rows;
};

Table BranchesTable(const Report& report) {
  Table table{{"branch", "accounts", "unregistered", "registered", "confirmed", "deleted", "refused"}, {}};
  for (const BranchFigures& f : report.branches) {
    table.rows.push_back({Text(f.branch), Number(f.accounts), Number(f.unregistered), Number(f.registered),
                          Number(f.confirmed), Number(f.deleted), Number(f.refused)});
  }
  return table;
}

Table BanksTable(const Report& report) {
  Table table{{"branch", "bank", "registered", "confirmed", "deleted", "refused"}, {}};
  for (const BankFigures& f : report.banks) {
    table.rows.push_back({Text(f.branch), Text(f.bank), Number(f.registered), Number(f.confirmed), Number(f.deleted),
                          Number(f.refused)});
  }
  return table;
}

Table BatchesTable(const Report& report) {
  Table table{{"batch", "time", "operator", "bank", "kind", "file", "rows", "registered", "refused", "not_found",
               "written", "bytes", "sha256"},
              {}};
  for (const BatchRow& b : report.batches) {
    // The digest is shown only along with a byte count; otherwise its cell is absent, so JSON
    // gives null and not an empty string.
    table.rows.push_back({Number(b.batch), Text(UtcTime(b.openedMs)), Text(b.operatorId), Text(b.bank), Text(b.kind),
                          Text(b.file), Number(b.rows), Number(b.registered), Number(b.refused), Number(b.notFound),
                          Number(b.written), Number(b.bytes), b.bytes ? Text(b.sha256) : Cell{}});
  }
  return table;
}

// The order here is shared with kJournalWidths and JournalCells; a column added, removed or moved
// must change in all three.
const char* const kJournalColumns[] = {"time",     "operator",     "peer",
                                       "request",  "fund_account", "customer",
                                       "bank",     "bank_account", "depository_account",
                                       "code",     "batch"};
// The journal's text columns are as wide as their values can be.
constexpr int kJournalWidths[] = {24, 16, 21, 7, 14, 12, 4, 32, 32, 6, 6};

// A batch that is not there becomes an absent cell through the optional overload of Number.
std::vector<Cell> JournalCells(const JournalRow& r) {
  return {Text(UtcTime(r.timeMs)), Text(r.operatorId), Text(r.peer),
          Number(r.request),       Text(r.fundAccount), Text(r.customer),
          Text(r.bank),            Text(r.bankAccount), Text(r.depositoryAccount),
          Number(r.code),          Number(r.batch)};
}

// Columns a text takes on a terminal: two for a wide (East Asian) character.
size_t DisplayWidth(std::string_view utf8) {
  // The lead byte gives the length of each UTF-8 character, so continuation bytes are skipped. For
  // "资金A", 7 bytes long, the width is 2 + 2 + 1 = 5. The input is taken to be valid UTF-8.
  size_t width = 0;
  for (size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    width += length >= 3 ? 2 : 1;  // CJK ideographs and punctuation are 3 bytes and up
    i += length;
  }
  return width;
}

void Padded(std::ostream& out, std::string_view text, size_t width, bool right) {
  const size_t shown = DisplayWidth(text);
  // The comparison keeps the unsigned subtraction from wrapping round. A text wider than its
  // column is printed whole and pushes the rest of its row to the right.
  const std::string pad(width > shown ? width - shown : 0, ' ');
  if (right) out << pad << text;
  else out << text << pad;
}

void TextRow(std::ostream& out, const std::vector<Cell>& cells, const std::vector<size_t>& widths) {
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) out << "  ";
    // A text in the last column gets no padding, which would only leave spaces at the line's end;
    // a number there still needs it to line up on the right.
    const bool last = i + 1 == cells.size();
    const std::string text = cells[i].text.value_or("");
    if (last && !cells[i].number) out << text;
    else Padded(out, text, widths[i], cells[i].number);
  }
  out << '\n';
}

std::vector<Cell> Header(const std::vector<const char*>& columns) {
  std::vector<Cell> cells;
  for (const char* column : columns) cells.push_back(Text(column));
  return cells;
}

void WriteText(const Table& table, std::ostream& out) {
  // Each width is the largest of the title and all values in the column, so every row has to be
  // seen before the first line is printed. A "branch" column starts at 6 and grows only for a
  // longer value.
  std::vector<size_t> widths;
  for (const char* column : table.columns) widths.push_back(DisplayWidth(column));
  for (const auto& row : table.rows) {
    for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], DisplayWidth(row[i].text.value_or("")));
  }
  // A title stands over its column as the values do: numbers to the right.
  std::vector<Cell> header = Header(table.columns);
  // The first row decides the alignment of the titles; an empty table has none to ask, and its
  // titles stay on the left.
  for (size_t i = 0; i < header.size() && !table.rows.empty(); ++i) header[i].number = table.rows.front()[i].number;
  TextRow(out, header, widths);
  for (const auto& row : table.rows) TextRow(out, row, widths);
}

// Lines end in CR LF on every platform, as is usual for CSV. An absent value becomes an empty
// field, so the number of fields stays the same in each line.
void CsvRow(std::ostream& out, const std::vector<Cell>& cells) {
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) out << ',';
    out << CsvField(cells[i].text.value_or(""));
  }
  out << "\r\n";
}

void WriteCsv(const Table& table, std::ostream& out) {
  CsvRow(out, Header(table.columns));
  for (const auto& row : table.rows) CsvRow(out, row);
}

// Numbers go out as bare digits and texts through JsonString, so an account number stored as text
// keeps its leading zeros: "0012" stays a string while 12 is a number.
void JsonObject(std::ostream& out, const std::vector<const char*>& columns, const std::vector<Cell>& cells) {
  out << '{';
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) out << ',';
    out << JsonString(columns[i]) << ':';
    if (!cells[i].text) out << "null";
    else if (cells[i].number) out << *cells[i].text;
    else out << JsonString(*cells[i].text);
  }
  out << '}';
}

void JsonArray(std::ostream& out, const Table& table) {
  out << '[';
  for (size_t i = 0; i < table.rows.size(); ++i) {
    // The separator goes before each object, so no comma follows the last one. Two rows give "[",
    // then one object per line, then "]" on its own line; no rows give "[]". The line break after
    // the array is left to the caller.
    out << (i > 0 ? ",\n " : "\n ");
    JsonObject(out, table.columns, table.rows[i]);
  }
  out << (table.rows.empty() ? "]" : "\n]");
}

}  // namespace

// Names match exactly, in lower case; on any other text `format` keeps its value.
bool ParseOutputFormat(std::string_view text, OutputFormat& format) {
  if (text == "text") format = OutputFormat::Text;
  else if (text == "csv") format = OutputFormat::Csv;
  else if (text == "json") format = OutputFormat::Json;
  else return false;
  return true;
}

bool ParseReportPart(std::string_view text, ReportPart& part) {
  if (text == "branches") part = ReportPart::Branches;
  else if (text == "banks") part = ReportPart::Banks;
  else if (text == "batches") part = ReportPart::Batches;
  else return false;
  return true;
}

void WriteReport(const Report& report, OutputFormat format, ReportPart part, std::ostream& out) {
  // JSON holds all three parts in one object and ignores `part`; the other formats have room for a
  // single table.
  if (format == OutputFormat::Json) {
    out << "{\"branches\": ";
    JsonArray(out, BranchesTable(report));
    out << ",\n\"banks\": ";
    JsonArray(out, BanksTable(report));
    out << ",\n\"batches\": ";
    JsonArray(out, BatchesTable(report));
    out << "}\n";
    return;
  }
  const Table table = part == ReportPart::Branches ? BranchesTable(report)
                      : part == ReportPart::Banks  ? BanksTable(report)
                                                   : BatchesTable(report);
  if (format == OutputFormat::Csv) WriteCsv(table, out);
  else WriteText(table, out);
}

// Output begins at construction: the header line, or the opening bracket in JSON, is there even if
// no row ever follows.
JournalWriter::JournalWriter(OutputFormat format, std::ostream& out) : format_(format), out_(out) {
  const std::vector<const char*> columns(std::begin(kJournalColumns), std::end(kJournalColumns));
  if (format_ == OutputFormat::Csv) CsvRow(out_, Header(columns));
  if (format_ == OutputFormat::Text) {
    TextRow(out_, Header(columns), std::vector<size_t>(std::begin(kJournalWidths), std::end(kJournalWidths)));
  }
  if (format_ == OutputFormat::Json) out_ << '[';
}

void JournalWriter::Row(const JournalRow& row) {
  const std::vector<Cell> cells = JournalCells(row);
  switch (format_) {
    case OutputFormat::Csv: CsvRow(out_, cells); break;
    case OutputFormat::Text:
      TextRow(out_, cells, std::vector<size_t>(std::begin(kJournalWidths), std::end(kJournalWidths)));
      break;
    case OutputFormat::Json:
      // The first object follows the bracket directly and each later one brings the comma for its
      // predecessor, since a streamed row cannot know whether it is the last.
      out_ << (first_ ? "\n " : ",\n ");
      JsonObject(out_, std::vector<const char*>(std::begin(kJournalColumns), std::end(kJournalColumns)), cells);
      break;
  }
  first_ = false;
}

// Call this once, after the last row: it closes the JSON array, "[]" when no row came, and
// flushes, so the caller can then test the stream for write errors.
void JournalWriter::End() {
  if (format_ == OutputFormat::Json) out_ << (first_ ? "]\n" : "\n]\n");
  out_.flush();
}

}  // namespace movara::server

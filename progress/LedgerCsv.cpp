/*
 * Writes a record set as CSV text, header first, with each value passing through CsvValue.
 */
#include "progress/LedgerCsv.h"

#include "platform/record/FieldValue.h"
#include "platform/record/StdRecord.h"
#include "platform/text/Gbk.h"
#include "platform/text/Quote.h"
#include "platform/text/Trim.h"

#include <fstream>

namespace progress {

namespace {

// Quoting comes last, so it sees the text exactly as it will be written.
std::string CsvValue(std::string_view gbk) { return movara::CsvField(movara::GbkToUtf8(movara::TrimRight(gbk))); }

}  // namespace

bool WriteRecordCsv(const CMemRecord& record, const std::string& utf8Path) {
  // Binary mode keeps "\r\n" from being expanded on Windows. A failed open is not tested here; it
  // leaves the stream failed until the final check.
  std::ofstream out(utf8Path, std::ios::binary | std::ios::trunc);
  out << "\xEF\xBB\xBF";
  const auto& fields = record.Layout().fields;
  for (size_t i = 0; i < fields.size(); ++i) out << (i > 0 ? "," : "") << CsvValue(fields[i].name);
  out << "\r\n";
  for (int row = 0; row < record.GetCount(); ++row) {
    for (size_t i = 0; i < fields.size(); ++i) {
      out << (i > 0 ? "," : "") << CsvValue(movara::FieldAsText(record.RowData(row), fields[i]));
    }
    out << "\r\n";
  }
  // Buffered data may fail only when flushed, so this precedes the check.
  out.flush();
  return static_cast<bool>(out);
}

}  // namespace progress

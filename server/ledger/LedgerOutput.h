#pragma once
// The report and the journal as `movara-server report` and `journal` print
// them: aligned tables for a terminal, CSV with a header line, or JSON
// (the report one object of its three parts, the journal an array), each
// row with exactly the columns named below; UTF-8 throughout. Times are
// UTC with milliseconds ("2024-01-05T09:30:12.345Z"); a value that is not
// there (an open batch's figures, a file not written, a row without a
// batch) is empty, in JSON null.

#include "server/ledger/Report.h"

#include <ostream>
#include <string_view>

namespace movara::server {

enum class OutputFormat { Text, Csv, Json };
enum class ReportPart { Branches, Banks, Batches };

bool ParseOutputFormat(std::string_view text, OutputFormat& format);
bool ParseReportPart(std::string_view text, ReportPart& part);

// JSON: every part; CSV: `part` alone; text: `part` alone, aligned.
void WriteReport(const Report& report, OutputFormat format, ReportPart part, std::ostream& out);

// The journal's rows as they are read: a header (text and CSV), each row,
// and the end (the array's close in JSON).
class JournalWriter {
 public:
  JournalWriter(OutputFormat format, std::ostream& out);
  void Row(const JournalRow& row);
  void End();

 private:
  OutputFormat format_;
  std::ostream& out_;
  bool first_ = true;
};

}  // namespace movara::server

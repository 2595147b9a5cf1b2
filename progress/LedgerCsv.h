#pragma once
// A record set as a CSV file, for a spreadsheet: a header line of its
// field names, then one line per row, each value as the list shows it
// (text without its trailing blanks); UTF-8 with a byte-order mark, so
// that a spreadsheet takes the Chinese titles as they are.

#include <string>

class CMemRecord;

namespace progress {

// False when the file cannot be written to its end.
bool WriteRecordCsv(const CMemRecord& record, const std::string& utf8Path);

}  // namespace progress

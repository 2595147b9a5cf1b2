#pragma once
// `movara-server report` and `movara-server journal` (server/README.md):
// the report and the journal of a database, read through the store seam,
// printed as LedgerOutput.h writes them.

#include <map>
#include <ostream>
#include <string>

namespace movara::server {

// Exit statuses: 0 done, 1 failed (the reason in `error`), 2 the options
// are wrong (the reason in `error`).
int RunReportCommand(const std::map<std::string, std::string>& options, std::ostream& out, std::string& error);
int RunJournalCommand(const std::map<std::string, std::string>& options, std::ostream& out, std::string& error);

}  // namespace movara::server

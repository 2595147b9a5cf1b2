/*
 * Runs the two commands that print a database's report and its journal. Both check their options
 * before they open the database, so a usage mistake costs no access to it. The report is read
 * whole and then written, while the journal goes row by row from reader to writer. Shared helpers
 * look up and parse option values, and the result is an exit status with the reason passed back
 * through `error`.
 */
#include "server/ledger/LedgerCommands.h"

#include "server/Operators.h"
#include "server/ledger/LedgerOutput.h"
#include "server/ledger/Report.h"
#include "server/store/Factory.h"

#include <charconv>
#include <ctime>
#include <initializer_list>
#include <string_view>

namespace movara::server {

namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;

int Usage(std::string& error, std::string text) {
  error = std::move(text);
  return kUsage;
}

// The map is sorted by name, so of several unknown options the alphabetically first is reported.
bool OnlyKnown(const std::map<std::string, std::string>& options, std::initializer_list<std::string_view> known,
               std::string& error) {
  for (const auto& [name, value] : options) {
    bool found = false;
    for (std::string_view candidate : known) found = found || candidate == name;
    if (!found) {
      error = "unknown option --" + name;
      return false;
    }
  }
  return true;
}

// Null means the option was not given; one given with an empty value is still found. The pointer
// leads into `options` and lives no longer than it.
const std::string* Option(const std::map<std::string, std::string>& options, const char* name) {
  const auto found = options.find(name);
  return found == options.end() ? nullptr : &found->second;
}

// YYYY-MM-DD as the milliseconds of its start, UTC.
bool ParseDay(const std::string& text, int64_t& ms) {
  int year = 0, month = 0, day = 0;
  char end = 0;
  // The %c catches anything after the day, so exactly 3 conversions must succeed: "2024-01-5x" has
  // 10 characters but yields 4 and is refused.
  if (text.size() != 10 || std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &year, &month, &day, &end) != 3 ||
      text[4] != '-' || text[7] != '-' || month < 1 || month > 12 || day < 1 || day > 31) {
    return false;
  }
  std::tm utc{};
  // std::tm counts years from 1900 and months from 0.
  utc.tm_year = year - 1900;
  utc.tm_mon = month - 1;
  utc.tm_mday = day;
  const std::time_t seconds = timegm(&utc);
  // timegm normalizes its argument in place: 30 February 2024 becomes 1 March, so tm_mday is now 1
  // instead of 30 and the day is refused.
  if (utc.tm_mday != day) return false;  // 2024-02-30
  ms = static_cast<int64_t>(seconds) * 1000;
  return true;
}

// The whole text must be a positive number: "12x" stops before the end, "0" and "-3" fail the last
// test, and an overflow is reported in `ec`.
bool ParseBatch(const std::string& text, int64_t& batch) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), batch);
  return ec == std::errc() && end == text.data() + text.size() && batch > 0;
}

// Without --format the result is Text; false means only that a given value was not recognized.
bool Format(const std::map<std::string, std::string>& options, OutputFormat& format) {
  const std::string* text = Option(options, "format");
  format = OutputFormat::Text;
  return text == nullptr || ParseOutputFormat(*text, format);
}

// The caller must have checked that "db" is present, since at() throws otherwise. The store is
// handed out too, so that the caller can hold it for as long as the connection.
std::unique_ptr<store::Connection> OpenDatabase(const std::map<std::string, std::string>& options,
                                                std::shared_ptr<store::Store>& store, std::string& error) {
  store = store::OpenStore(options.at("db"), error);
  return store ? store->OpenReader(error) : nullptr;
}

}  // namespace

int RunReportCommand(const std::map<std::string, std::string>& options, std::ostream& out, std::string& error) {
  if (!OnlyKnown(options, {"db", "branches", "format", "part"}, error)) return kUsage;
  if (!Option(options, "db")) return Usage(error, "report needs --db");
  OutputFormat format;
  if (!Format(options, format)) return Usage(error, "--format is text, csv or json");
  ReportPart part = ReportPart::Branches;
  // The part is checked for every format, though JSON prints all parts whatever is chosen.
  if (const std::string* text = Option(options, "part"); text && !ParseReportPart(*text, part)) {
    return Usage(error, "--part is branches, banks or batches");
  }
  std::shared_ptr<store::Store> store;
  std::unique_ptr<store::Connection> db = OpenDatabase(options, store, error);
  if (!db) return kFailed;
  // The scope holds a value only when --branches is given. The list is parsed against the
  // database, so this has to follow the opening, and a bad list gives status 1 rather than 2.
  BranchScope scope;
  if (const std::string* branches = Option(options, "branches")) {
    scope.emplace();
    if (!ParseBranches(*db, *branches, *scope, error)) return kFailed;
  }
  Report report;
  if (!ReadReport(*db, scope, report, error)) return kFailed;
  WriteReport(report, format, part, out);
  // Flushing first brings out a write error still hidden in the buffer, so that the status below
  // reflects it.
  out.flush();
  return out ? 0 : kFailed;
}

int RunJournalCommand(const std::map<std::string, std::string>& options, std::ostream& out, std::string& error) {
  if (!OnlyKnown(options, {"db", "fund-account", "batch", "since", "format"}, error)) return kUsage;
  if (!Option(options, "db")) return Usage(error, "journal needs --db");
  OutputFormat format;
  if (!Format(options, format)) return Usage(error, "--format is text, csv or json");
  JournalFilter filter;
  if (const std::string* account = Option(options, "fund-account")) filter.fundAccount = *account;
  if (const std::string* text = Option(options, "batch")) {
    int64_t batch = 0;
    if (!ParseBatch(*text, batch)) return Usage(error, "--batch needs a batch number");
    filter.batch = batch;
  }
  if (const std::string* text = Option(options, "since")) {
    int64_t ms = 0;
    if (!ParseDay(*text, ms)) return Usage(error, "--since needs a day as YYYY-MM-DD");
    filter.sinceMs = ms;
  }
  std::shared_ptr<store::Store> store;
  std::unique_ptr<store::Connection> db = OpenDatabase(options, store, error);
  // If the database did not open, the reader stays null as well, and one test covers both
  // failures.
  std::unique_ptr<JournalReader> reader = db ? JournalReader::Open(*db, filter, nullptr, error) : nullptr;
  if (!reader) return kFailed;
  JournalWriter writer(format, out);
  JournalRow row;
  while (reader->Next(row)) writer.Row(row);
  // Next returns false at the end and on failure alike, so only Failed tells a complete journal
  // from a broken one.
  if (reader->Failed()) {
    error = "reading the journal: " + reader->Error();
    return kFailed;
  }
  writer.End();
  return out ? 0 : kFailed;
}

}  // namespace movara::server

/*
 * Builds argument lists for the sqlite3 shell or psql, chosen by OnPostgres; running them is left
 * to the caller.
 */
#include "Client.h"

#include "Measure.h"

#include <algorithm>

namespace {

// The schema the engine keeps its tables in; psql sees it first.
constexpr char kSearchPath[] = "SET search_path = movara";

std::string Program(const std::string& database, const std::string& program) {
  return program.empty() ? ClientName(database) : program;
}

}  // namespace

std::string ClientName(const std::string& database) { return OnPostgres(database) ? "psql" : "sqlite3"; }

std::vector<std::string> ClientQuery(const std::string& database, const std::string& statement,
                                     const std::string& program) {
  if (!OnPostgres(database)) return {Program(database, program), "-readonly", "-batch", database, statement};
  // A meta-command ends at the end of its line.
  std::string oneLine = statement;
  // Newlines inside literals become spaces too, and a -- comment in the statement would swallow
  // everything after it.
  std::replace(oneLine.begin(), oneLine.end(), '\n', ' ');
  // psql runs its -c options in order in one session, so the search path holds for the \copy; a
  // meta-command cannot share a -c with SQL.
  return {Program(database, program), "-X", "-q", "-v", "ON_ERROR_STOP=1", "-d", database,
          "-c", kSearchPath, "-c", "\\copy (" + oneLine + ") to stdout"};
}

std::vector<std::string> ClientScript(const std::string& database, const std::string& path,
                                      const std::string& program) {
  if (!OnPostgres(database)) return {Program(database, program), "-batch", "-bail", database, ".read '" + path + "'"};
  // The script runs in the session whose search path -c has set.
  return {Program(database, program), "-X", "-q", "-v", "ON_ERROR_STOP=1", "-d", database, "-c", kSearchPath,
          "-f", path};
}

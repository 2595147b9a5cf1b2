#include "tests/support/TestDatabases.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string_view>

namespace movara::test {

namespace {

constexpr std::string_view kUriScheme = "postgresql://";

struct ConnFinish {
  void operator()(PGconn* conn) const { PQfinish(conn); }
};

// The URI of `database` in the cluster: its path replaced.
std::string DatabaseUri(const std::string& database) {
  const std::string cluster = PostgresCluster();
  const size_t hostStart = cluster.find("://") + 3;
  const size_t pathStart = cluster.find('/', hostStart);
  const size_t queryStart = cluster.find('?', hostStart);
  const size_t hostEnd = std::min(pathStart, queryStart);
  return cluster.substr(0, hostEnd) + "/" + database +
         (queryStart == std::string::npos ? std::string() : cluster.substr(queryStart));
}

std::string DatabaseOf(const std::string& uri) {
  const size_t hostStart = uri.find("://") + 3;
  const size_t pathStart = uri.find('/', hostStart);
  const size_t queryStart = uri.find('?', pathStart);
  return uri.substr(pathStart + 1, queryStart == std::string::npos ? std::string::npos : queryStart - pathStart - 1);
}

// Runs one statement on the cluster's maintenance database.
bool Administer(const std::string& sql, std::string& error) { return RunAsSuperuser(PostgresCluster(), sql, error); }

// The process id keeps test processes running side by side apart; within one process each name
// must be used once. It goes unquoted into SQL, where PostgreSQL folds capitals, so keep it to
// lower-case letters, digits and underscores.
std::string UniqueName(const std::string& name) { return "movara_" + name + "_" + std::to_string(::getpid()); }

class EngineCheck : public ::testing::Environment {
 public:
  void SetUp() override {
    if (const std::string why = EngineUnavailable(); !why.empty()) GTEST_SKIP() << why;
  }
};

// Registered during static initialisation, before the tests run; googletest owns and deletes the
// object.
const auto* const kEngineCheck = ::testing::AddGlobalTestEnvironment(new EngineCheck);

}  // namespace

TestEngine SelectedEngine() {
  const char* engine = std::getenv("MOVARA_TEST_ENGINE");
  return engine != nullptr && std::string_view(engine) == "postgres" ? TestEngine::Postgres : TestEngine::Sqlite;
}

std::string PostgresCluster() {
  const char* uri = std::getenv("MOVARA_TEST_POSTGRES");
  return uri != nullptr && std::string_view(uri).substr(0, kUriScheme.size()) == kUriScheme ? uri : "";
}

std::string EngineUnavailable() {
  if (SelectedEngine() == TestEngine::Sqlite || !PostgresCluster().empty()) return {};
  return "MOVARA_TEST_ENGINE=postgres needs a cluster in MOVARA_TEST_POSTGRES "
         "(scripts/pg-test-cluster.sh run ctest ...)";
}

std::string NewLocation(const std::filesystem::path& directory, const std::string& name, std::string& error) {
  if (SelectedEngine() == TestEngine::Sqlite) return (directory / (name + ".db")).string();
  const std::string database = UniqueName(name);
  if (!Administer("CREATE DATABASE " + database, error)) return {};
  return DatabaseUri(database);
}

std::string CopyLocation(const std::string& from, const std::filesystem::path& directory, const std::string& name,
                         std::string& error) {
  if (SelectedEngine() == TestEngine::Sqlite) {
    const std::string path = (directory / (name + ".db")).string();
    std::error_code ec;
    // An existing target is an error, not overwritten. Only the main file is copied, so the source
    // must have no changes waiting in its -wal file.
    if (!std::filesystem::copy_file(from, path, ec)) {
      error = "cannot copy " + from + ": " + ec.message();
      return {};
    }
    return path;
  }
  const std::string database = UniqueName(name);
  // PostgreSQL refuses a template that others are connected to, so close connections to the source
  // first.
  if (!Administer("CREATE DATABASE " + database + " TEMPLATE " + DatabaseOf(from), error)) return {};
  return DatabaseUri(database);
}

void DropLocation(const std::string& location) {
  std::string ignored;
  if (location.substr(0, kUriScheme.size()) == kUriScheme) {
    // FORCE ends connections still open to the database, which would otherwise block the drop.
    Administer("DROP DATABASE IF EXISTS " + DatabaseOf(location) + " WITH (FORCE)", ignored);
  } else {
    std::error_code ec;
    std::filesystem::remove(location, ec);
    for (const char* suffix : {"-wal", "-shm", "-journal"}) std::filesystem::remove(location + suffix, ec);
  }
}

bool RunAsSuperuser(const std::string& uri, const std::string& sql, std::string& error) {
  // libpq returns an object even for a failed connection; it holds the error message and still
  // needs PQfinish.
  std::unique_ptr<PGconn, ConnFinish> conn(PQconnectdb(uri.c_str()));
  if (PQstatus(conn.get()) != CONNECTION_OK) {
    error = "cannot connect to the test cluster " + uri + ": " + PQerrorMessage(conn.get());
    return false;
  }
  PGresult* result = PQexec(conn.get(), sql.c_str());
  // Only statements without rows succeed here: a SELECT yields PGRES_TUPLES_OK and counts as
  // failed.
  const bool done = PQresultStatus(result) == PGRES_COMMAND_OK;
  // The message belongs to the result, so it is copied before PQclear.
  if (!done) error = sql + ": " + PQresultErrorMessage(result);
  PQclear(result);
  return done;
}

std::string AsRole(const std::string& location, const std::string& role) {
  const size_t user = location.find("user=");
  if (user == std::string::npos) return location + (location.find('?') == std::string::npos ? "?" : "&") + "user=" + role;
  // Replaces the value up to the next & or the end: ?user=a&port=1 with role b becomes
  // ?user=b&port=1.
  return location.substr(0, user + 5) + role + location.substr(std::min(location.find('&', user), location.size()));
}

}  // namespace movara::test

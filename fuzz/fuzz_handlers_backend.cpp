#include "fuzz/fuzz_handlers_backend.h"

#include "platform/comm/Protocol.h"
#include "server/demo/DemoData.h"
#include "server/Log.h"
#include "server/Operators.h"

#include <sqlite3.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace {

using namespace movara;

constexpr char kOperator[] = "fuzz";
constexpr char kPassword[] = "fuzz-password";

// Statements end at this bound, so that a statement that would run for
// ever costs an input milliseconds, not a second; nothing a statement over
// the demo's few customers needs comes near it.
constexpr int kStatementMilliseconds = 5;

constexpr char kFolderPrefix[] = "movara-fuzz-handlers-";

// Memory first: each change commits to disk, and a file system in memory
// makes that cost no more than the change itself.
std::filesystem::path DatabaseFolder() {
  const std::filesystem::path memory = "/dev/shm";
  std::error_code error;
  return std::filesystem::is_directory(memory, error) ? memory : std::filesystem::temp_directory_path();
}

// A fuzzer that crashed or was killed left its back-end behind: the
// folders of processes that are gone are removed.
void RemoveAbandonedBackends(const std::filesystem::path& folder) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(kFolderPrefix, 0) != 0) continue;
    const std::string pid = name.substr(sizeof kFolderPrefix - 1);
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    if (::kill(static_cast<pid_t>(std::stol(pid)), 0) != 0 && errno == ESRCH) {
      std::filesystem::remove_all(entry.path(), error);
    }
  }
}

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "fuzz back-end: %s\n", why.c_str());
  std::abort();
}

}  // namespace

// The tables requests change (registrations and deletions of
// correspondences) as they were when fuzzing began, put back after each
// input that changed the database: every input starts from the same state,
// so a fault it finds replays from the input alone.
class FuzzBackend::Snapshot {
 public:
  explicit Snapshot(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) Fail("cannot open " + path);
    sqlite3_busy_timeout(db_, 10000);
    std::string copy = "PRAGMA synchronous = OFF; ATTACH ':memory:' AS kept;";
    for (const char* table : kTables) {
      copy += std::string(" CREATE TABLE kept.") + table + " AS SELECT * FROM main." + table + ";";
      restore_ += std::string(" DELETE FROM main.") + table + "; INSERT INTO main." + table + " SELECT * FROM kept." +
                  table + ";";
    }
    restore_ = "BEGIN IMMEDIATE;" + restore_ + " COMMIT;";
    Execute(copy);
    version_ = DataVersion();
  }
  ~Snapshot() { sqlite3_close(db_); }
  Snapshot(const Snapshot&) = delete;
  Snapshot& operator=(const Snapshot&) = delete;

  // Another connection's commit since the last call moves the data
  // version; then the tables are put back (the session's own row stays).
  void RestoreIfChanged() {
    const int64_t version = DataVersion();
    if (version == version_) return;
    Execute(restore_);
    version_ = version;
  }

 private:
  static constexpr const char* kTables[] = {"tCGZHDY", "tCGZHDYSC"};

  void Execute(const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
      const std::string why = message ? message : "unknown failure";
      sqlite3_free(message);
      Fail("snapshot: " + why);
    }
  }
  int64_t DataVersion() {
    sqlite3_stmt* statement = nullptr;
    int64_t version = -1;
    if (sqlite3_prepare_v2(db_, "PRAGMA data_version", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
      version = sqlite3_column_int64(statement, 0);
    }
    sqlite3_finalize(statement);
    if (version < 0) Fail("snapshot: no data version");
    return version;
  }

  sqlite3* db_ = nullptr;
  std::string restore_;
  int64_t version_ = 0;
};

FuzzBackend& FuzzBackend::Instance() {
  static FuzzBackend backend;
  return backend;
}

FuzzBackend::FuzzBackend() {
  server::SetLogSink([](std::string_view) {});
  RemoveAbandonedBackends(DatabaseFolder());
  directory_ = DatabaseFolder() / (kFolderPrefix + std::to_string(getpid()));
  std::filesystem::remove_all(directory_);
  std::filesystem::create_directories(directory_);
  const std::string path = (directory_ / "movara.db").string();
  std::string error, branches;
  if (!server::CreateDemoDatabase(path, 40, 7, error) || !server::AllBranchCodes(path, branches, error) ||
      !server::SetOperator(path, kOperator, kPassword, branches, error)) {
    Fail(error);
  }
  server::EngineOptions options;
  options.statementMilliseconds = kStatementMilliseconds;
  options.statementMemoryBytes = 16u << 20;
  options.packageBytes = 4096;
  engine_ = server::Engine::Open(path, options, error);
  if (!engine_) Fail(error);
  session_ = engine_->OpenSession("fuzz");
  comm::Request login;
  login.function = comm::kFnLogin;
  login.AddText(comm::kTagOperator, kOperator);
  login.AddText(comm::kTagPassword, kPassword);
  comm::Package package;
  comm::Outcome end;
  auto answer = session_->Handle(login);
  while (answer->Next(package, end)) {
  }
  if (end.code != 0) Fail("the fuzz operator cannot log in");
  snapshot_ = std::make_unique<Snapshot>(path);
}

FuzzBackend::~FuzzBackend() {
  snapshot_.reset();
  session_.reset();
  engine_.reset();
  std::filesystem::remove_all(directory_);
}

void FuzzBackend::Restore() { snapshot_->RestoreIfChanged(); }

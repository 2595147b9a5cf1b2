// Fetch benchmark: the branch-mode candidate statement read into a record
// set over the in-process transport and over TCP, beside the sqlite3 shell
// running the same statement with its output thrown away.
//
//   movara-bench-fetch --db FILE [--customers N] [--runs R] [--sqlite3 PATH]
//
// The database is created (deterministic demo data) when FILE is missing.
// Each measurement runs in a child process, so that its peak memory is its
// own.

#include "backend/FetchSqlIntoRecord.h"
#include "module/Globals.h"
#include "panel/CandidateStatement.h"
#include "platform/comm/Channel.h"
#include "platform/comm/InProcessTransport.h"
#include "platform/comm/Protocol.h"
#include "platform/comm/TcpListener.h"
#include "platform/comm/TcpTransport.h"
#include "platform/record/StdRecord.h"
#include "platform/ui/Prompt.h"
#include "platform/ui/TesselDialog.h"
#include "server/DemoData.h"
#include "server/Engine.h"
#include "server/Operators.h"

#include <sodium.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fcntl.h>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  std::string database;
  int64_t customers = 1'000'000;
  int runs = 3;
  std::string sqlite3 = "sqlite3";
};

struct Measurement {
  double seconds = 0;
  long rows = 0;
  long rowSize = 0;
  long peakKiB = 0;      // the child's peak resident size
  long baselineKiB = 0;  // its resident size just before the fetch
};

const char kOperator[] = "bench";

long ResidentKiB() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

long PeakKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Runs `work` in a child process and returns what it wrote back.
template <typename Work>
bool InChild(Work work, Measurement& result) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return false;
  pid_t pid = fork();
  if (pid == 0) {
    close(pipeFds[0]);
    Measurement m;
    bool ok = work(m);
    if (ok && write(pipeFds[1], &m, sizeof m) != sizeof m) ok = false;
    _exit(ok ? 0 : 1);
  }
  close(pipeFds[1]);
  ssize_t got = read(pipeFds[0], &result, sizeof result);
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return got == sizeof result && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Logs in on `transport` and fetches the statement, timing the fetch alone.
bool FetchOver(std::unique_ptr<movara::comm::Transport> transport, const std::string& password,
               const std::string& statement, Measurement& m) {
  CCustomFix comm(std::move(transport));
  if (!comm.Login(kOperator, password)) {
    std::cerr << "login failed: " << comm.GetErrMsg() << "\n";
    return false;
  }
  g_pComm = &comm;
  movara::ui::StreamPrompter prompter(std::cerr);
  CTesselDialog owner(&prompter);
  CMemRecord rows;
  m.baselineKiB = ResidentKiB();
  const auto start = Clock::now();
  bool ok = FetchSqlIntoRecord(&owner, "ACCOUNT", statement.c_str(), rows, "structure", "data");
  m.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  m.peakKiB = PeakKiB();
  m.rows = rows.GetCount();
  m.rowSize = rows.GetSize();
  g_pComm = nullptr;
  return ok;
}

bool MeasureInProcess(const Options& options, const std::string& password, const std::string& statement,
                      Measurement& result) {
  return InChild(
      [&](Measurement& m) {
        std::string error;
        auto engine = movara::server::Engine::Open(options.database, {}, error);
        if (!engine) return false;
        return FetchOver(std::make_unique<movara::comm::InProcessTransport>(engine, "bench"), password, statement, m);
      },
      result);
}

// The server runs in a process of its own; the client child connects to it.
bool MeasureTcp(const Options& options, const std::string& password, const std::string& statement,
                Measurement& result) {
  int portPipe[2];
  if (pipe(portPipe) != 0) return false;
  pid_t server = fork();
  if (server == 0) {
    close(portPipe[0]);
    std::string error;
    auto engine = movara::server::Engine::Open(options.database, {}, error);
    movara::comm::TcpListener listener(engine);
    uint16_t port = 0;
    if (engine && listener.Start("127.0.0.1:0", error)) port = listener.Port();
    if (write(portPipe[1], &port, sizeof port) != sizeof port || port == 0) _exit(1);
    pause();
    _exit(0);
  }
  close(portPipe[1]);
  uint16_t port = 0;
  bool ok = read(portPipe[0], &port, sizeof port) == sizeof port && port != 0;
  close(portPipe[0]);
  if (ok) {
    ok = InChild(
        [&](Measurement& m) {
          return FetchOver(std::make_unique<movara::comm::TcpTransport>("127.0.0.1", port), password, statement, m);
        },
        result);
  }
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  return ok;
}

bool MeasureShell(const Options& options, const std::string& statement, Measurement& result) {
  const auto start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, STDOUT_FILENO);
    execlp(options.sqlite3.c_str(), options.sqlite3.c_str(), "-readonly", options.database.c_str(),
           statement.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  result.peakKiB = usage.ru_maxrss;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Median by time of `runs` measurements.
template <typename Measure>
bool Median(int runs, Measure measure, Measurement& median) {
  std::vector<Measurement> all;
  for (int i = 0; i < runs; ++i) {
    Measurement m;
    if (!measure(m)) return false;
    all.push_back(m);
  }
  std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.seconds < b.seconds; });
  median = all[all.size() / 2];
  return true;
}

// Every former-bank code the arrangements use, for the statement's list.
std::string OldBankCodes(const std::string& path) {
  std::string codes;
  sqlite3* db = nullptr;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(db, "SELECT DISTINCT YHDM FROM tYZZZDY ORDER BY YHDM", -1, &stmt, nullptr) == SQLITE_OK) {
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      if (!codes.empty()) codes += ',';
      codes += reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    }
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return codes;
}

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i], value = argv[i + 1];
    if (arg == "--db") options.database = value;
    else if (arg == "--customers") options.customers = std::stoll(value);
    else if (arg == "--runs") options.runs = std::max(1, std::stoi(value));
    else if (arg == "--sqlite3") options.sqlite3 = value;
    else return false;
  }
  return !options.database.empty() && argc % 2 == 1;
}

void Report(const char* name, const Measurement& m, double shellSeconds) {
  std::printf("%-12s %8.3f s %12.0f rows/s  %.2fx shell", name, m.seconds, m.rows / m.seconds, m.seconds / shellSeconds);
  if (m.rowSize > 0) {
    const double budgetKiB = 1.5 * m.rows * m.rowSize / 1024.0;
    std::printf("  peak %ld KiB (fetch +%ld KiB, budget 1.5 x %ld rows x %ld B = %.0f KiB)", m.peakKiB,
                m.peakKiB - m.baselineKiB, m.rows, m.rowSize, budgetKiB);
  } else {
    std::printf("  peak %ld KiB", m.peakKiB);
  }
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::cerr << "usage: movara-bench-fetch --db FILE [--customers N] [--runs R] [--sqlite3 PATH]\n";
    return 2;
  }
  if (sodium_init() < 0) return 1;
  std::string error, branches;
  if (!std::filesystem::exists(options.database)) {
    std::cout << "creating " << options.database << " with " << options.customers << " customers\n";
    const auto start = Clock::now();
    if (!movara::server::CreateDemoDatabase(options.database, options.customers, 1, error)) {
      std::cerr << error << "\n";
      return 1;
    }
    std::cout << "created in " << std::chrono::duration<double>(Clock::now() - start).count() << " s\n";
  }
  // A fresh random password each run: nothing to keep or print.
  unsigned char secret[16];
  randombytes_buf(secret, sizeof secret);
  char password[sizeof secret * 2 + 1];
  sodium_bin2hex(password, sizeof password, secret, sizeof secret);
  if (!movara::server::AllBranchCodes(options.database, branches, error) ||
      !movara::server::SetOperator(options.database, kOperator, password, branches, error)) {
    std::cerr << error << "\n";
    return 1;
  }
  const std::string statement = BuildCandidateStatement(1, branches, OldBankCodes(options.database), "RMB");

  Measurement shell, inProcess, tcp, warm;
  if (!MeasureShell(options, statement, warm)) {  // warms the page cache
    std::cerr << "the sqlite3 shell failed (install the sqlite3 package)\n";
    return 1;
  }
  if (!Median(options.runs, [&](Measurement& m) { return MeasureShell(options, statement, m); }, shell) ||
      !Median(options.runs, [&](Measurement& m) { return MeasureInProcess(options, password, statement, m); },
              inProcess) ||
      !Median(options.runs, [&](Measurement& m) { return MeasureTcp(options, password, statement, m); }, tcp)) {
    std::cerr << "a measurement failed\n";
    return 1;
  }
  std::printf("mode-1 candidate statement, %ld rows, median of %d runs\n", inProcess.rows, options.runs);
  std::printf("%-12s %8.3f s %12.0f rows/s\n", "sqlite3", shell.seconds, inProcess.rows / shell.seconds);
  Report("in-process", inProcess, shell.seconds);
  Report("tcp", tcp, shell.seconds);
  return 0;
}

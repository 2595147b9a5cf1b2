/*
 * Runs benchmark work in child processes and brings back its time and memory figures. A child
 * started with exec prints its measurement as a line of text, which the parent reads through a
 * pipe and parses, while a child that is merely forked hands back nothing but success or failure
 * in its exit status. That is why the database password is drawn before the fork, where both the
 * caller and the child have it.
 */
#include "Measure.h"

#include "server/demo/DemoData.h"
#include "server/Operators.h"
#include "server/store/Factory.h"

#include <fcntl.h>
#include <malloc.h>
#include <sodium.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>

namespace {

using Clock = std::chrono::steady_clock;

// Finds the line that starts with `key` and reads the number after it: atol skips the padding and
// stops at the unit, so "VmRSS:   5120 kB" gives 5120. Gives 0 when the file cannot be opened or
// no line matches.
long StatusKiB(const char* key) {
  long value = 0;
  if (FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    const size_t length = std::strlen(key);
    while (std::fgets(line, sizeof line, f)) {
      if (std::strncmp(line, key, length) == 0) {
        value = std::atol(line + length);
        break;
      }
    }
    std::fclose(f);
  }
  return value;
}

// The pointers borrow from `arguments`, which must stay alive and unchanged until exec has used
// them. The closing null is how exec finds the end of the list.
std::vector<char*> Argv(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  return argv;
}

}  // namespace

long ResidentKiB() { return StatusKiB("VmRSS:"); }
long PeakKiB() { return StatusKiB("VmHWM:"); }

void ResetPeak() {
  // Comes before the reset, because the new peak starts from the pages still resident, freed heap
  // memory included.
  malloc_trim(0);
  // "5" resets the peak resident size (proc(5), clear_refs).
  if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

bool RunApart(const std::function<bool()>& work) {
  // Output still buffered here would be copied into the child and printed a second time when the
  // child flushes.
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    const bool ok = work();
    std::fflush(stdout);
    // _exit skips the exit handlers and static destructors inherited from the parent. It does not
    // flush stdio either, hence the flush just before it.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // `status` starts at 0, which reads as a successful exit, so a failed fork is ruled out by
  // `pid`. A child killed by a signal gives false.
  return pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The fields and their order must match the sscanf in RunFresh. processSeconds is not sent, since
// the parent clocks it.
void PrintMeasurement(const Measurement& m) {
  std::printf("%.6f %ld %ld %ld %ld\n", m.seconds, m.rows, m.rowSize, m.peakKiB, m.baselineKiB);
  std::fflush(stdout);
}

bool RunFresh(const std::vector<std::string>& arguments, const std::string& password, const std::string& logPath,
              Measurement& result) {
  std::vector<std::string> all{"/proc/self/exe"};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv = Argv(all);
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return false;
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipeFds[0]);
    dup2(pipeFds[1], STDOUT_FILENO);
    if (!logPath.empty()) {
      const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
      // The copy made by dup2 does not inherit O_CLOEXEC, so standard error stays open across exec
      // while `log` itself is closed. If the file cannot be opened, the child keeps the parent's
      // standard error.
      if (log >= 0) dup2(log, STDERR_FILENO);
    }
    // Set after the fork, so this process's own environment stays as it was.
    setenv("MOVARA_PASSWORD", password.c_str(), 1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // While the parent holds the write end, read would never report the end of the output. The pipe
  // is drained before waitpid, as a child blocked on a full pipe would never exit.
  close(pipeFds[1]);
  std::string line;
  char buffer[256];
  ssize_t got;
  while ((got = read(pipeFds[0], buffer, sizeof buffer)) > 0) line.append(buffer, static_cast<size_t>(got));
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.processSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  // Parsing starts at the first character received, so the child must print its figures before
  // anything else on standard output.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
         std::sscanf(line.c_str(), "%lf %ld %ld %ld %ld", &result.seconds, &result.rows, &result.rowSize,
                     &result.peakKiB, &result.baselineKiB) == 5;
}

bool RunProgram(const std::vector<std::string>& arguments, const std::string& outputPath, Measurement& result) {
  std::vector<char*> argv = Argv(arguments);
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) _exit(126);
    dup2(out, STDOUT_FILENO);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  // wait4 gives the usage of this one child, where getrusage would give the largest peak among all
  // children waited for. ru_maxrss is in KiB on Linux.
  wait4(pid, &status, 0, &usage);
  result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  result.peakKiB = usage.ru_maxrss;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

namespace {

// Figures are only comparable on a database of the size they are said to
// be of.
bool HoldsCustomers(const std::string& path, long customers, std::string& error) {
  namespace store = movara::server::store;
  // A null from one step skips the steps after it, so `error` keeps the reason of the first
  // failure.
  std::shared_ptr<store::Store> found = store::OpenStore(path, error);
  std::unique_ptr<store::Connection> db = found ? found->OpenReader(error) : nullptr;
  std::unique_ptr<store::Query> count = db ? db->Prepare("SELECT count(*) FROM tKHXX", error) : nullptr;
  if (!count || count->Next() != store::Step::Row) {
    if (count) error = count->Error();
    return false;
  }
  if (count->Integer(0) == customers) return true;
  error = path + " holds " + std::to_string(count->Integer(0)) + " customers, not " + std::to_string(customers) +
          ": name the database of that size, or a new one";
  return false;
}

}  // namespace

bool PrepareDatabase(const std::string& path, long customers, const std::string& operatorId, std::string& password) {
  if (sodium_init() < 0) return false;
  unsigned char secret[16];
  randombytes_buf(secret, sizeof secret);
  // Two hex digits a byte and the terminator: 16 bytes make a password of 32 characters in a
  // buffer of 33.
  char text[sizeof secret * 2 + 1];
  sodium_bin2hex(text, sizeof text, secret, sizeof secret);
  password = text;

  namespace store = movara::server::store;
  const bool onFile = !OnPostgres(path);
  const auto start = Clock::now();
  // A PostgreSQL database is looked for in the child too, so that this
  // process never holds a connection.
  const bool ok = RunApart([&] {
    std::string error, branches, missing;
    // A failed open is what marks a PostgreSQL database as one to create, so its reason goes to
    // `missing` and is not reported as an error.
    const bool create = onFile ? !std::filesystem::exists(path) : !store::OpenStore(path, missing);
    if (create) std::cout << "creating " << path << " with " << customers << " customers" << std::endl;
    // Stops at the first step that fails. AllBranchCodes fills the branches that SetOperator then
    // takes, and an operator is set on an existing database as well as on a new one.
    const bool done = (create ? movara::server::CreateDemoDatabase(path, customers, 1, error)
                              : HoldsCustomers(path, customers, error)) &&
                      movara::server::AllBranchCodes(path, branches, error) &&
                      movara::server::SetOperator(path, operatorId, password, branches, error);
    if (!done) std::cerr << error << std::endl;
    if (create && done) {
      std::cout << "created in " << std::chrono::duration<double>(Clock::now() - start).count() << " s" << std::endl;
    }
    return done;
  });
  return ok;
}

// Returns a whole measurement, so time and memory come from the same run. Five runs give the third
// fastest; four also give the third, the slower of the middle two. `all` must not be empty.
Measurement MedianByTime(std::vector<Measurement> all) {
  std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.seconds < b.seconds; });
  return all[all.size() / 2];
}

bool OnPostgres(const std::string& database) {
  namespace store = movara::server::store;
  return store::EngineOf(database) == store::EngineKind::Postgres;
}

std::string DefaultOutFolder(const std::string& database, const char* name) {
  // A PostgreSQL database has no folder of its own: the one the benchmark
  // script keeps its files in.
  if (OnPostgres(database)) return std::string("bench-data/") + name + "-postgres";
  // "data/demo.db" with the name "query" gives "data/query"; a bare file name gives "query" in the
  // working directory.
  return (std::filesystem::path(database).parent_path() / name).string();
}

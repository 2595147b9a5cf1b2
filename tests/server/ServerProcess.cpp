/*
 * Runs the server binary as a child process and watches it from outside. Spawn forks and executes
 * it with both output streams on one pipe; Serve starts a thread that drains that pipe into log_
 * under mutex_, then polls the log until it shows the listening port. The reader thread ends when
 * the pipe closes, so the child has to end before the thread can be joined. Whoever reaps the
 * child in Serve, Terminate or Kill sets pid_ to -1, which keeps the destructor from signalling a
 * process id that is no longer ours. RunServerCommand is the plain variant, which reads in the
 * caller's thread until the command ends.
 */
#include "tests/server/ServerProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace movara::server::testing {

namespace {

const char* ServerBinary() { return MOVARA_BINARY_DIR "/server/movara-server"; }

// Forks `movara-server ARGS` with standard error (and output) on a pipe;
// `fileSizeLimit` bytes at most in a file it writes (0: no limit).
pid_t Spawn(const std::vector<std::string>& args, const std::string& password, int& output,
            uint64_t fileSizeLimit = 0) {
  int pipeFds[2];
  // Close-on-exec keeps the pipe's own descriptors out of the server. The copies made by dup2 do
  // not inherit the flag, so standard output and error stay open across execv.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFds[1], STDOUT_FILENO);
    dup2(pipeFds[1], STDERR_FILENO);
    if (fileSizeLimit > 0) {
      signal(SIGXFSZ, SIG_IGN);  // kept across exec
      rlimit limit{};
      getrlimit(RLIMIT_FSIZE, &limit);
      limit.rlim_cur = fileSizeLimit;  // the hard limit stays, so that any user may lift it again
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    // A MOVARA_PASSWORD in the tests' own environment would otherwise reach the server.
    if (password.empty()) {
      unsetenv("MOVARA_PASSWORD");
    } else {
      setenv("MOVARA_PASSWORD", password.c_str(), 1);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(ServerBinary()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(ServerBinary(), argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stream buffers copied from
    // the parent; 127 is what a shell reports for a command it cannot find.
    _exit(127);
  }
  // While the parent held this write end, read would never see the end of the output.
  close(pipeFds[1]);
  output = pipeFds[0];
  return pid;
}

}  // namespace

// The order matters: the kill closes the pipe's write end, which ends the reader's loop, and the
// descriptor is closed only once no thread reads it.
ServerProcess::~ServerProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (reader_.joinable()) reader_.join();
  if (stderr_ >= 0) close(stderr_);
}

bool ServerProcess::Serve(const std::string& db, const std::vector<std::string>& args, std::string& error) {
  std::vector<std::string> all = {"serve", "--db", db};
  bool listens = false;
  for (const std::string& arg : args) listens = listens || arg == "--listen";
  // Port 0 lets the system pick a free port, which is then read from the log.
  if (!listens) all.insert(all.end(), {"--listen", "127.0.0.1:0"});
  all.insert(all.end(), args.begin(), args.end());
  pid_ = Spawn(all, "", stderr_, fileSizeLimit_);
  if (pid_ < 0) {
    error = "cannot start " + std::string(ServerBinary());
    return false;
  }
  reader_ = std::thread([this] {
    char buffer[4096];
    ssize_t got;
    while ((got = read(stderr_, buffer, sizeof buffer)) > 0) {
      std::lock_guard lock(mutex_);
      log_.append(buffer, static_cast<size_t>(got));
    }
  });
  const std::string marker = "(port ";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string log = Log();
    const size_t at = log.find(marker);
    if (at != std::string::npos) {
      // From "(port 40123)" atoi takes 40123 and stops at the first non-digit. No digits give 0,
      // which counts as not serving.
      port_ = static_cast<uint16_t>(std::atoi(log.c_str() + at + marker.size()));
      return port_ != 0;
    }
    // Returns at once: 0 while the child runs, its pid once it has ended. That call also reaps it,
    // hence the -1.
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // After an early exit the join collects the last output for the error. After a time-out the
  // child still holds the pipe, so a join here would block; the destructor does both.
  if (reader_.joinable() && pid_ < 0) reader_.join();
  error = "the server does not serve: " + Log();
  return false;
}

// Needs a running server, since kill with a pid of -1 addresses every process the caller may
// signal. A death by signal is reported as a shell does: SIGKILL, 9, gives 137.
int ServerProcess::Terminate(std::chrono::milliseconds& took) {
  const auto start = std::chrono::steady_clock::now();
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
  took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  pid_ = -1;
  if (reader_.joinable()) reader_.join();
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool ServerProcess::LiftFileSizeLimit(std::string& error) {
  rlimit limit{};
  // Reads the limits first so that the hard one is written back unchanged.
  if (prlimit(pid_, RLIMIT_FSIZE, nullptr, &limit) == 0) {
    limit.rlim_cur = limit.rlim_max;
    if (prlimit(pid_, RLIMIT_FSIZE, &limit, nullptr) == 0) return true;
  }
  error = std::string("prlimit: ") + std::strerror(errno);
  return false;
}

void ServerProcess::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
  if (reader_.joinable()) reader_.join();
}

// Counts the entries of the process's fd folder in /proc; 0 when that folder cannot be read.
int ServerProcess::OpenFiles() const {
  int count = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid_) + "/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    ++count;
  }
  return count;
}

std::string ServerProcess::Log() const {
  std::lock_guard lock(mutex_);
  return log_;
}

bool ServerProcess::LogGets(const std::string& text, std::chrono::seconds within) const {
  const auto deadline = std::chrono::steady_clock::now() + within;
  while (Log().find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Writing 5 to clear_refs makes Linux reset VmHWM to the current resident size.
void ServerProcess::ResetPeak() const {
  std::ofstream("/proc/" + std::to_string(pid_) + "/clear_refs") << "5";
}

// `field` includes the colon: for "VmRSS:", a line "VmRSS:  5120 kB" gives 5120, as atol skips the
// blanks and stops at the unit. -1 when the process or the field is not there.
long ServerProcess::StatusKiB(const char* field) const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string(field).size());
  }
  return -1;
}

// Reads to the end of the output before waiting, because a child that fills the pipe would block
// and never exit. A death by signal gives -1, the same as a failed start.
int RunServerCommand(const std::vector<std::string>& args, const std::string& password, std::string& output) {
  int fd = -1;
  const pid_t pid = Spawn(args, password, fd);
  if (pid < 0) return -1;
  char buffer[4096];
  ssize_t got;
  output.clear();
  while ((got = read(fd, buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<size_t>(got));
  close(fd);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace movara::server::testing

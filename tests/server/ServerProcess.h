#pragma once
// movara-server serve in a process of its own, for tests that attack it
// the way a hostile client would: its log, its memory, its open files, and
// how it ends on SIGTERM.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace movara::server::testing {

class ServerProcess {
 public:
  ServerProcess() = default;
  ~ServerProcess();  // kills the process if it still runs
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Runs `movara-server ARGS` (serve with --listen on a free port unless
  // ARGS says otherwise) and waits for it to serve; false with its output
  // when it exits or does not serve within seconds.
  bool Serve(const std::string& db, const std::vector<std::string>& args, std::string& error);

  uint16_t Port() const { return port_; }
  // Before Serve: no file the server writes may grow past `bytes`
  // (RLIMIT_FSIZE, SIGXFSZ ignored, so that a write past it fails with
  // EFBIG), as if its disk were that full. Any user may set it.
  void LimitFileSize(uint64_t bytes) { fileSizeLimit_ = bytes; }
  // Lifts the limit to the hard one while the server runs; false with the
  // reason.
  bool LiftFileSizeLimit(std::string& error);
  // The exit status after SIGTERM and how long the exit took.
  int Terminate(std::chrono::milliseconds& took);
  // Ends the process at once with SIGKILL, as a crash would.
  void Kill();

  long PeakResidentKiB() const { return StatusKiB("VmHWM:"); }
  // The peak starts again from what the process holds now.
  void ResetPeak() const;
  long ResidentKiB() const { return StatusKiB("VmRSS:"); }
  int OpenFiles() const;

  std::string Log() const;  // standard error so far
  // Waits (bounded) until the log holds `text`.
  bool LogGets(const std::string& text, std::chrono::seconds within = std::chrono::seconds(10)) const;

 private:
  long StatusKiB(const char* field) const;

  pid_t pid_ = -1;
  uint64_t fileSizeLimit_ = 0;  // none
  uint16_t port_ = 0;
  int stderr_ = -1;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::string log_;
};

// Runs `movara-server ARGS` to its end with MOVARA_PASSWORD set to
// `password` (none when empty); its exit status, its output in `output`.
int RunServerCommand(const std::vector<std::string>& args, const std::string& password, std::string& output);

}  // namespace movara::server::testing

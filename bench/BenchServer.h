#pragma once
// movara-server serve in a process of its own, on a free port (of loopback
// unless told otherwise),
// for the benchmarks that reach the back-end over TCP.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

class BenchServer {
 public:
  BenchServer() = default;
  ~BenchServer();  // stops the server
  BenchServer(const BenchServer&) = delete;
  BenchServer& operator=(const BenchServer&) = delete;

  // Starts `server serve --db DATABASE --listen LISTEN ARGS...` and
  // waits until it listens. Its log goes to `logPath` (appended), or is
  // read and dropped when that is empty. False when it did not start.
  bool Start(const std::string& server, const std::string& database, const std::vector<std::string>& args,
             const std::string& logPath, const std::string& listen = "127.0.0.1:0");
  // SIGTERM, and the wait for its end.
  void Stop();

  pid_t Pid() const { return m_pid; }
  uint16_t Port() const { return m_port; }

 private:
  pid_t m_pid = -1;
  uint16_t m_port = 0;
};

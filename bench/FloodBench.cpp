// Flood benchmark: the peak resident size of movara-server serve while 200
// connections (--connections) each announce a 64 MiB frame (--prefix-mib):
// before the greeting, after the greeting, and after a login; then a login
// flood of 200 peers (--login-peers) while one operator logs in 10 times
// (LoginFlood.h), with the operator's login times and the server's peak.
//
//   movara-bench-flood --server PATH --db FILE [--connections N] [--prefix-mib M] [--login-peers P]
//                      [--operator-host HOST]
//
// The server runs as its own process on FILE (any database of this
// schema; an operator "bench" is set up with a random password), listening
// beyond loopback (plain TCP) so that the operator may log in from another
// address of the machine; its peak comes from /proc.

#include "BenchServer.h"
#include "bench/LoginFlood.h"
#include "platform/comm/Frame.h"
#include "platform/comm/Protocol.h"
#include "platform/comm/SocketIo.h"
#include "server/Operators.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace comm = movara::comm;
namespace io = movara::comm::socketio;

constexpr char kOperator[] = "bench";

struct Options {
  std::string server, database;
  int connections = 200;
  uint32_t prefixMiB = 64;
  int loginPeers = 200;
  std::string operatorHost;  // empty: another address of the machine
};

long StatusKiB(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + field.size());
  }
  return -1;
}

void ResetPeak(pid_t pid) { std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5"; }

int Connect(uint16_t port) {
  std::string error;
  return io::Connect("127.0.0.1", port, io::Clock::now() + std::chrono::seconds(10), error);
}

bool Exchange(int fd, const comm::Frame& frame, bool answered) {
  std::string bytes, error;
  comm::EncodeFrame(frame, bytes);
  io::SocketStream stream(fd);
  if (stream.WriteAll(bytes.data(), bytes.size(), io::DeadlineAfter(10), error) != io::WriteStatus::Ok) return false;
  comm::Frame answer;
  while (answered) {
    if (io::ReadFrame(stream, io::DeadlineAfter(10), answer, error) != io::ReadStatus::Ok) return false;
    if (answer.kind != comm::FrameKind::Package) return answer.code == 0;
  }
  return true;
}

// A connection brought to `stage` (0: connected, 1: greeted, 2: logged in).
int Prepared(uint16_t port, int stage, const std::string& password) {
  const int fd = Connect(port);
  if (fd < 0 || stage == 0) return fd;
  bool ok = Exchange(fd, movara::bench::HelloFrame(), true);
  if (ok && stage == 2) ok = Exchange(fd, movara::bench::LoginFrame(kOperator, password), true);
  if (!ok) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i], value = argv[i + 1];
    if (arg == "--server") options.server = value;
    else if (arg == "--db") options.database = value;
    else if (arg == "--connections") options.connections = std::max(1, std::atoi(value.c_str()));
    else if (arg == "--prefix-mib") options.prefixMiB = static_cast<uint32_t>(std::atoi(value.c_str()));
    else if (arg == "--login-peers") options.loginPeers = std::max(1, std::atoi(value.c_str()));
    else if (arg == "--operator-host") options.operatorHost = value;
  }
  if (options.server.empty() || options.database.empty() || sodium_init() < 0) {
    std::cerr << "usage: movara-bench-flood --server PATH --db FILE [--connections N] [--prefix-mib M]"
                 " [--login-peers P] [--operator-host HOST]\n";
    return 2;
  }
  unsigned char secret[16];
  randombytes_buf(secret, sizeof secret);
  char password[sizeof secret * 2 + 1];
  sodium_bin2hex(password, sizeof password, secret, sizeof secret);
  std::string branches, error;
  if (!movara::server::AllBranchCodes(options.database, branches, error) ||
      !movara::server::SetOperator(options.database, kOperator, password, branches, error)) {
    std::cerr << error << "\n";
    return 1;
  }
  BenchServer process;
  if (!process.Start(options.server, options.database, {"--insecure-plaintext"}, "", "0.0.0.0:0")) {
    std::cerr << "the server did not start\n";
    return 1;
  }
  const pid_t server = process.Pid();
  const uint16_t port = process.Port();
  const uint32_t prefix = options.prefixMiB << 20;
  const char header[4] = {static_cast<char>(prefix), static_cast<char>(prefix >> 8), static_cast<char>(prefix >> 16),
                          static_cast<char>(prefix >> 24)};
  const char* const stages[] = {"before the greeting", "after the greeting", "after a login"};
  std::printf("%d connections, each announcing a frame of %u MiB\n", options.connections, options.prefixMiB);
  for (int stage = 0; stage < 3; ++stage) {
    std::vector<int> fds;
    for (int i = 0; i < options.connections; ++i) {
      const int fd = Prepared(port, stage, password);
      if (fd >= 0) fds.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the logins' password checks are done
    const long before = StatusKiB(server, "VmRSS:");
    ResetPeak(server);
    for (int fd : fds) {
      if (::send(fd, header, sizeof header, MSG_NOSIGNAL) != sizeof header) continue;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    std::printf("  %-20s %3zu sent: peak %6.1f MiB (%.1f MiB before the prefixes)\n", stages[stage], fds.size(),
                StatusKiB(server, "VmHWM:") / 1024.0, before / 1024.0);
    for (int fd : fds) ::close(fd);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ResetPeak(server);
  movara::bench::LoginFloodOptions flood;
  flood.port = port;
  flood.operatorId = kOperator;
  flood.password = password;
  flood.peers = options.loginPeers;
  flood.operatorHost = options.operatorHost;
  const bool operatorIn = movara::bench::RunLoginFlood(flood);
  std::printf("    peak %.1f MiB\n", StatusKiB(server, "VmHWM:") / 1024.0);
  process.Stop();
  return operatorIn ? 0 : 1;
}

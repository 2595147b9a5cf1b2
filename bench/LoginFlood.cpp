/*
 * Times an operator's logins while many threads keep failing to log in to the same server. Each
 * attempt, the flood's or the operator's, goes through the same path: a new connection, the hello
 * and login frames, then one code that sums up how it ended. The flood threads count their codes
 * and merge them into a shared map when a stop flag ends them, and the operator's logins run one
 * at a time on the calling thread. The map is read once all threads are joined.
 */
#include "bench/LoginFlood.h"

#include "platform/comm/Frame.h"
#include "platform/comm/Protocol.h"
#include "platform/comm/SocketIo.h"

#include "server/Codes.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace movara::bench {

namespace {

namespace io = movara::comm::socketio;
using Clock = std::chrono::steady_clock;

// What became of one login: the end's code, or the channel's own code
// when the server closed the connection first.
int32_t LogIn(const std::string& host, uint16_t port, const std::string& operatorId, const std::string& password) {
  std::string error;
  const int fd = io::Connect(host, port, Clock::now() + std::chrono::seconds(10), error);
  // A connection that cannot be opened is counted under the same code as one closed without an
  // answer.
  if (fd < 0) return comm::kCodeDisconnected;
  io::SocketStream stream(fd);
  std::string bytes, buffer;
  // Both frames leave in one write, without waiting for the welcome, so the two answers are read
  // one after the other below.
  comm::EncodeFrame(HelloFrame(), bytes);
  comm::EncodeFrame(LoginFrame(operatorId, password), buffer);
  bytes += buffer;
  int32_t code = comm::kCodeDisconnected;
  comm::Frame answer;
  if (stream.WriteAll(bytes.data(), bytes.size(), io::DeadlineAfter(10), error) == io::WriteStatus::Ok &&
      io::ReadFrame(stream, io::DeadlineAfter(60), answer, error) == io::ReadStatus::Ok) {
    code = answer.code;  // the welcome: a refusal ends there
    if (code == 0) code = comm::kCodeDisconnected;  // until the login's end comes
    // kCodeDisconnected also stands for "no end yet": frames of other kinds are passed over, and a
    // read that fails leaves it as the result. Each read gets a new deadline.
    while (code == comm::kCodeDisconnected &&
           io::ReadFrame(stream, io::DeadlineAfter(60), answer, error) == io::ReadStatus::Ok) {
      if (answer.kind == comm::FrameKind::End) code = answer.code;
    }
  }
  ::close(fd);
  return code;
}

const char* Meaning(int32_t code) {
  switch (code) {
    case 0: return "logged in";
    case server::kCodeLoginRefused: return "refused: wrong password";
    case server::kCodeLoginPutOff: return "put off: too many failures";
    case comm::kCodeTooManyConnections: return "turned away at the door";
    case comm::kCodeDisconnected: return "closed unanswered";
    default: return "other";
  }
}

}  // namespace

comm::Frame HelloFrame() {
  comm::Frame hello;
  hello.kind = comm::FrameKind::Hello;
  hello.version = comm::kProtocolVersion;
  return hello;
}

comm::Frame LoginFrame(const std::string& operatorId, const std::string& password) {
  comm::Frame login;
  login.kind = comm::FrameKind::Request;
  login.id = 1;
  login.function = comm::kFnLogin;
  comm::Request fields;
  fields.AddText(comm::kTagOperator, operatorId);
  fields.AddText(comm::kTagPassword, password);
  login.fields = fields.fields;
  return login;
}

bool RunLoginFlood(const LoginFloodOptions& options) {
  std::string host = options.operatorHost.empty() ? io::LocalAddressBeyondLoopback() : options.operatorHost;
  if (host.empty()) host = "127.0.0.1";
  std::atomic<bool> flooding{true};
  std::mutex mutex;
  std::map<int32_t, long> outcomes;
  std::vector<std::thread> peers;
  for (int i = 0; i < options.peers; ++i) {
    // The index is captured by value because the loop goes on changing it. The rest is captured by
    // reference, which holds because the threads are joined before this function returns.
    peers.emplace_back([&, i] {
      std::map<int32_t, long> mine;
      for (long attempt = 0; flooding; ++attempt) {
        // Peer 3's first attempt logs in as "flood3-0", its next as "flood3-1". Counting in a map
        // of its own keeps the thread off the mutex until it stops.
        ++mine[LogIn("127.0.0.1", options.port, "flood" + std::to_string(i) + "-" + std::to_string(attempt), "wrong")];
      }
      std::lock_guard lock(mutex);
      for (const auto& [code, count] : mine) outcomes[code] += count;
    });
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));  // the flood under way
  std::vector<double> times;
  bool allIn = true;
  for (int i = 0; i < options.logins; ++i) {
    const auto start = Clock::now();
    const int32_t code = LogIn(host, options.port, options.operatorId, options.password);
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (code != 0) {
      std::printf("    the operator's login %d: %s (%d)\n", i + 1, Meaning(code), code);
      allIn = false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  // The flag is looked at between attempts, so each join waits for the attempt under way. After
  // the joins the outcomes need no lock.
  flooding = false;
  for (std::thread& peer : peers) peer.join();
  std::sort(times.begin(), times.end());
  std::printf("  login flood: %d peers from loopback, the operator from %s\n", options.peers, host.c_str());
  // Failed logins are timed too. With ten logins the median is times[5], the sixth fastest.
  std::printf("    the operator's %zu logins: fastest %.0f ms, median %.0f ms, slowest %.0f ms\n", times.size(),
              times.front(), times[times.size() / 2], times.back());
  long total = 0;
  for (const auto& [code, count] : outcomes) total += count;
  std::printf("    the flood's %ld attempts:", total);
  for (const auto& [code, count] : outcomes) std::printf(" %ld %s;", count, Meaning(code));
  std::printf("\n");
  return allIn;
}

}  // namespace movara::bench

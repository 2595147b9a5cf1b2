#pragma once
// Serves a back-end Service over TCP, or TLS over TCP: one thread per
// connection, each with its own session. Answers are written package by
// package as the stream produces them; a new request arriving between
// packages abandons the answer in progress.
//
// Every resource a peer holds is bounded: the number of connections (and
// of those not logged in, ConnectionBudget.h), the size of each frame
// (small until the session takes more), and the time a peer may take to
// greet, to log in, to send the next request, to finish sending a request
// and to take an answer frame.

#include "platform/comm/Service.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace movara::comm {

namespace tls {
class Context;
}
class ConnectionBudget;
class ConnectionHooks;

struct ListenerOptions {
  int greetingSeconds = 10;  // from the connection to the greeting (TLS handshake included)
  // From the connection to a session that has logged in, not counting the
  // time the service takes over the peer's requests (a login's wait for
  // its turn, say).
  int loginSeconds = 10;
  int idleSeconds = 900;     // waiting for the next request
  // For the rest of a request once its first byte came, and for each
  // answer frame the peer must take.
  int sendSeconds = 60;
  // Connections served at once; one more is told so and closed. Of them,
  // ConnectionBudget::StrangersFor(maxConnections) may be strangers, and
  // strangersPerAddress of those from one address group.
  int maxConnections = 256;
  int strangersPerAddress = 4;
  std::shared_ptr<const tls::Context> tls;  // null: plain TCP
};

class TcpListener {
 public:
  using LogSink = std::function<void(const std::string&)>;

  // The service is called from several connection threads at once. `log`
  // receives one line per connection that ends in a failure or a time-out
  // (nothing when empty); its calls never overlap.
  explicit TcpListener(std::shared_ptr<Service> service, LogSink log = {}, ListenerOptions options = {});
  ~TcpListener();  // stops
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  // The greeting frame is this small at most.
  static constexpr uint32_t kMaxGreetingBytes = 4096;
  // Connections over the cap that are being told so at once; more are
  // closed without a word.
  static constexpr int kRefusalSlots = 16;

  // Binds to "host:port" (port 0 picks a free one) and starts accepting;
  // false with the reason.
  bool Start(const std::string& address, std::string& error);
  uint16_t Port() const { return m_port; }  // the bound port once started

  // Closes the listening socket, ends every connection and waits for the
  // threads. Idempotent. Not async-signal-safe: a server calls it from the
  // thread that waited for the signal.
  void Stop();

 private:
  struct Connection;  // TcpListener.cpp
  friend class ConnectionHooks;

  void AcceptLoop();
  void StartConnection(int fd, std::string peer);
  void RunConnection(Connection& connection);
  // Ends the connection the budget let go for a newcomer (m_mutex held).
  void Evict(uint64_t id, const std::string& newcomer);
  void ReapFinished();  // m_mutex held
  void Log(const std::string& line);
  void LogLocked(const std::string& line);  // m_mutex held: log lines never interleave

  std::shared_ptr<Service> m_service;
  LogSink m_log;
  ListenerOptions m_options;
  int m_listenFd = -1;
  uint16_t m_port = 0;
  std::atomic<bool> m_stopping{false};
  std::thread m_acceptThread;
  std::mutex m_stopMutex;
  std::mutex m_mutex;  // the connection list, the budget, the count of refusals and each connection's fd
  std::list<std::unique_ptr<Connection>> m_connections;
  std::unique_ptr<ConnectionBudget> m_budget;
  int m_refusing = 0;  // refusals running
};

}  // namespace movara::comm

#pragma once
// Serves a back-end Service over TCP: one thread per connection, each with
// its own session. Answers are written package by package as the stream
// produces them; a new request arriving between packages abandons the
// answer in progress.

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

class TcpListener {
 public:
  using LogSink = std::function<void(const std::string&)>;

  // The service is called from several connection threads at once. `log`
  // receives one line per connection that ends in a failure (nothing when
  // empty); its calls never overlap.
  explicit TcpListener(std::shared_ptr<Service> service, LogSink log = {});
  ~TcpListener();  // stops
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  // A client that does not greet within this many seconds is dropped.
  static constexpr int kHelloTimeoutSeconds = 10;

  // Binds to "host:port" (port 0 picks a free one) and starts accepting;
  // false with the reason.
  bool Start(const std::string& address, std::string& error);
  uint16_t Port() const { return m_port; }  // the bound port once started

  // Closes the listening socket, ends every connection and waits for the
  // threads. Idempotent. Not async-signal-safe: a server calls it from the
  // thread that waited for the signal.
  void Stop();

 private:
  struct Connection {
    int fd = -1;  // closed by its thread under m_mutex when it ends
    std::string peer;
    std::thread thread;
    bool done = false;  // guarded by m_mutex
  };

  void AcceptLoop();
  void StartConnection(int fd, std::string peer);
  void RunConnection(Connection& connection);
  void ReapFinished();  // m_mutex held
  void Log(const std::string& line);
  void LogLocked(const std::string& line);  // m_mutex held: log lines never interleave

  std::shared_ptr<Service> m_service;
  LogSink m_log;
  int m_listenFd = -1;
  uint16_t m_port = 0;
  std::atomic<bool> m_stopping{false};
  std::thread m_acceptThread;
  std::mutex m_stopMutex;
  std::mutex m_mutex;  // the connection list and each connection's fd
  std::list<std::unique_ptr<Connection>> m_connections;
};

}  // namespace movara::comm

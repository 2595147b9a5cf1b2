#pragma once
// A transport to a back-end behind TCP, or TLS over TCP. Connects on the
// first Send (and on the first Send after a failure), greets with Hello and
// requires a Welcome of the same protocol version. Each request carries a
// fresh id; packages of an abandoned answer still in flight are dropped,
// never handed out.

#include "platform/comm/Transport.h"

#include <cstdint>
#include <memory>
#include <string>

namespace movara::comm {

namespace socketio {
class Stream;
}
namespace tls {
class Context;
}

class TcpTransport : public Transport {
 public:
  // `host` is a name or an address ("127.0.0.1", "::1", "backend.local").
  // With a TLS context the back-end must show a certificate that the
  // context trusts and that names `host`.
  TcpTransport(std::string host, uint16_t port, std::shared_ptr<const tls::Context> tls = nullptr);
  ~TcpTransport() override;
  TcpTransport(const TcpTransport&) = delete;
  TcpTransport& operator=(const TcpTransport&) = delete;

  // Limits connecting and the greeting (the channel's time-out counts only
  // answer packages), and the sending of one request.
  static constexpr int kConnectTimeoutSeconds = 10;
  static constexpr int kSendTimeoutSeconds = 30;

  bool Send(const Request& request, Outcome& failure) override;
  // A time-out, a dropped connection or a malformed frame ends the request
  // and closes the connection; the next Send reconnects.
  Received Receive(Package& package, Outcome& end, int timeoutSeconds) override;
  void SetSessionToken(const std::string& token) override { m_token = token; }

 private:
  bool Connect(Outcome& failure);
  bool Greet(Outcome& failure);
  void Close();
  Received EndWith(Outcome& end, int32_t code, std::string message);

  std::string m_host;
  uint16_t m_port;
  std::shared_ptr<const tls::Context> m_tls;
  std::string m_token;    // sent in Hello so that the back-end resumes the session
  int m_fd = -1;
  std::unique_ptr<socketio::Stream> m_stream;  // over m_fd while connected
  uint32_t m_lastId = 0;  // id of the current (or last) request
  bool m_waiting = false; // a request's End has not arrived yet
};

}  // namespace movara::comm

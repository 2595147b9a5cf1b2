#pragma once
// TLS for the channel (OpenSSL): the listener's context holds a certificate
// chain and its key; the client's context verifies the back-end's
// certificate against a CA file (or the system's CAs) and that the
// certificate names the host it connected to. TLS 1.2 at least.

#include "platform/comm/SocketIo.h"

#include <ctime>
#include <memory>
#include <string>

struct ssl_ctx_st;
struct ssl_st;

namespace movara::comm::tls {

class Context {
 public:
  // The listener's side; null with the reason when a file cannot be read,
  // the key does not belong to the certificate, or a certificate of the
  // chain is expired or not yet valid.
  static std::shared_ptr<Context> ForServer(const std::string& certificateFile, const std::string& keyFile,
                                            std::string& error);
  // The client's side; `caFile` empty trusts the system's CAs.
  static std::shared_ptr<Context> ForClient(const std::string& caFile, std::string& error);

  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  ssl_ctx_st* get() const { return m_ctx; }

  // The listener's side: when its certificate chain stops being valid.
  std::time_t Expires() const { return m_expires; }
  std::string ExpiryText() const;  // "2031-05-01 08:00:00 UTC"

 private:
  explicit Context(ssl_ctx_st* ctx) : m_ctx(ctx) {}
  ssl_ctx_st* m_ctx;
  std::time_t m_expires = 0;
};

// A TLS session over a connected socket. The socket is switched to
// non-blocking mode; the stream does not close it.
class TlsStream final : public socketio::Stream {
 public:
  // The handshake must end before the deadline; null with the reason.
  static std::unique_ptr<TlsStream> Accept(const Context& context, int fd, const socketio::Deadline& deadline,
                                           std::string& error);
  // `host` is the name or address the certificate must name.
  static std::unique_ptr<TlsStream> Connect(const Context& context, int fd, const std::string& host,
                                            const socketio::Deadline& deadline, std::string& error);
  ~TlsStream() override;  // says goodbye to the peer if that needs no wait
  TlsStream(const TlsStream&) = delete;
  TlsStream& operator=(const TlsStream&) = delete;

  int Fd() const override { return m_fd; }
  socketio::ReadStatus ReadSome(char* data, size_t size, size_t& got, const socketio::Deadline& deadline,
                                std::string& error) override;
  socketio::WriteStatus WriteAll(const char* data, size_t size, const socketio::Deadline& deadline,
                                 std::string& error) override;
  bool HasInput() override;
  bool PeerClosed() override;

 private:
  TlsStream(ssl_st* ssl, int fd) : m_ssl(ssl), m_fd(fd) {}
  static std::unique_ptr<TlsStream> Start(std::unique_ptr<TlsStream> stream, const socketio::Deadline& deadline,
                                          std::string& error);

  ssl_st* m_ssl;
  int m_fd;
};

}  // namespace movara::comm::tls

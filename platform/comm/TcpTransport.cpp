#include "platform/comm/TcpTransport.h"

#include "platform/comm/Frame.h"
#include "platform/comm/Protocol.h"
#include "platform/comm/SocketIo.h"
#include "platform/comm/Tls.h"

#include <poll.h>
#include <sys/socket.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace movara::comm {

using socketio::ReadStatus;

namespace {

// Connects within the deadline; -1 with `error` set otherwise.
int ConnectWithin(const addrinfo& address, socketio::Clock::time_point deadline, std::string& error) {
  const int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, address.ai_protocol);
  if (fd < 0) {
    error = socketio::ErrnoText("socket failed");
    return -1;
  }
  int failure = ::connect(fd, address.ai_addr, address.ai_addrlen) == 0 ? 0 : errno;
  if (failure == EINPROGRESS) {
    const auto leftMs = std::chrono::ceil<std::chrono::milliseconds>(deadline - socketio::Clock::now()).count();
    pollfd p{fd, POLLOUT, 0};
    int ready;
    while ((ready = ::poll(&p, 1, leftMs > 0 ? static_cast<int>(leftMs) : 0)) < 0 && errno == EINTR) {
    }
    socklen_t length = sizeof failure;
    if (ready == 0) {
      failure = ETIMEDOUT;
    } else if (ready < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &length) < 0) {
      failure = errno;
    }
  }
  if (failure != 0) {
    error = std::strerror(failure);
    ::close(fd);
    return -1;
  }
  // The socket stays non-blocking: every read and write waits in poll, up
  // to its deadline.
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &socketio::kStreamBufferBytes, sizeof socketio::kStreamBufferBytes);
  return fd;
}

std::string Describe(ReadStatus status, const std::string& error, int timeoutSeconds) {
  switch (status) {
    case ReadStatus::Timeout:
      return "no answer from the back-end within " + std::to_string(timeoutSeconds) + " s";
    case ReadStatus::Closed:
      return "the back-end closed the connection";
    case ReadStatus::Malformed:
      return "malformed frame from the back-end: " + error;
    default:
      return "connection to the back-end lost: " + error;
  }
}

int32_t CodeOf(ReadStatus status) {
  switch (status) {
    case ReadStatus::Timeout:
      return kCodeTimeout;
    case ReadStatus::Malformed:
      return kCodeMalformed;
    default:
      return kCodeDisconnected;
  }
}

}  // namespace

TcpTransport::TcpTransport(std::string host, uint16_t port, std::shared_ptr<const tls::Context> tls)
    : m_host(std::move(host)), m_port(port), m_tls(std::move(tls)) {}

TcpTransport::~TcpTransport() { Close(); }

void TcpTransport::Close() {
  m_stream.reset();
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  m_waiting = false;
}

bool TcpTransport::Connect(Outcome& failure) {
  const std::string where = m_host + ":" + std::to_string(m_port);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int lookup = ::getaddrinfo(m_host.c_str(), std::to_string(m_port).c_str(), &hints, &found);
  if (lookup != 0) {
    failure = Outcome{kCodeDisconnected, "cannot find the back-end " + where + ": " + ::gai_strerror(lookup)};
    return false;
  }
  const auto deadline = socketio::Clock::now() + std::chrono::seconds(kConnectTimeoutSeconds);
  std::string error = "no address";
  for (const addrinfo* a = found; a && m_fd < 0; a = a->ai_next) m_fd = ConnectWithin(*a, deadline, error);
  ::freeaddrinfo(found);
  if (m_fd < 0) {
    failure = Outcome{kCodeDisconnected, "cannot connect to the back-end " + where + ": " + error};
    return false;
  }
  if (m_tls) {
    m_stream = tls::TlsStream::Connect(*m_tls, m_fd, m_host, deadline, error);
  } else {
    m_stream = std::make_unique<socketio::SocketStream>(m_fd);
  }
  if (!m_stream) {
    failure = Outcome{kCodeDisconnected, "cannot connect to the back-end " + where + ": " + error};
    Close();
    return false;
  }
  if (!Greet(failure)) {
    Close();
    return false;
  }
  return true;
}

bool TcpTransport::Greet(Outcome& failure) {
  Frame hello;
  hello.kind = FrameKind::Hello;
  hello.version = kProtocolVersion;
  hello.text = m_token;
  std::string buffer, error;
  const auto deadline = socketio::DeadlineAfter(kConnectTimeoutSeconds);
  if (socketio::WriteFrame(*m_stream, hello, buffer, deadline, error) != socketio::WriteStatus::Ok) {
    failure = Outcome{kCodeDisconnected, "cannot greet the back-end: " + error};
    return false;
  }
  Frame welcome;
  const ReadStatus status = socketio::ReadFrame(*m_stream, deadline, welcome, error);
  if (status != ReadStatus::Ok) {
    failure = Outcome{CodeOf(status), Describe(status, error, kConnectTimeoutSeconds)};
    return false;
  }
  if (welcome.kind != FrameKind::Welcome) {
    failure = Outcome{kCodeMalformed, "the back-end did not answer the greeting with a welcome"};
    return false;
  }
  if (welcome.code < 0) {
    if (welcome.code == kCodeSessionExpired) m_token.clear();  // the next attempt opens a new session
    failure = Outcome{welcome.code, welcome.text};
    return false;
  }
  if (welcome.version != kProtocolVersion) {
    failure = Outcome{kCodeVersion, "the back-end speaks protocol version " + std::to_string(welcome.version) +
                                        ", this client " + std::to_string(kProtocolVersion)};
    return false;
  }
  return true;
}

bool TcpTransport::Send(const Request& request, Outcome& failure) {
  m_waiting = false;
  // The back-end may have closed an idle connection (it restarted, say).
  // Leftover packages of an abandoned answer make the socket readable too,
  // but with data.
  if (m_stream && m_stream->PeerClosed()) Close();
  if (m_fd < 0 && !Connect(failure)) return false;
  Frame frame;
  frame.kind = FrameKind::Request;
  frame.id = ++m_lastId;
  frame.function = request.function;
  frame.fields = request.fields;
  std::string buffer, error;
  const auto written =
      socketio::WriteFrame(*m_stream, frame, buffer, socketio::DeadlineAfter(kSendTimeoutSeconds), error);
  // The request may hold a password: wipe the copies before they are freed.
  explicit_bzero(buffer.data(), buffer.size());
  for (Field& field : frame.fields) explicit_bzero(field.text.data(), field.text.size());
  if (written == socketio::WriteStatus::TooLarge) {
    failure = Outcome{kCodeMalformed, "request too large: " + error};
    return false;
  }
  if (written != socketio::WriteStatus::Ok) {
    Close();
    failure = Outcome{kCodeDisconnected, "cannot send the request to the back-end: " + error};
    return false;
  }
  m_waiting = true;
  return true;
}

Received TcpTransport::EndWith(Outcome& end, int32_t code, std::string message) {
  Close();
  end = Outcome{code, std::move(message)};
  return Received::End;
}

Received TcpTransport::Receive(Package& package, Outcome& end, int timeoutSeconds) {
  if (!m_waiting) {
    end = Outcome{kCodeNoRequest, "no request is waiting for an answer"};
    return Received::End;
  }
  const auto deadline = socketio::DeadlineAfter(timeoutSeconds);
  for (;;) {
    Frame frame;
    std::string error;
    const ReadStatus status = socketio::ReadFrame(*m_stream, deadline, frame, error);
    if (status != ReadStatus::Ok) return EndWith(end, CodeOf(status), Describe(status, error, timeoutSeconds));
    if (frame.kind != FrameKind::Package && frame.kind != FrameKind::End) {
      return EndWith(end, kCodeMalformed, "malformed frame from the back-end: unexpected frame kind " +
                                              std::to_string(static_cast<int>(frame.kind)));
    }
    if (frame.id != m_lastId) continue;  // left over from an abandoned answer
    if (frame.kind == FrameKind::Package) {
      package.fields = std::move(frame.fields);
      return Received::Package;
    }
    m_waiting = false;
    end = Outcome{frame.code, std::move(frame.text)};
    return Received::End;
  }
}

}  // namespace movara::comm

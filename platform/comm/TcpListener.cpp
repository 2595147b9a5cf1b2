#include "platform/comm/TcpListener.h"

#include "platform/comm/ChannelText.h"
#include "platform/comm/Frame.h"
#include "platform/comm/Protocol.h"
#include "platform/comm/ServiceGuard.h"
#include "platform/comm/SocketIo.h"
#include "platform/comm/Tls.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <utility>

namespace movara::comm {

using socketio::ReadStatus;
using socketio::WriteStatus;

namespace {

std::string PeerName(const sockaddr_storage& address) {
  char host[INET6_ADDRSTRLEN] = "?";
  uint16_t port = 0;
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    ::inet_ntop(AF_INET, &v4.sin_addr, host, sizeof host);
    port = ntohs(v4.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    ::inet_ntop(AF_INET6, &v6.sin6_addr, host, sizeof host);
    port = ntohs(v6.sin6_port);
  }
  return std::string(host) + ":" + std::to_string(port);
}

// The conversation with one client: greeting, then requests until it hangs
// up. A failure ends the conversation with the reason in `failure`; a client
// that hangs up leaves it empty.
class Conversation {
 public:
  Conversation(socketio::Stream& stream, Service& service, const std::string& peer, const ListenerOptions& options)
      : m_stream(stream), m_service(service), m_peer(peer), m_options(options) {}

  void Run(std::string& failure) {
    auto session = Greet(failure);
    if (!session) return;
    std::optional<Frame> pending;  // a request that abandoned the previous answer
    for (;;) {
      Frame request;
      if (pending) {
        request = std::move(*pending);
        pending.reset();
      } else if (!ReadRequest(*session, socketio::DeadlineAfter(m_options.idleSeconds), request, failure)) {
        return;
      }
      if (!Answer(*session, std::move(request), pending, failure)) return;
    }
  }

  // Over the cap: the greeting is read and answered with the refusal.
  void Refuse(int maxConnections, std::string& failure) {
    Frame hello;
    if (!ReadHello(hello, failure)) return;
    failure = "refused: already serving " + std::to_string(maxConnections) + " connections";
    Welcome(kCodeTooManyConnections,
            ChannelText("后台已在服务" + std::to_string(maxConnections) + "个连接,达到上限,请稍后再试"));
  }

 private:
  bool ReadRequest(const ServiceSession& session, const socketio::Deadline& deadline, Frame& request,
                   std::string& failure) {
    socketio::FrameBounds bounds;
    bounds.maxBody = static_cast<uint32_t>(std::min<size_t>(session.MaxRequestBytes(), kMaxFrameBody));
    bounds.restSeconds = m_options.sendSeconds;
    const ReadStatus status = socketio::ReadFrame(m_stream, deadline, request, m_error, bounds);
    if (status == ReadStatus::Closed) return false;
    if (status == ReadStatus::Timeout) {
      failure = "no request within " + std::to_string(m_options.idleSeconds) + " s (idle), or a request not finished in " +
                std::to_string(m_options.sendSeconds) + " s";
      return false;
    }
    if (status != ReadStatus::Ok) {
      failure = "reading a request: " + m_error;
      return false;
    }
    if (request.kind != FrameKind::Request) {
      failure = "frame of kind " + std::to_string(static_cast<int>(request.kind)) + " in place of a request";
      return false;
    }
    return true;
  }

  // False when the client is gone (failure left empty) or the frame could
  // not be written (failure says why).
  bool Written(WriteStatus status, std::string& failure) {
    if (status == WriteStatus::Timeout) {
      failure = "the client took no answer frame within " + std::to_string(m_options.sendSeconds) + " s";
    } else if (status == WriteStatus::Failed || status == WriteStatus::TooLarge) {
      failure = "writing an answer: " + m_error;
    }
    return status == WriteStatus::Ok;
  }

  WriteStatus WriteFrame(const Frame& frame) {
    return socketio::WriteFrame(m_stream, frame, m_buffer, socketio::DeadlineAfter(m_options.sendSeconds), m_error);
  }

  bool Welcome(int32_t code, std::string message) {
    Frame welcome;
    welcome.kind = FrameKind::Welcome;
    welcome.version = kProtocolVersion;
    welcome.code = code;
    welcome.text = std::move(message);
    return WriteFrame(welcome) == WriteStatus::Ok;
  }

  bool ReadHello(Frame& hello, std::string& failure) {
    socketio::FrameBounds bounds;
    bounds.maxBody = TcpListener::kMaxGreetingBytes;
    const ReadStatus status =
        socketio::ReadFrame(m_stream, socketio::DeadlineAfter(m_options.greetingSeconds), hello, m_error, bounds);
    if (status == ReadStatus::Timeout) {
      failure = "no greeting within " + std::to_string(m_options.greetingSeconds) + " s";
    } else if (status != ReadStatus::Ok) {
      failure = "reading the greeting: " + m_error;
    } else if (hello.kind != FrameKind::Hello) {
      failure = "did not start with a greeting";
    }
    return failure.empty();
  }

  std::unique_ptr<ServiceSession> Greet(std::string& failure) {
    Frame hello;
    if (!ReadHello(hello, failure)) return nullptr;
    if (hello.version != kProtocolVersion) {
      failure = "protocol version " + std::to_string(hello.version) +
                " is not supported; the back-end speaks version " + std::to_string(kProtocolVersion);
      Welcome(kCodeVersion, failure);
      return nullptr;
    }
    Outcome refused;
    auto session = OpenGuarded(m_service, hello.text, m_peer, refused);
    if (!session) {
      failure = refused.message;
      Welcome(refused.code, refused.message);
      return nullptr;
    }
    if (!Welcome(0, std::string())) {
      failure = "writing the welcome: " + m_error;
      return nullptr;
    }
    return session;
  }

  // Streams the answer to `frame`, checking between packages for a new
  // request: one that arrives abandons this answer and is left in `next`.
  // False when the conversation is over.
  bool Answer(ServiceSession& session, Frame frame, std::optional<Frame>& next, std::string& failure) {
    Request request;
    request.function = frame.function;
    request.fields = std::move(frame.fields);
    Outcome end;
    auto stream = HandleGuarded(session, request, end);
    Frame out;
    out.kind = FrameKind::Package;
    out.id = frame.id;
    Package package;
    while (stream && NextGuarded(*stream, package, end)) {
      out.fields = std::move(package.fields);
      package = Package{};
      const WriteStatus written = WriteFrame(out);
      if (written == WriteStatus::TooLarge) {
        end = Outcome{kCodeMalformed, ChannelText("应答包太大,无法发送", m_error)};
        break;
      }
      if (written != WriteStatus::Ok) return Written(written, failure);
      if (m_stream.HasInput()) {
        next.emplace();
        // The request is on its way already: it must come whole in time.
        return ReadRequest(session, socketio::DeadlineAfter(m_options.sendSeconds), *next, failure);
      }
    }
    stream.reset();
    out = Frame{};
    out.kind = FrameKind::End;
    out.id = frame.id;
    out.code = end.code;
    out.text = std::move(end.message);
    return Written(WriteFrame(out), failure);
  }

  socketio::Stream& m_stream;
  Service& m_service;
  const std::string& m_peer;
  const ListenerOptions& m_options;
  std::string m_buffer;  // encoding buffer reused for every frame
  std::string m_error;
};

}  // namespace

TcpListener::TcpListener(std::shared_ptr<Service> service, LogSink log, ListenerOptions options)
    : m_service(std::move(service)), m_log(std::move(log)), m_options(std::move(options)) {}

TcpListener::~TcpListener() { Stop(); }

bool TcpListener::Start(const std::string& address, std::string& error) {
  if (m_listenFd >= 0 || m_stopping) {
    error = "a listener starts only once";
    return false;
  }
  if (!m_service) {
    error = "no service to serve";
    return false;
  }
  std::string host;
  uint16_t port = 0;
  if (!socketio::ParseHostPort(address, host, port, error)) return false;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  const int lookup = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (lookup != 0) {
    error = "cannot resolve " + address + ": " + ::gai_strerror(lookup);
    return false;
  }
  error = "no address for " + address;
  for (const addrinfo* a = found; a && m_listenFd < 0; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    const int one = 1;
    if (fd >= 0 && ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) == 0 &&
        ::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, SOMAXCONN) == 0) {
      m_listenFd = fd;
    } else {
      error = socketio::ErrnoText(("cannot listen on " + address).c_str());
      if (fd >= 0) ::close(fd);
    }
  }
  ::freeaddrinfo(found);
  if (m_listenFd < 0) return false;
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&bound), &length);
  m_port = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6&>(bound).sin6_port
                                             : reinterpret_cast<const sockaddr_in&>(bound).sin_port);
  m_acceptThread = std::thread([this] { AcceptLoop(); });
  error.clear();
  return true;
}

void TcpListener::Stop() {
  std::lock_guard stopLock(m_stopMutex);
  m_stopping = true;
  if (m_listenFd >= 0) ::shutdown(m_listenFd, SHUT_RDWR);  // wakes accept
  if (m_acceptThread.joinable()) m_acceptThread.join();
  if (m_listenFd >= 0) ::close(m_listenFd);
  m_listenFd = -1;
  {
    // Wakes connection threads blocked in a read or a write.
    std::lock_guard lock(m_mutex);
    for (auto& connection : m_connections) {
      if (connection->fd >= 0) ::shutdown(connection->fd, SHUT_RDWR);
    }
  }
  // No new connection can appear now; the threads take m_mutex to finish.
  for (auto& connection : m_connections) connection->thread.join();
  m_connections.clear();
}

void TcpListener::AcceptLoop() {
  while (!m_stopping) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    const int fd = ::accept4(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (m_stopping) {
      if (fd >= 0) ::close(fd);
      return;
    }
    if (fd < 0) {
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        Log(socketio::ErrnoText("accept failed"));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let connections end
      }
      continue;  // EINTR, ECONNABORTED and the like concern one client only
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Room for several answer packages in flight, so that the back-end keeps
    // reading rows while the client is still storing earlier ones.
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &socketio::kStreamBufferBytes, sizeof socketio::kStreamBufferBytes);
    StartConnection(fd, PeerName(address));
  }
}

void TcpListener::StartConnection(int fd, std::string peer) {
  std::lock_guard lock(m_mutex);
  ReapFinished();
  const bool refuse = m_served >= m_options.maxConnections;
  if (refuse && m_refusing >= kRefusalSlots) {
    ::close(fd);
    LogLocked(peer + ": already serving " + std::to_string(m_served) + " connections; connection closed");
    return;
  }
  auto connection = std::make_unique<Connection>();
  connection->fd = fd;
  connection->peer = std::move(peer);
  connection->refuse = refuse;
  Connection& started = *connection;
  try {
    started.thread = std::thread([this, &started] { RunConnection(started); });
  } catch (const std::system_error& e) {
    ::close(fd);
    LogLocked(started.peer + ": cannot start a connection thread: " + e.what());
    return;
  }
  ++(refuse ? m_refusing : m_served);
  m_connections.push_back(std::move(connection));
}

void TcpListener::RunConnection(Connection& connection) {
  std::string failure;
  try {
    std::unique_ptr<socketio::Stream> stream;
    if (m_options.tls) {
      stream = tls::TlsStream::Accept(*m_options.tls, connection.fd,
                                      socketio::DeadlineAfter(m_options.greetingSeconds), failure);
    } else {
      stream = std::make_unique<socketio::SocketStream>(connection.fd);
    }
    if (stream) {
      Conversation conversation(*stream, *m_service, connection.peer, m_options);
      if (connection.refuse) {
        conversation.Refuse(m_options.maxConnections, failure);
      } else {
        conversation.Run(failure);
      }
    }
  } catch (const std::exception& e) {
    failure = std::string("connection failed: ") + e.what();
  }
  std::lock_guard lock(m_mutex);
  if (!failure.empty() && !m_stopping) LogLocked(connection.peer + ": " + failure + "; connection closed");
  ::close(connection.fd);
  connection.fd = -1;
  connection.done = true;
  --(connection.refuse ? m_refusing : m_served);
}

void TcpListener::Log(const std::string& line) {
  std::lock_guard lock(m_mutex);
  LogLocked(line);
}

void TcpListener::LogLocked(const std::string& line) {
  if (m_log) m_log(line);
}

void TcpListener::ReapFinished() {
  for (auto it = m_connections.begin(); it != m_connections.end();) {
    if ((*it)->done) {
      (*it)->thread.join();
      it = m_connections.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace movara::comm

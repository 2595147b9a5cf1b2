#include "platform/comm/TcpListener.h"

#include "platform/comm/ChannelText.h"
#include "platform/comm/ConnectionBudget.h"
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

using Clock = ConnectionBudget::Clock;

Clock::time_point After(Clock::time_point from, int seconds) {
  return seconds > 0 ? from + std::chrono::seconds(seconds) : Clock::time_point::max();
}

// The TLS handshake and the greeting end by the greeting time or the login
// deadline, whichever comes first.
socketio::Deadline GreetingDeadline(Clock::time_point accepted, const ListenerOptions& options) {
  const Clock::time_point deadline =
      std::min(After(accepted, options.greetingSeconds), After(accepted, options.loginSeconds));
  if (deadline == Clock::time_point::max()) return std::nullopt;
  return deadline;
}

}  // namespace

struct TcpListener::Connection {
  int fd = -1;  // closed by its thread under m_mutex when it ends
  std::string peer;
  ConnectionBudget::Id id = 0;  // 0: a refusal, greeted with the reason only (or evicted)
  std::string refusal;          // why, for a refusal: for the log
  std::string refusalText;      // and for the peer (ChannelText)
  Clock::time_point accepted;
  std::thread thread;
  bool done = false;  // guarded by m_mutex
};

// What a conversation tells the listener's budget: when it starts and ends
// a request, and whether its session has logged in since.
class ConnectionHooks {
 public:
  ConnectionHooks(TcpListener& listener, TcpListener::Connection& connection)
      : m_listener(listener), m_connection(connection) {}
  // False when the connection was let go for a newcomer.
  bool BeginRequest() {
    std::lock_guard lock(m_listener.m_mutex);
    return m_listener.m_budget->BeginRequest(m_connection.id);
  }
  void EndRequest(bool authenticated) {
    std::lock_guard lock(m_listener.m_mutex);
    m_listener.m_budget->EndRequest(m_connection.id, authenticated, Clock::now());
  }

 private:
  TcpListener& m_listener;
  TcpListener::Connection& m_connection;
};

namespace {

// The conversation with one client: greeting, then requests until it hangs
// up. A failure ends the conversation with the reason in `failure`; a client
// that hangs up leaves it empty. Until its session has logged in, the
// client must do so by its login deadline: the connection's time plus the
// time the service took over its requests.
class Conversation {
 public:
  Conversation(socketio::Stream& stream, Service& service, const std::string& peer, const ListenerOptions& options,
               Clock::time_point accepted, ConnectionHooks* hooks)
      : m_stream(stream),
        m_service(service),
        m_peer(peer),
        m_options(options),
        m_hooks(hooks),
        m_strangerSince(accepted) {}

  void Run(std::string& failure) {
    auto session = Greet(failure);
    if (!session) return;
    std::optional<Frame> pending;  // a request that abandoned the previous answer
    for (;;) {
      Frame request;
      if (pending) {
        request = std::move(*pending);
        pending.reset();
      } else if (!ReadRequest(*session, NextRequestDeadline(), request, failure)) {
        return;
      }
      if (!Answer(*session, std::move(request), pending, failure)) return;
    }
  }

  // Not served: the greeting is read and answered with the refusal.
  void Refuse(const std::string& reason, const std::string& text, std::string& failure) {
    Frame hello;
    if (!ReadHello(hello, failure)) return;
    failure = "refused: " + reason;
    Welcome(kCodeTooManyConnections, text);
  }

 private:
  Clock::time_point LoginDeadline() const { return After(m_strangerSince, m_options.loginSeconds) + m_held; }

  // The idle time, or for a stranger the login deadline if that is sooner.
  socketio::Deadline NextRequestDeadline() {
    const Clock::time_point idle = After(Clock::now(), m_options.idleSeconds);
    m_loginFirst = !m_authenticated && LoginDeadline() < idle;
    const Clock::time_point deadline = m_loginFirst ? LoginDeadline() : idle;
    if (deadline == Clock::time_point::max()) return std::nullopt;
    return deadline;
  }

  bool BeginRequest() { return m_hooks == nullptr || m_hooks->BeginRequest(); }

  // The service's time over a request of a stranger does not count against
  // its login deadline; a session that logged out starts a new one.
  void EndRequest(const ServiceSession& session, Clock::time_point began) {
    const bool authenticated = session.Authenticated();
    if (!m_authenticated) m_held += Clock::now() - began;
    if (m_authenticated && !authenticated) {
      m_strangerSince = Clock::now();
      m_held = {};
    }
    m_authenticated = authenticated;
    if (m_hooks != nullptr) m_hooks->EndRequest(authenticated);
  }

  bool ReadRequest(const ServiceSession& session, const socketio::Deadline& deadline, Frame& request,
                   std::string& failure) {
    socketio::FrameBounds bounds;
    bounds.maxBody = static_cast<uint32_t>(std::min<size_t>(session.MaxRequestBytes(), kMaxFrameBody));
    bounds.restSeconds = m_options.sendSeconds;
    const ReadStatus status = socketio::ReadFrame(m_stream, deadline, request, m_error, bounds);
    if (status == ReadStatus::Closed) return false;
    if (status == ReadStatus::Timeout && m_loginFirst) {
      failure = "not logged in within " + std::to_string(m_options.loginSeconds) + " s of the connection";
      return false;
    }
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
        socketio::ReadFrame(m_stream, GreetingDeadline(m_strangerSince, m_options), hello, m_error, bounds);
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
    const Clock::time_point began = Clock::now();
    if (!BeginRequest()) return nullptr;
    Outcome refused;
    auto session = OpenGuarded(m_service, hello.text, m_peer, refused);
    if (!session) {
      failure = refused.message;
      Welcome(refused.code, refused.message);
      return nullptr;
    }
    EndRequest(*session, began);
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
    const Clock::time_point began = Clock::now();
    if (!BeginRequest()) return false;
    Outcome end;
    const bool going = StreamPackages(session, frame, end, next, failure);
    // Before the end goes out, so that a peer that logged in and at once
    // connects again finds its place counted among the logged-in ones.
    EndRequest(session, began);
    if (!going || next) return going;
    Frame out;
    out.kind = FrameKind::End;
    out.id = frame.id;
    out.code = end.code;
    out.text = std::move(end.message);
    return Written(WriteFrame(out), failure);
  }

  // Writes the packages of the answer to `frame`, with its outcome in
  // `end`, unless a new request abandons it (left in `next`). False when
  // the conversation is over.
  bool StreamPackages(ServiceSession& session, Frame& frame, Outcome& end, std::optional<Frame>& next,
                      std::string& failure) {
    Request request;
    request.function = frame.function;
    request.fields = std::move(frame.fields);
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
        return true;
      }
      if (written != WriteStatus::Ok) return Written(written, failure);
      if (m_stream.HasInput()) {
        next.emplace();
        // The request is on its way already: it must come whole in time.
        return ReadRequest(session, socketio::DeadlineAfter(m_options.sendSeconds), *next, failure);
      }
    }
    return true;
  }

  socketio::Stream& m_stream;
  Service& m_service;
  const std::string& m_peer;
  const ListenerOptions& m_options;
  ConnectionHooks* m_hooks;  // null for a refusal
  Clock::time_point m_strangerSince;  // the connection, or the session's logout
  Clock::duration m_held{};           // the service's time over a stranger's requests
  bool m_authenticated = false;
  bool m_loginFirst = false;  // the next request's deadline is the login deadline
  std::string m_buffer;  // encoding buffer reused for every frame
  std::string m_error;
};

}  // namespace

TcpListener::TcpListener(std::shared_ptr<Service> service, LogSink log, ListenerOptions options)
    : m_service(std::move(service)),
      m_log(std::move(log)),
      m_options(std::move(options)),
      m_budget(std::make_unique<ConnectionBudget>(ConnectionBudget::Limits{
          m_options.maxConnections, ConnectionBudget::StrangersFor(m_options.maxConnections),
          m_options.strangersPerAddress})) {}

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
  auto connection = std::make_unique<Connection>();
  connection->accepted = Clock::now();
  const ConnectionBudget::Admission admission = m_budget->Admit(socketio::AddressGroup(peer), connection->accepted);
  switch (admission.verdict) {
    case ConnectionBudget::Verdict::Admitted: break;
    case ConnectionBudget::Verdict::TooManyConnections:
      connection->refusal = "the back-end serves " + std::to_string(m_budget->Connections()) + " connections already";
      connection->refusalText =
          ChannelText("后台已在服务" + std::to_string(m_budget->Connections()) + "个连接,达到上限,请稍后再试");
      break;
    case ConnectionBudget::Verdict::AddressBusy:
      connection->refusal = "the back-end is logging in as many connections from this address as it takes";
      connection->refusalText = ChannelText("来自本地址的尚未登录的连接已达上限,请稍后再试");
      break;
    case ConnectionBudget::Verdict::StrangersBusy:
      connection->refusal = "the back-end is logging in as many connections as it takes";
      connection->refusalText = ChannelText("尚未登录的连接已达上限,请稍后再试");
      break;
  }
  if (admission.verdict != ConnectionBudget::Verdict::Admitted && m_refusing >= kRefusalSlots) {
    ::close(fd);
    LogLocked(peer + ": " + connection->refusal + "; connection closed");
    return;
  }
  if (admission.evicted != 0) Evict(admission.evicted, peer);
  connection->fd = fd;
  connection->peer = std::move(peer);
  connection->id = admission.id;
  Connection& started = *connection;
  try {
    started.thread = std::thread([this, &started] { RunConnection(started); });
  } catch (const std::system_error& e) {
    ::close(fd);
    if (started.id != 0) m_budget->Remove(started.id);
    LogLocked(started.peer + ": cannot start a connection thread: " + e.what());
    return;
  }
  if (started.id == 0) ++m_refusing;
  m_connections.push_back(std::move(connection));
}

void TcpListener::Evict(uint64_t id, const std::string& newcomer) {
  for (auto& connection : m_connections) {
    if (connection->id != id || connection->done) continue;
    LogLocked(connection->peer + ": not logged in; its place goes to " + newcomer + "; connection closed");
    connection->id = 0;  // its thread now ends without a word
    if (connection->fd >= 0) ::shutdown(connection->fd, SHUT_RDWR);
    return;
  }
}

void TcpListener::RunConnection(Connection& connection) {
  std::string failure;
  bool refusal;
  {
    std::lock_guard lock(m_mutex);
    refusal = connection.id == 0;
  }
  try {
    std::unique_ptr<socketio::Stream> stream;
    if (m_options.tls) {
      stream = tls::TlsStream::Accept(*m_options.tls, connection.fd, GreetingDeadline(connection.accepted, m_options),
                                      failure);
    } else {
      stream = std::make_unique<socketio::SocketStream>(connection.fd);
    }
    if (stream) {
      ConnectionHooks hooks(*this, connection);
      Conversation conversation(*stream, *m_service, connection.peer, m_options, connection.accepted,
                                refusal ? nullptr : &hooks);
      if (refusal) {
        conversation.Refuse(connection.refusal, connection.refusalText, failure);
      } else {
        conversation.Run(failure);
      }
    }
  } catch (const std::exception& e) {
    failure = std::string("connection failed: ") + e.what();
  }
  std::lock_guard lock(m_mutex);
  const bool evicted = !refusal && connection.id == 0;
  if (!failure.empty() && !m_stopping && !evicted) LogLocked(connection.peer + ": " + failure + "; connection closed");
  ::close(connection.fd);
  connection.fd = -1;
  connection.done = true;
  if (refusal) --m_refusing;
  if (connection.id != 0) m_budget->Remove(connection.id);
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

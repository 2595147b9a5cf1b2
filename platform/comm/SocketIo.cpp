/*
 * Turns non-blocking sockets into streams whose waits end at a deadline, and carries
 * length-prefixed frames over them. ReadFrame and WriteFrame know only the Stream interface; in
 * SocketStream each transfer is tried first and falls back to WaitFor when the kernel has nothing
 * to give or no room. Deadlines are absolute times, so one value passed through several calls
 * bounds their total and not each step. The rest makes connections and sorts addresses: parsing
 * host:port, telling loopback from other addresses, and mapping a peer to the group it is counted
 * in.
 */
#include "platform/comm/SocketIo.h"

#include "platform/sys/SystemCalls.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace movara::comm::socketio {

namespace {

// The first read into a frame body; later reads double what has come, so
// the body never holds much more than twice the bytes received.
constexpr size_t kFirstBodyRead = 16 * 1024;

bool IsLoopback(const sockaddr* address) {
  if (address->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
  }
  if (address->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    // An IPv4-mapped address keeps its four IPv4 octets in bytes 12 to 15, so byte 12 is the one
    // to compare with 127.
    return IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr) ||
           (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr) && v6->sin6_addr.s6_addr[12] == 127);
  }
  return false;
}

// Tries a single address. The caller owns the descriptor returned; on failure it is closed here
// and `error` is set.
int ConnectTo(const addrinfo& address, Clock::time_point deadline, std::string& error) {
  const int fd = sys::Socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, address.ai_protocol);
  if (fd < 0) {
    error = ErrnoText("socket failed");
    return -1;
  }
  int failure = sys::Connect(fd, address.ai_addr, address.ai_addrlen) == 0 ? 0 : errno;
  // A non-blocking connect usually goes on in the background. POLLOUT says only that it has
  // finished, well or badly; SO_ERROR then overwrites `failure` with the result, 0 meaning
  // connected.
  if (failure == EINPROGRESS) {
    std::string waitError;
    const ReadStatus waited = WaitFor(fd, POLLOUT, deadline, waitError);
    socklen_t length = sizeof failure;
    if (waited == ReadStatus::Timeout) {
      failure = ETIMEDOUT;
    } else if (waited != ReadStatus::Ok || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &length) < 0) {
      failure = errno;
    }
  }
  if (failure != 0) {
    error = std::strerror(failure);
    ::close(fd);
    return -1;
  }
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// Size 0 returns Ok without a read, as when the first read of a frame already took the whole
// header. Passing 0 on to recv would return 0, which ReadSome takes for a closed connection.
ReadStatus ReadExact(Stream& in, char* data, size_t size, const Deadline& deadline, std::string& error) {
  while (size > 0) {
    size_t got = 0;
    const ReadStatus status = in.ReadSome(data, size, got, deadline, error);
    if (status != ReadStatus::Ok) return status;
    data += got;
    size -= got;
  }
  return ReadStatus::Ok;
}

}  // namespace

// Zero or a negative number of seconds means no limit, not a deadline that has already passed.
Deadline DeadlineAfter(int seconds) {
  if (seconds <= 0) return std::nullopt;
  return Clock::now() + std::chrono::seconds(seconds);
}

bool ParseHostPort(const std::string& address, std::string& host, uint16_t& port, std::string& error) {
  const size_t colon = address.rfind(':');
  const std::string digits = colon == std::string::npos ? std::string() : address.substr(colon + 1);
  // Five digits at most keep stoul from overflowing; "99999" gets that far and fails the range
  // check instead. ":5000" and "host:" are refused too, and `host` and `port` change only on
  // success.
  if (colon == 0 || digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos ||
      std::stoul(digits) > 65535) {
    error = "address \"" + address + "\" is not host:port";
    return false;
  }
  host = address.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  port = static_cast<uint16_t>(std::stoul(digits));
  return true;
}

bool IsLoopbackHost(const std::string& host, std::string& reason) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // With a null node, AI_PASSIVE yields the wildcard address, so an empty host is reported as not
  // loopback.
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  const int lookup = ::getaddrinfo(host.empty() ? nullptr : host.c_str(), "0", &hints, &found);
  if (lookup != 0) {
    reason = "cannot resolve " + host + ": " + ::gai_strerror(lookup);
    return false;
  }
  // An empty result must not pass as loopback, which the loop alone would allow.
  bool loopback = found != nullptr;
  for (const addrinfo* a = found; a; a = a->ai_next) loopback = loopback && IsLoopback(a->ai_addr);
  ::freeaddrinfo(found);
  if (!loopback) reason = (host.empty() ? std::string("every address") : host) + " is not a loopback address";
  return loopback;
}

// Call it directly after the failing call, before anything else can change errno.
std::string ErrnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

std::string LocalAddressBeyondLoopback() {
  ifaddrs* interfaces = nullptr;
  if (::getifaddrs(&interfaces) != 0) return {};
  std::string found;
  for (const ifaddrs* i = interfaces; i != nullptr && found.empty(); i = i->ifa_next) {
    // An interface may come without an address, so the null test has to precede the family test.
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET || (i->ifa_flags & IFF_UP) == 0 ||
        (i->ifa_flags & IFF_LOOPBACK) != 0) {
      continue;
    }
    char text[INET_ADDRSTRLEN];
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text);
    found = text;
  }
  ::freeifaddrs(interfaces);
  return found;
}

std::string AddressGroup(const std::string& peer) {
  // The last colon ends the host, so an IPv6 peer written without brackets also splits correctly:
  // "::1:5000" gives "::1".
  const size_t colon = peer.rfind(':');
  std::string host = colon == std::string::npos ? peer : peer.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  sockaddr_storage address{};
  auto& v4 = reinterpret_cast<sockaddr_in&>(address);
  auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
  if (::inet_pton(AF_INET, host.c_str(), &v4.sin_addr) == 1) {
    address.ss_family = AF_INET;
  } else if (::inet_pton(AF_INET6, host.c_str(), &v6.sin6_addr) == 1) {
    address.ss_family = AF_INET6;
    // Mapped addresses all begin with eight zero bytes, so without this step every IPv4 client of
    // a dual-stack socket would share a single /64 group. The recursion goes one level deep, as
    // the text is now plain IPv4.
    if (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr)) {
      in_addr mapped;
      std::memcpy(&mapped, v6.sin6_addr.s6_addr + 12, sizeof mapped);
      char text[INET_ADDRSTRLEN];
      ::inet_ntop(AF_INET, &mapped, text, sizeof text);
      return AddressGroup(std::string(text) + ":0");
    }
  } else {
    return host;
  }
  if (IsLoopback(reinterpret_cast<const sockaddr*>(&address))) return "loopback";
  if (address.ss_family == AF_INET) return host;
  in6_addr site{};
  // The first 8 bytes are the /64 prefix; the rest stay zero, so hosts of one site print the same
  // text.
  std::memcpy(site.s6_addr, v6.sin6_addr.s6_addr, 8);
  char text[INET6_ADDRSTRLEN];
  ::inet_ntop(AF_INET6, &site, text, sizeof text);
  return std::string(text) + "/64";
}

int Connect(const std::string& host, uint16_t port, Clock::time_point deadline, std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int lookup = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (lookup != 0) {
    error = std::string("cannot find the address: ") + ::gai_strerror(lookup);
    return -1;
  }
  int fd = -1;
  error = "no address";
  // All attempts share the one deadline, and `error` keeps the reason of the last that failed. It
  // holds text even on success, so go by the descriptor.
  for (const addrinfo* a = found; a && fd < 0; a = a->ai_next) fd = ConnectTo(*a, deadline, error);
  ::freeaddrinfo(found);
  return fd;
}

// A poll that is interrupted or runs out goes round again, and the time left is computed afresh;
// the check at the top is what reports Timeout.
ReadStatus WaitFor(int fd, short events, const Deadline& deadline, std::string& error) {
  for (;;) {
    int waitMs = -1;
    if (deadline) {
      // Rounding up keeps the wait from ending early: 0.4 ms left polls for 1 ms, where truncation
      // would give 0 and a premature Timeout.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      if (left <= 0) return ReadStatus::Timeout;
      waitMs = left > INT_MAX ? INT_MAX : static_cast<int>(left);
    }
    pollfd p{fd, events, 0};
    const int ready = ::poll(&p, 1, waitMs);
    if (ready > 0) return ReadStatus::Ok;
    if (ready < 0 && errno != EINTR) {
      error = ErrnoText("poll failed");
      return ReadStatus::Failed;
    }
  }
}

ReadStatus SocketStream::ReadSome(char* data, size_t size, size_t& got, const Deadline& deadline, std::string& error) {
  for (;;) {
    // Reading comes before waiting, so bytes already here are delivered even when the deadline has
    // passed. MSG_DONTWAIT holds for this call whatever the socket's mode.
    const ssize_t read = sys::Recv(m_fd, data, size, MSG_DONTWAIT);
    if (read > 0) {
      got = static_cast<size_t>(read);
      return ReadStatus::Ok;
    }
    if (read == 0) {
      error = "connection closed by the peer";
      return ReadStatus::Closed;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      error = ErrnoText("read failed");
      return ReadStatus::Failed;
    }
    const ReadStatus waited = WaitFor(m_fd, POLLIN, deadline, error);
    if (waited != ReadStatus::Ok) return waited;
  }
}

// After any result but Ok, part of the data may already be sent, so the stream can no longer be
// trusted to stand at a frame boundary.
WriteStatus SocketStream::WriteAll(const char* data, size_t size, const Deadline& deadline, std::string& error) {
  // MSG_NOSIGNAL turns a peer that went away into EPIPE instead of SIGPIPE.
  while (size > 0) {
    const ssize_t written = sys::Send(m_fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (written >= 0) {
      data += written;
      size -= static_cast<size_t>(written);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      const ReadStatus waited = WaitFor(m_fd, POLLOUT, deadline, error);
      if (waited == ReadStatus::Timeout) {
        error = "the peer did not take the data in time";
        return WriteStatus::Timeout;
      }
      if (waited != ReadStatus::Ok) return WriteStatus::Failed;
      continue;
    }
    // Taken before ErrnoText, since building the message may change errno.
    const bool closed = errno == EPIPE || errno == ECONNRESET;
    error = ErrnoText("write failed");
    return closed ? WriteStatus::Closed : WriteStatus::Failed;
  }
  return WriteStatus::Ok;
}

bool SocketStream::HasInput() {
  pollfd p{m_fd, POLLIN, 0};
  int ready;
  while ((ready = ::poll(&p, 1, 0)) < 0 && errno == EINTR) {
  }
  return ready != 0;  // poll errors count as input so that the read reports them
}

bool SocketStream::PeerClosed() {
  if (!HasInput()) return false;
  char byte;
  // MSG_PEEK leaves the byte for the next read. Unread bytes hide a close behind them; an error
  // such as a reset counts as closed.
  const ssize_t peeked = sys::Recv(m_fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return peeked == 0 || (peeked < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

ReadStatus ReadFrame(Stream& in, const Deadline& deadline, Frame& frame, std::string& error,
                     const FrameBounds& bounds) {
  unsigned char header[kFrameHeaderSize];
  char* next = reinterpret_cast<char*>(header);
  size_t got = 0;
  // Only the wait for the first bytes runs on the caller's deadline, which may be a long idle
  // time; `rest` starts once they are here.
  ReadStatus status = in.ReadSome(next, sizeof header, got, deadline, error);
  if (status != ReadStatus::Ok) return status;
  // The test is needed because DeadlineAfter(0) would remove the limit instead of keeping the
  // caller's.
  const Deadline rest = bounds.restSeconds > 0 ? DeadlineAfter(bounds.restSeconds) : deadline;
  status = ReadExact(in, next + got, sizeof header - got, rest, error);
  if (status != ReadStatus::Ok) return status;
  uint32_t length = 0;
  const uint32_t limit = std::min(bounds.maxBody, kMaxFrameBody);
  if (!DecodeFrameLength(header, length) || length > limit) {
    error = "frame length " + std::to_string(length) + " exceeds the limit of " + std::to_string(limit);
    return ReadStatus::Malformed;
  }
  std::string body;
  while (body.size() < length) {
    const size_t have = body.size();
    // With full reads a body of 100000 bytes grows to 16384, 32768, 65536 and then 100000.
    body.resize(have + std::min<size_t>(length - have, std::max(have, kFirstBodyRead)));
    status = in.ReadSome(body.data() + have, body.size() - have, got, rest, error);
    if (status != ReadStatus::Ok) return status;
    // A short read leaves unfilled bytes at the end; cutting them keeps size() equal to the bytes
    // received, on which the next round relies.
    body.resize(have + got);
  }
  if (!DecodeFrameBody(reinterpret_cast<const unsigned char*>(body.data()), body.size(), frame, error)) {
    return ReadStatus::Malformed;
  }
  return ReadStatus::Ok;
}

WriteStatus WriteFrame(Stream& out, const Frame& frame, std::string& buffer, const Deadline& deadline,
                       std::string& error) {
  buffer.clear();
  EncodeFrame(frame, buffer);
  // Checked before anything is sent, so after TooLarge the stream is still at a frame boundary;
  // the listener relies on this to send an End frame with the reason.
  if (buffer.size() - kFrameHeaderSize > kMaxFrameBody) {
    error = "frame of " + std::to_string(buffer.size()) + " bytes exceeds the limit of " +
            std::to_string(kMaxFrameBody) + " bytes";
    return WriteStatus::TooLarge;
  }
  return out.WriteAll(buffer.data(), buffer.size(), deadline, error);
}

}  // namespace movara::comm::socketio

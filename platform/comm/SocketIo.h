#pragma once
// Socket helpers shared by the TCP transport and the TCP listener: a
// connected socket as a byte stream (plain here, TLS in Tls.h), frame reads
// and writes that end at a deadline, host:port parsing.

#include "platform/comm/Frame.h"

#include <poll.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace movara::comm::socketio {

// Socket buffer for streamed answers: room for several 64 KiB packages.
inline constexpr int kStreamBufferBytes = 1 << 20;

using Clock = std::chrono::steady_clock;
using Deadline = std::optional<Clock::time_point>;  // none: wait without limit

Deadline DeadlineAfter(int seconds);

// "host:port" with a decimal port (0 allowed: the listener picks one); an
// IPv6 host goes in brackets, "[::1]:5000".
bool ParseHostPort(const std::string& address, std::string& host, uint16_t& port, std::string& error);

// True when every address `host` resolves to is a loopback address
// (127.0.0.0/8, ::1); false with the reason otherwise.
bool IsLoopbackHost(const std::string& host, std::string& reason);

std::string ErrnoText(const char* what);

// An IPv4 address of this machine other than loopback, from which a peer
// counts apart from loopback ones (AddressGroup); empty when it has none.
std::string LocalAddressBeyondLoopback();

// The group a peer counts in for the bounds kept per address: an IPv4
// address on its own, an IPv6 address by its /64 (the hosts of one site
// share it), every loopback address as one ("loopback"). `peer` is
// "host:port" as the listener names its peers ("[host]:port" too); a name
// that is no address is its own group.
std::string AddressGroup(const std::string& peer);

// A TCP connection to `host` (a name or an address) made before the
// deadline, trying each address the name has; the socket is non-blocking,
// without Nagle's delay. -1 with the reason otherwise.
int Connect(const std::string& host, uint16_t port, Clock::time_point deadline, std::string& error);

enum class WriteStatus { Ok, TooLarge, Closed, Failed, Timeout };
enum class ReadStatus { Ok, Timeout, Closed, Failed, Malformed };

// Waits until `fd` is ready for `events` (POLLIN, POLLOUT) or the deadline
// passes; a hang-up or an error counts as ready, so that the next call
// reports it.
ReadStatus WaitFor(int fd, short events, const Deadline& deadline, std::string& error);
inline ReadStatus WaitReadable(int fd, const Deadline& deadline, std::string& error) {
  return WaitFor(fd, POLLIN, deadline, error);
}

// A connected socket seen as a stream of bytes. It never blocks past a
// deadline, whatever the socket's own mode, and does not own the socket.
class Stream {
 public:
  virtual ~Stream() = default;
  virtual int Fd() const = 0;
  // Reads at least one byte and at most `size`: Ok with `got` set, or why not.
  virtual ReadStatus ReadSome(char* data, size_t size, size_t& got, const Deadline& deadline, std::string& error) = 0;
  // Writes every byte (Closed: the peer went away).
  virtual WriteStatus WriteAll(const char* data, size_t size, const Deadline& deadline, std::string& error) = 0;
  // True when bytes or the end of the stream wait to be read.
  virtual bool HasInput() = 0;
  // True when the peer has closed and nothing is left to read.
  virtual bool PeerClosed() = 0;
};

class SocketStream final : public Stream {
 public:
  explicit SocketStream(int fd) : m_fd(fd) {}
  int Fd() const override { return m_fd; }
  ReadStatus ReadSome(char* data, size_t size, size_t& got, const Deadline& deadline, std::string& error) override;
  WriteStatus WriteAll(const char* data, size_t size, const Deadline& deadline, std::string& error) override;
  bool HasInput() override;
  bool PeerClosed() override;

 private:
  int m_fd;
};

// How much a frame read accepts.
struct FrameBounds {
  uint32_t maxBody = kMaxFrameBody;
  // Once the first byte has come, the rest of the frame must follow within
  // this many seconds; 0 keeps the read's own deadline for the whole frame.
  int restSeconds = 0;
};

// Reads one whole frame. The length prefix is checked against the bound
// first, and the body is read as it arrives: memory grows with the bytes
// received, never with what the prefix announces.
ReadStatus ReadFrame(Stream& in, const Deadline& deadline, Frame& frame, std::string& error,
                     const FrameBounds& bounds = {});

// Encodes the frame into `buffer` (reused between calls) and writes it
// whole before the deadline.
WriteStatus WriteFrame(Stream& out, const Frame& frame, std::string& buffer, const Deadline& deadline,
                       std::string& error);

}  // namespace movara::comm::socketio

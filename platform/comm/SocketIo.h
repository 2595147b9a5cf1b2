#pragma once
// Socket helpers shared by the TCP transport and the TCP listener: whole
// writes, frame reads with a deadline, host:port parsing.

#include "platform/comm/Frame.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <optional>
#include <string>

namespace movara::comm::socketio {

// Socket buffer for streamed answers: room for several 64 KiB packages.
inline constexpr int kStreamBufferBytes = 1 << 20;


using Clock = std::chrono::steady_clock;
using Deadline = std::optional<Clock::time_point>;  // none: wait without limit

inline Deadline DeadlineAfter(int seconds) {
  if (seconds <= 0) return std::nullopt;
  return Clock::now() + std::chrono::seconds(seconds);
}

// "host:port" with a decimal port (0 allowed: the listener picks one); an
// IPv6 host goes in brackets, "[::1]:5000".
inline bool ParseHostPort(const std::string& address, std::string& host, uint16_t& port, std::string& error) {
  const size_t colon = address.rfind(':');
  const std::string digits = colon == std::string::npos ? std::string() : address.substr(colon + 1);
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

inline std::string ErrnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

enum class WriteStatus { Ok, TooLarge, Closed, Failed };

// Writes every byte, going on after partial writes and EINTR. MSG_NOSIGNAL
// turns a peer that went away into EPIPE (Closed) instead of SIGPIPE.
inline WriteStatus WriteAll(int fd, const char* data, size_t size, std::string& error) {
  while (size > 0) {
    const ssize_t written = ::send(fd, data, size, MSG_NOSIGNAL);
    if (written < 0) {
      if (errno == EINTR) continue;
      const bool closed = errno == EPIPE || errno == ECONNRESET;
      error = ErrnoText("write failed");
      return closed ? WriteStatus::Closed : WriteStatus::Failed;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  return WriteStatus::Ok;
}

// Encodes the frame into `buffer` (reused between calls) and writes it.
inline WriteStatus WriteFrame(int fd, const Frame& frame, std::string& buffer, std::string& error) {
  buffer.clear();
  EncodeFrame(frame, buffer);
  if (buffer.size() - kFrameHeaderSize > kMaxFrameBody) {
    error = "frame of " + std::to_string(buffer.size()) + " bytes exceeds the limit of " +
            std::to_string(kMaxFrameBody) + " bytes";
    return WriteStatus::TooLarge;
  }
  return WriteAll(fd, buffer.data(), buffer.size(), error);
}

enum class ReadStatus { Ok, Timeout, Closed, Failed, Malformed };

// Waits until `fd` is readable or the deadline passes.
inline ReadStatus WaitReadable(int fd, const Deadline& deadline, std::string& error) {
  for (;;) {
    int waitMs = -1;
    if (deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      if (left <= 0) return ReadStatus::Timeout;
      waitMs = left > INT_MAX ? INT_MAX : static_cast<int>(left);
    }
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, waitMs);
    if (ready > 0) return ReadStatus::Ok;  // readable, hung up or failed: recv tells which
    if (ready < 0 && errno != EINTR) {
      error = ErrnoText("poll failed");
      return ReadStatus::Failed;
    }
  }
}

// True when a byte (or a hang-up) is waiting, without blocking.
inline bool HasInput(int fd) {
  pollfd p{fd, POLLIN, 0};
  int ready;
  while ((ready = ::poll(&p, 1, 0)) < 0 && errno == EINTR) {
  }
  return ready != 0;  // poll errors count as input so that the read reports them
}

inline ReadStatus ReadExact(int fd, unsigned char* data, size_t size, const Deadline& deadline, std::string& error) {
  while (size > 0) {
    const ReadStatus waited = WaitReadable(fd, deadline, error);
    if (waited != ReadStatus::Ok) return waited;
    const ssize_t got = ::recv(fd, data, size, 0);
    if (got == 0) {
      error = "connection closed by the peer";
      return ReadStatus::Closed;
    }
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      error = ErrnoText("read failed");
      return ReadStatus::Failed;
    }
    data += got;
    size -= static_cast<size_t>(got);
  }
  return ReadStatus::Ok;
}

// Reads one whole frame; the length prefix is checked before the body is
// allocated.
inline ReadStatus ReadFrame(int fd, const Deadline& deadline, Frame& frame, std::string& error) {
  unsigned char header[kFrameHeaderSize];
  ReadStatus status = ReadExact(fd, header, sizeof header, deadline, error);
  if (status != ReadStatus::Ok) return status;
  uint32_t length = 0;
  if (!DecodeFrameLength(header, length)) {
    error = "frame length " + std::to_string(length) + " exceeds the limit of " + std::to_string(kMaxFrameBody);
    return ReadStatus::Malformed;
  }
  std::string body(length, '\0');
  status = ReadExact(fd, reinterpret_cast<unsigned char*>(body.data()), body.size(), deadline, error);
  if (status != ReadStatus::Ok) return status;
  if (!DecodeFrameBody(reinterpret_cast<const unsigned char*>(body.data()), body.size(), frame, error)) {
    return ReadStatus::Malformed;
  }
  return ReadStatus::Ok;
}

}  // namespace movara::comm::socketio

/*
 * Lets a test act as a client that puts exact bytes on a socket and looks at what comes back. Byte
 * strings are built first, by encoding a frame or by hand, then sent, and the answer is read as a
 * frame or as the end of the connection. The descriptor from connecting is the state that ties the
 * calls together, and the waits share one limit, kWaitSeconds.
 */
#include "tests/server/RawClient.h"

#include "platform/comm/Protocol.h"
#include "platform/comm/SocketIo.h"
#include "tests/server/ServerFixture.h"

#include <sys/socket.h>

#include <gtest/gtest.h>

namespace movara::server::testing {

namespace io = comm::socketio;

int Connect(uint16_t port) { return ConnectTo("127.0.0.1", port); }

int ConnectTo(const std::string& host, uint16_t port) {
  std::string error;
  const int fd = io::Connect(host, port, io::Clock::now() + std::chrono::seconds(kWaitSeconds), error);
  EXPECT_GE(fd, 0) << error;
  return fd;
}

void Send(int fd, const std::string& bytes) {
  io::SocketStream stream(fd);
  std::string error;
  stream.WriteAll(bytes.data(), bytes.size(), io::DeadlineAfter(kWaitSeconds), error);
}

std::string Encoded(const comm::Frame& frame) {
  std::string bytes;
  comm::EncodeFrame(frame, bytes);
  return bytes;
}

std::string Hello(const std::string& token) {
  comm::Frame hello;
  hello.kind = comm::FrameKind::Hello;
  hello.version = comm::kProtocolVersion;
  hello.text = token;
  return Encoded(hello);
}

std::string LengthPrefix(uint32_t length) {
  std::string prefix;
  // Lowest byte first: a length of 0x0102 becomes 02 01 00 00.
  for (int i = 0; i < 4; ++i) prefix.push_back(static_cast<char>((length >> (8 * i)) & 0xFF));
  return prefix;
}

std::string RequestFrame(uint32_t id, int32_t function, std::initializer_list<std::pair<int32_t, std::string>> texts) {
  comm::Frame frame;
  frame.kind = comm::FrameKind::Request;
  frame.id = id;
  frame.function = function;
  frame.fields = MakeRequest(function, texts).fields;
  return Encoded(frame);
}

comm::Frame ReadFrame(int fd) {
  io::SocketStream stream(fd);
  comm::Frame frame;
  std::string error;
  EXPECT_EQ(io::ReadFrame(stream, io::DeadlineAfter(kWaitSeconds), frame, error), io::ReadStatus::Ok) << error;
  return frame;
}

bool Closes(int fd) {
  char sink[4096];
  std::string error;
  const auto deadline = io::DeadlineAfter(kWaitSeconds);
  // The deadline is fixed before the loop, so a peer that keeps sending cannot prolong the wait.
  while (io::WaitReadable(fd, deadline, error) == io::ReadStatus::Ok) {
    // Data is read and dropped; 0 is an orderly close, and an error such as a reset counts as
    // closed too.
    if (::recv(fd, sink, sizeof sink, 0) <= 0) return true;
  }
  return false;
}

}  // namespace movara::server::testing

#pragma once
// A client of a server process at the level of frames and sockets, for
// tests that do what the channel would not: send half a frame, announce a
// huge one, stop reading, resume a session by its token on another server.

#include "platform/comm/Frame.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

namespace movara::server::testing {

// The longest wait of a test that goes wrong.
inline constexpr int kWaitSeconds = 10;

// A connection to the loopback port (a failed test when it cannot be made).
int Connect(uint16_t port);
// The same to `host`.
int ConnectTo(const std::string& host, uint16_t port);
void Send(int fd, const std::string& bytes);
std::string Encoded(const comm::Frame& frame);
// The greeting; with a session's token, it resumes that session.
std::string Hello(const std::string& token = {});
std::string LengthPrefix(uint32_t length);
// A request frame whose text fields are given in UTF-8.
std::string RequestFrame(uint32_t id, int32_t function, std::initializer_list<std::pair<int32_t, std::string>> texts);
comm::Frame ReadFrame(int fd);
// True when the peer closes within the wait, whatever it sends first.
bool Closes(int fd);

}  // namespace movara::server::testing

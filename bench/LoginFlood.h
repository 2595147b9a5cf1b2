#pragma once
// A login flood against a server process: `peers` connections from
// loopback, each logging in again and again under a name of its own with a
// wrong password, while one operator logs in now and then from another
// address of the machine (loopback when it has none, or when told). Reports the
// operator's login times and what became of the flood's attempts.

#include "platform/comm/Frame.h"

#include <cstdint>
#include <string>

namespace movara::bench {

struct LoginFloodOptions {
  uint16_t port = 0;             // the server's, listening beyond loopback
  std::string operatorId;        // the operator who logs in
  std::string password;
  int peers = 200;
  int logins = 10;               // the operator's, one every half second
  std::string operatorHost;      // where the operator logs in from; empty: another address, else loopback
};

// The frames that open a conversation and log in.
comm::Frame HelloFrame();
comm::Frame LoginFrame(const std::string& operatorId, const std::string& password);

// Prints the figures; false when the operator could not log in.
bool RunLoginFlood(const LoginFloodOptions& options);

}  // namespace movara::bench

#pragma once
// The host's connection to the back-end: an embedded database file opened
// in this process, or a back-end server behind TCP; logged in as one
// operator. The session owns the channel that modules borrow.

#include "platform/comm/Channel.h"
#include "platform/comm/Service.h"

#include <cstdint>
#include <memory>
#include <string>

namespace movara::host {

struct BackendAddress {
  enum class Kind { File, Tcp } kind = Kind::File;
  std::string path;  // File
  std::string host;  // Tcp: a name or an address ("::1" without brackets)
  uint16_t port = 0;
};

// "tcp://HOST:PORT" (an IPv6 address in brackets: "tcp://[::1]:7460") or
// the path of an embedded database file. False with the reason when the
// text is empty or the address is malformed.
bool ParseBackend(const std::string& text, BackendAddress& out, std::string& error);
// The address as the operator would write it.
std::string DescribeBackend(const BackendAddress& address);

class Session {
 public:
  // `peer` names this program in the embedded back-end's log.
  explicit Session(std::string peer) : m_peer(std::move(peer)) {}

  // Connects and logs the operator in; false with the reason (UTF-8). An
  // embedded database file must exist: the host never creates one.
  bool Open(const BackendAddress& address, const std::string& operatorId, const std::string& password,
            std::string& error);
  CCustomFix* Channel() const { return m_channel.get(); }
  const std::string& OperatorId() const { return m_operatorId; }
  const BackendAddress& Address() const { return m_address; }

 private:
  // The embedded engine (null behind TCP), declared first so that it
  // outlives the channel, whose transport holds one of its sessions.
  std::shared_ptr<comm::Service> m_engine;
  std::unique_ptr<CCustomFix> m_channel;
  std::string m_peer;
  std::string m_operatorId;
  BackendAddress m_address;
};

}  // namespace movara::host

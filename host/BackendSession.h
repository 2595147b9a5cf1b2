#pragma once
// The host's connection to the back-end: the embedded engine in this
// process, on a database file or on a PostgreSQL database, or a back-end
// server behind TCP or TLS; logged in as one operator. The session owns the
// channel that modules borrow.

#include "platform/comm/Channel.h"
#include "platform/comm/Service.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace movara::host {

struct BackendAddress {
  enum class Kind { File, Postgres, Tcp, Tls } kind = Kind::File;
  std::string path;  // File: its path; Postgres: the database's postgresql:// URI
  std::string host;  // Tcp, Tls: a name or an address ("::1" without brackets)
  uint16_t port = 0;
  // Tls: the certificates of the CAs that may vouch for the back-end
  // (PEM); empty trusts the system's CAs.
  std::string caFile;
};

// "tcp://HOST:PORT", "tls://HOST:PORT" (an IPv6 address in brackets:
// "tls://[::1]:7460"), a PostgreSQL URI ("postgresql://...", its password
// never in it) or the path of an embedded database file. False with the
// reason when the text is empty or the address is malformed.
bool ParseBackend(const std::string& text, BackendAddress& out, std::string& error);
// The same with the CA file of --ca, which only a tls:// address takes.
bool ParseBackend(const std::string& text, const std::string& caFile, BackendAddress& out, std::string& error);
// The address as the operator would write it.
std::string DescribeBackend(const BackendAddress& address);

class BackendSession {
 public:
  // `peer` names this program in the embedded back-end's log.
  explicit BackendSession(std::string peer) : m_peer(std::move(peer)) {}
  ~BackendSession();  // logs out: the session's token is void then

  // Connects and logs the operator in; false with the reason (UTF-8). An
  // embedded database must exist: the host never creates one. Over
  // TLS the back-end's certificate must be trusted and name its host.
  bool Open(const BackendAddress& address, const std::string& operatorId, const std::string& password,
            std::string& error);

  // Asked for the operator's password when the back-end ends the session
  // (logged out elsewhere, operator changed, idle): `reason` in UTF-8,
  // `retry` after a password that did not log in; false gives up, and the
  // request that met the end fails.
  using PasswordPrompt = std::function<bool(const std::string& reason, bool retry, std::string& password)>;
  void SetPasswordPrompt(PasswordPrompt ask);
  CCustomFix* Channel() const { return m_channel.get(); }
  const std::string& OperatorId() const { return m_operatorId; }
  const BackendAddress& Address() const { return m_address; }

 private:
  // The embedded engine (null behind TCP), declared first so that it
  // outlives the channel, whose transport holds one of its sessions.
  std::shared_ptr<comm::Service> m_engine;
  std::unique_ptr<CCustomFix> m_channel;
  PasswordPrompt m_ask;
  std::string m_peer;
  std::string m_operatorId;
  BackendAddress m_address;
};

}  // namespace movara::host

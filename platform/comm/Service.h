#pragma once
// The back-end as the channel sees it: sessions that turn a request into an
// answer stream. The server implements it; the in-process transport calls
// it directly and the TCP listener serves it over sockets.

#include "platform/comm/Message.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace movara::comm {

// Produces the packages of one answer on demand, so that a large answer is
// never held whole. Destroying it abandons the rest of the answer.
class AnswerStream {
 public:
  virtual ~AnswerStream() = default;
  // Fills `package` and returns true, or returns false when the answer has
  // ended, with its outcome in `end`.
  virtual bool Next(Package& package, Outcome& end) = 0;
};

class ServiceSession {
 public:
  virtual ~ServiceSession() = default;
  virtual std::unique_ptr<AnswerStream> Handle(const Request& request) = 0;
  // The largest request (encoded, in bytes) the session takes next; a
  // transport drops a peer that sends a larger one.
  virtual size_t MaxRequestBytes() const { return SIZE_MAX; }
  // False while the peer has still to prove who it is (a login): until
  // then a transport holds the connection to its small budget of strangers
  // (ConnectionBudget.h). A service without logins admits every session.
  virtual bool Authenticated() const { return true; }
};

class Service {
 public:
  virtual ~Service() = default;
  // `peer` names the client in the server's log ("in-process", "127.0.0.1:5123").
  virtual std::unique_ptr<ServiceSession> OpenSession(const std::string& peer) = 0;
  // A session already logged in under `token` (from a login answer), for a
  // client that reconnects; null when the token is unknown.
  virtual std::unique_ptr<ServiceSession> ResumeSession(const std::string& token, const std::string& peer) = 0;
};

}  // namespace movara::comm

#pragma once
// A transport that calls the back-end service in this process: the answer is
// produced package by package as Receive asks for it, on the caller's thread.

#include "platform/comm/Service.h"
#include "platform/comm/Transport.h"

#include <memory>
#include <string>

namespace movara::comm {

class InProcessTransport : public Transport {
 public:
  // The session is opened on the first Send; `peer` names this client in
  // the back-end's log.
  InProcessTransport(std::shared_ptr<Service> service, std::string peer);

  bool Send(const Request& request, Outcome& failure) override;
  // The answer is computed while Receive runs, so the time-out does not
  // apply here.
  Received Receive(Package& package, Outcome& end, int timeoutSeconds) override;

 private:
  std::shared_ptr<Service> m_service;
  std::string m_peer;
  std::unique_ptr<ServiceSession> m_session;
  // Declared after the session: a stream may refer to its session, so it is
  // destroyed first.
  std::unique_ptr<AnswerStream> m_stream;  // the current answer, null once it ended
};

}  // namespace movara::comm

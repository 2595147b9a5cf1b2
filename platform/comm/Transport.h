#pragma once
// How a channel reaches the back-end. One request at a time: Send starts a
// request and abandons whatever is left of the previous answer.

#include "platform/comm/Message.h"

#include <string>

namespace movara::comm {

enum class Received { Package, End };

class Transport {
 public:
  virtual ~Transport() = default;
  // False with the reason in `failure` when the request could not be sent.
  virtual bool Send(const Request& request, Outcome& failure) = 0;
  // Waits at most `timeoutSeconds` (no limit when 0 or negative) for the
  // next package of the current answer. Package: `package` filled. End:
  // `end` holds the outcome, which is negative for a time-out, a dropped
  // connection or a malformed frame.
  virtual Received Receive(Package& package, Outcome& end, int timeoutSeconds) = 0;
  // Remembered from a login answer, so that a reconnect resumes the session.
  virtual void SetSessionToken(const std::string& token) { (void)token; }
};

}  // namespace movara::comm

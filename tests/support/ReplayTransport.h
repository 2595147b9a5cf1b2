#pragma once
// A test transport that replays scripted answers, crafted ones included, and
// records what it was sent. Each Send takes the next scripted answer:
//
//   auto replay = std::make_unique<ReplayTransport>();
//   replay->Answer().Package(structure).Package(rows).End(-1, "fault");
//   replay->Answer().Timeout();
//   CCustomFix comm(std::move(replay));   // keep a raw pointer to inspect it

#include "platform/comm/Transport.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace movara::test {

class ReplayTransport : public comm::Transport {
 public:
  // The answer to one request: packages in order, then its end. Without an
  // explicit end the answer ends with code 0.
  class Script {
   public:
    Script& Package(comm::Package package);
    Script& End(int32_t code, std::string message = {});
    Script& Timeout();     // ends as a time-out of the real transport does
    Script& Disconnect();  // ends as a dropped connection does
    Script& RefuseSend(int32_t code, std::string message);  // Send itself fails

   private:
    friend class ReplayTransport;
    std::deque<comm::Package> m_packages;
    comm::Outcome m_end;
    std::optional<comm::Outcome> m_refusal;
  };

  // Scripts the answer to the next request that has none yet.
  Script& Answer();

  const std::vector<comm::Request>& Sent() const { return m_sent; }
  const std::vector<int>& ReceiveTimeouts() const { return m_timeouts; }  // one per Receive call
  size_t Unread() const;  // packages of the current answer not received
  const std::string& SessionToken() const { return m_token; }

  // A Send without a scripted answer fails, naming the request.
  bool Send(const comm::Request& request, comm::Outcome& failure) override;
  comm::Received Receive(comm::Package& package, comm::Outcome& end, int timeoutSeconds) override;
  void SetSessionToken(const std::string& token) override { m_token = token; }

 private:
  std::deque<Script> m_scripts;  // answers not yet sent for; references stay valid
  std::optional<Script> m_current;
  std::vector<comm::Request> m_sent;
  std::vector<int> m_timeouts;
  std::string m_token;
};

}  // namespace movara::test

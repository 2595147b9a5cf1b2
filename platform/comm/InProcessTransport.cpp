/*
 * Send starts an answer and Receive pulls it package by package, with m_stream as the state
 * between them: it is set while an answer is open and null otherwise. One session serves all
 * requests.
 */
#include "platform/comm/InProcessTransport.h"

#include "platform/comm/ChannelText.h"
#include "platform/comm/Protocol.h"
#include "platform/comm/ServiceGuard.h"

#include <utility>

namespace movara::comm {

InProcessTransport::InProcessTransport(std::shared_ptr<Service> service, std::string peer)
    : m_service(std::move(service)), m_peer(std::move(peer)) {}

bool InProcessTransport::Send(const Request& request, Outcome& failure) {
  m_stream.reset();  // abandons what is left of the previous answer
  if (!m_service) {
    failure = Outcome{kCodeDisconnected, ChannelText("没有配置后台服务")};
    return false;
  }
  if (!m_session) {
    // A failed open leaves m_session null, so the next Send tries again.
    m_session = OpenGuarded(*m_service, std::string(), m_peer, failure);
    if (!m_session) return false;
  }
  m_stream = HandleGuarded(*m_session, request, failure);
  return m_stream != nullptr;
}

Received InProcessTransport::Receive(Package& package, Outcome& end, int /*timeoutSeconds*/) {
  if (!m_stream) {
    end = Outcome{kCodeNoRequest, ChannelText("没有等待应答的请求")};
    return Received::End;
  }
  package = Package{};
  end = Outcome{};
  if (NextGuarded(*m_stream, package, end)) return Received::Package;
  // From here on a further Receive without a new Send ends with kCodeNoRequest.
  m_stream.reset();
  return Received::End;
}

}  // namespace movara::comm

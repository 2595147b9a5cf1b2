/*
 * Plays back scripted answers in the order they were queued. Answer adds a Script for the test to
 * fill, Send records the request and makes the oldest script the current one, and Receive hands
 * out its packages one at a time and then its end.
 */
#include "tests/support/ReplayTransport.h"

#include "platform/comm/Protocol.h"

#include <utility>

namespace movara::test {

using comm::Outcome;
using comm::Received;

ReplayTransport::Script& ReplayTransport::Script::Package(comm::Package package) {
  m_packages.push_back(std::move(package));
  return *this;
}

ReplayTransport::Script& ReplayTransport::Script::End(int32_t code, std::string message) {
  // The last End, Timeout or Disconnect wins.
  m_end = Outcome{code, std::move(message)};
  return *this;
}

ReplayTransport::Script& ReplayTransport::Script::Timeout() {
  return End(comm::kCodeTimeout, "no answer from the back-end within the time-out");
}

ReplayTransport::Script& ReplayTransport::Script::Disconnect() {
  return End(comm::kCodeDisconnected, "the back-end closed the connection");
}

ReplayTransport::Script& ReplayTransport::Script::RefuseSend(int32_t code, std::string message) {
  m_refusal = Outcome{code, std::move(message)};
  return *this;
}

// The reference holds until Send takes this script off the queue.
ReplayTransport::Script& ReplayTransport::Answer() { return m_scripts.emplace_back(); }

size_t ReplayTransport::Unread() const { return m_current ? m_current->m_packages.size() : 0; }

bool ReplayTransport::Send(const comm::Request& request, Outcome& failure) {
  // Recorded before anything can fail, so Sent also lists refused requests, and its size numbers
  // this one from 1.
  m_sent.push_back(request);
  // Packages left over from the previous answer are dropped, even when this Send fails.
  m_current.reset();
  if (m_scripts.empty()) {
    failure = Outcome{comm::kCodeDisconnected, "ReplayTransport: no answer scripted for request " +
                                                   std::to_string(m_sent.size()) + " (function " +
                                                   std::to_string(request.function) + ")"};
    return false;
  }
  Script script = std::move(m_scripts.front());
  m_scripts.pop_front();
  // A refusal uses up its script and leaves no current answer, so a Receive after it ends with
  // kCodeNoRequest.
  if (script.m_refusal) {
    failure = *script.m_refusal;
    return false;
  }
  m_current = std::move(script);
  return true;
}

Received ReplayTransport::Receive(comm::Package& package, Outcome& end, int timeoutSeconds) {
  m_timeouts.push_back(timeoutSeconds);
  if (!m_current) {
    end = Outcome{comm::kCodeNoRequest, "ReplayTransport: no request is waiting for an answer"};
    return Received::End;
  }
  if (!m_current->m_packages.empty()) {
    package = std::move(m_current->m_packages.front());
    m_current->m_packages.pop_front();
    return Received::Package;
  }
  end = m_current->m_end;
  // The end is given once; another Receive before the next Send gets kCodeNoRequest.
  m_current.reset();
  return Received::End;
}

}  // namespace movara::test

#pragma once
// Calls into a Service with its exceptions turned into failure outcomes, so
// that a faulty handler ends one answer instead of the host or the listener.

#include "platform/comm/ChannelText.h"
#include "platform/comm/Protocol.h"
#include "platform/comm/Service.h"

#include <exception>
#include <memory>
#include <string>

namespace movara::comm {

inline Outcome BackendFault(const char* what) {
  return Outcome{kCodeBackendFault, ChannelText("后台处理请求时出错", what)};
}

// Null with `failure` set when the session cannot be opened or resumed.
// `token` empty opens a new session.
inline std::unique_ptr<ServiceSession> OpenGuarded(Service& service, const std::string& token, const std::string& peer,
                                                   Outcome& failure) {
  try {
    auto session = token.empty() ? service.OpenSession(peer) : service.ResumeSession(token, peer);
    if (!session) {
      failure = token.empty() ? Outcome{kCodeBackendFault, ChannelText("后台拒绝建立会话")}
                              : Outcome{kCodeSessionExpired, ChannelText("会话已结束,请重新登录")};
    }
    return session;
  } catch (const std::exception& e) {
    failure = BackendFault(e.what());
  } catch (...) {
    failure = BackendFault("unknown exception");
  }
  return nullptr;
}

// Null with `failure` set when the session cannot start an answer.
inline std::unique_ptr<AnswerStream> HandleGuarded(ServiceSession& session, const Request& request, Outcome& failure) {
  try {
    auto stream = session.Handle(request);
    if (!stream) failure = BackendFault("no answer to the request");
    return stream;
  } catch (const std::exception& e) {
    failure = BackendFault(e.what());
  } catch (...) {
    failure = BackendFault("unknown exception");
  }
  return nullptr;
}

// AnswerStream::Next, with an exception ending the answer as a failure.
inline bool NextGuarded(AnswerStream& stream, Package& package, Outcome& end) {
  try {
    return stream.Next(package, end);
  } catch (const std::exception& e) {
    end = BackendFault(e.what());
  } catch (...) {
    end = BackendFault("unknown exception");
  }
  return false;
}

}  // namespace movara::comm

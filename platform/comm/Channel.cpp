/*
 * Runs one request at a time over a transport. CreateHead starts it, SetItem adds fields, and More
 * sends it on its first call, then makes one answer package after another current. An asynchronous
 * answer is received during those calls; an ordinary one is first read whole into m_buffered. If
 * the session has expired before a package was handed out, LoggedInAgain logs in and the request
 * is sent again. Login and Logout use the same members as ordinary requests, so they replace the
 * request and answer at hand.
 */
#include "platform/comm/Channel.h"

#include "platform/comm/ChannelText.h"
#include "platform/comm/Protocol.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <utility>

using movara::comm::Field;
using movara::comm::Outcome;
using movara::comm::Package;
using movara::comm::Received;
using movara::comm::Transport;

namespace {

// Reads the rest of an answer; false with its outcome when it fails.
bool ReadWholeAnswer(Transport& transport, int timeoutSeconds, std::deque<Package>& packages, Outcome& outcome) {
  for (;;) {
    Package package;
    // The end of an answer carries its outcome, so success is known only here. On failure the
    // packages already received stay in the deque for the caller to drop.
    if (transport.Receive(package, outcome, timeoutSeconds) == Received::End) return outcome.code >= 0;
    packages.push_back(std::move(package));
  }
}

// Overwrites a field's bytes before the memory is released.
void Wipe(Field& field) {
  // clear() alone would leave the bytes in the buffer, and a plain memset could be optimised away.
  explicit_bzero(field.text.data(), field.text.size());
  field.text.clear();
}

}  // namespace

CStdFixComm::CStdFixComm(std::unique_ptr<Transport> transport) : m_transport(std::move(transport)) {}

CStdFixComm::~CStdFixComm() = default;

void CStdFixComm::CreateHead(long function) {
  m_request = movara::comm::Request{};
  m_request.function = static_cast<int32_t>(function);
  m_current = Package{};
  m_outcome = Outcome{};
  // Packages left unread from the previous answer would otherwise be handed out as part of the
  // next one.
  m_buffered.clear();
  m_state = State::Built;
}

void CStdFixComm::SetItem(int tag, const char* value, bool /*flag*/) { m_request.AddText(tag, value ? value : ""); }

void CStdFixComm::SetItem(int tag, long value, bool /*flag*/) { m_request.AddInteger(tag, value); }

const Field* CStdFixComm::CurrentField(int tag, int index) const {
  return index == -1 ? m_current.Find(tag) : nullptr;
}

long CStdFixComm::GetLong(int tag, int index) const {
  const Field* field = CurrentField(tag, index);
  if (!field) return 0;
  if (field->kind == Field::Kind::Integer) return static_cast<long>(field->integer);
  // strtol stops at the first character that does not fit: "12ab" gives 12 and "ab" gives 0.
  return std::strtol(field->text.c_str(), nullptr, 10);
}

const char* CStdFixComm::GetItemBuf(int tag, int& length) const {
  const Field* field = CurrentField(tag, -1);
  length = 0;
  if (!field || field->kind != Field::Kind::Text || field->text.size() > static_cast<size_t>(INT_MAX)) return nullptr;
  length = static_cast<int>(field->text.size());
  return field->text.data();
}

bool CStdFixComm::SendRequest() {
  for (;;) {
    m_handedOut = false;
    if (!m_transport->Send(m_request, m_outcome)) {
      // LoggedInAgain has put m_request back by the time it returns true, so the next round sends
      // the same request.
      if (LoggedInAgain()) continue;
      return false;
    }
    if (m_async) {
      m_state = State::Reading;
      return true;
    }
    if (ReadWholeAnswer(*m_transport, m_timeoutSeconds, m_buffered, m_outcome)) return true;
    m_buffered.clear();  // a failed answer gives no rows at all
    if (!LoggedInAgain()) return false;
  }
}

bool CStdFixComm::NextPackage() {
  m_current = Package{};
  if (m_state == State::Built) {
    m_state = State::Ended;  // unless the request goes out
    if (!m_transport) {
      m_outcome = Outcome{movara::comm::kCodeDisconnected, movara::comm::ChannelText("没有连接后台")};
      return false;
    }
    // In ordinary mode the state is still Ended after this, so the reading loop is skipped and the
    // first package comes from m_buffered.
    if (!SendRequest()) return false;
  }
  while (m_state == State::Reading) {
    Package package;
    Outcome end;
    if (m_transport->Receive(package, end, m_timeoutSeconds) == Received::Package) {
      m_current = std::move(package);
      m_handedOut = true;
      return true;
    }
    m_outcome = std::move(end);
    m_state = State::Ended;
    // Once a package has been handed out, sending again would give the caller the same rows twice.
    // A successful resend in asynchronous mode sets Reading, and the loop goes on with the new
    // answer.
    if (m_handedOut || !LoggedInAgain() || !SendRequest()) return false;
  }
  if (m_state == State::Ended && !m_buffered.empty()) {
    m_current = std::move(m_buffered.front());
    m_buffered.pop_front();
    return true;
  }
  return false;
}

std::string CFixComm::GetItem(int tag, int index) const {
  const Field* field = CurrentField(tag, index);
  if (!field) return std::string();
  return field->kind == Field::Kind::Integer ? std::to_string(field->integer) : field->text;
}

bool CCustomFix::More(void* /*reserved*/) {
  if (m_state == State::Idle) {
    m_outcome =
        Outcome{movara::comm::kCodeNoRequest, movara::comm::ChannelText("没有可读应答的请求", "CreateHead was not called")};
    return false;
  }
  try {
    return NextPackage();
  } catch (const std::exception& e) {
    m_outcome = Outcome{movara::comm::kCodeDisconnected, movara::comm::ChannelText("与后台通信出错", e.what())};
  }
  // After an exception the answer is dropped and the state is Ended, so a further More gives false
  // and does not send the request again.
  m_current = Package{};
  m_buffered.clear();
  m_state = State::Ended;
  return false;
}

bool CCustomFix::Login(const std::string& operatorId, const std::string& password) {
  const bool async = m_async;
  const int timeout = m_timeoutSeconds;
  // Reading the whole answer at once makes the code final when More returns.
  m_async = false;
  // A back-end that slows down logins after failures answers late.
  if (m_timeoutSeconds > 0) m_timeoutSeconds = std::max(m_timeoutSeconds, kLoginTimeoutSeconds);
  if (m_transport) m_transport->SetSessionToken({});  // a login opens a session of its own
  CreateHead(movara::comm::kFnLogin);
  SetItem(movara::comm::kTagOperator, operatorId);
  SetItem(movara::comm::kTagPassword, password);
  const bool answered = More();
  // The request outlives the call as a member, so the password is overwritten in it whether or not
  // the login succeeded.
  for (Field& field : m_request.fields) {
    if (field.tag == movara::comm::kTagPassword) Wipe(field);
  }
  m_async = async;
  m_timeoutSeconds = timeout;
  if (GetCode() < 0) return false;
  // A login may end with a good code and no package; the token is then empty and the login counts
  // as failed.
  const std::string token = answered ? GetItem(movara::comm::kTagSessionToken) : std::string();
  if (token.empty()) {
    m_outcome = Outcome{movara::comm::kCodeMalformed, movara::comm::ChannelText("后台的登录应答中没有会话令牌")};
    return false;
  }
  m_transport->SetSessionToken(token);
  m_operatorId = operatorId;
  return true;
}

void CCustomFix::Logout() {
  if (m_operatorId.empty()) return;
  const bool async = m_async;
  m_async = false;
  CreateHead(movara::comm::kFnLogout);
  More();
  m_async = async;
  // The result of More is not looked at: token and operator are dropped even when the back-end did
  // not answer.
  m_transport->SetSessionToken({});
  m_operatorId.clear();
}

bool CCustomFix::LoggedInAgain() {
  // Login itself goes through SendRequest, which calls this method; m_loggingIn stops an expired
  // code there from starting a login within the login.
  if (m_outcome.code != movara::comm::kCodeSessionExpired || !m_ask || m_operatorId.empty() || m_loggingIn) {
    return false;
  }
  // Login overwrites both the outcome and the request, so copies are taken first.
  const movara::comm::Outcome ended = m_outcome;
  const movara::comm::Request request = m_request;
  const bool async = m_async;
  std::string reason = ended.message;
  for (bool retry = false;; retry = true) {
    std::string password;
    if (!m_ask(reason, retry, password)) {
      // When the operator gives up, the caller sees the expired session and not the refusal of the
      // last login attempt.
      m_outcome = ended;
      return false;
    }
    m_loggingIn = true;
    const bool loggedIn = Login(m_operatorId, password);
    m_loggingIn = false;
    explicit_bzero(password.data(), password.size());
    if (loggedIn) break;
    reason = m_outcome.message;
  }
  m_request = request;
  m_async = async;
  // What is left here belongs to the login's answer and must not pass for an answer to the
  // repeated request.
  m_current = Package{};
  m_buffered.clear();
  m_state = State::Ended;  // SendRequest takes it from here
  return true;
}

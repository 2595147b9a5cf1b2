#include "server/Sessions.h"

#include "platform/comm/Protocol.h"
#include "server/Log.h"
#include "server/SessionTokens.h"

#include <algorithm>

namespace movara::server {

namespace {

// A session's last request is written down at most once a second, and
// four times within the idle time at least.
int64_t TouchEveryMs(const SessionContext& session) { return std::min<int64_t>(1000, session.engine().IdleMs() / 4); }

std::string Who(const SessionContext& session, const std::string& operatorId) {
  return "operator=" + LogSafe(operatorId) + " peer=" + LogSafe(session.peer());
}

}  // namespace

bool StartSession(SessionContext& session, const std::string& operatorId, std::vector<std::string> branches,
                  std::string& token, std::string& error) {
  EndSession(session);
  store::Connection* writer = session.Writer(error);
  if (writer == nullptr) return false;
  std::string candidate = NewSessionToken();
  const std::string key = SessionKeyOf(candidate);
  if (!RecordSession(*writer, key, operatorId, session.engine().IdleMs(), error)) return false;
  session.engine().carried.Carry(key);
  session.SetSessionKey(key);
  session.LogIn(operatorId, std::move(branches));
  token = std::move(candidate);
  return true;
}

std::unique_ptr<comm::AnswerStream> KeepSessionAlive(SessionContext& session) {
  std::string error;
  SessionRow row;
  store::Connection* reader = session.Reader(error);
  if (reader == nullptr) return DatabaseFailure("opening the database to check a session", error);
  switch (CheckSession(*reader, session.SessionKey(), session.engine().IdleMs(), row, error)) {
    case SessionCheck::Failed:
      return DatabaseFailure("checking a session", error);
    case SessionCheck::Ended:
      LogLine("session over (logged out elsewhere, operator changed or removed, or idle) " +
              Who(session, session.Operator()));
      EndSession(session);
      return Refuse(comm::kCodeSessionExpired, "会话已结束(已注销、操作员已变更或空闲超时),请重新登录");
    case SessionCheck::Live:
      break;
  }
  session.SetBranches(std::move(row.branches));
  if (SessionClockMs() - row.lastRequestMs >= TouchEveryMs(session)) {
    store::Connection* writer = session.Writer(error);
    if (writer == nullptr || !TouchSession(*writer, session.SessionKey(), error)) {
      return DatabaseFailure("noting a session's request", error);
    }
  }
  return nullptr;
}

void EndSession(SessionContext& session) {
  if (!session.SessionKey().empty()) {
    std::string error;
    store::Connection* writer = session.Writer(error);
    if (writer == nullptr || !DeleteSession(*writer, session.SessionKey(), error)) {
      LogLine("cannot end a session " + Who(session, session.Operator()) + ": " + error);
    }
    ReleaseSession(session);
  }
  session.LogOut();
}

void ReleaseSession(SessionContext& session) {
  if (session.SessionKey().empty()) return;
  session.engine().carried.Drop(session.SessionKey());
  session.SetSessionKey({});
}

bool ResumeSession(SessionContext& session, const std::string& token, std::string& reason) {
  const std::string key = SessionKeyOf(token);
  if (key.empty()) {
    reason = "not a token";
    return false;
  }
  SessionRow row;
  {
    // Until the token proves good, the check reads with a shared connection.
    ReaderPool::Lease reader = session.LoginReader(reason);
    if (!reader) return false;
    switch (CheckSession(*reader, key, session.engine().IdleMs(), row, reason)) {
      case SessionCheck::Failed: return false;
      case SessionCheck::Ended:
        reason = "the session is over";
        return false;
      case SessionCheck::Live: break;
    }
  }
  if (!session.engine().carried.Carry(key)) {
    reason = "another connection carries the session";
    return false;
  }
  store::Connection* writer = session.Writer(reason);
  if (writer == nullptr || !TouchSession(*writer, key, reason)) {
    session.engine().carried.Drop(key);
    return false;
  }
  session.SetSessionKey(key);
  session.LogIn(std::move(row.operatorId), std::move(row.branches));
  return true;
}

}  // namespace movara::server

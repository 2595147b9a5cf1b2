#include "server/Sessions.h"

#include "platform/comm/Protocol.h"
#include "server/Codes.h"
#include "server/Log.h"
#include "server/SessionTokens.h"

#include <algorithm>
#include <chrono>

namespace movara::server {

namespace {

// How long a resume waits for the connection that carried its session to
// be seen closing, well within the time a stopping server gives them.
constexpr std::chrono::milliseconds kCarrierPatience(1000);

// A session's last request is written down at most once a second, and
// four times within the idle time at least.
int64_t TouchEveryMs(const SessionContext& session) { return std::min<int64_t>(1000, session.engine().IdleMs() / 4); }

std::string Who(const SessionContext& session, const std::string& operatorId) {
  return "operator=" + LogSafe(operatorId) + " peer=" + LogSafe(session.peer());
}

// What a session check found, as KeepSessionAlive answers it; the
// branches of a live session are already taken.
std::unique_ptr<comm::AnswerStream> AnswerCheck(SessionContext& session, SessionCheck check, const SessionRow& row,
                                                const std::string& error) {
  switch (check) {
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
  if (SessionClockMs() - row.lastRequestMs >= TouchEveryMs(session)) {
    std::string failure;
    store::Connection* writer = session.Writer(failure);
    if (writer == nullptr || !TouchSession(*writer, session.SessionKey(), failure)) {
      return DatabaseFailure("noting a session's request", failure);
    }
  }
  return nullptr;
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
  const SessionCheck check = CheckSession(*reader, session.SessionKey(), session.engine().IdleMs(), row, error);
  if (check == SessionCheck::Live) {
    session.SetBranches(std::move(row.branches));
    session.SetBatch(row.batch);
  }
  return AnswerCheck(session, check, row, error);
}

std::unique_ptr<comm::AnswerStream> RefuseWithoutBranch(const SessionContext& session) {
  if (!session.Branches().empty()) return nullptr;
  return Refuse(kCodeNoBranchPermitted, "您无权对任何营业部操作");
}

std::unique_ptr<comm::AnswerStream> HandleWithSessionCheck(
    SessionContext& session, const comm::Request& request,
    std::unique_ptr<comm::AnswerStream> (*handler)(SessionContext&, const comm::Request&), bool needsBranch) {
  const auto checkedFirst = [&]() -> std::unique_ptr<comm::AnswerStream> {
    if (auto refused = KeepSessionAlive(session)) return refused;
    return needsBranch ? RefuseWithoutBranch(session) : nullptr;
  };
  std::string error;
  store::Connection* writer = session.Writer(error);
  std::unique_ptr<store::Query> query = writer ? SessionCheckQuery(*writer, session.SessionKey(), error) : nullptr;
  SessionCheck check = SessionCheck::Failed;
  SessionRow row;
  // Called inside the handler, before it sees the result of its first
  // statement: the handler works with the branches as they stand now.
  const auto verdict = [&](store::Query& rows) {
    check = ReadSessionCheck(rows, session.engine().IdleMs(), row, error);
    if (check != SessionCheck::Live) return false;
    session.SetBranches(row.branches);
    session.SetBatch(row.batch);
    return !needsBranch || !session.Branches().empty();
  };
  if (!query || !session.ArmWriterCheck(std::move(query), verdict)) {
    if (auto refused = checkedFirst()) return refused;
    return handler(session, request);
  }
  std::unique_ptr<comm::AnswerStream> answer = handler(session, request);
  // A handler that began no transaction (it refused the request's fields,
  // say) has its session checked now, and the check's refusal comes first.
  if (!session.DisarmWriterCheck()) {
    if (auto refused = checkedFirst()) return refused;
    return answer;
  }
  if (auto refused = AnswerCheck(session, check, row, error)) return refused;
  if (needsBranch) {
    if (auto refused = RefuseWithoutBranch(session)) return refused;
  }
  return answer;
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
  if (!session.engine().carried.Carry(key, kCarrierPatience)) {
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
  session.SetBatch(row.batch);
  return true;
}

}  // namespace movara::server

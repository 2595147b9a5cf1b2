// kFnLogin: operator and password -> a session token; kFnLogout ends the
// session. Failed logins slow down further attempts, and password checks
// take turns by address (LoginThrottle.h). Until the password is found
// good, the login reads with a connection of the shared pool.

#include "platform/comm/Protocol.h"
#include "platform/comm/SocketIo.h"
#include "server/Answers.h"
#include "server/Codes.h"
#include "server/Log.h"
#include "server/Operators.h"
#include "server/Sessions.h"
#include "server/handlers/Handlers.h"

#include <sodium.h>

namespace movara::server {

namespace {

// Wipes the password copy on every way out.
struct Secret {
  std::string text;
  // sodium_memzero is used because a compiler may drop a plain memset on memory that is about to
  // be freed.
  ~Secret() { sodium_memzero(text.data(), text.size()); }
};

// One password check among the few the throttle lets run.
class CheckTurn {
 public:
  CheckTurn(LoginThrottle& throttle, const std::string& address)
      : throttle_(throttle), granted_(throttle.BeginCheck(address)) {}
  // EndCheck is owed only for a turn that BeginCheck granted; a refused one has nothing to give
  // back.
  ~CheckTurn() {
    if (granted_) throttle_.EndCheck();
  }
  bool Granted() const { return granted_; }

 private:
  LoginThrottle& throttle_;
  bool granted_;
};

Answer Stopping() { return Refuse(kCodeShuttingDown, "后台正在停止,请稍后重新登录"); }

std::string Ms(LoginThrottle::Duration duration) { return std::to_string(duration.count()) + " ms"; }

}  // namespace

// Runs in a fixed order: wait for the throttle's turn, read the hash, check the password, load the
// branches, start the session. Only a wrong password is counted with Failed; a database failure or
// a shutdown returns without counting against the operator or the address.
Answer HandleLogin(SessionContext& session, const comm::Request& request) {
  // A login, even a failed one, ends the session's earlier login.
  EndSession(session);
  std::string operatorId;
  Secret password;
  RequestText(request, comm::kTagOperator, operatorId);
  RequestText(request, comm::kTagPassword, password.text);
  const std::string who = "operator=" + LogSafe(operatorId) + " peer=" + LogSafe(session.peer());

  LoginThrottle& throttle = session.engine().throttle;
  const LoginThrottle::Attempt attempt{operatorId, comm::socketio::AddressGroup(session.peer())};
  LoginThrottle::Duration waited;
  // After Go, waited is the delay already served; after Later, it is the time still to go before
  // the turn.
  switch (throttle.AwaitTurn(attempt, waited)) {
    case LoginThrottle::Turn::Stopped: return Stopping();
    case LoginThrottle::Turn::Later: {
      // Rounded up, so that 1200 ms is told as 2 seconds and a client that obeys does not come
      // back too early.
      const auto seconds = std::chrono::ceil<std::chrono::seconds>(waited).count();
      LogLine("login put off: its turn after failures is " + Ms(waited) + " away " + who);
      return Refuse(kCodeLoginPutOff, "登录失败次数过多,请" + std::to_string(seconds) + "秒后再试");
    }
    case LoginThrottle::Turn::Go: break;
  }
  if (waited.count() > 0) LogLine("login delayed " + Ms(waited) + " after failures " + who);

  std::string error, hash;
  {
    // The lease ends with this block, so the pool's connection is not held while the password
    // check waits or runs.
    ReaderPool::Lease db = session.LoginReader(error);
    if (!db) return DatabaseFailure("opening the database for a login", error);
    if (!LookUpPasswordHash(*db, operatorId, hash, error)) return DatabaseFailure("checking a password", error);
  }
  bool accepted;
  {
    // The block gives the turn back as soon as the password is compared, before any logging or
    // further database work.
    CheckTurn turn(throttle, attempt.address);
    if (!turn.Granted()) return Stopping();
    accepted = PasswordMatches(hash, password.text);
  }
  if (!accepted) {
    const LoginThrottle::Failures failures = throttle.Failed(attempt);
    LogLine("login refused " + who + " failures=" + std::to_string(failures.ofAddress) + " from the address, " +
            std::to_string(failures.ofOperator) + " of the operator; next attempt from the address delayed " +
            Ms(throttle.DelayAfter(failures.ofAddress)));
    return Refuse(kCodeLoginRefused, "操作员或密码错误");
  }
  // Told before the branches are read, so a database failure from here on does not undo the
  // success.
  throttle.Succeeded(attempt);
  std::vector<std::string> branches;
  {
    ReaderPool::Lease db = session.LoginReader(error);
    if (!db || !LoadPermittedBranches(*db, operatorId, branches, error)) {
      return DatabaseFailure("reading the operator's branches", error);
    }
  }
  std::string token;
  // The session starts last, with its branches in hand, so a failure above leaves none behind. The
  // branches are moved away here and must not be read afterwards.
  if (!StartSession(session, operatorId, std::move(branches), token, error)) {
    return DatabaseFailure("starting a session", error);
  }
  LogLine("login " + who);
  comm::Package package;
  package.AddText(comm::kTagSessionToken, token);
  return Succeed(std::move(package));
}

Answer HandleLogout(SessionContext& session, const comm::Request&) {
  // Logged first, because the operator's name comes from the session about to end. Without a login
  // nothing is logged, and the logout still succeeds.
  if (session.LoggedIn()) LogLine("logout operator=" + session.Operator() + " peer=" + LogSafe(session.peer()));
  EndSession(session);
  return Succeed();
}

}  // namespace movara::server

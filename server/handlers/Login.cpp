// kFnLogin: operator and password -> a session token; kFnLogout ends the
// session. Failed logins slow down further attempts (LoginThrottle.h).

#include "platform/comm/Protocol.h"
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
  ~Secret() { sodium_memzero(text.data(), text.size()); }
};

// One password check at a time among the few the throttle lets run.
class CheckTurn {
 public:
  explicit CheckTurn(LoginThrottle& throttle) : throttle_(throttle), granted_(throttle.BeginCheck()) {}
  ~CheckTurn() {
    if (granted_) throttle_.EndCheck();
  }
  bool Granted() const { return granted_; }

 private:
  LoginThrottle& throttle_;
  bool granted_;
};

Answer Stopping() { return Refuse(kCodeShuttingDown, "后台正在停止,请稍后重新登录"); }

}  // namespace

Answer HandleLogin(SessionContext& session, const comm::Request& request) {
  // A login, even a failed one, ends the session's earlier login.
  EndSession(session);
  std::string operatorId;
  Secret password;
  RequestText(request, comm::kTagOperator, operatorId);
  RequestText(request, comm::kTagPassword, password.text);
  const std::string who = "operator=" + LogSafe(operatorId) + " peer=" + LogSafe(session.peer());

  LoginThrottle& throttle = session.engine().throttle;
  const std::string key = ThrottleKey(operatorId, session.peer());
  std::chrono::milliseconds waited;
  if (!throttle.AwaitTurn(key, waited)) return Stopping();
  if (waited.count() > 0) LogLine("login delayed " + std::to_string(waited.count()) + " ms after failures " + who);

  std::string error;
  store::Connection* db = session.Reader(error);
  if (db == nullptr) return DatabaseFailure("opening the database for a login", error);
  PasswordCheck check;
  {
    CheckTurn turn(throttle);
    if (!turn.Granted()) return Stopping();
    check = CheckPassword(*db, operatorId, password.text, error);
  }
  switch (check) {
    case PasswordCheck::Failed:
      return DatabaseFailure("checking a password", error);
    case PasswordCheck::Refused: {
      const int failures = throttle.Failed(key);
      LogLine("login refused " + who + " failures=" + std::to_string(failures) + " next attempt delayed " +
              std::to_string(throttle.DelayAfter(failures).count()) + " ms");
      return Refuse(kCodeLoginRefused, "操作员或密码错误");
    }
    case PasswordCheck::Accepted:
      break;
  }
  throttle.Succeeded(key);
  std::vector<std::string> branches;
  std::string token;
  if (!LoadPermittedBranches(*db, operatorId, branches, error) ||
      !StartSession(session, operatorId, std::move(branches), token, error)) {
    return DatabaseFailure("starting a session", error);
  }
  LogLine("login " + who);
  comm::Package package;
  package.AddText(comm::kTagSessionToken, token);
  return Succeed(std::move(package));
}

Answer HandleLogout(SessionContext& session, const comm::Request&) {
  if (session.LoggedIn()) LogLine("logout operator=" + session.Operator() + " peer=" + LogSafe(session.peer()));
  EndSession(session);
  return Succeed();
}

}  // namespace movara::server

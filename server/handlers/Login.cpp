// kFnLogin: operator and password -> a session token.

#include "platform/comm/Protocol.h"
#include "server/Answers.h"
#include "server/Codes.h"
#include "server/Log.h"
#include "server/Operators.h"
#include "server/handlers/Handlers.h"

#include <sodium.h>

namespace movara::server {

namespace {

// Wipes the password copy on every way out.
struct Secret {
  std::string text;
  ~Secret() { sodium_memzero(text.data(), text.size()); }
};

}  // namespace

Answer HandleLogin(SessionContext& session, const comm::Request& request) {
  // A failed attempt leaves nobody logged in on this session.
  session.LogOut();
  std::string operatorId;
  Secret password;
  RequestText(request, comm::kTagOperator, operatorId);
  RequestText(request, comm::kTagPassword, password.text);
  const std::string who = "operator=" + LogSafe(operatorId) + " peer=" + LogSafe(session.peer());

  std::string error;
  const std::shared_ptr<Database> db = session.Reader(error);
  if (!db) return DatabaseFailure("opening the database for a login", error);
  switch (CheckPassword(*db, operatorId, password.text, error)) {
    case PasswordCheck::Failed:
      return DatabaseFailure("checking a password", error);
    case PasswordCheck::Refused:
      LogLine("login refused " + who);
      return Refuse(kCodeLoginRefused, "操作员或密码错误");
    case PasswordCheck::Accepted:
      break;
  }
  std::vector<std::string> branches;
  if (!LoadPermittedBranches(*db, operatorId, branches, error)) return DatabaseFailure("reading branches", error);
  session.LogIn(operatorId, std::move(branches));
  LogLine("login " + who);
  comm::Package package;
  package.AddText(comm::kTagSessionToken, session.engine().tokens.Issue(operatorId));
  return Succeed(std::move(package));
}

}  // namespace movara::server

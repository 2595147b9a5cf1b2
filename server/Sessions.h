#pragma once
// The life of a logged-in session: started by a login, checked at every
// request (its row in tCZYHH must still be there and not idle), ended by a
// logout, a new login, or by anything that removes its row; carried by one
// connection at a time.

#include "server/Answers.h"
#include "server/SessionContext.h"

#include <memory>
#include <string>
#include <vector>

namespace movara::server {

// A new session for the operator: its row, carried by this connection;
// the token for the client in `token`.
bool StartSession(SessionContext& session, const std::string& operatorId, std::vector<std::string> branches,
                  std::string& token, std::string& error);

// Null while the session lives (noting the request and taking the
// operator's branches as they stand now); otherwise the refusal, and the
// session is logged out.
std::unique_ptr<comm::AnswerStream> KeepSessionAlive(SessionContext& session);

// The refusal of a request on fund accounts or customers to an operator
// without a permitted branch; null when there is one.
std::unique_ptr<comm::AnswerStream> RefuseWithoutBranch(const SessionContext& session);

// Answers a request as KeepSessionAlive, then (with `needsBranch`)
// RefuseWithoutBranch and then `handler` would, for a handler whose
// changes are all made in write transactions of the session's writer.
// Where the engine sends statements ahead, the session's check goes out
// with the BEGIN of the handler's first transaction and takes no round
// trip of its own: a session that is over, or without a branch it needs,
// has that transaction's statements fail, and its refusal is the answer.
std::unique_ptr<comm::AnswerStream> HandleWithSessionCheck(
    SessionContext& session, const comm::Request& request,
    std::unique_ptr<comm::AnswerStream> (*handler)(SessionContext&, const comm::Request&), bool needsBranch);

// Ends the session for good: its token is void from now on.
void EndSession(SessionContext& session);

// The session no longer rides on this connection (it closed); the token
// may resume it elsewhere until it idles out.
void ReleaseSession(SessionContext& session);

// Takes up the session of `token` on this connection; false with the
// reason for the log when it is over or carried elsewhere.
bool ResumeSession(SessionContext& session, const std::string& token, std::string& reason);

}  // namespace movara::server

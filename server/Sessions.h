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

// Ends the session for good: its token is void from now on.
void EndSession(SessionContext& session);

// The session no longer rides on this connection (it closed); the token
// may resume it elsewhere until it idles out.
void ReleaseSession(SessionContext& session);

// Takes up the session of `token` on this connection; false with the
// reason for the log when it is over or carried elsewhere.
bool ResumeSession(SessionContext& session, const std::string& token, std::string& reason);

}  // namespace movara::server

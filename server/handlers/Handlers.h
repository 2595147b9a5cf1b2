#pragma once
// One function per request; each turns a request into its answer.

#include "platform/comm/Message.h"
#include "platform/comm/Service.h"
#include "server/SessionContext.h"

#include <memory>

namespace movara::server {

using Answer = std::unique_ptr<comm::AnswerStream>;

Answer HandleLogin(SessionContext& session, const comm::Request& request);
Answer HandleLogout(SessionContext& session, const comm::Request& request);
Answer HandlePermittedBranches(SessionContext& session, const comm::Request& request);
Answer HandleDepositoryBank(SessionContext& session, const comm::Request& request);
Answer HandleSqlQuery(SessionContext& session, const comm::Request& request);
Answer HandleDictionary(SessionContext& session, const comm::Request& request);
Answer HandleAccountCheck(SessionContext& session, const comm::Request& request);
Answer HandleRegister(SessionContext& session, const comm::Request& request);
Answer HandleUnregister(SessionContext& session, const comm::Request& request);
Answer HandleOpenBatch(SessionContext& session, const comm::Request& request);
Answer HandleCloseBatch(SessionContext& session, const comm::Request& request);
Answer HandleLedger(SessionContext& session, const comm::Request& request);

// Logs each dictionary table the database lacks; the dictionary request
// refuses those and serves the others.
void LogMissingDictionaryTables(store::Connection& db);

}  // namespace movara::server

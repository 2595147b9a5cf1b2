// 101114: the operator's permitted branches, joined by ",", in field 697.

#include "platform/comm/Protocol.h"
#include "server/Answers.h"
#include "server/handlers/Handlers.h"

namespace movara::server {

Answer HandlePermittedBranches(SessionContext& session, const comm::Request&) {
  // Without branches the answer succeeds with no package, rather than with an empty field.
  if (session.Branches().empty()) return Succeed();
  std::string joined;
  for (const std::string& branch : session.Branches()) {
    // The comma is added only once there is text before it: 0101 and 0102 give 0101,0102.
    if (!joined.empty()) joined += ',';
    joined += branch;
  }
  comm::Package package;
  package.AddText(comm::kTagBranches, ToWireText(joined));
  return Succeed(std::move(package));
}

}  // namespace movara::server

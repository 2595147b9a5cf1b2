/*
 * Decides whether a client's statement may run, and logs each refusal. Open loads the allow-list
 * and must come before Admit. Admit reduces the statement to its shape, looks that up where the
 * mode asks for it, and then checks its constructs; in filter-only mode it just runs the lexer.
 */
#include "server/StatementGate.h"

#include "server/AllowedStatements.h"
#include "server/Codes.h"
#include "server/Log.h"
#include "server/shapes/Constructs.h"
#include "server/store/Bounds.h"

namespace movara::server {

// Keeps the lexer's default cap and the store's limit from drifting apart: a change to one alone
// stops the build.
static_assert(shapes::Caps{}.bytes == static_cast<size_t>(store::kMaxStatementBytes));

bool StatementGate::Open(const EngineOptions& options, std::string& error) {
  admission_ = options.admission;
  return allowed_.Add(kAllowedStatements, "server/allowed-statements.txt", error) &&
         allowed_.Add(options.extraShapes, options.extraShapesOrigin, error);
}

bool StatementGate::Admit(std::string_view sql, shapes::Shape& shape, bool& shaped, Refusal& refusal,
                          std::string_view who) const {
  shaped = false;
  // Logs refusal.code through the reference, so the refusal must be filled in before this is
  // called.
  const auto refused = [&](const char* what, std::string_view digest) {
    LogLine("statement refused " + std::string(who) + (digest.empty() ? "" : " shape=" + std::string(digest)) +
            ": " + what + " (" + std::to_string(refusal.code) + ")");
    return false;
  };
  if (admission_ == Admission::FilterOnly) {
    // The lexer's caps bound what compiling it costs all the same.
    std::vector<shapes::Token> tokens;
    std::string why;
    if (shapes::Lex(sql, caps_, tokens, why)) return true;
    refusal = {kCodeStatementInvalid, why};
    return refused("cannot be read within the lexer's bounds", {});
  }
  if (!shapes::ShapeOf(sql, caps_, shape, refusal)) return refused("no shape", {});
  const std::string digest = shapes::Digest(shape.Text());
  // The lookup compares the whole shape text; the digest serves only the log.
  if (admission_ == Admission::AllowList && !allowed_.Contains(shape.Text())) {
    refusal = {kCodeStatementNotAllowed, "不允许执行此SQL语句"};
    return refused("not on the allow-list", digest);
  }
  // A shape on the allow-list has to pass this as well.
  if (!shapes::CheckConstructs(shape.Tokens(), refusal)) return refused("a construct not admitted", digest);
  shaped = true;
  return true;
}

}  // namespace movara::server

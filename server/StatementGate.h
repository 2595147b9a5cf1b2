#pragma once
// The first wall of request 400001: a statement runs only when its shape
// (shapes/Shape.h) is on the allow-list, the module's own shapes and a
// firm's, and its constructs pass the check (shapes/Constructs.h). Every
// statement is read by the lexer first, whose caps bound what preparing it
// may cost (shapes/Lexer.h). A refusal is logged with the shape's digest,
// never with the statement's literals.

#include "server/Engine.h"
#include "server/Refusal.h"
#include "server/shapes/AllowList.h"
#include "server/shapes/Lexer.h"
#include "server/shapes/Shape.h"

#include <string>
#include <string_view>

namespace movara::server {

class StatementGate {
 public:
  // The module's shapes and `options.extraShapes`; false with the reason
  // when one of them is no admitted shape.
  bool Open(const EngineOptions& options, std::string& error);

  // What request 400001 may run of `sql` (UTF-8): true with its shape in
  // `shape`, or, with Admission::FilterOnly, true with `shaped` false (the
  // statement runs as sent). False with the refusal, which is logged with
  // `who` (the operator and the area).
  bool Admit(std::string_view sql, shapes::Shape& shape, bool& shaped, Refusal& refusal,
             std::string_view who) const;

  const shapes::AllowList& Allowed() const { return allowed_; }

 private:
  Admission admission_ = Admission::AllowList;
  shapes::AllowList allowed_;
  shapes::Caps caps_;
};

}  // namespace movara::server

#pragma once
// The shapes request 400001 runs (Shape.h): the module's own, compiled in
// from server/allowed-statements.txt, and a firm's own from the file of
// `serve --allowed-statements`. A file holds one shape a line, written as
// `movara-server statements --shape` writes it; blank lines and lines
// starting with "--" are comments.

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace movara::server::shapes {

class AllowList {
 public:
  // Adds the shapes of `text`. False with the reason, naming `origin` and
  // the line, for a line that is no shape as `statements --shape` writes
  // it, or whose statement would use a construct that is not admitted
  // (Constructs.h); nothing of `text` is added then.
  bool Add(std::string_view text, std::string_view origin, std::string& error);

  bool Contains(const std::string& shape) const { return set_.count(shape) != 0; }
  // In the order added, each once.
  const std::vector<std::string>& Shapes() const { return ordered_; }

 private:
  std::unordered_set<std::string> set_;
  std::vector<std::string> ordered_;
};

}  // namespace movara::server::shapes

/*
 * Reads one statement and prints its shape and digest, returning 1 when it has no shape or a
 * construct is not admitted. The allow-list is not consulted, so 0 does not mean a server would
 * run it.
 */
#include "server/StatementsCommand.h"

#include "server/shapes/Constructs.h"
#include "server/shapes/Shape.h"


namespace movara::server {

int PrintShape(std::FILE* in, std::FILE* out, std::FILE* err) {
  const shapes::Caps caps;
  std::string sql;
  char buffer[4096];
  // Reading stops once the text is longer than the cap, so endless input cannot fill the memory.
  size_t read;
  while ((read = std::fread(buffer, 1, sizeof buffer, in)) > 0 && sql.size() <= caps.bytes) sql.append(buffer, read);
  shapes::Shape shape;
  Refusal refusal;
  if (!shapes::ShapeOf(sql, caps, shape, refusal)) {
    std::fprintf(err, "movara-server: no statement shape: %s\n", refusal.text.c_str());
    return 1;
  }
  std::fprintf(out, "%s\n-- digest %s\n", shape.Text().c_str(), shapes::Digest(shape.Text()).c_str());
  if (!shapes::CheckConstructs(shape.Tokens(), refusal)) {
    std::fprintf(err, "movara-server: the server does not admit this statement: %s\n", refusal.text.c_str());
    return 1;
  }
  return 0;
}

}  // namespace movara::server

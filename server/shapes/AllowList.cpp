/*
 * Builds the set that Contains answers from, out of a text with one shape a line. Add makes a
 * sample statement of each line, takes the shape of that statement and wants the line's own text
 * back, then puts the shape's tokens through the construct check. Accepted lines wait in a local
 * vector until the whole text has passed, so a refused text leaves the list as it was.
 */
#include "server/shapes/AllowList.h"

#include "server/shapes/Constructs.h"
#include "server/shapes/Shape.h"

namespace movara::server::shapes {

namespace {

std::string_view Trimmed(std::string_view line) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!line.empty() && blank(line.front())) line.remove_prefix(1);
  while (!line.empty() && blank(line.back())) line.remove_suffix(1);
  return line;
}

// A statement of the shape `line`: each placeholder given a literal of its
// kind ("?" '', "#" 0, a list one item). Quoted names are copied as they
// are; a shape holds no text literal.
std::string StatementOf(std::string_view line) {
  std::string statement;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') {
      const size_t close = line.find('"', i + 1);
      // An unclosed quote copies the rest of the line; end - 1 allows for the loop's own ++i.
      const size_t end = close == std::string_view::npos ? line.size() : close + 1;
      statement.append(line.substr(i, end - i));
      i = end - 1;
    } else if (line.substr(i, 3) == "?*)" || line.substr(i, 3) == "#*)") {
      // The closing parenthesis is part of the match: IN (?*) becomes IN ('') and IN (#*) becomes
      // IN (0).
      statement += c == '?' ? "'')" : "0)";
      i += 2;
    } else if (c == '?') {
      statement += "''";
    } else if (c == '#') {
      statement += '0';
    } else {
      statement += c;
    }
  }
  return statement;
}

}  // namespace

bool AllowList::Add(std::string_view text, std::string_view origin, std::string& error) {
  std::vector<std::string> added;
  size_t number = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = Trimmed(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++number;
    if (line.empty() || line.substr(0, 2) == "--") continue;
    const std::string where = std::string(origin) + ", line " + std::to_string(number) + ": ";
    const std::string statement = StatementOf(line);  // the shape's tokens point into it
    Shape shape;
    Refusal refusal;
    if (!ShapeOf(statement, Caps{}, shape, refusal)) {
      error = where + "no statement shape (" + refusal.text + ")";
      return false;
    }
    // Contains compares whole strings, so a line that differs from the derived text by one
    // character would be an entry that text never matches.
    if (shape.Text() != line) {
      error = where + "not written as a shape; as `movara-server statements --shape` writes it: " + shape.Text();
      return false;
    }
    if (!CheckConstructs(shape.Tokens(), refusal)) {
      error = where + "a construct the server does not admit: " + refusal.text;
      return false;
    }
    added.emplace_back(line);
  }
  for (std::string& shape : added) {
    if (set_.insert(shape).second) ordered_.push_back(std::move(shape));
  }
  return true;
}

}  // namespace movara::server::shapes

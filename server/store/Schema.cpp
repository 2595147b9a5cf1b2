/*
 * Builds an engine's schema script from a portable part and the engine's own part, and refuses a
 * portable part that uses more than both engines share. Each part is split at its mark line into
 * what runs before a bulk load and what runs after it. The portable part is also cut into tokens,
 * and its statements and column types are checked against short lists. The same tokens give the
 * names of the tables it creates. This is no full SQL parser: it looks only at how statements open
 * and how columns are declared.
 */
#include "server/store/Schema.h"

#include "server/SchemaSql.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace movara::server::store {

namespace {

// The column types both engines store and compare alike, with their
// number of arguments. Not among them: CHAR(n), which PostgreSQL pads with
// blanks and SQLite does not; REAL and the like (SQLite's is 8 bytes,
// PostgreSQL's 4); types of one engine only (TEXT[], TIMESTAMPTZ, BLOB).
struct PortableType {
  std::string_view name;
  int arguments;
};

// The number of arguments must match exactly: NUMERIC(18,4) passes, while NUMERIC(18) and a bare
// VARCHAR are refused.
constexpr std::array<PortableType, 4> kPortableTypes = {
    {{"VARCHAR", 1}, {"NUMERIC", 2}, {"INTEGER", 0}, {"BIGINT", 0}}};

// The words that may follow a column's type: its constraints.
constexpr std::array<std::string_view, 8> kConstraintWords = {"NOT",     "NULL",       "PRIMARY", "UNIQUE",
                                                              "DEFAULT", "REFERENCES", "CHECK",   "CONSTRAINT"};

// The words that open a table constraint rather than a column.
constexpr std::array<std::string_view, 5> kTableConstraintWords = {"PRIMARY", "UNIQUE", "CONSTRAINT", "CHECK",
                                                                   "FOREIGN"};

// The text is a view into the SQL that was read, so tokens must not outlive it. A quoted token
// keeps its quotes.
struct Token {
  enum class Kind { Word, Literal, Symbol } kind;
  std::string_view text;
};

using Statement = std::vector<Token>;

// Digits count, so the 64 of VARCHAR(64) is a word. Bytes from 0x80 up count too, which keeps a
// UTF-8 name in one piece.
bool WordByte(unsigned char c) { return std::isalnum(c) || c == '_' || c >= 0x80; }

// The statements of `sql`, each a list of tokens without its ";";
// comments and blanks dropped. A quoted name counts as a word.
std::vector<Statement> Statements(std::string_view sql) {
  // One empty statement is there from the start, so back() is valid for the first token.
  std::vector<Statement> statements(1);
  size_t at = 0;
  // Gives the position just past the closing quote of the text that opens at `at`. A doubled quote
  // is skipped as a pair: in 'it''s' the scan goes from 3 to 5, stops at the last quote, 6, and
  // returns 7. Without a closing quote the token runs to the end of the text.
  const auto quoted = [&](char quote) {
    size_t end = at + 1;
    while (end < sql.size() && (sql[end] != quote || (end + 1 < sql.size() && sql[end + 1] == quote))) {
      end += sql[end] == quote ? 2 : 1;
    }
    return std::min(end + 1, sql.size());
  };
  while (at < sql.size()) {
    const auto c = static_cast<unsigned char>(sql[at]);
    size_t end = at + 1;
    if (std::isspace(c)) {
      at = end;
      continue;
    }
    // Comments are tested before symbols, or their dashes and words would become tokens and a ";"
    // inside one would split the statement.
    if (sql.substr(at, 2) == "--" || sql.substr(at, 2) == "/*") {
      const std::string_view close = sql[at] == '-' ? "\n" : "*/";
      const size_t found = sql.find(close, at + 2);
      at = found == std::string_view::npos ? sql.size() : found + close.size();
      continue;
    }
    Token::Kind kind = Token::Kind::Symbol;
    if (c == '\'') {
      kind = Token::Kind::Literal;
      end = quoted('\'');
    } else if (c == '"') {
      kind = Token::Kind::Word;
      end = quoted('"');
    } else if (WordByte(c)) {
      kind = Token::Kind::Word;
      while (end < sql.size() && WordByte(static_cast<unsigned char>(sql[end]))) ++end;
    }
    if (kind == Token::Kind::Symbol && c == ';') {
      statements.emplace_back();
    } else {
      statements.back().push_back({kind, sql.substr(at, end - at)});
    }
    at = end;
  }
  // A ";" opens a new statement even when nothing follows it, so the empty ones are removed here.
  std::erase_if(statements, [](const Statement& statement) { return statement.empty(); });
  return statements;
}

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

// The word at `index` in capitals; empty when there is none.
std::string WordAt(const Statement& statement, size_t index) {
  // A quoted name keeps its quotes here, so a column called "check" is not mistaken for the
  // keyword CHECK.
  if (index >= statement.size() || statement[index].kind != Token::Kind::Word) return {};
  return Upper(statement[index].text);
}

bool IsSymbol(const Statement& statement, size_t index, char symbol) {
  return index < statement.size() && statement[index].kind == Token::Kind::Symbol && statement[index].text[0] == symbol;
}

template <size_t N>
bool OneOf(const std::string& word, const std::array<std::string_view, N>& words) {
  // An empty word, as WordAt gives for a symbol or past the end, matches nothing, since no list
  // holds one.
  return std::find(words.begin(), words.end(), word) != words.end();
}

// Tokens [from, to) as written, a blank before a word that follows a word
// or a closing parenthesis.
std::string Spelled(const Statement& statement, size_t from, size_t to) {
  // NUMERIC ( 18 , 4 ) comes out as NUMERIC(18,4), and DOUBLE PRECISION keeps its blank. A range
  // past the end is cut short, so callers may ask for more tokens than there are.
  std::string text;
  for (size_t i = from; i < to && i < statement.size(); ++i) {
    const bool afterWord = i > from && (statement[i - 1].kind == Token::Kind::Word || IsSymbol(statement, i - 1, ')'));
    if (afterWord && statement[i].kind == Token::Kind::Word) text += ' ';
    text += statement[i].text;
  }
  return text;
}

// Where the name of the table of a CREATE TABLE statement stands; 0 for
// another statement.
size_t TableNameAt(const Statement& statement) {
  // The name can stand at 2 at the earliest, which leaves 0 free to mean no table.
  if (WordAt(statement, 0) != "CREATE" || WordAt(statement, 1) != "TABLE") return 0;
  const bool ifNotExists =
      WordAt(statement, 2) == "IF" && WordAt(statement, 3) == "NOT" && WordAt(statement, 4) == "EXISTS";
  return ifNotExists ? 5 : 2;
}

bool PortableStatement(const Statement& statement) {
  const std::string first = WordAt(statement, 0);
  const std::string second = WordAt(statement, 1);
  if (first == "CREATE") {
    // Only the opening words are judged here; the columns of a table are left to CheckTable.
    return second == "TABLE" || second == "INDEX" || (second == "UNIQUE" && WordAt(statement, 2) == "INDEX");
  }
  return first == "INSERT" && second == "INTO";
}

// The column defined by tokens [from, to) of a CREATE TABLE statement:
// false with the reason when its type is not portable.
bool CheckColumn(const Statement& table, size_t from, size_t to, std::string& error) {
  size_t next = from + 2;  // past the name and the type's word
  int arguments = 0;
  bool numbers = true;
  // For price NUMERIC(18,4) NOT NULL, with price at 0, the parenthesis is at 2. The loop skips the
  // comma, counts 18 and 4 as two arguments and stops at 6, so `next` ends at 7, on NOT.
  if (IsSymbol(table, next, '(')) {
    for (++next; next < to && !IsSymbol(table, next, ')'); ++next) {
      if (IsSymbol(table, next, ',')) continue;
      ++arguments;
      const std::string_view text = table[next].text;
      // Digits are read as words, so both tests are needed: the kind rules out symbols and
      // literals, the digits rule out names.
      numbers = numbers && table[next].kind == Token::Kind::Word &&
                std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
    }
    ++next;
  }
  const std::string type = WordAt(table, from + 1);
  const bool known = std::any_of(kPortableTypes.begin(), kPortableTypes.end(), [&](const PortableType& portable) {
    return portable.name == type && portable.arguments == arguments;
  });
  // After the type, the column must end or go on with a constraint. This refuses types of several
  // words, such as DOUBLE PRECISION, and array brackets.
  const bool ends = next >= to || OneOf(WordAt(table, next), kConstraintWords);
  if (known && numbers && ends) return true;
  // For the message, the type is taken to be whatever stands before the first constraint word. In
  // id NOT NULL that is nothing, hence "no type".
  size_t end = from + 1;
  while (end < to && !OneOf(WordAt(table, end), kConstraintWords)) ++end;
  const std::string spelled = Spelled(table, from + 1, end);
  error = "column " + std::string(table[TableNameAt(table)].text) + "." + std::string(table[from].text) + " has " +
          (spelled.empty() ? "no type" : "the type " + spelled) +
          ", which is not portable (VARCHAR(n), NUMERIC(p,s), INTEGER, BIGINT); a table that needs it belongs in "
          "an engine's own schema";
  return false;
}

bool CheckTable(const Statement& table, std::string& error) {
  const size_t name = TableNameAt(table);
  if (!IsSymbol(table, name + 1, '(')) {
    error = "table " + Spelled(table, name, name + 1) + " is not made from a list of columns";
    return false;
  }
  int depth = 0;
  size_t itemStart = name + 2;
  // The scan starts on the opening parenthesis, so depth is 1 between the items of the list. The
  // comma in NUMERIC(18,4) is met at depth 2 and does not end a column. The parenthesis that
  // brings depth back to 0 ends the last item and the scan.
  for (size_t i = name + 1; i < table.size(); ++i) {
    if (IsSymbol(table, i, '(')) ++depth;
    if (IsSymbol(table, i, ')')) --depth;
    const bool itemEnds = (depth == 1 && IsSymbol(table, i, ',')) || (depth == 0 && IsSymbol(table, i, ')'));
    if (!itemEnds) continue;
    // An item such as PRIMARY KEY (a, b) has no type to check and is passed over.
    if (!OneOf(WordAt(table, itemStart), kTableConstraintWords) && !CheckColumn(table, itemStart, i, error)) {
      return false;
    }
    if (depth == 0) break;
    itemStart = i + 1;
  }
  return true;
}

bool CheckPortable(std::string_view portable, std::string& error) {
  for (const Statement& statement : Statements(portable)) {
    // This runs before CheckTable, so a statement of another kind is refused by its first words.
    if (!PortableStatement(statement)) {
      error = Spelled(statement, 0, 3);
      error = '"' + error + " ...\" is no portable statement; it belongs in an engine's own schema";
      return false;
    }
    if (TableNameAt(statement) != 0 && !CheckTable(statement, error)) return false;
  }
  return true;
}

// Splits `text` at the start of its one line that starts with the mark.
bool SplitAtMark(std::string_view text, std::string_view& before, std::string_view& after, std::string& error) {
  size_t found = std::string_view::npos;
  int marks = 0;
  for (size_t line = 0; line < text.size();) {
    // The mark counts only at the very start of a line. All lines are read, even after a hit, so
    // that a second mark is noticed and refused.
    if (text.substr(line, kDeferredMark.size()) == kDeferredMark) {
      found = line;
      ++marks;
    }
    const size_t end = text.find('\n', line);
    line = end == std::string_view::npos ? text.size() : end + 1;
  }
  if (marks != 1) {
    error = "it has " + std::to_string(marks) + " lines starting with \"" + std::string(kDeferredMark) +
            "\", where one separates what is made before a bulk load from what is made after it";
    return false;
  }
  before = text.substr(0, found);
  // The mark line itself stays at the head of the second half.
  after = text.substr(found);
  return true;
}

}  // namespace

bool ComposeSchema(std::string_view portable, std::string_view engine, SchemaScript& script, std::string& error) {
  std::string_view portableBefore, portableAfter, engineBefore, engineAfter;
  std::string why;
  // The whole portable text is checked, both halves of it, and before the script is touched: on
  // failure `script` keeps what it held.
  if (!SplitAtMark(portable, portableBefore, portableAfter, why) || !CheckPortable(portable, why)) {
    error = "the portable schema is faulty: " + why;
    return false;
  }
  if (!SplitAtMark(engine, engineBefore, engineAfter, why)) {
    error = "the engine's schema is faulty: " + why;
    return false;
  }
  // The engine's part comes first before the load and last after it, so it can prepare what the
  // portable statements use and build on what they made. The line break between the parts keeps a
  // comment at the end of one from swallowing the start of the next.
  script.beforeLoad = std::string(engineBefore) + "\n" + std::string(portableBefore);
  script.afterLoad = std::string(portableAfter) + "\n" + std::string(engineAfter);
  return true;
}

bool ComposeSchema(std::string_view engine, SchemaScript& script, std::string& error) {
  return ComposeSchema(kSchemaSql, engine, script, error);
}

std::vector<std::string> TablesOf(std::string_view portable) {
  std::vector<std::string> tables;
  for (const Statement& statement : Statements(portable)) {
    const size_t name = TableNameAt(statement);
    // Names are returned as the schema spells them, in its order, with the quotes of a quoted
    // name. The size test covers a statement that breaks off before its name.
    if (name != 0 && name < statement.size()) tables.emplace_back(statement[name].text);
  }
  return tables;
}

std::vector<std::string> PortableTables() { return TablesOf(kSchemaSql); }

}  // namespace movara::server::store

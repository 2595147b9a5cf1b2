#include "server/sqlite/SqlGuard.h"

#include "server/Codes.h"
#include "server/shapes/Lexer.h"

#include <array>
#include <cctype>
#include <set>
#include <vector>

namespace movara::server::sqlite {

namespace {

// Scalar functions that only compute on their arguments, the aggregates,
// and like() (the LIKE operator). Everything else (random(), printf(),
// sqlite_version(), ...) is refused.
constexpr std::array<std::string_view, 19> kAllowedFunctions = {
    "coalesce", "ifnull", "trim", "ltrim", "rtrim", "substr", "substring", "length", "upper", "lower",
    "abs",      "round",  "like", "count", "sum",   "total", "min",       "max",    "avg"};

constexpr char kNotReadOnlyText[] = "只允许只读的SELECT语句,不允许修改数据或执行其他语句";

struct GuardContext {
  const ColumnCatalog* area = nullptr;
  const BranchFilter* filter = nullptr;
  Refusal refusal;  // the first denial
  // Names read without any of their columns that are no table of the area:
  // common table expressions, unless the schema holds a table of the name.
  std::vector<std::string> unresolved;

  int Deny(int32_t code, std::string text) {
    if (refusal.code == 0) refusal = {code, std::move(text)};
    return SQLITE_DENY;
  }
};

bool AllowedFunction(std::string_view name) {
  for (std::string_view allowed : kAllowedFunctions) {
    if (SameName(allowed, name)) return true;
  }
  return false;
}

std::string Named(const char* text) { return text ? text : ""; }

std::string TableRefusal(const std::string& table) { return "表" + table + "不在本数据区内,不能读取"; }

// True when `name` is a table or view of the database, not a common table
// expression.
bool SchemaHolds(Database& reader, const std::string& name) {
  if (name.size() >= 7 && SameName(name.substr(0, 7), "sqlite_")) return true;
  std::string error;
  Statement stmt = reader.Prepare(
      "SELECT 1 FROM sqlite_schema WHERE lower(name) = lower(?1)"
      " UNION ALL SELECT 1 FROM sqlite_temp_schema WHERE lower(name) = lower(?1)",
      error);
  if (!stmt) return true;  // refused when in doubt
  stmt.BindText(1, name);
  return stmt.Step() != SQLITE_DONE;
}

// `source` names the view (or CTE) being expanded, null at the statement's
// own level.
int Authorize(void* user, int action, const char* arg1, const char* arg2, const char* database, const char* source) {
  auto& guard = *static_cast<GuardContext*>(user);
  switch (action) {
    case SQLITE_SELECT:
    case SQLITE_RECURSIVE:
      return SQLITE_OK;
    case SQLITE_READ:
      // The tables of the area are read through the branch filter's views
      // only. (A table read without any of its columns, as by count(*),
      // comes without a schema name unless the statement wrote one, and so
      // does such a read of a common table expression, whose own reads
      // come separately.)
      if (guard.filter->AdmitsRead(*guard.area, Named(arg1), Named(database), Named(source))) return SQLITE_OK;
      if (guard.area->HasTable(Named(arg1))) {
        return guard.Deny(kCodeTableRefused, "不能绕过营业部权限直接读取" + Named(database) + "." + Named(arg1) +
                                                 ",请只写表名" + Named(arg1));
      }
      if (database == nullptr && Named(arg2).empty()) {
        guard.unresolved.push_back(Named(arg1));
        return SQLITE_OK;
      }
      return guard.Deny(kCodeTableRefused, TableRefusal(Named(arg1)));
    case SQLITE_FUNCTION:
      if (AllowedFunction(Named(arg2)) || guard.filter->AdmitsFunction(Named(arg2), Named(source))) return SQLITE_OK;
      return guard.Deny(kCodeFunctionRefused, "不允许使用函数" + Named(arg2));
    case SQLITE_PRAGMA:
      return guard.Deny(kCodePragmaRefused, "不允许执行PRAGMA语句");
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
      return guard.Deny(kCodeAttachRefused, "不允许附加或分离数据库(ATTACH/DETACH)");
    default:
      return guard.Deny(kCodeNotReadOnly, kNotReadOnlyText);
  }
}

// A DELETE or UPDATE of a table of the area meets the branch filter's view
// of that name, which SQLite refuses before the authorizer is asked.
bool WritesAView(std::string_view message) { return message.find("because it is a view") != std::string_view::npos; }

// Blanks, ";" and comments ("-- " to the end of the line, "/* */", which
// an end of text also closes) hold no statement.
bool OnlyBlanksAndComments(std::string_view rest) {
  while (!rest.empty() && rest.front() != '\0') {
    if (rest.front() == ';' || std::isspace(static_cast<unsigned char>(rest.front()))) {
      rest.remove_prefix(1);
    } else if (rest.substr(0, 2) == "--") {
      const size_t end = rest.find('\n');
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    } else if (rest.substr(0, 2) == "/*") {
      const size_t end = rest.find("*/", 2);
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 2);
    } else {
      return false;
    }
  }
  return true;
}

// The name a word or quoted name stands for ("main", [main], `main`).
std::string Unquoted(const shapes::Token& token) {
  if (token.kind != shapes::Token::Kind::QuotedName || token.text.size() < 2) return std::string(token.text);
  const char close = token.text.back();
  std::string name;
  const std::string_view inner = token.text.substr(1, token.text.size() - 2);
  for (size_t i = 0; i < inner.size(); ++i) {
    name += inner[i];
    if (inner[i] == close && i + 1 < inner.size() && inner[i + 1] == close) ++i;
  }
  return name;
}

// "?N": a parameter of the engine's own in a shape's text.
bool NumberedParameter(const shapes::Token& token) {
  return token.text.size() > 1 && token.text[0] == '?' &&
         token.text.find_first_not_of("0123456789", 1) == std::string_view::npos;
}

// The statement's tokens as SQLite reads them: no lexeme that SQLite would
// read otherwise than the gate's lexer (PostgreSQL's quotes, a client's
// parameters), and no name with the schema "main" before it, which would
// reach a table of the area past its filtering view.
bool ReadsAsLexed(std::string_view sql, const ColumnCatalog& area, Compiled compiled, Refusal& refusal) {
  std::vector<shapes::Token> tokens;
  std::string why;
  if (!shapes::Lex(sql, shapes::Caps{}, tokens, why)) {
    refusal = {kCodeStatementInvalid, why};
    return false;
  }
  for (size_t i = 0; i < tokens.size(); ++i) {
    const shapes::Token& token = tokens[i];
    const bool ours = compiled == Compiled::Kept && NumberedParameter(token);
    if (!ours && (token.dialect == shapes::Dialect::PostgresOnly || token.dialect == shapes::Dialect::Foreign)) {
      refusal = {kCodeStatementInvalid, "SQL语句中有不被接受的写法(参数、特殊引号或运算符)"};
      return false;
    }
    const bool named = token.kind == shapes::Token::Kind::Word || token.kind == shapes::Token::Kind::QuotedName;
    if (!named || i + 2 >= tokens.size() || !shapes::IsSymbol(tokens[i + 1], ".") || !SameName(Unquoted(token), "main")) {
      continue;
    }
    const std::string table = Unquoted(tokens[i + 2]);
    refusal = {kCodeTableRefused, area.HasTable(table)
                                      ? "不能绕过营业部权限直接读取main." + table + ",请只写表名" + table
                                      : TableRefusal(table)};
    return false;
  }
  return true;
}

// The pages of the tables of `area` and of their indexes in the main
// schema: the only ones a statement's program may open.
std::set<int64_t> AreaPages(Database& db, const ColumnCatalog& area) {
  std::set<int64_t> pages;
  std::string error;
  Statement stmt = db.Prepare(
      "SELECT rootpage, tbl_name FROM main.sqlite_schema WHERE type IN ('table', 'index') AND rootpage > 0", error);
  while (stmt && stmt.Step() == SQLITE_ROW) {
    if (area.HasTable(stmt.Text(1))) pages.insert(stmt.Integer(0));
  }
  return pages;
}

// Whatever the authorizer was told, the compiled program of `sql` opens
// only the pages of `pages` (the area's tables, read through the filter's
// views as the names it may use lead nowhere else, and their indexes).
bool OpensOnly(Database& db, std::string_view sql, const std::set<int64_t>& pages, Refusal& refusal) {
  std::string error;
  Statement program = db.Prepare("EXPLAIN " + std::string(sql), error);
  if (!program) {
    refusal = {kCodeStatementInvalid, "SQL语句有误: " + error};
    return false;
  }
  int rc;
  while ((rc = program.Step()) == SQLITE_ROW) {
    const std::string_view opcode = program.Text(1);
    if (opcode != "OpenRead" && opcode != "ReopenIdx" && opcode != "OpenWrite") continue;
    // P2 is the table's root page, P3 its schema (0: main).
    if (opcode == "OpenWrite" || program.Integer(4) != 0 || pages.count(program.Integer(3)) == 0) {
      refusal = {kCodeTableRefused, "SQL语句读取了本数据区以外的表,不能执行"};
      return false;
    }
  }
  if (rc != SQLITE_DONE) {
    refusal = {kCodeStatementInvalid, "SQL语句有误: " + db.LastError()};
    return false;
  }
  return true;
}

}  // namespace

Statement PrepareGuarded(const BranchFilter& filter, std::string_view sql, const ColumnCatalog& area,
                         Compiled compiled, Refusal& refusal) {
  if (!ReadsAsLexed(sql, area, compiled, refusal)) return Statement();
  // Read first, which brings the connection's schema up to date for the
  // compilations that follow.
  const std::set<int64_t> pages = AreaPages(*filter.Connection(), area);
  GuardContext guard;
  guard.area = &area;
  guard.filter = &filter;
  sqlite3* db = filter.Connection()->handle();
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  // The authorizer only runs while a statement compiles. It is removed right
  // after: a re-compilation on a schema change compiles the same admitted text.
  sqlite3_set_authorizer(db, Authorize, &guard);
  const unsigned flags = SQLITE_PREPARE_NO_VTAB | (compiled == Compiled::Kept ? SQLITE_PREPARE_PERSISTENT : 0);
  const int rc = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), flags, &raw, &tail);
  sqlite3_set_authorizer(db, nullptr, nullptr);
  Statement stmt(raw);
  if (guard.refusal.code != 0) {
    refusal = guard.refusal;
    return Statement();
  }
  if (rc != SQLITE_OK && WritesAView(sqlite3_errmsg(db))) {
    refusal = {kCodeNotReadOnly, kNotReadOnlyText};
    return Statement();
  }
  if (rc != SQLITE_OK) {
    refusal = {kCodeStatementInvalid, std::string("SQL语句有误: ") + sqlite3_errmsg(db)};
    return Statement();
  }
  if (!stmt) {
    refusal = {kCodeNoStatement, "没有SQL语句"};
    return Statement();
  }
  if (tail != nullptr && !OnlyBlanksAndComments(std::string_view(tail, sql.data() + sql.size() - tail))) {
    refusal = {kCodeSecondStatement, "只允许一条SQL语句,第一条语句之后还有内容"};
    return Statement();
  }
  if (sqlite3_stmt_isexplain(stmt.get()) != 0 || sqlite3_stmt_readonly(stmt.get()) == 0 ||
      sqlite3_column_count(stmt.get()) == 0) {
    refusal = {kCodeNotReadOnly, kNotReadOnlyText};
    return Statement();
  }
  for (const std::string& name : guard.unresolved) {
    if (SchemaHolds(*filter.Connection(), name)) {
      refusal = {kCodeTableRefused, TableRefusal(name)};
      return Statement();
    }
  }
  const std::string_view first(sql.data(), static_cast<size_t>(tail - sql.data()));
  if (!OpensOnly(*filter.Connection(), first, pages, refusal)) return Statement();
  return stmt;
}

}  // namespace movara::server::sqlite

#include "server/postgres/PgQueryConnection.h"

#include "server/Codes.h"
#include "server/postgres/Faults.h"
#include "server/postgres/PgQuery.h"
#include "server/postgres/SqlText.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <array>

namespace movara::server::postgres {

namespace {

// The first words of PostgreSQL's statements that are no query, refused
// as such. Anything else is declared as a cursor before it runs, which
// PostgreSQL takes for one query only (PgStreamedQuery::Start): another
// statement whose word is missing here is refused there, as a syntax
// error, before anything runs.
constexpr std::array<std::string_view, 48> kOtherStatements = {
    "ABORT", "ALTER", "ANALYZE", "BEGIN", "CALL", "CHECKPOINT", "CLOSE", "CLUSTER", "COMMENT",
    "COMMIT", "COPY", "CREATE", "DEALLOCATE", "DECLARE", "DELETE", "DISCARD", "DO", "DROP", "END",
    "EXECUTE", "EXPLAIN", "FETCH", "GRANT", "IMPORT", "INSERT", "LISTEN", "LOAD", "LOCK", "MERGE",
    "MOVE", "NOTIFY", "PREPARE", "REASSIGN", "REFRESH", "REINDEX", "RELEASE", "RESET", "REVOKE",
    "ROLLBACK", "SAVEPOINT", "SECURITY", "SET", "SHOW", "START", "TRUNCATE", "UNLISTEN", "UPDATE",
    "VACUUM",
};

constexpr char kNotReadOnlyText[] = "只允许只读的SELECT语句,不允许修改数据或执行其他语句";

// Parameter types: texts, integers and other numbers, and arrays of them.
constexpr Oid kText = 25, kInt4 = 23, kInt8 = 20, kNumeric = 1700;
constexpr Oid kTextArray = 1009, kInt4Array = 1007, kInt8Array = 1016, kNumericArray = 1231;

// Whether every literal of `slot` is an integer of 32 bits, as the
// tables' INTEGER columns are: compared with one of them, it then needs
// only the integer comparison the area roles may call (int4ne, not int48ne).
bool FitsInt4(const shapes::Slot& slot, const std::vector<shapes::Literal>& literals) {
  for (size_t i = slot.first; i < slot.first + slot.count; ++i) {
    const std::string& digits = literals[i].value;
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(digits.c_str(), &end, 10);
    if (errno != 0 || end != digits.c_str() + digits.size() || value < INT32_MIN || value > INT32_MAX) return false;
  }
  return true;
}

Oid TypeOf(const shapes::Slot& slot, const std::vector<shapes::Literal>& literals) {
  const bool array = slot.kind == shapes::Slot::Kind::List;
  switch (slot.of) {
    case shapes::Literal::Kind::Text: return array ? kTextArray : kText;
    case shapes::Literal::Kind::Integer:
      if (FitsInt4(slot, literals)) return array ? kInt4Array : kInt4;
      return array ? kInt8Array : kInt8;
    case shapes::Literal::Kind::Real: return array ? kNumericArray : kNumeric;
  }
  return kText;
}

// An array's text form: each element in double quotes, a quote or a
// backslash inside escaped.
std::string ArrayValue(const std::vector<shapes::Literal>& literals, size_t first, size_t count) {
  std::string value = "{";
  for (size_t i = first; i < first + count; ++i) {
    if (i > first) value += ',';
    value += '"';
    for (char c : literals[i].value) {
      if (c == '"' || c == '\\') value += '\\';
      value += c;
    }
    value += '"';
  }
  return value + "}";
}

// The shape's text with PostgreSQL's parameters, and their values.
std::string PostgresText(const shapes::Shape& shape, Parameters& parameters) {
  const std::vector<shapes::Literal>& literals = shape.Literals();
  return shape.Render([&](std::string& text, const shapes::Slot& slot) {
    const bool list = slot.kind == shapes::Slot::Kind::List;
    parameters.types.push_back(TypeOf(slot, literals));
    parameters.values.push_back(list ? ArrayValue(literals, slot.first, slot.count) : literals[slot.first].value);
    const std::string parameter = '$' + std::to_string(parameters.values.size());
    if (!list) {
      text += parameter;
    } else {
      text += (slot.negated ? "<> ALL (" : "= ANY (") + parameter + ")";
    }
  });
}

}  // namespace

PgQueryConnection::PgQueryConnection(Target target, QueryRoles roles, std::shared_ptr<BranchBook> book)
    : target_(std::move(target)), roles_(std::move(roles)), book_(std::move(book)) {}

PgQueryConnection::~PgQueryConnection() { Close(); }

void PgQueryConnection::Close() {
  if (session_ && backend_.pid != 0) book_->Forget(backend_);
  session_.reset();
  prepared_.clear();
  backend_ = {};
  branchesWritten_ = false;
  tempLimited_ = false;
}

bool PgQueryConnection::Open(std::string& error) {
  Close();
  Conn conn = target_.Connect({roles_.login, kQueryPasswordVariable, true}, error);
  if (!conn) return false;
  const int pid = PQbackendPID(conn.get());
  session_ = std::make_shared<PgLink>(std::move(conn));
  if (!book_->Register(pid, backend_, error)) {
    session_.reset();
    error = "cannot set up the branch filter: " + error;
    return false;
  }
  return true;
}

void PgQueryConnection::SetBranches(const std::vector<std::string>& branches) {
  std::vector<std::string> sorted = branches;
  std::sort(sorted.begin(), sorted.end());
  if (sorted == branches_ && branchesWritten_) return;
  branches_ = std::move(sorted);
  std::string ignored;
  branchesWritten_ = session_ && book_->Write(backend_, branches_, ignored);
}

bool PgQueryConnection::Ready(const store::StatementBounds& bounds, std::string& error) {
  if (Lost()) {
    error = "the connection to PostgreSQL is lost";
    return false;
  }
  session_->StopWaitingWhen(bounds.cancel);
  if (!branchesWritten_ && !(branchesWritten_ = book_->Write(backend_, branches_, error))) return false;
  if (!tempLimited_) {
    // temp_file_limit holds for each process, parallel workers included.
    const std::string kilobytes = std::to_string((bounds.memoryBytes >> 10) / kStatementProcesses);
    if (!Check(session_->get(), RunWith(session_->get(), "SELECT movara_limit_temp_files($1)", {kilobytes.c_str()}), error)) {
      error = "cannot bound the temporary files of statements: " + error;
      return false;
    }
    tempLimited_ = true;
  }
  return true;
}

std::unique_ptr<store::BoundedQuery> PgQueryConnection::PrepareGuarded(std::string_view sql, const ColumnCatalog& area,
                                                                       const store::StatementBounds& bounds,
                                                                       Refusal& refusal) {
  const std::string_view statement = WithoutTrailer(sql);
  if (statement.empty()) {
    refusal = {kCodeNoStatement, "没有SQL语句"};
    return nullptr;
  }
  if (sql.size() > static_cast<size_t>(store::kMaxStatementBytes)) {
    refusal = {kCodeStatementInvalid, "SQL语句超过" + std::to_string(store::kMaxStatementBytes) + "字节的上限"};
    return nullptr;
  }
  const std::string word = LeadingWord(statement);
  if (std::find(kOtherStatements.begin(), kOtherStatements.end(), word) != kOtherStatements.end()) {
    refusal = {kCodeNotReadOnly, kNotReadOnlyText};
    return nullptr;
  }
  return Stream(statement, {}, nullptr, area, bounds, refusal);
}

std::unique_ptr<store::BoundedQuery> PgQueryConnection::PrepareShaped(const shapes::Shape& shape,
                                                                      const ColumnCatalog& area,
                                                                      const store::StatementBounds& bounds,
                                                                      Refusal& refusal) {
  Parameters parameters;
  const std::string text = PostgresText(shape, parameters);
  const Key key(&area, text, parameters.types);
  return Stream(text, parameters, &key, area, bounds, refusal);
}

std::unique_ptr<store::BoundedQuery> PgQueryConnection::Stream(std::string_view sql, const Parameters& parameters,
                                                               const Key* key, const ColumnCatalog& area,
                                                               const store::StatementBounds& bounds,
                                                               Refusal& refusal) {
  const std::string& role = roles_.ForArea(area);
  if (role.empty()) {
    refusal = {kCodeTableRefused, "数据区的表不能读取"};
    return nullptr;
  }
  std::string error;
  if (!Ready(bounds, error)) {
    refusal = {kCodeDatabase, "后台数据库访问失败: " + error};
    return nullptr;
  }
  // The shape's kept statement, or a new entry while there is room.
  const auto kept = [&]() -> Prepared* {
    if (key == nullptr) return nullptr;
    const auto found = prepared_.find(*key);
    if (found != prepared_.end()) return &found->second;
    return prepared_.size() < kKeptStatements ? &prepared_[*key] : nullptr;
  };
  Outcome outcome;
  std::unique_ptr<PgStreamedQuery> query =
      PgStreamedQuery::Start(session_, sql, parameters, kept(), {role, bounds}, outcome);
  // A connection the database ended since the last statement: nothing has
  // run, and a read may run again on a new one (which keeps nothing yet).
  if (!query && session_->Lost() && Open(error) && Ready(bounds, error)) {
    query = PgStreamedQuery::Start(session_, sql, parameters, kept(), {role, bounds}, outcome);
  }
  if (!query) {
    // A statement that failed its check is not kept.
    if (key != nullptr) {
      const auto found = prepared_.find(*key);
      if (found != prepared_.end() && found->second.name.empty()) prepared_.erase(found);
    }
    refusal = RefusalOf(session_->get(), outcome);
    return nullptr;
  }
  if (query->ColumnCount() == 0) {
    refusal = {kCodeNotReadOnly, kNotReadOnlyText};
    return nullptr;
  }
  return query;
}

}  // namespace movara::server::postgres

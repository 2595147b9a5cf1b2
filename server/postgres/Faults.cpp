/*
 * Sorts the outcome of a PostgreSQL command into a store::Fault, then into the code and text a
 * client gets. FaultOf decides by the stop flag and the SQLSTATE; RefusalOf asks it first and
 * looks closer at the state and message only for what it leaves over. FaultText words the bounds
 * for both a refused start and a failure while running.
 */
#include "server/postgres/Faults.h"

#include "server/Codes.h"
#include "server/postgres/ValueBound.h"

namespace movara::server::postgres {

namespace {

constexpr std::string_view kReadOnlyViolation = "25006";
constexpr std::string_view kFeatureNotSupported = "0A000";
constexpr std::string_view kSyntaxError = "42601";
constexpr std::string_view kInsufficientPrivilege = "42501";
constexpr std::string_view kProgramLimitExceeded = "54000";

constexpr char kNotReadOnlyText[] = "只允许只读的SELECT语句,不允许修改数据或执行其他语句";

// substr stops at the end of the text, so a text shorter than the prefix simply compares unequal.
bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

store::Fault FaultOf(const Outcome& outcome) {
  if (Succeeded(outcome.result.get())) return store::Fault::None;
  // This must come before the SQLSTATE: a cancel request sent for a stop also ends in 57014, which
  // would read as Time. A passed deadline leaves stopped false and does reach Time.
  if (outcome.stopped) return store::Fault::Cancelled;
  const std::string_view state = SqlState(outcome.result.get());
  if (state == kUniqueViolation) return store::Fault::Unique;
  if (state == kQueryCanceled) return store::Fault::Time;
  // 53xxx: out of memory, of disk, or past temp_file_limit.
  if (StartsWith(state, "53")) return store::Fault::Memory;
  if (state == kProgramLimitExceeded || IsValueTooLong(outcome.result.get())) return store::Fault::ValueTooLong;
  return store::Fault::Other;
}

Refusal RefusalOf(PGconn* conn, const Outcome& outcome) {
  const std::string message = ErrorText(conn, outcome.result.get());
  const std::string_view state = SqlState(outcome.result.get());
  switch (FaultOf(outcome)) {
    case store::Fault::Time: return {kCodeStatementTimeout, FaultText(store::Fault::Time, message)};
    case store::Fault::Memory: return {kCodeStatementMemory, FaultText(store::Fault::Memory, message)};
    case store::Fault::ValueTooLong: return {kCodeValueTooLong, FaultText(store::Fault::ValueTooLong, message)};
    case store::Fault::Cancelled: return {kCodeShuttingDown, FaultText(store::Fault::Cancelled, message)};
    default: break;
  }
  // 42601 covers ordinary syntax errors too, so only the message tells a second statement apart.
  // This and the permission texts below match the server's English wording.
  if (state == kSyntaxError && message.find("multiple commands") != std::string::npos) {
    return {kCodeSecondStatement, "只允许一条SQL语句,第一条语句之后还有内容"};
  }
  if (state == kReadOnlyViolation || state == kFeatureNotSupported) return {kCodeNotReadOnly, kNotReadOnlyText};
  if (state == kInsufficientPrivilege) {
    if (StartsWith(message, "permission denied for function") || StartsWith(message, "permission denied for procedure")) {
      return {kCodeFunctionRefused, "不允许使用该函数: " + message};
    }
    return {kCodeTableRefused, "该表不在本数据区内,不能读取: " + message};
  }
  // Without a SQLSTATE the server gave no verdict on the statement, as when the connection broke,
  // so the statement is not blamed.
  if (state.empty()) return {kCodeDatabase, "后台数据库访问失败: " + message};
  return {kCodeStatementInvalid, "SQL语句有误: " + message};
}

std::string FaultText(store::Fault fault, std::string_view message) {
  switch (fault) {
    case store::Fault::Time: return "SQL语句执行时间超过限制,已被中止";
    case store::Fault::Memory: return "SQL语句使用的内存或临时存储超过上限,已被中止";
    case store::Fault::ValueTooLong: return "SQL语句生成的文本或二进制值超过上限";
    case store::Fault::Cancelled: return "后台正在停止,SQL语句已被中止";
    default: return "SQL语句执行失败: " + std::string(message);
  }
}

}  // namespace movara::server::postgres

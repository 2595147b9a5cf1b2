// kFnLedger: where the migration stands, for the desktop's progress
// window, as record sets: per branch, per branch and bank, the batches,
// and the journal of one batch. Only the operator's branches are read,
// with the rules of ledger/Report.h.

#include "platform/comm/Protocol.h"
#include "server/Answers.h"
#include "server/Codes.h"
#include "server/handlers/Handlers.h"
#include "server/ledger/RecordAnswer.h"
#include "server/ledger/Report.h"
#include "server/store/Bounds.h"

#include <memory>

namespace movara::server {

namespace {

// The columns of each definition stand in the order in which PartRows, BatchCells or the journal
// callback fills the cells; change both together. Numbers that may be absent are declared as text,
// such as C11, because their cell is then empty.
constexpr const char* kBranchesRecord = "营业部[C4],资金帐户数[I],未登记[I],已登记[I],已确认[I],已删除[I],被拒绝[I]";
constexpr const char* kBanksRecord = "营业部[C4],存管银行[C4],已登记[I],已确认[I],已删除[I],被拒绝[I]";
constexpr const char* kBatchesRecord =
    "批次[I],时间[C24],操作员[C16],存管银行[C4],类型[C6],文件[C255],行数[I],已登记[C11],被拒绝[C11],未找到[C11],"
    "已写入[C11],字节数[C20],SHA256[C64],状态[C6]";
constexpr const char* kJournalRecord =
    "时间[C24],操作员[C16],地址[C64],功能号[I],资金帐号[C14],客户号[C12],存管银行[C4],银行帐号[C32],存管帐号[C32],"
    "返回码[I],批次[C11]";

// An absent value gives an empty cell, which keeps it apart from a counted 0.
std::string Count(const std::optional<int64_t>& value) { return value ? std::to_string(*value) : std::string(); }

// One cell for each column of kBatchesRecord, in its order. Any kind other than "export" is shown
// as an import.
std::vector<std::string> BatchCells(const BatchRow& b) {
  return {std::to_string(b.batch), UtcTime(b.openedMs), b.operatorId, b.bank,
          b.kind == "export" ? "导出" : "导入", b.file, std::to_string(b.rows), Count(b.registered), Count(b.refused),
          Count(b.notFound), Count(b.written), Count(b.bytes), b.sha256, b.closedMs ? "已结束" : "未结束"};
}

// The last branch takes whatever is neither "branches" nor "banks" as the batches. That holds
// because HandleLedger has by then refused unknown parts and sent "journal" its own way.
std::vector<std::vector<std::string>> PartRows(const Report& report, std::string_view part) {
  std::vector<std::vector<std::string>> rows;
  const auto n = [](int64_t value) { return std::to_string(value); };
  if (part == "branches") {
    for (const BranchFigures& f : report.branches) {
      rows.push_back({f.branch, n(f.accounts), n(f.unregistered), n(f.registered), n(f.confirmed), n(f.deleted),
                      n(f.refused)});
    }
  } else if (part == "banks") {
    for (const BankFigures& f : report.banks) {
      rows.push_back({f.branch, f.bank, n(f.registered), n(f.confirmed), n(f.deleted), n(f.refused)});
    }
  } else {
    for (const BatchRow& b : report.batches) rows.push_back(BatchCells(b));
  }
  return rows;
}

// Rows held whole (a report's parts are a few hundred rows).
Answer StreamHeld(const char* definition, std::vector<std::vector<std::string>> rows, size_t packageBytes) {
  // The rows and the position are shared pointers held by the callback, so they outlive this call,
  // and a copy of the callback goes on from the same position.
  auto held = std::make_shared<std::vector<std::vector<std::string>>>(std::move(rows));
  auto next = std::make_shared<size_t>(0);
  return StreamRecord(
      definition,
      [held, next](std::vector<std::string>& cells) {
        // With two rows, the calls give row 0, row 1 and then false, which ends the stream.
        // Nothing can fail midway, so the outcome is a plain 0.
        if (*next >= held->size()) return false;
        cells = (*held)[(*next)++];
        return true;
      },
      [] { return comm::Outcome{0, {}}; }, packageBytes);
}

Answer StreamBatchJournal(SessionContext& session, store::Connection& db, int64_t batch) {
  JournalFilter filter;
  filter.batch = batch;
  // The batch number is the client's choice and says nothing of what the operator may see, so the
  // session's branches go into the filter beside it.
  filter.branches = session.Branches();
  const StreamLimits limits = session.engine().Limits();
  std::string error;
  // Both callbacks below share the reader: one draws rows from it, the other asks it afterwards
  // how the reading ended. It lives as long as either of them.
  std::shared_ptr<JournalReader> reader = JournalReader::Open(db, filter, &limits.bounds, error);
  if (!reader) return DatabaseFailure("reading the journal of a batch", error);
  return StreamRecord(
      kJournalRecord,
      [reader](std::vector<std::string>& cells) {
        JournalRow r;
        // False means the end of the rows or a failure alike; the outcome callback tells the two
        // apart with Failed().
        if (!reader->Next(r)) return false;
        cells = {UtcTime(r.timeMs), r.operatorId, r.peer, std::to_string(r.request), r.fundAccount, r.customer,
                 r.bank, r.bankAccount, r.depositoryAccount, std::to_string(r.code),
                 r.batch ? std::to_string(*r.batch) : std::string()};
        return true;
      },
      [reader] {
        // Rows may already have gone out when the reading fails, so the failure is told in the
        // closing outcome and not by a refusal.
        if (!reader->Failed()) return comm::Outcome{0, {}};
        return comm::Outcome{kCodeStatementFailed, ToWireText("读取批次日志失败")};
      },
      limits.packageBytes);
}

}  // namespace

Answer HandleLedger(SessionContext& session, const comm::Request& request) {
  std::string part;
  RequestText(request, comm::kTagLedgerPart, part);
  // A new part needs its name here, a record definition and a branch in PartRows; without this
  // check an unknown name would be answered with the batches.
  if (part != "branches" && part != "banks" && part != "batches" && part != "journal") {
    return Refuse(kCodeUnknownLedgerPart, "未知的迁移进度部分\"" + part + "\"(branches、banks、batches或journal)");
  }
  std::string error;
  store::Connection* db = session.Reader(error);
  if (db == nullptr) return DatabaseFailure("opening the database for the ledger", error);
  if (part == "journal") {
    int64_t batch = 0;
    // A missing batch number and one below 1 get the same refusal, before any journal query is
    // prepared.
    if (!RequestInteger(request, comm::kTagBatch, batch) || batch < 1) {
      return Refuse(kCodeBatchField, "批次请求的字段" + std::to_string(comm::kTagBatch) + "(批次号)缺少或无效");
    }
    return StreamBatchJournal(session, *db, batch);
  }
  Report report;
  // Only "branches", "banks" and "batches" get this far. The first two are both filled by
  // ReadFigures, and PartRows picks the half that was asked for.
  const bool read = part == "batches" ? ReadBatches(*db, session.Branches(), report, error)
                                      : ReadFigures(*db, session.Branches(), report, error);
  if (!read) return DatabaseFailure("reading the ledger", error);
  const char* definition = part == "branches" ? kBranchesRecord : part == "banks" ? kBanksRecord : kBatchesRecord;
  return StreamHeld(definition, PartRows(report, part), session.engine().Limits().packageBytes);
}

}  // namespace movara::server

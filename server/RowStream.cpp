#include "server/RowStream.h"

#include "platform/comm/Protocol.h"
#include "platform/text/Gbk.h"
#include "server/Answers.h"
#include "server/Codes.h"
#include "server/StatementBudget.h"
#include "server/StatementLimits.h"

#include <algorithm>
#include <climits>
#include <string>
#include <utility>

namespace movara::server {

namespace {

using Clock = std::chrono::steady_clock;

// Virtual-machine steps between two looks at the clock.
constexpr int kProgressSteps = 4096;

bool IsAscii(const unsigned char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (text[i] >= 0x80) return false;
  }
  return true;
}

int32_t ClampToInt32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

class RowAnswer : public comm::AnswerStream {
 public:
  RowAnswer(std::shared_ptr<Database> db, Statement stmt, std::string structure, RecordLayout layout,
            const StreamLimits& limits)
      : db_(std::move(db)),
        stmt_(std::move(stmt)),
        structure_(std::move(structure)),
        layout_(std::move(layout)),
        rowsPerPackage_(std::max<size_t>(1, limits.packageBytes / static_cast<size_t>(layout_.rowSize))),
        runTime_(limits.runTime),
        budget_(limits.memoryBytes, limits.cancel) {}

  bool Next(comm::Package& package, comm::Outcome& end) override {
    if (!structureSent_) {
      structureSent_ = true;
      package.fields.clear();
      package.AddInteger(comm::kTagStructureCount, static_cast<int64_t>(layout_.fields.size()));
      package.AddText(comm::kTagStructure, structure_);
      return true;
    }
    if (finished_) {
      end = end_;
      return false;
    }
    std::string& rows = RowBuffer(package);
    const size_t count = FillRows(rows);
    if (count == 0) {
      package.fields.clear();
      end = end_;
      return false;
    }
    return true;
  }

 private:
  // The tag-1 buffer of `package`, reusing its storage when the caller
  // hands the same package back.
  static std::string& RowBuffer(comm::Package& package) {
    if (package.fields.size() != 1 || package.fields[0].tag != comm::kTagRows ||
        package.fields[0].kind != comm::Field::Kind::Text) {
      package.fields.clear();
      package.AddText(comm::kTagRows, {});
    }
    return package.fields[0].text;
  }

  // Steps the statement into `rows` until the package is full or the
  // statement ends; returns the number of rows written.
  size_t FillRows(std::string& rows) {
    const size_t rowSize = static_cast<size_t>(layout_.rowSize);
    rows.resize(rowsPerPackage_ * rowSize);
    const Clock::time_point start = Clock::now();
    budget_.SetDeadline(start + runTime_);
    sqlite3_progress_handler(db_->handle(), kProgressSteps, &RowAnswer::OutOfBudget, this);
    size_t count = 0;
    int rc = SQLITE_ROW;
    {
      BudgetScope scope(budget_);
      while (count < rowsPerPackage_ && (rc = stmt_.Step()) == SQLITE_ROW) {
        WriteRow(rows.data() + count * rowSize);
        ++count;
      }
    }
    sqlite3_progress_handler(db_->handle(), 0, nullptr, nullptr);
    if (rc != SQLITE_ROW) {
      Finish(rc);
      if (rc != SQLITE_DONE) count = 0;  // a failure drops the rows of this package
    }
    runTime_ -= Clock::now() - start;
    rows.resize(count * rowSize);
    return count;
  }

  void WriteRow(char* row) {
    sqlite3_stmt* stmt = stmt_.get();
    for (size_t i = 0; i < layout_.fields.size(); ++i) {
      const FieldDef& field = layout_.fields[i];
      const int column = static_cast<int>(i);
      switch (field.type) {
        case FieldType::Text: {
          // NULL reads as "" (never a null pointer: PutText copies from it).
          const unsigned char* columnText = sqlite3_column_text(stmt, column);
          const auto* text = columnText ? columnText : reinterpret_cast<const unsigned char*>("");
          const size_t length = columnText ? static_cast<size_t>(sqlite3_column_bytes(stmt, column)) : 0;
          const std::string_view utf8(reinterpret_cast<const char*>(text), length);
          if (IsAscii(text, length)) {
            PutText(row, field, utf8);
          } else {
            PutText(row, field, Utf8ToGbk(utf8));
          }
          break;
        }
        case FieldType::Real:
          PutReal(row, field, sqlite3_column_double(stmt, column));
          break;
        case FieldType::Integer:
          PutInteger(row, field, ClampToInt32(sqlite3_column_int64(stmt, column)));
          break;
      }
    }
  }

  void Finish(int rc) {
    finished_ = true;
    end_ = rc == SQLITE_DONE ? comm::Outcome{0, {}} : Failure(rc);
    stmt_ = Statement();  // ends the read transaction now, not when the answer is dropped
  }

  // Why the statement failed: its budget first, as an exhausted budget
  // shows as an interrupt or as SQLite running out of memory.
  comm::Outcome Failure(int rc) const {
    switch (budget_.Why()) {
      case StatementBudget::Stop::Time:
        return {kCodeStatementTimeout, ToWireText("SQL语句执行时间超过限制,已被中止")};
      case StatementBudget::Stop::Memory:
        return {kCodeStatementMemory, ToWireText("SQL语句使用的内存超过" + std::to_string(budget_.MemoryBytes() >> 20) +
                                                 "MiB的上限,已被中止")};
      case StatementBudget::Stop::Cancelled:
        return {kCodeShuttingDown, ToWireText("后台正在停止,SQL语句已被中止")};
      case StatementBudget::Stop::None:
        break;
    }
    if ((rc & 0xFF) == SQLITE_TOOBIG) {
      return {kCodeValueTooLong, ToWireText("SQL语句生成的文本或二进制值超过" + std::to_string(kMaxValueBytes) +
                                            "字节的上限")};
    }
    return {kCodeStatementFailed, ToWireText(std::string("SQL语句执行失败: ") + sqlite3_errmsg(db_->handle()))};
  }

  static int OutOfBudget(void* self) { return static_cast<RowAnswer*>(self)->budget_.Exhausted() ? 1 : 0; }

  std::shared_ptr<Database> db_;  // declared before stmt_: the statement is finalized first
  Statement stmt_;
  std::string structure_;
  RecordLayout layout_;
  size_t rowsPerPackage_;
  Clock::duration runTime_;  // left to the statement; exact, as a package may take far less than a millisecond
  StatementBudget budget_;
  bool structureSent_ = false;
  bool finished_ = false;
  comm::Outcome end_;
};

}  // namespace

std::unique_ptr<comm::AnswerStream> StreamRows(std::shared_ptr<Database> db, Statement stmt,
                                               const ColumnCatalog& names, const StreamLimits& limits) {
  std::string structure;
  RecordLayout layout;
  Refusal refusal;
  if (!DeriveStructure(stmt.get(), names, structure, layout, refusal)) return Refuse(refusal);
  if (layout.rowSize <= 0) return Refuse(kCodeStructure, "结果列不能组成记录结构");
  return std::make_unique<RowAnswer>(std::move(db), std::move(stmt), std::move(structure), std::move(layout), limits);
}

}  // namespace movara::server

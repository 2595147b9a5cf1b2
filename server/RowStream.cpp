/*
 * Turns a running query into a stream of packages, the record structure first and then blocks of
 * fixed-size rows. StreamRows derives the layout and refuses unusable columns before a RowAnswer
 * exists. Each later call of Next fills one package through FillRows and WriteRow. When the
 * statement ends, Finish stores the outcome in end_ and destroys the query, and from then on a
 * null query_ means that only the outcome is left to report.
 */
#include "server/RowStream.h"

#include "platform/comm/Protocol.h"
#include "platform/text/Gbk.h"
#include "server/Answers.h"
#include "server/Codes.h"

#include <algorithm>
#include <climits>
#include <string>
#include <utility>

namespace movara::server {

namespace {

bool IsAscii(const unsigned char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (text[i] >= 0x80) return false;
  }
  return true;
}

// Values outside the 32-bit range become its nearest limit instead of wrapping: 3000000000 is sent
// as 2147483647.
int32_t ClampToInt32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

class RowAnswer : public comm::AnswerStream {
 public:
  // Whole rows per package, rounded down: 65536 bytes with rows of 100 bytes make 655. A row
  // larger than the package still gets a package to itself. The division needs a positive rowSize,
  // which StreamRows checks beforehand.
  RowAnswer(std::unique_ptr<store::BoundedQuery> query, std::string structure, RecordLayout layout,
            const StreamLimits& limits)
      : query_(std::move(query)),
        structure_(std::move(structure)),
        layout_(std::move(layout)),
        rowsPerPackage_(std::max<size_t>(1, limits.packageBytes / static_cast<size_t>(layout_.rowSize))),
        memoryBytes_(limits.bounds.memoryBytes) {}

  bool Next(comm::Package& package, comm::Outcome& end) override {
    if (!structureSent_) {
      structureSent_ = true;
      package.fields.clear();
      package.AddInteger(comm::kTagStructureCount, static_cast<int64_t>(layout_.fields.size()));
      package.AddText(comm::kTagStructure, structure_);
      return true;
    }
    // Reached when the previous package carried the last rows: they went out first, and the
    // outcome follows here. Further calls repeat the same outcome.
    if (!query_) {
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
    // Sized for a full package so that WriteRow can write in place, then cut to the rows really
    // written.
    rows.resize(rowsPerPackage_ * rowSize);
    size_t count = 0;
    store::Step step = store::Step::Row;
    {
      // The inner scope ends the stretch before Finish destroys the query it refers to.
      store::Stretch<store::BoundedQuery> stretch(*query_);
      // The count is tested first, so no row is fetched that the package cannot hold. If the
      // result ends exactly at a full package, step is still Row, and the next call finds the end
      // with no rows.
      while (count < rowsPerPackage_ && (step = query_->Next()) == store::Step::Row) {
        WriteRow(rows.data() + count * rowSize);
        ++count;
      }
    }
    if (step != store::Step::Row) {
      Finish(step);
      // With a count of 0, Next reports the failure at once instead of sending a package first.
      if (step == store::Step::Failed) count = 0;  // a failure drops the rows of this package
    }
    rows.resize(count * rowSize);
    return count;
  }

  void WriteRow(char* row) {
    const store::Query& query = *query_;
    for (size_t i = 0; i < layout_.fields.size(); ++i) {
      const FieldDef& field = layout_.fields[i];
      const int column = static_cast<int>(i);
      switch (field.type) {
        case FieldType::Text: {
          const std::string_view utf8 = query.Text(column);
          // ASCII text has the same bytes in UTF-8 and GBK, so the conversion is needed only for
          // other text.
          if (IsAscii(reinterpret_cast<const unsigned char*>(utf8.data()), utf8.size())) {
            PutText(row, field, utf8);
          } else {
            PutText(row, field, Utf8ToGbk(utf8));
          }
          break;
        }
        case FieldType::Real:
          PutReal(row, field, query.Real(column));
          break;
        case FieldType::Integer:
          PutInteger(row, field, ClampToInt32(query.Integer(column)));
          break;
      }
    }
  }

  // Ends the statement now (and with it its read), not when the answer is
  // dropped.
  void Finish(store::Step step) {
    // Failure reads the reason and the error text from the query, so it must run before the reset.
    end_ = step == store::Step::Done ? comm::Outcome{0, {}} : Failure(*query_);
    query_.reset();
  }

  comm::Outcome Failure(const store::Query& query) const {
    switch (query.Why()) {
      case store::Fault::Time:
        return {kCodeStatementTimeout, ToWireText("SQL语句执行时间超过限制,已被中止")};
      case store::Fault::Memory:
        // The shift turns bytes into whole MiB: 67108864 >> 20 is 64.
        return {kCodeStatementMemory,
                ToWireText("SQL语句使用的内存超过" + std::to_string(memoryBytes_ >> 20) + "MiB的上限,已被中止")};
      case store::Fault::Cancelled:
        return {kCodeShuttingDown, ToWireText("后台正在停止,SQL语句已被中止")};
      case store::Fault::ValueTooLong:
        return {kCodeValueTooLong, ToWireText("SQL语句生成的文本或二进制值超过" + std::to_string(store::kMaxValueBytes) +
                                              "字节的上限")};
      case store::Fault::Refused:
        return {kCodeFunctionRefused, ToWireText("不允许使用该函数: " + query.Error())};
      case store::Fault::None:
      case store::Fault::Unique:
      case store::Fault::Other:
        break;
    }
    return {kCodeStatementFailed, ToWireText("SQL语句执行失败: " + query.Error())};
  }

  std::unique_ptr<store::BoundedQuery> query_;  // null once the statement has ended
  std::string structure_;
  RecordLayout layout_;
  size_t rowsPerPackage_;
  size_t memoryBytes_;
  bool structureSent_ = false;
  comm::Outcome end_;
};

}  // namespace

std::unique_ptr<comm::AnswerStream> StreamRows(std::unique_ptr<store::BoundedQuery> query, const ColumnCatalog& names,
                                               const StreamLimits& limits) {
  std::string structure;
  RecordLayout layout;
  Refusal refusal;
  if (!DeriveStructure(*query, names, structure, layout, refusal)) return Refuse(refusal);
  // Guards the division in RowAnswer's constructor, which would otherwise meet a zero or negative
  // row size.
  if (layout.rowSize <= 0) return Refuse(kCodeStructure, "结果列不能组成记录结构");
  return std::make_unique<RowAnswer>(std::move(query), std::move(structure), std::move(layout), limits);
}

}  // namespace movara::server

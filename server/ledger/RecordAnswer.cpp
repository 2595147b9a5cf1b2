/*
 * Turns a row source into an answer sent package by package. StreamRecord parses the structure
 * before it asks for a row, so a bad definition becomes a refusal at once. Otherwise the stream
 * sends the structure alone, then packages of fixed-width rows, and ends with the outcome the end
 * callback gives.
 */
#include "server/ledger/RecordAnswer.h"

#include "platform/comm/Protocol.h"
#include "platform/record/FieldDef.h"
#include "platform/record/FieldValue.h"
#include "server/Answers.h"
#include "server/Codes.h"

#include <algorithm>

namespace movara::server {

namespace {

class RecordAnswer : public comm::AnswerStream {
 public:
  RecordAnswer(std::string structure, RecordLayout layout, RowSource next, RowsEnd end, size_t packageBytes)
      : structure_(std::move(structure)),
        layout_(std::move(layout)),
        next_(std::move(next)),
        end_(std::move(end)),
        rowsPerPackage_(std::max<size_t>(1, packageBytes / static_cast<size_t>(layout_.rowSize))) {}

  bool Next(comm::Package& package, comm::Outcome& end) override {
    package.fields.clear();
    if (!structureSent_) {
      structureSent_ = true;
      package.AddInteger(comm::kTagStructureCount, static_cast<int64_t>(layout_.fields.size()));
      package.AddText(comm::kTagStructure, structure_);
      return true;
    }
    const size_t rowSize = static_cast<size_t>(layout_.rowSize);
    std::string rows;
    size_t count = 0;
    while (!ended_ && count < rowsPerPackage_) {
      if (!next_(cells_)) {
        ended_ = true;
        break;
      }
      // Added bytes are zeros, so a field without a cell stays zero. The row pointer is taken
      // after the resize because growing may move the buffer.
      rows.resize((count + 1) * rowSize, '\0');
      char* row = rows.data() + count * rowSize;
      for (size_t i = 0; i < layout_.fields.size() && i < cells_.size(); ++i) {
        PutFieldText(row, layout_.fields[i], ToWireText(cells_[i]));
      }
      ++count;
    }
    // A partly filled last package is still sent; the call after it finds ended_ set, asks the
    // source for nothing more and fetches the outcome.
    if (count == 0) {
      end = end_();
      return false;
    }
    package.AddText(comm::kTagRows, std::move(rows));
    return true;
  }

 private:
  std::string structure_;
  RecordLayout layout_;
  RowSource next_;
  RowsEnd end_;
  size_t rowsPerPackage_;
  std::vector<std::string> cells_;
  bool structureSent_ = false;
  bool ended_ = false;
};

}  // namespace

std::unique_ptr<comm::AnswerStream> StreamRecord(std::string_view definition, RowSource next, RowsEnd end,
                                                 size_t packageBytes) {
  const std::string structure = ToWireText(definition);
  RecordLayout layout;
  std::string error;
  // The constructor divides by the row size, so a layout without a positive one is refused here.
  if (!ParseFieldDefs(structure, layout, error) || layout.rowSize <= 0) {
    return Refuse(kCodeStructure, "结果列不能组成记录结构: " + error);
  }
  return std::make_unique<RecordAnswer>(structure, std::move(layout), std::move(next), std::move(end), packageBytes);
}

}  // namespace movara::server

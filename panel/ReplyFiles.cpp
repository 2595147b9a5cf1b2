/*
 * Lets the operator choose a bank's answer file, reads it into the record set and fits the list's
 * columns to the result. A cancelled choice ends it without a message from here, and a failed read
 * with one error message. Lines left out as damaged lead to a warning, but the call still
 * succeeds.
 */
#include "panel/ReplyFiles.h"

#include "bankfile/ReplyReaders.h"
#include "panel/Operator.h"
#include "platform/record/StdRecord.h"
#include "platform/text/Format.h"
#include "platform/ui/Controls.h"
#include "platform/ui/TesselDialog.h"

#include <string>

namespace panel {

using movara::FormatText;

bool ReadAnswerFile(const bankfile::AnswerFile& answer, const backend::HostLink& host, CTesselDialog& owner,
                    CMemRecord& record, CTesselListCtrl& list, std::string& path) {
  if (!ChooseExistingFile(owner, answer.choice, path)) return false;

  const auto refuse = [&](const std::string& text) {
    ShowMessage(owner, host, text, movara::ui::kMbIconError);
    return false;
  };
  bankfile::ReplyCounts counts;
  switch (bankfile::ReadReplyFile(answer.layout, path, record, counts)) {
    case bankfile::ReadStatus::Read:
      break;
    case bankfile::ReadStatus::CannotOpen:
      return refuse(FormatText("打开%s:%s失败", answer.kind, path.c_str()));
    case bankfile::ReadStatus::TooLarge:
      // Unlike a file that did not open, this one was opened, so the record set is cleared to keep
      // the promise that a failure adds no row.
      record.Zap();
      return refuse(FormatText("文件:%s超过1GB,不能读取", path.c_str()));
    case bankfile::ReadStatus::ReadFailed:
      record.Zap();
      return refuse(FormatText("读取文件:%s失败", path.c_str()));
  }
  list.AdjustField(kFitColumns);
  list.SetFocus();
  // A damaged line may stand for a customer the bank answered for: the
  // operator must know it was left out.
  if (counts.damaged > 0) {
    ShowMessage(owner, host,
                       FormatText("文件:%s中有%ld行含有非法字符或超长内容,已跳过", path.c_str(), counts.damaged),
                       movara::ui::kMbIconWarning);
  }
  return true;
}

}  // namespace panel

#include "panel/ReplyFiles.h"

#include "bankfile/ReplyReaders.h"
#include "module/Globals.h"
#include "platform/record/StdRecord.h"
#include "platform/text/Format.h"
#include "platform/ui/Controls.h"
#include "platform/ui/TesselDialog.h"

#include <string>

namespace {

using movara::FormatText;

struct ReplyFile {
  bankfile::ReplyLayout layout;
  const char* filter;
  const char* extension;
  const char* initialName;
  const char* openFailure;  // %s: the full path
};

constexpr char kErrFilter[] = "ERR Files (*.ERR)|*.ERR|All Files (*.*)|*.*||";
constexpr char kDatFilter[] = "DAT Files (*.DAT)|*.DAT|All Files (*.*)|*.*||";

constexpr ReplyFile kIcbcFailureFile{bankfile::ReplyLayout::IcbcFailure, kErrFilter, "ERR", "*.ERR",
                                     "打开工行批量移行失败文件:%s失败"};
constexpr ReplyFile kHundsunReplyFile{bankfile::ReplyLayout::Hundsun, kDatFilter, "DAT", "*.DAT",
                                      "打开批量移行回复文件:%s失败"};
constexpr ReplyFile kCcbReplyFile{bankfile::ReplyLayout::Ccb, kDatFilter, "DAT", "*.DAT",
                                  "打开建行批量移行回复文件:%s失败"};

bool ReadBankFile(const ReplyFile& kind, CTesselDialog* owner, CMemRecord& record, CTesselListCtrl& list) {
  CFileDialog dialog(true, kind.extension, kind.initialName, movara::ui::kOfnFileMustExist | movara::ui::kOfnHideReadOnly,
                     kind.filter, owner);
  if (dialog.DoModal() != movara::ui::kIdOk) return false;
  const std::string path = dialog.GetPathName();

  const auto refuse = [&](const std::string& text) {
    if (owner) owner->MessageBoxA(text.c_str(), g_strTitle.c_str(), movara::ui::kMbIconError);
    return false;
  };
  bankfile::ReplyCounts counts;
  switch (bankfile::ReadReplyFile(kind.layout, path, record, counts)) {
    case bankfile::ReadStatus::Read:
      break;
    case bankfile::ReadStatus::CannotOpen:
      return refuse(FormatText(kind.openFailure, path.c_str()));
    case bankfile::ReadStatus::TooLarge:
      record.Zap();
      return refuse(FormatText("文件:%s超过1GB,不能读取", path.c_str()));
    case bankfile::ReadStatus::ReadFailed:
      record.Zap();
      return refuse(FormatText("读取文件:%s失败", path.c_str()));
  }
  list.AdjustField(-2);
  list.SetFocus();
  // A damaged line may stand for a customer the bank answered for: the
  // operator must know it was left out.
  if (counts.damaged > 0 && owner) {
    const std::string text = FormatText("文件:%s中有%ld行含有非法字符或超长内容,已跳过", path.c_str(), counts.damaged);
    owner->MessageBoxA(text.c_str(), g_strTitle.c_str(), movara::ui::kMbIconWarning);
  }
  return true;
}

}  // namespace

bool ReadIcbcFailureFile(CTesselDialog* owner, CMemRecord& record, CTesselListCtrl& list) {
  return ReadBankFile(kIcbcFailureFile, owner, record, list);
}

bool ReadReplyFile(CTesselDialog* owner, CMemRecord& record, CTesselListCtrl& list) {
  return ReadBankFile(kHundsunReplyFile, owner, record, list);
}

bool ReadCcbReplyFile(CTesselDialog* owner, CMemRecord& record, CTesselListCtrl& list) {
  return ReadBankFile(kCcbReplyFile, owner, record, list);
}

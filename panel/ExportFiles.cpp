/*
 * Holds the one or more output files of an export and words the messages about them. The
 * constructor pairs the layout's kinds with its paths; after that the files are opened, written
 * through the pointers of Outputs, and either committed or discarded. Failures come back with the
 * path of the output, which Named turns into the file whose kind and operator-given name the
 * message shows.
 */
#include "panel/ExportFiles.h"

#include "panel/Operator.h"
#include "platform/text/Format.h"
#include "platform/text/Gbk.h"
#include "platform/ui/Prompt.h"

namespace panel {
namespace {

using movara::FormatText;

// What a failure leaves: no new file, neither of a pair, or (%s) a file
// written in place, its folder taking no new file, whose old contents are
// gone.
constexpr char kFileLost[] = "文件未生成";
constexpr char kPairLost[] = "两个文件均未生成";
constexpr char kOverwritten[] = "所在文件夹不允许新建文件,已直接改写文件:%s,其原有内容已不存在";
// What was registered on the way all the same.
constexpr char kRegistered[] = ",已在后台登记%ld笔存管帐户对应关系";

}  // namespace

// The path is kept twice: as GBK for the messages, and converted to UTF-8 for the output that
// works on disk.
ExportFiles::File::File(const char* kind, const std::string& gbkPath)
    : kind(kind), gbkPath(gbkPath), output(movara::GbkToUtf8(gbkPath)) {}

ExportFiles::ExportFiles(const bankfile::ExportLayout& layout, const std::string& gbkPath) {
  const std::vector<std::string> paths = layout.Paths(gbkPath);
  // Stops at the shorter of the two lists, so each file has both a path and a kind. The raw
  // pointers stay valid while m_files grows, because each File lives in its own allocation.
  for (size_t i = 0; i < paths.size() && i < layout.FileCount(); ++i) {
    m_files.push_back(std::make_unique<File>(layout.fileKinds[i], paths[i]));
    m_outputs.push_back(&m_files.back()->output);
  }
}

bool ExportFiles::CanCreate(CTesselDialog& owner, const backend::HostLink& host) const {
  for (const auto& file : m_files) {
    bankfile::FileFailure failure;
    if (bankfile::CanCreateFile(file->output.Path(), failure)) continue;
    ShowOpenFailure(owner, host, *file);
    return false;
  }
  return true;
}

bool ExportFiles::Open(CTesselDialog& owner, const backend::HostLink& host) {
  for (const auto& file : m_files) {
    if (file->output.Open()) continue;
    ShowOpenFailure(owner, host, *file);
    return false;
  }
  return true;
}

void ExportFiles::ShowOpenFailure(CTesselDialog& owner, const backend::HostLink& host, const File& file) const {
  ShowMessage(owner, host, FormatText("打开%s:%s失败", file.kind, file.gbkPath.c_str()), movara::ui::kMbIconError);
}

void ExportFiles::Discard() {
  for (bankfile::OutputFile* output : m_outputs) output->Discard();
}

bool ExportFiles::Commit(bankfile::FileFailure& failure) {
  // A pair goes through CommitTogether so that neither is put in place alone; otherwise the
  // outputs are committed in turn up to the first failure.
  if (m_outputs.size() == 2) return bankfile::CommitTogether(*m_outputs[0], *m_outputs[1], failure);
  for (bankfile::OutputFile* output : m_outputs) {
    if (output->Commit()) continue;
    failure = output->Failure();
    return false;
  }
  return true;
}

// Falls back to the first file's failure when none has a reason. At least one file must exist, as
// front() needs an element.
bankfile::FileFailure ExportFiles::WriteFailure() const {
  for (const bankfile::OutputFile* output : m_outputs)
    if (!output->Failure().reason.empty()) return output->Failure();
  return m_outputs.front()->Failure();
}

// Compares with the output's own UTF-8 path, not the GBK name. An unmatched path, such as an empty
// one, gives the first file, so a message can still be worded.
const ExportFiles::File& ExportFiles::Named(const std::string& path) const {
  for (const auto& file : m_files)
    if (file->output.Path() == path) return *file;
  return *m_files.front();
}

// A file already changed in place takes precedence over the plain wording, since its old contents
// are gone.
std::string ExportFiles::Lost(const std::string& overwritten) const {
  if (!overwritten.empty()) return FormatText(kOverwritten, Named(overwritten).gbkPath.c_str());
  return m_files.size() > 1 ? kPairLost : kFileLost;
}

void ExportFiles::ShowWriteFailure(CTesselDialog& owner, const backend::HostLink& host,
                                   const bankfile::FileFailure& failure, long registered) const {
  const File& failed = Named(failure.path);
  std::string text = FormatText("写入%s:%s失败(%s),%s", failed.kind, failed.gbkPath.c_str(), failure.reason.c_str(),
                                Lost(failure.overwritten).c_str());
  // Nothing is added for a count of 0, whereas ShowCancelled states the count, even 0, whenever
  // the bank registers.
  if (registered > 0) text += FormatText(kRegistered, registered);
  ShowMessage(owner, host, text, movara::ui::kMbIconError);
}

void ExportFiles::ShowCancelled(CTesselDialog& owner, const backend::HostLink& host, bool registers, long registered,
                                long notReached) const {
  std::string overwritten;
  // Keeps the first overwritten file only; the message has room for one name.
  for (const auto& file : m_files)
    if (overwritten.empty() && file->output.Overwritten()) overwritten = file->output.Path();
  std::string text = "已取消导出:" + Lost(overwritten);
  if (registers) text += FormatText(kRegistered, registered);
  text += FormatText(",%ld笔未处理", notReached);
  ShowMessage(owner, host, text, movara::ui::kMbIconWarning);
}

}  // namespace panel

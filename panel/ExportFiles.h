#pragma once
// The files of one export under the names its layout gives them. Lines go
// to temporary files beside them, which take their names only when all are
// complete (bankfile::OutputFile); until then, and after any failure, the
// files already under those names stay as they were.

#include "backend/HostLink.h"
#include "bankfile/ExportLayout.h"
#include "bankfile/OutputFile.h"

#include <memory>
#include <string>
#include <vector>

class CTesselDialog;

namespace panel {

class ExportFiles {
 public:
  // `gbkPath`: the name the operator gave.
  ExportFiles(const bankfile::ExportLayout& layout, const std::string& gbkPath);

  // Whether every file can be created, without creating any; Open whether
  // each is, in order. Both show "打开<kind>:<path>失败" (style 16) for the
  // first that cannot.
  bool CanCreate(CTesselDialog& owner, const backend::HostLink& host) const;
  bool Open(CTesselDialog& owner, const backend::HostLink& host);

  bankfile::OutputFiles Outputs() const { return m_outputs; }
  void Discard();
  // Puts every file in place, or none. False: `failure` names the file that
  // failed.
  bool Commit(bankfile::FileFailure& failure);
  // The failure of the first file a write failed in.
  bankfile::FileFailure WriteFailure() const;

  // Tells the operator that writing failed and what is not on disk:
  // "写入<kind>:<path>失败(<reason>)," then what is lost, then, when
  // `registered` correspondences were registered on the way,
  // ",已在后台登记<n>笔存管帐户对应关系". Style 16.
  void ShowWriteFailure(CTesselDialog& owner, const backend::HostLink& host, const bankfile::FileFailure& failure,
                        long registered) const;
  // Tells the operator that the export was cancelled before its files
  // were put in place: "已取消导出:" what is not on disk, then, when the bank
  // registers, ",已在后台登记<registered>笔存管帐户对应关系", then
  // ",<notReached>笔未处理". Style 48.
  void ShowCancelled(CTesselDialog& owner, const backend::HostLink& host, bool registers, long registered,
                     long notReached) const;

 private:
  struct File {
    File(const char* kind, const std::string& gbkPath);
    const char* kind;
    std::string gbkPath;
    bankfile::OutputFile output;
  };
  void ShowOpenFailure(CTesselDialog& owner, const backend::HostLink& host, const File& file) const;
  const File& Named(const std::string& path) const;
  // What is not on disk when the files were not put in place; `overwritten`
  // names a file written in place and changed already (empty: none).
  std::string Lost(const std::string& overwritten) const;

  std::vector<std::unique_ptr<File>> m_files;
  std::vector<bankfile::OutputFile*> m_outputs;
};

}  // namespace panel

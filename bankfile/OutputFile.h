#pragma once
// Bank files that appear under their names only when complete. Lines go to
// a temporary file in the target's folder; committing writes out what is
// buffered, flushes the file to disk and renames it into place. A failure
// at any step leaves no file under the name (a file already there stays as
// it was) and names the file that failed.
//
// A path naming a device or a pipe is written directly: it has no folder
// entry to replace.

#include <string>
#include <string_view>

namespace bankfile {

struct FileFailure {
  std::string path;    // the file's path as given
  std::string reason;  // GBK, for the operator: "磁盘空间不足", "文件夹不存在", ...
};

class OutputFile {
 public:
  explicit OutputFile(std::string path);
  ~OutputFile();  // not committed: the temporary file is removed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Tests the path as CanCreateFile does and creates the temporary file.
  bool Open();
  // Appends `line` and kLineEnd. False once a write has failed; the file
  // can then only be discarded.
  bool WriteLine(std::string_view line);
  // Puts the complete file in place. False: nothing is left under the name.
  bool Commit();
  // Removes the temporary file; a file already under the name stays.
  void Discard();

  const std::string& Path() const { return m_path; }
  const FileFailure& Failure() const { return m_failure; }

 private:
  friend bool CommitTogether(OutputFile& first, OutputFile& second, FileFailure& failure);

  bool Fail(int error);
  bool Flush();
  bool Finish();  // flushed, on disk and closed
  bool Place();   // renamed into place

  std::string m_path;
  std::string m_temporary;  // empty when writing the path directly
  std::string m_buffer;
  int m_fd = -1;
  bool m_failed = false;
  bool m_renamed = false;  // put in place by Place
  FileFailure m_failure;
};

// Commits two files as one: each is put in place only when both are
// complete. False: neither is left under its name (the first is removed
// again should the second fail to take its place), `failure` names the
// file that failed.
bool CommitTogether(OutputFile& first, OutputFile& second, FileFailure& failure);

// Whether a file can be created at `path`, without creating anything: its
// folder exists and may be written, and the path is neither a folder nor a
// file that may not be written. False: `failure` says why.
bool CanCreateFile(const std::string& path, FileFailure& failure);

}  // namespace bankfile

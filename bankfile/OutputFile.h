#pragma once
// Bank files that appear under their names only when complete. Lines go to
// a temporary file beside the file the name stands for; committing writes
// out what is buffered, flushes the file to disk and renames it into place.
// A failure at any step leaves no new file under the name (a file already
// there stays as it was) and names the file that failed.
//
// A name that is a symbolic link writes the file it points to, and the link
// stays. A file that already exists keeps its permissions and, where the
// system allows, its group. Where the folder takes no new file but the file
// itself may be written, the file is written in place: it cannot then stay
// as it was should the export fail, and the failure says so. A path naming
// a device or a pipe is written directly: it has no folder entry to
// replace.

#include <string>
#include <string_view>
#include <sys/types.h>

namespace bankfile {

struct FileFailure {
  std::string path;    // the file's path as given
  std::string reason;  // GBK, for the operator: "磁盘空间不足", "文件夹不存在", ...
  // A file of the commit that was written in place and already changed,
  // as given; empty when none was: what it held before is gone.
  std::string overwritten;
};

class OutputFile {
 public:
  explicit OutputFile(std::string path);
  ~OutputFile();  // not committed: the temporary file is removed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Tests the path as CanCreateFile does and creates the temporary file (or
  // opens the file itself, to be written in place).
  bool Open();
  // Appends `line` and kLineEnd. False once a write has failed; the file
  // can then only be discarded.
  bool WriteLine(std::string_view line);
  // Puts the complete file in place. False: nothing new is left under the
  // name.
  bool Commit();
  // Removes the temporary file; a file already under the name stays.
  void Discard();

  const std::string& Path() const { return m_path; }
  const FileFailure& Failure() const { return m_failure; }
  // Written in place and changed already: what the file held before is gone.
  bool Overwritten() const { return m_touched; }

  // How the file is written: a temporary file renamed over the name, the
  // file itself, or a device.
  enum class Mode { Replace, InPlace, Device };

 private:
  friend bool CommitTogether(OutputFile& first, OutputFile& second, FileFailure& failure);

  bool Fail(int error);
  bool Flush();
  bool Finish();  // flushed, on disk and closed
  bool Place();   // renamed into place
  // Place, keeping the file it replaces aside for Restore.
  bool PlaceKeepingPrevious();
  // The file replaced by PlaceKeepingPrevious put back, or the new one
  // removed where there was none.
  void Restore();
  void DropPrevious();

  std::string m_path;
  std::string m_target;     // the file the path stands for, links followed
  std::string m_temporary;  // empty unless replacing
  std::string m_previous;   // the replaced file, while a pair is committed
  std::string m_buffer;
  Mode m_mode = Mode::Replace;
  int m_fd = -1;
  bool m_failed = false;
  bool m_renamed = false;  // put in place by Place
  bool m_touched = false;  // in place: the file has been changed
  FileFailure m_failure;
};

// Commits two files as one: each is put in place only when both are
// complete, and should the second fail to take its place, the first is
// taken back out and the file it replaced put back: the pair ends with both
// new files or with the files there were. False: `failure` names the file
// that failed.
bool CommitTogether(OutputFile& first, OutputFile& second, FileFailure& failure);

// Whether a file can be created at `path`, without creating anything: its
// folder exists and may be written (or, failing that, the file itself may),
// and the path is neither a folder nor a file that may not be written.
// False: `failure` says why.
bool CanCreateFile(const std::string& path, FileFailure& failure);

}  // namespace bankfile

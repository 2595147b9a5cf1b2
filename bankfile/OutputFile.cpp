#include "bankfile/OutputFile.h"

#include "bankfile/Fields.h"
#include "platform/sys/SystemCalls.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace bankfile {
namespace {

constexpr size_t kFlushBytes = 1 << 16;
constexpr size_t kMaxTemporaryStem = 200;  // keeps the temporary name within NAME_MAX
constexpr int kMaxNameAttempts = 100;
constexpr int kMaxLinks = 40;  // as many as the system itself follows

std::string Reason(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
      return "磁盘空间不足";
    case ENOENT:
    case ENOTDIR:
      return "文件夹不存在";
    case EACCES:
    case EPERM:
      return "没有写入权限";
    case EROFS:
      return "磁盘只读";
    case EISDIR:
      return "该名称是一个文件夹";
    case EFBIG:
      return "文件超过大小限制";
    case ENAMETOOLONG:
      return "文件名太长";
    case ELOOP:
      return "符号链接层数过多";
    case EIO:
      return "磁盘读写错误";
    default:
      return "系统错误" + std::to_string(error);
  }
}

struct PathParts {
  std::string folder;
  std::string name;
};

PathParts Split(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// The file `path` stands for: symbolic links followed, a relative one from
// the folder that holds it; a link to nothing stands for the file it would
// make. 0 or an errno.
int FollowLinks(const std::string& path, std::string& target) {
  target = path;
  for (int links = 0; links <= kMaxLinks; ++links) {
    struct stat info {};
    if (movara::sys::Lstat(target.c_str(), &info) != 0) return errno == ENOENT ? 0 : errno;
    if (!S_ISLNK(info.st_mode)) return 0;
    std::string link(PATH_MAX, '\0');
    const ssize_t length = movara::sys::Readlink(target.c_str(), link.data(), link.size());
    if (length < 0) return errno;
    if (static_cast<size_t>(length) >= link.size()) return ENAMETOOLONG;
    link.resize(static_cast<size_t>(length));
    target = link.front() == '/' ? link : Split(target).folder + "/" + link;
  }
  return ELOOP;
}

// What is at `target` (links followed) and how it is to be written; 0 or
// an errno. `existing` gets the file's status when it is a file already.
int Inspect(const std::string& target, struct stat& existing, bool& exists, OutputFile::Mode& mode) {
  using enum OutputFile::Mode;
  exists = false;
  const PathParts parts = Split(target);
  if (parts.name.empty()) return target.empty() ? ENOENT : EISDIR;
  if (movara::sys::Stat(target.c_str(), &existing) == 0) {
    if (S_ISDIR(existing.st_mode)) return EISDIR;
    if (movara::sys::Access(target.c_str(), W_OK) != 0) return errno;
    if (!S_ISREG(existing.st_mode)) {
      mode = Device;
      return 0;
    }
    exists = true;
  } else if (errno != ENOENT) {
    return errno;
  }
  struct stat folder {};
  if (movara::sys::Stat(parts.folder.c_str(), &folder) != 0) return errno;
  if (!S_ISDIR(folder.st_mode)) return ENOTDIR;
  if (movara::sys::Access(parts.folder.c_str(), W_OK | X_OK) == 0) {
    mode = Replace;
    return 0;
  }
  const int error = errno;
  // A folder that takes no new file: a file there that may be written is
  // written in place.
  if (exists && (error == EACCES || error == EPERM)) {
    mode = InPlace;
    return 0;
  }
  return error;
}

// Creates a file of a fresh name beside `path`; the name goes to `temporary`.
int CreateTemporary(const std::string& path, std::string& temporary) {
  static std::atomic<unsigned> counter{0};
  const PathParts parts = Split(path);
  const std::string stem = parts.folder + "/." + parts.name.substr(0, kMaxTemporaryStem) + ".part-";
  for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
    temporary = stem + std::to_string(getpid()) + "-" + std::to_string(counter++);
    const int fd = movara::sys::Open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// The new file takes the permissions of the one it replaces, and its group
// where the user may give it (otherwise it keeps the user's own). 0 or an
// errno.
int KeepPermissions(int fd, const struct stat& existing) {
  if (movara::sys::Fchown(fd, static_cast<uid_t>(-1), existing.st_gid) != 0 && errno != EPERM) return errno;
  return movara::sys::Fchmod(fd, existing.st_mode & 07777) == 0 ? 0 : errno;
}

// Opens a device or a pipe for writing without waiting for a reader: a pipe
// nobody reads fails at once instead of blocking the export.
int OpenDevice(const std::string& path) {
  const int fd = movara::sys::Open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// Durability of the rename; some file systems cannot sync a folder, and the
// file itself is already on disk, so a failure here is not the export's.
void SyncFolder(const std::string& path) {
  const int fd = movara::sys::Open(Split(path).folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  movara::sys::Fsync(fd);
  movara::sys::Close(fd);
}

}  // namespace

OutputFile::OutputFile(std::string path) : m_path(std::move(path)) {}

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Fail(int error) {
  m_failed = true;
  m_failure = {m_path, Reason(error), m_touched ? m_path : std::string()};
  return false;
}

bool OutputFile::Open() {
  Discard();
  m_failed = false;
  m_renamed = false;
  m_touched = false;
  m_failure = {};
  if (const int error = FollowLinks(m_path, m_target)) return Fail(error);
  struct stat existing {};
  bool exists = false;
  if (const int error = Inspect(m_target, existing, exists, m_mode)) return Fail(error);
  int error = 0;
  switch (m_mode) {
    case Mode::Device:
      m_fd = OpenDevice(m_target);
      break;
    case Mode::InPlace:
      m_fd = movara::sys::Open(m_target.c_str(), O_WRONLY | O_CLOEXEC);
      break;
    case Mode::Replace:
      m_fd = CreateTemporary(m_target, m_temporary);
      if (m_fd >= 0 && exists && (error = KeepPermissions(m_fd, existing)) != 0) {
        Discard();
        return Fail(error);
      }
      break;
  }
  if (m_fd < 0) {
    error = errno;
    m_temporary.clear();
    return Fail(error);
  }
  m_buffer.reserve(kFlushBytes + 1024);
  return true;
}

bool OutputFile::WriteLine(std::string_view line) {
  if (m_failed) return false;
  if (m_fd < 0) return Fail(EBADF);
  m_buffer.append(line).append(kLineEnd);
  return m_buffer.size() < kFlushBytes || Flush();
}

bool OutputFile::Flush() {
  // Written in place, the file loses what it held only once the first of
  // its new lines is on the way.
  if (m_mode == Mode::InPlace && !m_touched) {
    if (movara::sys::Ftruncate(m_fd, 0) != 0) return Fail(errno);
    m_touched = true;
  }
  size_t done = 0;
  while (done < m_buffer.size()) {
    const ssize_t written = movara::sys::Write(m_fd, m_buffer.data() + done, m_buffer.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return Fail(written < 0 ? errno : ENOSPC);
    done += static_cast<size_t>(written);
  }
  m_buffer.clear();
  return true;
}

bool OutputFile::Finish() {
  if (m_failed) return false;
  if (m_fd < 0) return Fail(EBADF);
  if (!Flush()) return false;
  if (m_mode != Mode::Device && movara::sys::Fsync(m_fd) != 0) return Fail(errno);
  const int fd = m_fd;
  m_fd = -1;
  // Interrupted, the descriptor is closed all the same, and what it wrote
  // is on disk already.
  return movara::sys::Close(fd) == 0 || errno == EINTR || Fail(errno);
}

bool OutputFile::Place() {
  if (m_mode != Mode::Replace) return true;
  if (movara::sys::Rename(m_temporary.c_str(), m_target.c_str()) != 0) return Fail(errno);
  m_temporary.clear();
  m_renamed = true;
  SyncFolder(m_target);
  return true;
}

bool OutputFile::PlaceKeepingPrevious() {
  if (m_mode != Mode::Replace) return true;
  struct stat info {};
  if (movara::sys::Lstat(m_target.c_str(), &info) == 0) {
    // A file cannot take a folder's place (nor could the rename).
    if (S_ISDIR(info.st_mode)) return Fail(EISDIR);
    // Beside the temporary file, under a name of the same making.
    const std::string previous = m_temporary + ".previous";
    if (movara::sys::Lstat(previous.c_str(), &info) == 0) return Fail(EEXIST);
    if (movara::sys::Rename(m_target.c_str(), previous.c_str()) != 0) return Fail(errno);
    m_previous = previous;
  }
  if (Place()) return true;
  if (!m_previous.empty() && movara::sys::Rename(m_previous.c_str(), m_target.c_str()) == 0) m_previous.clear();
  return false;
}

void OutputFile::Restore() {
  if (!m_renamed) return;
  m_renamed = false;
  if (m_previous.empty()) {
    movara::sys::Unlink(m_target.c_str());
  } else if (movara::sys::Rename(m_previous.c_str(), m_target.c_str()) == 0) {
    m_previous.clear();
  }
  // A file that cannot be put back stays beside its name, not lost.
}

void OutputFile::DropPrevious() {
  if (!m_previous.empty()) movara::sys::Unlink(m_previous.c_str());
  m_previous.clear();
}

bool OutputFile::Commit() {
  if (Finish() && Place()) return true;
  Discard();
  return false;
}

void OutputFile::Discard() {
  if (m_fd >= 0) movara::sys::Close(m_fd);
  m_fd = -1;
  if (!m_temporary.empty()) movara::sys::Unlink(m_temporary.c_str());
  m_temporary.clear();
  m_buffer.clear();
}

bool CommitTogether(OutputFile& first, OutputFile& second, FileFailure& failure) {
  const bool placedFirst = first.Finish() && second.Finish() && first.PlaceKeepingPrevious();
  if (placedFirst && second.Place()) {
    first.DropPrevious();
    return true;
  }
  failure = first.m_failed ? first.m_failure : second.m_failure;
  // A file written in place cannot be taken back: the other's failure says
  // that it was changed all the same.
  for (const OutputFile* file : {&first, &second})
    if (failure.overwritten.empty() && file->m_touched) failure.overwritten = file->m_path;
  first.Restore();
  first.Discard();
  second.Discard();
  return false;
}

bool CanCreateFile(const std::string& path, FileFailure& failure) {
  std::string target;
  struct stat existing {};
  bool exists = false;
  OutputFile::Mode mode = OutputFile::Mode::Replace;
  int error = FollowLinks(path, target);
  if (error == 0) error = Inspect(target, existing, exists, mode);
  if (error == 0) return true;
  failure = {path, Reason(error), {}};
  return false;
}

}  // namespace bankfile

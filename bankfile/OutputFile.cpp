#include "bankfile/OutputFile.h"

#include "bankfile/Fields.h"

#include <fcntl.h>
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

enum class Target { New, RegularFile, Device };

// What is at `path` and whether a file may be written there; 0 or an errno.
int Inspect(const std::string& path, Target& target) {
  const PathParts parts = Split(path);
  if (parts.name.empty()) return path.empty() ? ENOENT : EISDIR;
  struct stat info {};
  if (stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return EISDIR;
    target = S_ISREG(info.st_mode) ? Target::RegularFile : Target::Device;
    if (access(path.c_str(), W_OK) != 0) return errno;
    if (target == Target::Device) return 0;
  } else if (errno == ENOENT) {
    target = Target::New;
  } else {
    return errno;
  }
  struct stat folder {};
  if (stat(parts.folder.c_str(), &folder) != 0) return errno;
  if (!S_ISDIR(folder.st_mode)) return ENOTDIR;
  return access(parts.folder.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
}

// Creates a file of a fresh name beside `path`; the name goes to `temporary`.
int CreateTemporary(const std::string& path, std::string& temporary) {
  static std::atomic<unsigned> counter{0};
  const PathParts parts = Split(path);
  const std::string stem = parts.folder + "/." + parts.name.substr(0, kMaxTemporaryStem) + ".part-";
  for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
    temporary = stem + std::to_string(getpid()) + "-" + std::to_string(counter++);
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Opens a device or a pipe for writing without waiting for a reader: a pipe
// nobody reads fails at once instead of blocking the export.
int OpenDevice(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// Durability of the rename; some file systems cannot sync a folder, and the
// file itself is already on disk, so a failure here is not the export's.
void SyncFolder(const std::string& path) {
  const int fd = open(Split(path).folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

OutputFile::OutputFile(std::string path) : m_path(std::move(path)) {}

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Fail(int error) {
  m_failed = true;
  m_failure = {m_path, Reason(error)};
  return false;
}

bool OutputFile::Open() {
  Discard();
  m_failed = false;
  m_renamed = false;
  m_failure = {};
  Target target = Target::New;
  if (const int error = Inspect(m_path, target)) return Fail(error);
  m_fd = target == Target::Device ? OpenDevice(m_path) : CreateTemporary(m_path, m_temporary);
  if (m_fd < 0) {
    m_temporary.clear();
    return Fail(errno);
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
  size_t done = 0;
  while (done < m_buffer.size()) {
    const ssize_t written = write(m_fd, m_buffer.data() + done, m_buffer.size() - done);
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
  if (!m_temporary.empty() && fsync(m_fd) != 0) return Fail(errno);
  const int fd = m_fd;
  m_fd = -1;
  return close(fd) == 0 || Fail(errno);
}

bool OutputFile::Place() {
  if (m_temporary.empty()) return true;
  if (rename(m_temporary.c_str(), m_path.c_str()) != 0) return Fail(errno);
  m_temporary.clear();
  m_renamed = true;
  SyncFolder(m_path);
  return true;
}

bool OutputFile::Commit() {
  if (Finish() && Place()) return true;
  Discard();
  return false;
}

void OutputFile::Discard() {
  if (m_fd >= 0) close(m_fd);
  m_fd = -1;
  if (!m_temporary.empty()) unlink(m_temporary.c_str());
  m_temporary.clear();
  m_buffer.clear();
}

bool CommitTogether(OutputFile& first, OutputFile& second, FileFailure& failure) {
  const bool placedFirst = first.Finish() && second.Finish() && first.Place();
  if (placedFirst && second.Place()) return true;
  failure = first.m_failed ? first.m_failure : second.m_failure;
  if (first.m_renamed) unlink(first.m_path.c_str());
  first.Discard();
  second.Discard();
  return false;
}

bool CanCreateFile(const std::string& path, FileFailure& failure) {
  Target target = Target::New;
  const int error = Inspect(path, target);
  if (error == 0) return true;
  failure = {path, Reason(error)};
  return false;
}

}  // namespace bankfile

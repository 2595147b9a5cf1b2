#pragma once
// A filesystem of its own for tests of a full disk: a tmpfs of a given size
// mounted at a new folder while the object lives, which the test fills
// until little is left and frees again. Mounting needs CAP_SYS_ADMIN (root,
// outside a container that withholds it); where it is refused, Ready() is
// false and Failure() says why, for the test to skip.

#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace movara::test {

class SmallFilesystem {
 public:
  // `owner`: the user the folder belongs to (a database server that writes
  // there as a user of its own).
  SmallFilesystem(std::filesystem::path folder, uint64_t bytes, uid_t owner = geteuid()) : m_folder(std::move(folder)) {
    std::filesystem::create_directories(m_folder);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700,uid=" + std::to_string(owner);
    if (::mount("tmpfs", m_folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
      m_failure = std::string("this machine does not let the test mount a small filesystem (mount: ") +
                  std::strerror(errno) + "; it needs CAP_SYS_ADMIN)";
      return;
    }
    m_mounted = true;
  }
  ~SmallFilesystem() {
    // Detached: a process that still holds a file there cannot keep it.
    if (m_mounted) ::umount2(m_folder.c_str(), MNT_DETACH);
    std::error_code ignored;
    std::filesystem::remove(m_folder, ignored);
  }
  SmallFilesystem(const SmallFilesystem&) = delete;
  SmallFilesystem& operator=(const SmallFilesystem&) = delete;

  bool Ready() const { return m_mounted; }
  const std::string& Failure() const { return m_failure; }
  const std::filesystem::path& Folder() const { return m_folder; }

  uint64_t FreeBytes() const {
    struct statvfs status {};
    if (::statvfs(m_folder.c_str(), &status) != 0) return 0;
    return static_cast<uint64_t>(status.f_bavail) * status.f_frsize;
  }

  // A file of its own takes all but `leave` bytes; false when it could not.
  bool Fill(uint64_t leave) {
    const uint64_t free = FreeBytes();
    if (free <= leave) return true;
    std::ofstream filler(Filler(), std::ios::binary | std::ios::app);
    const std::vector<char> zeros(64 * 1024, 0);
    for (uint64_t left = free - leave; left > 0 && filler;) {
      const uint64_t chunk = std::min<uint64_t>(left, zeros.size());
      filler.write(zeros.data(), static_cast<std::streamsize>(chunk));
      left -= chunk;
    }
    filler.close();
    return FreeBytes() <= leave + 4096;
  }
  // The filling removed: its space free again.
  void Free() { std::filesystem::remove(Filler()); }

 private:
  std::filesystem::path Filler() const { return m_folder / ".filling"; }

  std::filesystem::path m_folder;
  bool m_mounted = false;
  std::string m_failure;
};

}  // namespace movara::test

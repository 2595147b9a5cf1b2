#pragma once
// A folder that takes no new file while the object lives, though the files
// in it may still be written: its write permission taken away or, for root,
// whom permissions do not stop, the folder made immutable. Ready() is false
// where neither can be done (the test then skips).

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace movara::test {

class ClosedFolder {
 public:
  explicit ClosedFolder(std::string path) : m_path(std::move(path)) {
    if (geteuid() != 0) {
      m_ready = chmod(m_path.c_str(), 0555) == 0;
      return;
    }
    m_ready = SetImmutable(true);
  }
  ~ClosedFolder() {
    if (!m_ready) return;
    if (geteuid() != 0) {
      chmod(m_path.c_str(), 0755);
    } else {
      SetImmutable(false);
    }
  }
  ClosedFolder(const ClosedFolder&) = delete;
  ClosedFolder& operator=(const ClosedFolder&) = delete;

  bool Ready() const { return m_ready; }

 private:
  bool SetImmutable(bool on) const {
    const int fd = open(m_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    close(fd);
    return done;
  }

  std::string m_path;
  bool m_ready = false;
};

}  // namespace movara::test

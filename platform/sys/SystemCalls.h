#pragma once
// The system calls whose failures the program has to survive: those of the
// bank files (written and read) and of the channel's sockets. They are made
// through one table, which holds the system's own calls; a test puts a
// table of its own in its place to make any of them fail on demand, or
// come back short (tests/support/FaultInjector.h). A call through the table
// costs a load and an indirect call.

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cstddef>

namespace movara::sys {

struct Calls {
  // Files.
  int (*open)(const char* path, int flags, mode_t mode);
  int (*close)(int fd);
  ssize_t (*read)(int fd, void* buffer, size_t size);
  ssize_t (*write)(int fd, const void* data, size_t size);
  int (*fsync)(int fd);
  int (*ftruncate)(int fd, off_t length);
  int (*fchmod)(int fd, mode_t mode);
  int (*fchown)(int fd, uid_t owner, gid_t group);
  int (*rename)(const char* from, const char* to);
  int (*unlink)(const char* path);
  int (*stat)(const char* path, struct stat* status);
  int (*lstat)(const char* path, struct stat* status);
  int (*fstat)(int fd, struct stat* status);
  int (*access)(const char* path, int mode);
  ssize_t (*readlink)(const char* path, char* buffer, size_t size);
  // Sockets.
  int (*socket)(int domain, int type, int protocol);
  int (*connect)(int fd, const sockaddr* address, socklen_t length);
  ssize_t (*send)(int fd, const void* data, size_t size, int flags);
  ssize_t (*recv)(int fd, void* buffer, size_t size, int flags);
};

// The system's own calls.
const Calls& SystemCalls();

// Makes the calls below go through `calls` (null: the system's own again).
// A test changes the table only while none of its calls is under way, and
// keeps it alive while it is in use.
void UseCalls(const Calls* calls);

namespace detail {
extern std::atomic<const Calls*> g_calls;
inline const Calls& Current() { return *g_calls.load(std::memory_order_acquire); }
}  // namespace detail

inline int Open(const char* path, int flags, mode_t mode = 0) { return detail::Current().open(path, flags, mode); }
inline int Close(int fd) { return detail::Current().close(fd); }
inline ssize_t Read(int fd, void* buffer, size_t size) { return detail::Current().read(fd, buffer, size); }
inline ssize_t Write(int fd, const void* data, size_t size) { return detail::Current().write(fd, data, size); }
inline int Fsync(int fd) { return detail::Current().fsync(fd); }
inline int Ftruncate(int fd, off_t length) { return detail::Current().ftruncate(fd, length); }
inline int Fchmod(int fd, mode_t mode) { return detail::Current().fchmod(fd, mode); }
inline int Fchown(int fd, uid_t owner, gid_t group) { return detail::Current().fchown(fd, owner, group); }
inline int Rename(const char* from, const char* to) { return detail::Current().rename(from, to); }
inline int Unlink(const char* path) { return detail::Current().unlink(path); }
inline int Stat(const char* path, struct stat* status) { return detail::Current().stat(path, status); }
inline int Lstat(const char* path, struct stat* status) { return detail::Current().lstat(path, status); }
inline int Fstat(int fd, struct stat* status) { return detail::Current().fstat(fd, status); }
inline int Access(const char* path, int mode) { return detail::Current().access(path, mode); }
inline ssize_t Readlink(const char* path, char* buffer, size_t size) {
  return detail::Current().readlink(path, buffer, size);
}
inline int Socket(int domain, int type, int protocol) { return detail::Current().socket(domain, type, protocol); }
inline int Connect(int fd, const sockaddr* address, socklen_t length) {
  return detail::Current().connect(fd, address, length);
}
inline ssize_t Send(int fd, const void* data, size_t size, int flags) {
  return detail::Current().send(fd, data, size, flags);
}
inline ssize_t Recv(int fd, void* buffer, size_t size, int flags) {
  return detail::Current().recv(fd, buffer, size, flags);
}

}  // namespace movara::sys

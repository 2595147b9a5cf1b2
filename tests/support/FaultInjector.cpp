/*
 * Makes one chosen system call fail, or spoils its data, so that tests can try every point where
 * an operation may break. While a FaultInjector lives, a table of wrappers stands in for the
 * system calls; each wrapper asks Due whether its turn has come, and otherwise passes the call on.
 * Arm sets which counted call is hit, and Injected tells afterwards what happened. The wrappers
 * find the injector through one global pointer, so only one can exist at a time.
 */
#include "tests/support/FaultInjector.h"

#include "platform/sys/SystemCalls.h"

#include <poll.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace movara::test {

namespace {

// The wrappers are plain function pointers and carry no object, so this is their only way to the
// injector. It is atomic because calls may come from several threads.
std::atomic<FaultInjector*> g_injector{nullptr};

// The calls the wrappers pass on to. They must not be the wrappers themselves, or each would call
// itself without end.
const sys::Calls& System() { return sys::SystemCalls(); }

// Whether `fault` makes a call without data fail: the faults of data go
// through.
bool FailsPlainCall(const Fault& fault) {
  return fault.kind == Fault::Kind::Error || fault.kind == Fault::Kind::Interrupt;
}

// A call without data: it fails, or goes through.
template <class Real>
auto Plain(Call call, Real real) {
  Fault fault;
  // Due comes first, so a call is counted even when its fault does not apply to it. A call that
  // fails is not made at all: after a failed rename the file still has its old name.
  if (!FaultInjector::Due(call, fault) || !FailsPlainCall(fault)) return real();
  errno = fault.kind == Fault::Kind::Interrupt ? EINTR : fault.error;
  // The result type is taken from the real call, as readlink returns ssize_t and others int;
  // decltype does not run it.
  return decltype(real())(-1);
}

// A read of `size` bytes into `buffer` by `real(buffer, size)`.
template <class Real>
ssize_t Reading(Call call, void* buffer, size_t size, Real real) {
  Fault fault;
  if (!FaultInjector::Due(call, fault)) return real(buffer, size);
  switch (fault.kind) {
    case Fault::Kind::Error: errno = fault.error; return -1;
    case Fault::Kind::Interrupt: errno = EINTR; return -1;
    // Half the size is asked for, 10 bytes becoming 5. A size of 1 stays, because a read of 0
    // bytes would look like the end of the stream.
    case Fault::Kind::Short: return real(buffer, size > 1 ? size / 2 : size);
    case Fault::Kind::Corrupt: {
      const ssize_t got = real(buffer, size);
      // Turns the lowest bit of the first byte, 0x41 becoming 0x40, and only if something was
      // read.
      if (got > 0) static_cast<unsigned char*>(buffer)[0] ^= 1;
      return got;
    }
    case Fault::Kind::HungUp: return 0;
  }
  return -1;
}

template <class Real>
ssize_t Writing(Call call, const void* data, size_t size, Real real) {
  Fault fault;
  if (!FaultInjector::Due(call, fault)) return real(data, size);
  switch (fault.kind) {
    case Fault::Kind::Error: errno = fault.error; return -1;
    case Fault::Kind::Interrupt: errno = EINTR; return -1;
    case Fault::Kind::Short: return real(data, size > 1 ? size / 2 : size);
    case Fault::Kind::Corrupt: {
      // The caller's data is const and must stay intact, so the bit is turned in a copy.
      std::vector<unsigned char> copy(static_cast<const unsigned char*>(data),
                                      static_cast<const unsigned char*>(data) + size);
      if (!copy.empty()) copy.front() ^= 1;
      return real(copy.data(), size);
    }
    case Fault::Kind::HungUp: return real(data, size);  // a write goes on until its peer is gone
  }
  return -1;
}

// Nothing waits to be read on `fd`: a receive that would not wait finds
// nothing.
bool NothingWaits(int fd, int flags) {
  if ((flags & MSG_DONTWAIT) == 0) return false;
  pollfd p{fd, POLLIN, 0};
  // With a timeout of 0, poll returns at once. Only 0 means that nothing waits; an error or a
  // hang-up lets the receive go on and report it.
  return ::poll(&p, 1, 0) == 0;
}

// The entries are matched to the members of sys::Calls by position. Several share a signature,
// such as stat and lstat, so two in the wrong order would still compile.
const sys::Calls kCounting = {
    [](const char* path, int flags, mode_t mode) {
      return Plain(Call::Open, [&] { return System().open(path, flags, mode); });
    },
    [](int fd) {
      Fault fault;
      // The descriptor is closed even when a fault is reported, so the test leaks none and the
      // caller must not close it again.
      const int closed = System().close(fd);  // closed whatever it says, as on Linux
      if (!FaultInjector::Due(Call::Close, fault) || !FailsPlainCall(fault)) return closed;
      errno = fault.kind == Fault::Kind::Interrupt ? EINTR : fault.error;
      return -1;
    },
    [](int fd, void* buffer, size_t size) {
      return Reading(Call::Read, buffer, size, [fd](void* b, size_t n) { return System().read(fd, b, n); });
    },
    [](int fd, const void* data, size_t size) {
      return Writing(Call::Write, data, size, [fd](const void* d, size_t n) { return System().write(fd, d, n); });
    },
    [](int fd) { return Plain(Call::Fsync, [&] { return System().fsync(fd); }); },
    [](int fd, off_t length) { return Plain(Call::Ftruncate, [&] { return System().ftruncate(fd, length); }); },
    [](int fd, mode_t mode) { return Plain(Call::Fchmod, [&] { return System().fchmod(fd, mode); }); },
    [](int fd, uid_t owner, gid_t group) {
      return Plain(Call::Fchown, [&] { return System().fchown(fd, owner, group); });
    },
    [](const char* from, const char* to) { return Plain(Call::Rename, [&] { return System().rename(from, to); }); },
    [](const char* path) { return Plain(Call::Unlink, [&] { return System().unlink(path); }); },
    [](const char* path, struct stat* status) {
      return Plain(Call::Stat, [&] { return System().stat(path, status); });
    },
    [](const char* path, struct stat* status) {
      return Plain(Call::Lstat, [&] { return System().lstat(path, status); });
    },
    [](int fd, struct stat* status) { return Plain(Call::Fstat, [&] { return System().fstat(fd, status); }); },
    [](const char* path, int mode) { return Plain(Call::Access, [&] { return System().access(path, mode); }); },
    [](const char* path, char* buffer, size_t size) {
      return Plain(Call::Readlink, [&] { return System().readlink(path, buffer, size); });
    },
    [](int domain, int type, int protocol) {
      return Plain(Call::Socket, [&] { return System().socket(domain, type, protocol); });
    },
    [](int fd, const sockaddr* address, socklen_t length) {
      return Plain(Call::Connect, [&] { return System().connect(fd, address, length); });
    },
    [](int fd, const void* data, size_t size, int flags) {
      return Writing(Call::Send, data, size,
                     [fd, flags](const void* d, size_t n) { return System().send(fd, d, n, flags); });
    },
    [](int fd, void* buffer, size_t size, int flags) {
      // An empty receive that does not wait is answered before Due is asked, so it is not counted.
      // How often a loop polls depends on timing, and counting it would shift which call is the
      // nth.
      if (NothingWaits(fd, flags)) {
        errno = EAGAIN;
        return ssize_t{-1};
      }
      return Reading(Call::Recv, buffer, size,
                     [fd, flags](void* b, size_t n) { return System().recv(fd, b, n, flags); });
    },
};

}  // namespace

const char* CallName(Call call) {
  switch (call) {
    case Call::Open: return "open";
    case Call::Close: return "close";
    case Call::Read: return "read";
    case Call::Write: return "write";
    case Call::Fsync: return "fsync";
    case Call::Ftruncate: return "ftruncate";
    case Call::Fchmod: return "fchmod";
    case Call::Fchown: return "fchown";
    case Call::Rename: return "rename";
    case Call::Unlink: return "unlink";
    case Call::Stat: return "stat";
    case Call::Lstat: return "lstat";
    case Call::Fstat: return "fstat";
    case Call::Access: return "access";
    case Call::Readlink: return "readlink";
    case Call::Socket: return "socket";
    case Call::Connect: return "connect";
    case Call::Send: return "send";
    case Call::Recv: return "recv";
    // The database calls have no wrapper in the table above; they count only where Due is asked
    // about them.
    case Call::DbRead: return "database read";
    case Call::DbWrite: return "database write";
    case Call::DbSync: return "database sync";
    case Call::DbTruncate: return "database truncate";
  }
  return "?";
}

std::string Fault::Text() const {
  switch (kind) {
    case Kind::Error: {
      // Gives the symbolic name, such as ENOSPC, or null for a number it does not know, which is
      // then shown in digits.
      const char* name = strerrorname_np(error);
      return name ? name : std::to_string(error);
    }
    case Kind::Short: return "short";
    case Kind::Interrupt: return "EINTR";
    case Kind::Corrupt: return "a turned bit";
    case Kind::HungUp: return "the end of the stream";
  }
  return "?";
}

FaultInjector::FaultInjector(FaultTable faults) : m_faults(std::move(faults)) {
  FaultInjector* none = nullptr;
  // The place is claimed before the calls are replaced. A second injector throws here, and as its
  // destructor then never runs, the first stays in force.
  if (!g_injector.compare_exchange_strong(none, this)) throw std::logic_error("one fault injector at a time");
  sys::UseCalls(&kCounting);
}

FaultInjector::~FaultInjector() {
  sys::UseCalls(nullptr);
  g_injector.store(nullptr);
}

void FaultInjector::Arm(long nth) {
  // Zero disarms the injector while the counters are reset, so a call on another thread cannot
  // fire halfway; the new number is stored last. Arm(0) only counts, which tells how many values
  // of nth are worth trying.
  m_nth.store(0);
  m_fired.store(false);
  m_counted.store(0);
  m_nth.store(nth);
}

std::string FaultInjector::Injected() const {
  if (!m_fired.load()) return "no fault (" + std::to_string(Counted()) + " calls counted)";
  const Call call = static_cast<Call>(m_firedCall.load());
  // Reads like "rename #3: ENOSPC". The lookup finds its entry, since Due fires only for calls in
  // the fault table.
  return std::string(CallName(call)) + " #" + std::to_string(m_firedAt.load()) + ": " + m_faults.at(call).Text();
}

// One counter serves all calls in the fault table, and others are not counted. With faults for
// write and fsync and Arm(3), the sequence write, read, fsync, write fires at the second write.
bool FaultInjector::Due(Call call, Fault& fault) {
  FaultInjector* injector = g_injector.load();
  if (injector == nullptr) return false;
  const auto found = injector->m_faults.find(call);
  if (found == injector->m_faults.end()) return false;
  const long nth = injector->m_nth.load();
  // The increment comes first, so calls are counted even when nth is 0. It is atomic and gives
  // each call its own number, so only one call matches and later ones go through.
  if (++injector->m_counted != nth || nth == 0) return false;
  injector->m_firedCall.store(static_cast<int>(call));
  injector->m_firedAt.store(nth);
  // Stored after the call and its number, so that whoever sees m_fired set finds both in place.
  injector->m_fired.store(true);
  fault = found->second;
  return true;
}

}  // namespace movara::test

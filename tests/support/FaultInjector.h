#pragma once
// Makes one call of those a test names fail as the system would have it
// fail, come back short or be interrupted: the calls of the table in
// platform/sys/SystemCalls.h, and a database file's reads, writes and
// syncs (FaultVfs.h). The calls of the kinds named are counted from the
// last Arm; the Nth of them gets the fault its kind is given, every other
// call goes through to the system. One injector at a time.
//
// A receive counts only when something waits to be read: one that would
// find nothing goes back at once with EAGAIN, uncounted, so that the count
// of a conversation does not depend on how soon its answers come.

#include <atomic>
#include <map>
#include <string>

namespace movara::test {

enum class Call {
  Open, Close, Read, Write, Fsync, Ftruncate, Fchmod, Fchown, Rename, Unlink, Stat, Lstat, Fstat, Access, Readlink,
  Socket, Connect, Send, Recv,
  // A database file, through FaultVfs.
  DbRead, DbWrite, DbSync, DbTruncate,
};
const char* CallName(Call call);

struct Fault {
  enum class Kind {
    Error,      // fails with `error`; a close still closes
    Short,      // reads or writes half of what was asked (at least a byte)
    Interrupt,  // fails with EINTR before anything is done
    // Reads or writes the bytes with one bit of the first turned (the
    // first, so that the length a frame or record announces stays whole).
    Corrupt,
    HungUp,  // reads find the end of the stream, as if the peer had closed
  };
  Kind kind = Kind::Error;
  int error = 0;
  std::string Text() const;  // "ENOSPC", "short", ...
};
inline Fault Fails(int error) { return {Fault::Kind::Error, error}; }
inline constexpr Fault kShort{Fault::Kind::Short, 0};
inline constexpr Fault kInterrupted{Fault::Kind::Interrupt, 0};
inline constexpr Fault kCorrupted{Fault::Kind::Corrupt, 0};
inline constexpr Fault kHungUp{Fault::Kind::HungUp, 0};

// The calls a sweep counts, each with its fault.
using FaultTable = std::map<Call, Fault>;

class FaultInjector {
 public:
  // Puts the counting calls in place; nothing fails before Arm.
  explicit FaultInjector(FaultTable faults);
  ~FaultInjector();  // the system's own calls again
  FaultInjector(const FaultInjector&) = delete;
  FaultInjector& operator=(const FaultInjector&) = delete;

  // Counts afresh; the `nth` (from 1) counted call gets its fault, none
  // when 0.
  void Arm(long nth);
  // No call fails from now on; Counted, Fired and Injected stay as they
  // were.
  void Disarm() { m_nth.store(0); }
  long Counted() const { return m_counted.load(); }
  bool Fired() const { return m_fired.load(); }
  // What was done, for the messages of a failing check: "write #7: ENOSPC".
  std::string Injected() const;

  // Counts a call of `call` and says whether it is the one to fail, with
  // its fault. For the call tables of the injector and FaultVfs.
  static bool Due(Call call, Fault& fault);

 private:
  FaultTable m_faults;
  std::atomic<long> m_counted{0};
  std::atomic<long> m_nth{0};
  std::atomic<bool> m_fired{false};
  std::atomic<int> m_firedCall{0};
  std::atomic<long> m_firedAt{0};
};

}  // namespace movara::test

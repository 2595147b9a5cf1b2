#pragma once
// Which connections a listener takes, and which it lets go for a newcomer.
// A stranger is a connection whose peer has not logged in yet (from the
// connect until its session says it is in, ServiceSession::Authenticated).
// Strangers get a small part of the connections, and a few of those per
// address group (AddressGroup in SocketIo.h), so that peers that connect
// and never log in cannot keep a real operator out: the rest is kept for
// sessions that logged in. A newcomer whose group is at its bound takes
// the place of that group's oldest idle stranger (not in a request, and
// past the grace a peer needs to send its greeting and login); when the
// strangers' part is full, it takes that of the oldest idle stranger of
// the group that holds the most, if that is more than its own: a group
// that floods the listener only ever crowds itself out.
//
// Bookkeeping only, no sockets: the listener calls it under its lock.

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

namespace movara::comm {

class ConnectionBudget {
 public:
  using Clock = std::chrono::steady_clock;
  using Id = uint64_t;

  struct Limits {
    int connections = 256;       // strangers and logged-in sessions together
    int strangers = 64;          // of those, not logged in yet
    int strangersPerAddress = 4; // of those, from one address group
    // A stranger this young is not displaced by a newcomer of its own
    // group: its peer is still sending its greeting and login.
    Clock::duration grace = std::chrono::seconds(1);
  };

  enum class Verdict {
    Admitted,
    TooManyConnections,  // every connection is taken
    AddressBusy,         // the group has its strangers, none of them idle
    StrangersBusy,       // the strangers' part is full and no group holds more than the newcomer's
  };

  struct Admission {
    Verdict verdict = Verdict::Admitted;
    Id id = 0;       // the newcomer, when admitted
    Id evicted = 0;  // the stranger whose place it takes (0: none); its connection must end
  };

  explicit ConnectionBudget(Limits limits) : limits_(limits) {}

  // The strangers' part of `connections`: a quarter, at least one.
  static int StrangersFor(int connections) { return connections / 4 > 0 ? connections / 4 : 1; }

  Admission Admit(const std::string& group, Clock::time_point now);
  // The connection starts a request (its greeting counts as one); false
  // when it has been evicted and must end.
  bool BeginRequest(Id id);
  // The request is answered; `authenticated` as its session now says. A
  // session that logged out is a stranger again.
  void EndRequest(Id id, bool authenticated, Clock::time_point now);
  // The connection has ended (nothing happens for an evicted one).
  void Remove(Id id);

  int Connections() const { return static_cast<int>(entries_.size()); }
  int Strangers() const { return strangers_; }

 private:
  struct Entry {
    std::string group;
    Clock::time_point since;  // when it became a stranger
    bool stranger = true;
    bool inRequest = false;
  };
  // The oldest idle stranger of `group` past its grace, or entries_.end().
  std::map<Id, Entry>::iterator Idle(const std::string& group, Clock::time_point now);
  void Forget(std::map<Id, Entry>::iterator entry);
  void Count(const Entry& entry, int change);

  Limits limits_;
  Id next_ = 1;
  std::map<Id, Entry> entries_;  // by id, so oldest first
  std::map<std::string, int> byGroup_;  // strangers per group
  int strangers_ = 0;
};

}  // namespace movara::comm

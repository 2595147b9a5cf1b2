/*
 * Keeps one entry per connection, plus counts of the strangers in total and per group that change
 * only in Count. Admit makes all its checks before it evicts or inserts, so a refusal leaves the
 * books as they were. The id it hands out ties the later calls together; once an entry is evicted,
 * BeginRequest returns false for its id, and EndRequest and Remove do nothing.
 */
#include "platform/comm/ConnectionBudget.h"

#include <algorithm>

namespace movara::comm {

ConnectionBudget::Admission ConnectionBudget::Admit(const std::string& group, Clock::time_point now) {
  Admission admission;
  // At this limit the newcomer is refused even if an idle stranger could have made room.
  if (Connections() >= limits_.connections) {
    admission.verdict = Verdict::TooManyConnections;
    return admission;
  }
  const auto counted = byGroup_.find(group);
  const int inGroup = counted == byGroup_.end() ? 0 : counted->second;
  auto evict = entries_.end();
  // The smaller bound counts: with 4 per address but 2 strangers in all, a group holding 2
  // replaces its own instead of being refused below.
  if (inGroup >= std::min(limits_.strangersPerAddress, limits_.strangers)) {
    evict = Idle(group, now);
    if (evict == entries_.end()) {
      admission.verdict = Verdict::AddressBusy;
      return admission;
    }
  } else if (strangers_ >= limits_.strangers) {
    // The idle stranger of the group that holds the most, more than the
    // newcomer's; the oldest among equals. The grace does not count here:
    // a group that holds more than the newcomer's makes room for it.
    int most = inGroup;
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      const Entry& entry = it->second;
      if (!entry.stranger || entry.inRequest) continue;
      const int held = byGroup_[entry.group];
      // A tie with the newcomer's own group does not evict, as evict is still unset then. With
      // that group at 2, others at 2 are passed over, one at 3 is taken, and among several at 3
      // the earliest since wins.
      if (held > most || (held == most && evict != entries_.end() && entry.since < evict->second.since)) {
        most = held;
        evict = it;
      }
    }
    if (evict == entries_.end()) {
      admission.verdict = Verdict::StrangersBusy;
      return admission;
    }
  }
  if (evict != entries_.end()) {
    admission.evicted = evict->first;
    Forget(evict);
  }
  admission.id = next_++;
  Entry& entry = entries_[admission.id];
  entry.group = group;
  entry.since = now;
  Count(entry, +1);
  return admission;
}

bool ConnectionBudget::BeginRequest(Id id) {
  const auto found = entries_.find(id);
  if (found == entries_.end()) return false;
  found->second.inRequest = true;
  return true;
}

void ConnectionBudget::EndRequest(Id id, bool authenticated, Clock::time_point now) {
  const auto found = entries_.find(id);
  if (found == entries_.end()) return;
  Entry& entry = found->second;
  entry.inRequest = false;
  if (authenticated == !entry.stranger) return;
  if (authenticated) {
    // Count ignores an entry that is no stranger, so it runs before the flag is cleared here, and
    // after it is set below.
    Count(entry, -1);
    entry.stranger = false;
  } else {
    entry.stranger = true;
    entry.since = now;
    Count(entry, +1);
  }
}

void ConnectionBudget::Remove(Id id) {
  const auto found = entries_.find(id);
  if (found != entries_.end()) Forget(found);
}

std::map<ConnectionBudget::Id, ConnectionBudget::Entry>::iterator ConnectionBudget::Idle(const std::string& group,
                                                                                         Clock::time_point now) {
  auto oldest = entries_.end();
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    const Entry& entry = it->second;
    if (!entry.stranger || entry.inRequest || entry.group != group || now - entry.since < limits_.grace) continue;
    if (oldest == entries_.end() || entry.since < oldest->second.since) oldest = it;
  }
  return oldest;
}

void ConnectionBudget::Forget(std::map<Id, Entry>::iterator entry) {
  if (entry->second.stranger) Count(entry->second, -1);
  entries_.erase(entry);
}

void ConnectionBudget::Count(const Entry& entry, int change) {
  if (!entry.stranger) return;
  strangers_ += change;
  const int held = byGroup_[entry.group] += change;
  // Dropping a group at zero keeps the map from growing with every address that ever connected.
  if (held <= 0) byGroup_.erase(entry.group);
}

}  // namespace movara::comm

/*
 * Finds a customer's row by customer number through an open-addressing hash table that holds row
 * numbers and hashes, and compares the bytes of the number field in the record itself. Bind
 * chooses the record and empties the table, Add enters rows as they arrive, and Find lays the
 * wanted number out like a field and tries the neighbourhood of the last hit before it probes. No
 * number is copied into the table, so indexed rows must keep their position and content.
 */
#include "bankfile/CustomerDetails.h"

#include "bankfile/CustomerFields.h"
#include "platform/record/FieldDef.h"
#include "platform/record/FieldValue.h"

#include <algorithm>
#include <string>

namespace bankfile {
namespace {

// A power of two, since probes wrap by masking with size - 1; Grow doubles, which keeps it one.
constexpr size_t kFirstSlots = 1024;

uint32_t Hash(std::string_view text) {
  uint32_t hash = 2166136261u;  // FNV-1a
  for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  return hash;
}

}  // namespace

bool CustomerIndex::Bind(const CMemRecord& customers) {
  m_slots.assign(kFirstSlots, Slot{});
  m_used = 0;
  m_repeated.clear();
  m_lastFound = -1;
  m_customers = &customers;
  const int field = customers.FindIndex(customer::kNumber);
  m_number = field < 0 ? nullptr : &customers.Layout().fields[field];
  return m_number != nullptr;
}

std::string_view CustomerIndex::NumberOf(int row) const {
  return {m_customers->RowData(row) + m_number->offset, static_cast<size_t>(m_number->size)};
}

void CustomerIndex::Add(int first, int count) {
  if (m_number == nullptr || count <= 0) return;
  while (2 * (m_used + static_cast<size_t>(count)) > m_slots.size()) Grow();
  // Taken after any growth, which changes the size. 512 rows fit the first 1024 slots; a 513th
  // doubles them.
  const size_t mask = m_slots.size() - 1;
  // The slots of a few rows are asked for before they are needed: they
  // lie anywhere in the table.
  constexpr int kAhead = 16;
  uint32_t hashes[kAhead];
  for (int batch = first; batch < first + count; batch += kAhead) {
    const int end = std::min(first + count, batch + kAhead);
    for (int row = batch; row < end; ++row) {
      hashes[row - batch] = Hash(NumberOf(row));
      __builtin_prefetch(&m_slots[hashes[row - batch] & mask]);
    }
    for (int row = batch; row < end; ++row) {
      const uint32_t hash = hashes[row - batch];
      const std::string_view number = NumberOf(row);
      bool repeated = false;
      for (size_t at = hash & mask;; at = (at + 1) & mask) {
        Slot& slot = m_slots[at];
        if (slot.row < 0) {
          slot = {hash, row};
          ++m_used;
          break;
        }
        if (slot.hash == hash && NumberOf(slot.row) == number) {  // the first stays
          repeated = true;
          break;
        }
      }
      // One flag for every added row, repeated or not, so that a flag's position is its row
      // number. This is why rows must be added in order from 0.
      m_repeated.push_back(repeated);
    }
  }
}

int CustomerIndex::Find(std::string_view customerNumber) {
  if (m_number == nullptr) return -1;
  if (m_number->type == movara::FieldType::Text && customerNumber.size() > static_cast<size_t>(m_number->width))
    return -1;
  // The number laid out as the field holds it, so that it compares as rows do.
  std::string key(static_cast<size_t>(m_number->size), '\0');
  movara::FieldDef at = *m_number;
  at.offset = 0;
  if (!movara::PutFieldText(key.data(), at, customerNumber)) return -1;
  // The same row again, then the one after it. Repeated rows are passed over, so that the shortcut
  // gives the first row of a number, as the probe does.
  for (const int guess : {m_lastFound, m_lastFound + 1}) {
    if (guess >= 0 && guess < static_cast<int>(m_repeated.size()) && !m_repeated[guess] && NumberOf(guess) == key)
      return m_lastFound = guess;
  }
  const uint32_t hash = Hash(key);
  const size_t mask = m_slots.size() - 1;
  // Ends at a free slot at the latest: at least half of them are free.
  for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const Slot& found = m_slots[slot];
    if (found.row < 0) return -1;
    if (found.hash == hash && NumberOf(found.row) == key) return m_lastFound = found.row;
  }
}

void CustomerIndex::Grow() {
  std::vector<Slot> slots(m_slots.size() * 2);
  const size_t mask = slots.size() - 1;
  for (const Slot& slot : m_slots) {
    if (slot.row < 0) continue;
    // The stored hash spares reading the rows again, and the numbers in the table are distinct, so
    // looking for a free slot is enough.
    size_t at = slot.hash & mask;
    while (slots[at].row >= 0) at = (at + 1) & mask;
    slots[at] = slot;
  }
  m_slots.swap(slots);
}

}  // namespace bankfile

#pragma once
// The writers' candidate pass: each candidate paired with the row of its
// customer number in the customer details (CustomerFields.h).

#include "platform/record/StdRecord.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace bankfile {

// The rows of the customer details by customer number, indexed as they
// arrive, so that the details need no sorting and each candidate's customer
// is found with one probe. Where the candidates come in the order of their
// customers' rows, as when both were loaded customer by customer, the row
// after the last one found is tried first and the probe is not needed.
class CustomerIndex {
 public:
  // Indexes rows of `customers` from now on (none yet); false when it has
  // no customer number, and then nothing is found. `customers` outlives
  // the index, or the next Bind.
  bool Bind(const CMemRecord& customers);
  // Rows first..first+count-1 of the customers, the next after those added
  // since Bind; of rows with equal numbers the first added is the one found.
  void Add(int first, int count = 1);
  // The row whose number is `customerNumber` as the field holds it (the
  // text NUL-padded to its width); negative when there is none.
  int Find(std::string_view customerNumber);

 private:
  struct Slot {
    uint32_t hash = 0;
    int row = -1;  // -1: free
  };
  // The bytes of a row's number field.
  std::string_view NumberOf(int row) const;
  void Grow();

  const CMemRecord* m_customers = nullptr;
  const movara::FieldDef* m_number = nullptr;
  std::vector<Slot> m_slots;  // a power of two of them, at most half used
  size_t m_used = 0;
  std::vector<bool> m_repeated;  // by row: its number came in an earlier row
  int m_lastFound = -1;
};

}  // namespace bankfile

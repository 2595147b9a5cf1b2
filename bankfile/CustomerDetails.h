#pragma once
// The writers' candidate pass: each candidate paired with the row of its
// customer number in the customer details (CustomerFields.h).

#include "platform/record/StdRecord.h"

#include <string>

namespace bankfile {

// Sorts the customer details by customer number for FindCustomer and
// returns the index of that column; -1 when the details have none.
int SortCustomerDetails(CMemRecord& customers);

// The customer-details row of `customerNumber` (the first when several);
// negative when there is none. `numberIndex` from SortCustomerDetails.
int FindCustomer(const CMemRecord& customers, int numberIndex, const std::string& customerNumber);

}  // namespace bankfile

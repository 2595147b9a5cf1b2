#include "bankfile/CustomerDetails.h"

#include "bankfile/CustomerFields.h"

namespace bankfile {

int SortCustomerDetails(CMemRecord& customers) {
  const int index = customers.FindIndex(customer::kNumber);
  if (index < 0 || !customers.Sort(customer::kNumber)) return -1;
  return index;
}

int FindCustomer(const CMemRecord& customers, int numberIndex, const std::string& customerNumber) {
  return QuickFind(customers, numberIndex, customerNumber.c_str());
}

}  // namespace bankfile

#pragma once
// The rows a customer's lines are built from, and the lookup that pairs
// each candidate with its customer details (the writers' candidate pass).

#include "platform/record/StdRecord.h"

#include <string>

namespace bankfile {

// One candidate row (candidate record set, CandidateFields.h) and the row
// of its customer number in the customer details (CustomerFields.h).
struct CustomerRows {
  const CMemRecord& candidates;
  int candidateRow;
  const CMemRecord& customers;
  int customerRow;

  std::string Candidate(const char* field) const { return candidates.GetString(field, candidateRow); }
  double CandidateNumber(const char* field) const { return candidates.GetDouble(field, candidateRow); }
  std::string Customer(const char* column) const { return customers.GetString(column, customerRow); }
  long CustomerNumber(const char* column) const { return customers.GetLong(column, customerRow); }
};

// Sorts the customer details by customer number for FindCustomer and
// returns the index of that column; -1 when the details have none.
int SortCustomerDetails(CMemRecord& customers);

// The customer-details row of `customerNumber` (the first when several);
// negative when there is none. `numberIndex` from SortCustomerDetails.
int FindCustomer(const CMemRecord& customers, int numberIndex, const std::string& customerNumber);

}  // namespace bankfile

#pragma once
// A bank-file vector's input: the rows a writer hands to the layout, read
// from a small text file (format in vectors/README.md).

#include "platform/record/StdRecord.h"

#include <string>

struct VectorCase {
  std::string brokerCode;
  std::string currency;  // the panel's code (RMB, HKD, ...), GBK
  CMemRecord candidates;
  CMemRecord customers;      // customer details, row i belonging to candidate row i
  CMemRecord nationalities;  // tGJDM
};

// False with the line and reason in `error` when the file cannot be read or
// holds something the format does not know.
bool LoadVectorCase(const std::string& path, VectorCase& out, std::string& error);

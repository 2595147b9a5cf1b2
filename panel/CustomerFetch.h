#pragma once
// The customer details of one export: the columns a layout asks for of
// table tKHXX, for the customers the export is about.

#include "backend/HostLink.h"
#include "bankfile/CustomerDetails.h"
#include "platform/record/StdRecord.h"

#include <functional>
#include <string>

class CTesselDialog;

namespace panel {

// The customer details, in the order they came, and their rows by
// customer number.
struct CustomerDetails {
  CMemRecord rows;
  bankfile::CustomerIndex index;  // finds nothing when the answer held no rows' structure
};

// Fetches `columns` of tKHXX into `details` (data area "CUSTOMER"), each
// row indexed as it arrives: the customers of the branches of `branchList`
// (an SQL list), or, when it is empty, the customers of the candidates'
// customer numbers, in statements of a few hundred numbers each. `riskList` (an SQL list) limits them
// further when not empty. False after a failure, whose message has been
// shown on `owner`; `onFailure` has run first.
bool FetchCustomerDetails(CTesselDialog& owner, const backend::HostLink& host, const CMemRecord& candidates,
                          const char* columns, const std::string& branchList, const std::string& riskList,
                          CustomerDetails& details, const std::function<void()>& onFailure);

}  // namespace panel

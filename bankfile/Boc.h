#pragma once
// BOC's migration file: one line of 9 fields per customer, each followed by
// "|", values as the record sets hold them; no header, no trailer.

#include "bankfile/Rows.h"

#include <string>
#include <string_view>

namespace bankfile {

// The line of one customer, without its line end; `currencyCode` is the
// layout's (BocCurrency).
std::string BocLine(const CustomerRows& rows, std::string_view currencyCode);

}  // namespace bankfile

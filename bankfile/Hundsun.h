#pragma once
// The Hundsun-interface migration files: a main file of customer data (23
// fields a line) and, in the same folder, the depository-funds file
// CGZJ.DAT (12 fields a line), one line each per customer in the same
// order. Every field is followed by "|"; values are written as the record
// sets hold them.

#include "bankfile/Rows.h"

#include <string>
#include <string_view>

namespace bankfile {

constexpr char kHundsunFundsName[] = "CGZJ.DAT";

// The main-file line of one customer, without its line end. `nationalities`
// is tGJDM readied with PrepareNationalityTable.
std::string HundsunMainLine(const CustomerRows& rows, const CMemRecord& nationalities);

// The funds-file line of one customer, without its line end; `currencyCode`
// is the layout's (HundsunCurrency).
std::string HundsunFundsLine(const CustomerRows& rows, std::string_view brokerCode, std::string_view currencyCode);

// The funds file's path: `mainPath` with its last component replaced by
// kHundsunFundsName.
std::string HundsunFundsPath(std::string_view mainPath);

// True when the main file is itself named CGZJ.DAT, in any letter case: its
// funds file would overwrite it, so such a name must be refused.
bool IsHundsunFundsName(std::string_view mainPath);

}  // namespace bankfile

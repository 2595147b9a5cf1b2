#pragma once
// The codes each layout writes for the back-end's codes: identity-document
// types, currencies and nationalities.

#include "platform/record/StdRecord.h"

#include <optional>
#include <string>
#include <string_view>

namespace bankfile {

// Identity-document type (ZJLB of the customer details) as each bank codes
// it. Every value outside the bank's table, negative ones included, gives
// the bank's catch-all: ICBC "2", Hundsun interface "X", CCB "Z", BOC "7".
char IcbcIdType(long idType);
char HundsunIdType(long idType);
char CcbIdType(long idType);
char BocIdType(long idType);

// The layout's currency code for the panel's currency code (tBZ); none when
// the layout does not take that currency.
std::optional<std::string_view> IcbcCurrency(std::string_view code);     // RMB 001, HKD 013, USD 014
std::optional<std::string_view> HundsunCurrency(std::string_view code);  // RMB 0, USD 1, HKD 2
std::optional<std::string_view> BocCurrency(std::string_view code);      // as ICBC
// CCB takes every currency: "RMB" is written "CNY", any other code as it is.
std::string CcbCurrency(std::string_view code);

// Readies the nationality dictionary table tGJDM for NationalityCode: sorts
// it by GJBM1. False when it lacks the GJBM1 or GJBM2 column.
bool PrepareNationalityTable(CMemRecord& nationalities);
// GJBM2 of the row whose GJBM1 is `code` (the customer's GJDM); "CHN" when
// there is no such row.
std::string NationalityCode(const CMemRecord& nationalities, const std::string& code);

}  // namespace bankfile

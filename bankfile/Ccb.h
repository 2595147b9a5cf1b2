#pragma once
// CCB's migration file: a header line (the number of customers, their total
// balance in whole yuan, the currency), then one detail line of 30 fields
// per customer. Every field is followed by "|".
//
// The header needs every customer, so a writer first collects them in a
// staging record set (CreateCcbStaging, one AppendCcbStagingRow per
// customer found), then writes CcbHeaderLine and CcbDetailLine of every
// staging row, each followed by kLineEnd.

#include "bankfile/Rows.h"

#include <string>
#include <string_view>

namespace bankfile {

constexpr char kCcbStagingDefinition[] =
    "KHLX[C1],ZJZH[C18],BZ[C3],YYB[C4],ZHYE[R14.2],KHXM[C16],KHRQ[I],ZJLB[C1],ZJBH[C30],KHXZ[C1],GJDM[C3],DZ[C60],"
    "YZBM[C6],DH[C20],CZ[C20],MOBILE[C20],EMAIL[C60]";

// Defines `staging` (kCcbStagingDefinition, no rows).
bool CreateCcbStaging(CMemRecord& staging);

// Appends the staging row of one customer. `currencyCode` is the layout's
// (CcbCurrency); `nationalities` is tGJDM readied with
// PrepareNationalityTable: the nationality is mapped as in the
// Hundsun-interface layout and cut to 3 characters.
bool AppendCcbStagingRow(CMemRecord& staging, const CustomerRows& rows, std::string_view currencyCode,
                         const CMemRecord& nationalities);

// The header line, without its line end: row count, "%.0lf" of the total
// balance in yuan, `currencyCode`.
std::string CcbHeaderLine(const CMemRecord& staging, std::string_view currencyCode);

// The detail line of staging row `row`, without its line end; the balance
// in fen.
std::string CcbDetailLine(const CMemRecord& staging, int row);

}  // namespace bankfile

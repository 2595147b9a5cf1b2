#pragma once
// ICBC's batch migration file: one output row per registered customer, then
// one line of exactly kIcbcLineBytes bytes per row, 18 fixed-width fields
// each followed by "|", in the output rows' sorted order.
//
// A writer defines the output with CreateIcbcOutput, appends a row for each
// customer it registered, sorts with SortIcbcOutput and writes IcbcLine of
// every row, followed by kLineEnd.

#include "bankfile/Rows.h"

#include <string>
#include <string_view>

namespace bankfile {

constexpr char kIcbcOutputDefinition[] =
    "CUSTFLAG[C1],QSDM[C8],YYB[C4],ZJZH[C14],JGBZ[C1],KHXM[C32],BZ[C3],YHZH[C19],SRYE[R14.2],CHBZ[C1],ZJLB[C1],"
    "ZJBH[C30],DZ[C60],YZBM[C6],DH[C20],MOBILE[C11],EMAIL[C60]";
constexpr size_t kIcbcLineBytes = 314;

// Defines `output` (kIcbcOutputDefinition, no rows).
bool CreateIcbcOutput(CMemRecord& output);

// Appends the row of one registered customer: `bankAccount` is the account
// registered (empty: registered without one; CUSTFLAG then "1"),
// `currencyCode` ICBC's (IcbcCurrency). Values longer than a column are cut
// at a character boundary.
bool AppendIcbcOutputRow(CMemRecord& output, const CustomerRows& rows, std::string_view brokerCode,
                         std::string_view currencyCode, std::string_view bankAccount);

// Sorts by CUSTFLAG, QSDM, YYB, BZ, CHBZ: customers with a bank account
// first, each group by branch; rows equal in all five keep their order.
bool SortIcbcOutput(CMemRecord& output);

// The line of output row `row`, without its line end: always kIcbcLineBytes
// bytes. The balance is written in fen, "%14.0lf"; the last field is "0"
// when the row has a bank account, "1" when not.
std::string IcbcLine(const CMemRecord& output, int row);

}  // namespace bankfile

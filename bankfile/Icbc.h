#pragma once
// ICBC's batch migration file: one output row per registered customer, then
// one line of exactly kIcbcLineBytes bytes per row, 18 fixed-width fields
// each followed by "|", in the output rows' sorted order. Its export asks
// whether the old transfer was with ICBC in the Shanghai region and, if so,
// checks every customer against ICBC's account list (AccountList.h).
//
// The layout's writer binds an IcbcOutput to its candidates and customer
// details, appends a row for each customer registered, sorts, and writes
// Line of every row followed by kLineEnd.

#include "bankfile/ExportLayout.h"
#include "bankfile/Layout.h"

#include <string>
#include <string_view>

namespace bankfile {

constexpr size_t kIcbcLineBytes = 314;

// The layout the bank profiles name for ICBC.
extern const ExportLayout kIcbcLayout;

class IcbcOutput : public OwnRows {
 public:
  // `candidates` (CandidateFields.h) and `customers` (CustomerFields.h)
  // must outlive the output; `currencyCode` is ICBC's (IcbcCurrency).
  IcbcOutput(const CMemRecord& candidates, const CMemRecord& customers, std::string_view brokerCode,
             std::string_view currencyCode);
  // Appends the row of one registered customer. `bankAccount` is the
  // account registered: the list's, the candidate's, or empty (CUSTFLAG
  // then "1"). Values longer than a column are cut at a character boundary.
  bool Append(int candidateRow, int customerRow, std::string_view bankAccount);

  // Sorts by CUSTFLAG, QSDM, YYB, BZ, CHBZ: customers with a bank account
  // first, each group by branch; rows equal in all five keep their order.
  bool Sort();

  // Rows(): "CUSTFLAG[C1],QSDM[C8],YYB[C4],ZJZH[C14],JGBZ[C1],KHXM[C32],
  // BZ[C3],YHZH[C19],SRYE[R14.2],CHBZ[C1],ZJLB[C1],ZJBH[C30],DZ[C60],
  // YZBM[C6],DH[C20],MOBILE[C11],EMAIL[C60]"

  // The line of output row `row`, without its line end: always
  // kIcbcLineBytes bytes. The balance in fen, "%14.0lf"; the last field "0"
  // when the row has a bank account, "1" when not.
  std::string Line(int row) const;

 private:
  int m_fundAccount;
  int m_balance;
  int m_idType;
};

}  // namespace bankfile

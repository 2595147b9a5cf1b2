#pragma once
// CCB's migration file: a header line (the number of customers, their total
// balance in whole yuan, the currency), then one detail line of 30 fields
// per customer. Every field is followed by "|".
//
// The header needs every customer, so the layout's writer first collects
// them in a CcbStaging (one Append per customer found), then writes
// HeaderLine and DetailLine of every staging row, each followed by kLineEnd.

#include "bankfile/ExportLayout.h"
#include "bankfile/Layout.h"

#include <string>
#include <string_view>

namespace bankfile {

// The layout the bank profiles name for CCB.
extern const ExportLayout kCcbLayout;

class CcbStaging : public OwnRows {
 public:
  // `candidates`, `customers` and `nationalities` (tGJDM readied with
  // PrepareNationalityTable) must outlive the staging; `currencyCode` is the
  // layout's (CcbCurrency).
  CcbStaging(const CMemRecord& candidates, const CMemRecord& customers, const CMemRecord& nationalities,
             std::string_view currencyCode);
  // Appends the staging row of one customer. Values longer than a column
  // are cut at a character boundary; the nationality is mapped through
  // tGJDM ("CHN" without a row) and cut to 3 characters.
  bool Append(int candidateRow, int customerRow);

  // Rows(): "KHLX[C1],ZJZH[C18],BZ[C3],YYB[C4],ZHYE[R14.2],KHXM[C16],
  // KHRQ[I],ZJLB[C1],ZJBH[C30],KHXZ[C1],GJDM[C3],DZ[C60],YZBM[C6],DH[C20],
  // CZ[C20],MOBILE[C20],EMAIL[C60]"

  // The header line, without its line end: row count, "%.0lf" of the total
  // balance in yuan, the currency code.
  std::string HeaderLine() const;
  // The detail line of staging row `row`, without its line end; the
  // balance in fen.
  std::string DetailLine(int row) const;

 private:
  int m_fundAccount;
  int m_balance;
  int m_institution;
  int m_opened;
  int m_idType;
  int m_nationality;
};

}  // namespace bankfile

#pragma once
// The Hundsun-interface migration files: a main file of customer data (23
// fields a line) and, in the same folder, the depository-funds file
// CGZJ.DAT (12 fields a line), one line each per customer in the same
// order. Every field is followed by "|"; values are written as the record
// sets hold them. The two files are written as a pair: both or neither.

#include "bankfile/ExportLayout.h"
#include "bankfile/Layout.h"

#include <string>
#include <string_view>

namespace bankfile {

constexpr char kHundsunFundsName[] = "CGZJ.DAT";

// The layout the bank profiles name for the banks served by the Hundsun
// interface.
extern const ExportLayout kHundsunLayout;

class HundsunLines {
 public:
  // `candidates`, `customers` and `nationalities` (tGJDM readied with
  // PrepareNationalityTable) must outlive the object; `currencyCode` is the
  // layout's (HundsunCurrency).
  HundsunLines(const CMemRecord& candidates, const CMemRecord& customers, const CMemRecord& nationalities,
               std::string_view brokerCode, std::string_view currencyCode);
  HundsunLines(const HundsunLines&) = delete;
  HundsunLines& operator=(const HundsunLines&) = delete;

  // The lines of one customer, without their line ends.
  std::string MainLine(int candidateRow, int customerRow) const;
  std::string FundsLine(int candidateRow, int customerRow) const;

 private:
  LineContext m_context;
  BoundLine m_main;
  BoundLine m_funds;
};

// The funds file's path: `mainPath` with its last component replaced by
// kHundsunFundsName.
std::string HundsunFundsPath(std::string_view mainPath);

// True when the main file is itself named CGZJ.DAT, in any letter case: its
// funds file would overwrite it, so such a name must be refused.
bool IsHundsunFundsName(std::string_view mainPath);

}  // namespace bankfile

#pragma once
// BOC's migration file: one line of 9 fields per customer, each followed by
// "|", values as the record sets hold them; no header, no trailer.

#include "bankfile/ExportLayout.h"
#include "bankfile/Layout.h"

#include <string>
#include <string_view>

namespace bankfile {

// The layout the bank profiles name for BOC.
extern const ExportLayout kBocLayout;

class BocLines {
 public:
  // `candidates` and `customers` must outlive the object; `currencyCode` is
  // the layout's (BocCurrency).
  BocLines(const CMemRecord& candidates, const CMemRecord& customers, std::string_view currencyCode);
  BocLines(const BocLines&) = delete;
  BocLines& operator=(const BocLines&) = delete;

  // The line of one customer, without its line end.
  std::string Line(int candidateRow, int customerRow) const;

 private:
  LineContext m_context;
  BoundLine m_line;
};

}  // namespace bankfile

#pragma once
// The one road of every export. The steps every bank's export takes are run
// here once, in this order: the broker code, the currency, the file's name,
// the branches, the layout's own questions, the files (asked about first
// where the layout asks), the nationality table, the customer details, one
// pass over the candidates (registering each where the bank registers), the
// lines the layout kept back, the files put in place, and the closing
// message. The bank's layout (bankfile/ExportLayout.h) supplies only what is
// its own.

#include "bankfile/BankProfiles.h"
#include "panel/Operator.h"
#include "platform/record/StdRecord.h"

#include <string>

namespace panel {

// What the operator asked to export: the panel's choices when "导出文件" was
// pressed. Texts are GBK.
struct ExportRequest {
  const bankfile::BankProfile* bank = nullptr;  // one with a layout
  int mode = 0;            // 0: the candidates' customers; 1, 2: the customers of `branches`
  std::string currency;    // the panel's code (tBZ)
  std::string brokerCode;
  std::string branches;    // the branch picker's text: codes joined by ","
  std::string riskLevels;  // the ticked risk levels joined by ","
  std::string path;        // the file name as typed
  CMemRecord* candidates = nullptr;  // their 处理结果 takes each outcome
};

// How an export ended, counted by candidates.
struct ExportSummary {
  bool committed = false;  // the pass ran and its files are in place
  long written = 0;        // their lines are in the files
  long refused = 0;        // the back-end refused their registration
  long notFound = 0;       // no customer details
  long notWritten = 0;     // left out by the layout, or their lines lost with a file that failed
  std::string path;        // the file the operator named
};

// Runs the export of `request` to its end. Every refusal, question and
// failure is put to the operator through `context` as it comes.
ExportSummary RunExport(const ExportRequest& request, const PanelContext& context);

}  // namespace panel

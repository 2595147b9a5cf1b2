#pragma once
// The one road of every export. The steps every bank's export takes are run
// here once, in this order: the broker code, the currency, the file's name,
// the branches, the layout's own questions, the files (asked about first
// where the layout asks), the nationality table, the customer details, one
// pass over the candidates (registering each where the bank registers), the
// lines the layout kept back, the files put in place, the closing message,
// and the summary for the host's status bar. The bank's layout
// (bankfile/ExportLayout.h) supplies only what is its own.

#include "bankfile/BankProfiles.h"
#include "panel/Operator.h"
#include "platform/record/StdRecord.h"
#include "platform/ui/Prompt.h"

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

// How an export ended, counted by candidates. Once its files are open,
// the counts add up to the candidates.
struct ExportSummary {
  bool committed = false;  // the pass ran and its files are in place
  long written = 0;        // their lines are in the files
  long refused = 0;        // the back-end refused their registration
  long notFound = 0;       // no customer details
  // Left out by the layout; or, when the files were not put in place,
  // every candidate neither refused nor not found.
  long notWritten = 0;
  std::string path;        // the file the operator named
  bool cancelled = false;  // the operator stopped the pass

  movara::ui::BatchOutcome Outcome() const;
};

// Runs the export of `request` to its end. Every refusal, question and
// failure is put to the operator through `context` as it comes; an export
// that opened its files tells the host's status bar its summary when it
// ends, however it ends. Cancelled in its progress window, the pass stops
// after the candidate in hand and no file is put in place.
ExportSummary RunExport(const ExportRequest& request, const PanelContext& context);

}  // namespace panel

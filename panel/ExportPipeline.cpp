#include "panel/ExportPipeline.h"

#include "bankfile/CandidateFields.h"
#include "bankfile/CodeMaps.h"
#include "panel/BatchProgress.h"
#include "panel/CandidateStatement.h"
#include "panel/CustomerFetch.h"
#include "panel/ExportFiles.h"
#include "panel/LedgerBatch.h"
#include "panel/PanelIds.h"
#include "panel/Registration.h"
#include "panel/WorkStatus.h"
#include "platform/shell/VarnoDict.h"
#include "platform/text/Format.h"
#include "platform/ui/Controls.h"
#include "platform/ui/TesselDialog.h"

#include <memory>
#include <optional>
#include <vector>

namespace panel {
namespace {

using namespace movara::ui;
using movara::FormatText;

constexpr unsigned kPlainChoice = kMbIconInformation | kMbYesNo;                     // 68
constexpr unsigned kAskBeforeChange = kMbIconWarning | kMbYesNo | kMbDefaultSecond;  // 308
constexpr char kProgressText[] = "正在生成批量移行文件";

// Results of 处理结果.
constexpr char kResultWritten[] = "生成成功";
// In place of kResultWritten when the files could not be put in place.
constexpr char kResultRegisteredNotWritten[] = "已登记,文件未生成";
constexpr char kResultNotWritten[] = "文件未生成";

// The layout's questions, put through the export's owner.
class OwnerPrompts : public bankfile::LayoutPrompts {
 public:
  explicit OwnerPrompts(const PanelContext& context) : m_context(context) {}
  bool Choose(const char* question) override {
    return ShowMessage(m_context.owner, m_context.host, question, kPlainChoice) == kIdYes;
  }
  bool ChooseFile(const bankfile::FileChoice& choice, std::string& path) override {
    return ChooseExistingFile(m_context.owner, choice, path);
  }
  void Refuse(const std::string& text) override { ShowMessage(m_context.owner, m_context.host, text, kMbIconError); }

 private:
  const PanelContext& m_context;
};

// Sets 处理结果 of candidate rows; the rows set to kResultWritten are kept,
// so that they can be told otherwise should their files fail.
class CandidateResults {
 public:
  explicit CandidateResults(CMemRecord& candidates) : m_candidates(candidates) {}
  void Set(int row, const std::string& text) { m_candidates.Set(candidate::kResult, text.c_str(), row); }
  void Written(int row) {
    Set(row, kResultWritten);
    m_written.push_back(row);
  }
  // Every row set to kResultWritten gets `text` instead.
  void RevokeWritten(const char* text) {
    for (int row : m_written) Set(row, text);
    m_written.clear();
  }

 private:
  CMemRecord& m_candidates;
  std::vector<int> m_written;
};

class Export {
 public:
  Export(const ExportRequest& request, const PanelContext& context)
      : m_request(request),
        m_context(context),
        m_layout(*request.bank->layout),
        m_candidates(*request.candidates),
        m_results(*request.candidates) {
    m_summary.path = request.path;
  }

  ExportSummary Run() {
    std::string currency, branchList;
    if (!CheckRequest(currency, branchList)) return m_summary;
    const std::unique_ptr<bankfile::LayoutWriter> writer = m_layout.start();
    OwnerPrompts prompts(m_context);
    if (!writer->Prepare(prompts)) return m_summary;

    ExportFiles files(m_layout, m_request.path);
    if (!OpenFiles(files)) return m_summary;
    Write(*writer, files, currency, branchList);
    Settle();
    if (m_batch) {
      const std::string& placed = files.Outputs().front()->Path();
      m_batch->Close({m_summary.written, m_registered, m_summary.refused, m_summary.notFound},
                     m_summary.committed ? &placed : nullptr);
    }
    ShowBatchOutcome(m_context.owner, m_summary.Outcome());
    return m_summary;
  }

 private:
  enum class PassEnd { Complete, FileFailed, Cancelled };

  // Everything once the files are open: what the lines are made of, the
  // pass and the close.
  void Write(bankfile::LayoutWriter& writer, ExportFiles& files, const std::string& currency,
             const std::string& branchList) {
    CMemRecord nationalities;
    if (m_layout.nationalities && !LoadNationalities(nationalities)) return;
    CustomerDetails details;
    if (!FetchCustomerDetails(m_context.owner, m_context.host, m_candidates, m_layout.customerColumns, branchList,
                              m_layout.riskLevels ? SqlCodeList(m_request.riskLevels) : std::string(), details,
                              [&] { files.Discard(); }))
      return;

    const bankfile::ExportRows rows{m_candidates, details.rows, m_layout.nationalities ? &nationalities : nullptr,
                                    m_request.brokerCode, currency};
    writer.Bind(rows);
    m_batch.emplace(m_context.host, m_request.bank->code, "export", m_request.path, m_candidates.GetCount());
    Close(writer, files, Pass(writer, details, files));
  }

  void Refuse(const std::string& text) { ShowMessage(m_context.owner, m_context.host, text, kMbIconError); }

  // What refuses the request before anything is asked or touched.
  bool CheckRequest(std::string& currency, std::string& branchList) {
    if (m_layout.brokerCodeHint && m_request.brokerCode.empty()) {
      CBalloonHelp::LaunchBalloon(m_context.owner.GetDlgItem(kBrokerCode), "尚未输入券商代码", m_layout.brokerCodeHint,
                                  1);
      return false;
    }
    const std::optional<std::string> mapped = m_layout.currency(m_request.currency);
    if (!mapped) {
      Refuse(FormatText("暂时不能处理币种:%s", m_request.currency.c_str()));
      return false;
    }
    currency = *mapped;
    if (const char* refusal = m_layout.refuseName ? m_layout.refuseName(m_request.path) : nullptr) {
      Refuse(refusal);
      return false;
    }
    // The customer fetch keeps the branches' customers in the branch modes.
    branchList.clear();
    if (m_request.mode == 0) return true;
    if (!CheckBranchText(m_context, m_request.branches)) return false;
    branchList = SqlCodeList(m_request.branches);
    return true;
  }

  // An unwritable name is reported before the layout's question, but the
  // files are only created after Yes, so that files of those names survive
  // a No.
  bool OpenFiles(ExportFiles& files) {
    if (m_layout.confirmQuestion) {
      if (!files.CanCreate(m_context.owner, m_context.host)) return false;
      if (ShowMessage(m_context.owner, m_context.host, m_layout.confirmQuestion, kAskBeforeChange) != kIdYes)
        return false;
    }
    return files.Open(m_context.owner, m_context.host);
  }

  // tGJDM from the dictionary, readied for the layouts' nationality field.
  bool LoadNationalities(CMemRecord& nationalities) {
    CVARNODict* dict = m_context.host.dict;
    if (dict && dict->GetMemRecDict(nationalities, "tGJDM", nullptr, nullptr, true) &&
        bankfile::PrepareNationalityTable(nationalities))
      return true;
    Refuse("加载国籍代码对照缓存失败");
    return false;
  }

  // Every candidate from the first to the last (the count read again after
  // each), its progress shown when there are many, until a file fails or
  // the operator cancels (after the candidate in hand).
  PassEnd Pass(bankfile::LayoutWriter& writer, CustomerDetails& details, ExportFiles& files) {
    const int customerIndex = m_candidates.FindIndex(candidate::kCustomer);
    const auto progress =
        OpenBatchProgress(m_context.owner, m_context.host.title, kProgressText, m_candidates.GetCount());
    int row = 0;
    for (; row < m_candidates.GetCount() && !progress->Cancelled(); ++row, progress->Step()) {
      const int customerRow = details.index.Find(m_candidates.GetStringAt(customerIndex, row));
      if (customerRow < 0) {
        ++m_summary.notFound;
        if (m_layout.notFoundResult) m_results.Set(row, m_layout.notFoundResult);
        continue;
      }
      if (!Take(writer, row, customerRow, files)) return PassEnd::FileFailed;
    }
    m_notReached = m_candidates.GetCount() - row;
    return progress->Cancelled() ? PassEnd::Cancelled : PassEnd::Complete;
  }

  // One candidate found in the customer details. A registration is sent
  // before the candidate's lines are written.
  bool Take(bankfile::LayoutWriter& writer, int row, int customerRow, ExportFiles& files) {
    const bankfile::LayoutWriter::Plan plan = writer.PlanRow(row, customerRow);
    if (!plan.leftOut.empty()) {
      ++m_leftOut;
      m_results.Set(row, plan.leftOut);
      return true;
    }
    if (m_request.bank->registersOnExport) {
      std::string refusal;
      if (!RegisterCorrespondence(m_context.host, m_candidates, row, m_request.bank->code, plan.bankAccount, refusal)) {
        ++m_summary.refused;
        m_results.Set(row, refusal);
        return true;
      }
      ++m_registered;
    }
    if (m_layout.keepsResults) m_results.Written(row);
    ++m_taken;
    return writer.Take(row, customerRow, plan.bankAccount, files.Outputs());
  }

  // The lines kept back, the files put in place and the closing message;
  // or what failed or was cancelled, what is lost and what was registered
  // all the same.
  void Close(bankfile::LayoutWriter& writer, ExportFiles& files, PassEnd end) {
    const char* notWrittenResult =
        m_request.bank->registersOnExport ? kResultRegisteredNotWritten : kResultNotWritten;
    if (end == PassEnd::Cancelled) {
      files.Discard();
      m_results.RevokeWritten(notWrittenResult);
      m_summary.cancelled = true;
      files.ShowCancelled(m_context.owner, m_context.host, m_request.bank->registersOnExport, m_registered,
                          m_notReached);
      return;
    }
    bankfile::FileFailure failure;
    const bool written = end == PassEnd::Complete && writer.Finish(files.Outputs());
    if (!written) failure = files.WriteFailure();
    if (!written || !files.Commit(failure)) {
      m_results.RevokeWritten(notWrittenResult);
      files.ShowWriteFailure(m_context.owner, m_context.host, failure, m_registered);
      return;
    }
    m_summary.committed = true;
    if (m_summary.refused > 0 && m_layout.successWithRefusals) {
      ShowMessage(m_context.owner, m_context.host, FormatText(m_layout.successWithRefusals, m_summary.refused),
                  kMbIconWarning);
    } else {
      ShowMessage(m_context.owner, m_context.host, m_layout.success, kMbIconInformation);
    }
  }

  // The counts once the export has ended: without its files in place,
  // every candidate neither refused nor not found is not written.
  void Settle() {
    if (m_summary.committed) {
      m_summary.written = m_taken;
      m_summary.notWritten = m_leftOut;
    } else {
      m_summary.written = 0;
      m_summary.notWritten = m_candidates.GetCount() - m_summary.refused - m_summary.notFound;
    }
  }

  const ExportRequest& m_request;
  const PanelContext& m_context;
  const bankfile::ExportLayout& m_layout;
  CMemRecord& m_candidates;
  CandidateResults m_results;
  ExportSummary m_summary;
  std::optional<LedgerBatch> m_batch;  // open from just before the pass
  long m_registered = 0;
  long m_taken = 0;       // passed to the layout: written once the files are in place
  long m_leftOut = 0;     // left out by the layout
  long m_notReached = 0;  // after the pass: the candidates it did not come to
};

}  // namespace

movara::ui::BatchOutcome ExportSummary::Outcome() const {
  return {movara::ui::BatchOutcome::Kind::Export, written, refused, notFound, notWritten, path};
}

ExportSummary RunExport(const ExportRequest& request, const PanelContext& context) {
  return Export(request, context).Run();
}

}  // namespace panel

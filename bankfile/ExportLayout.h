#pragma once
// What a bank's layout brings to the one export road: what it needs of an
// export (broker code, currency, files, customer columns), the questions of
// its own before any file is touched, and its lines. The road itself (the
// panel's export pipeline) checks the request, opens and commits the files,
// fetches the customer details, walks the candidates, registers them where
// the bank's profile says so, and tells the operator how it went. Texts are
// GBK.

#include "bankfile/OutputFile.h"
#include "platform/record/StdRecord.h"

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bankfile {

// An open-file dialog for a file that must exist (its read-only box
// hidden), as a layout or a bank's answer asks for one.
struct FileChoice {
  const char* extension;
  const char* initialName;
  const char* filter;  // "TXT Files (*.TXT)|*.TXT|All Files (*.*)|*.*||"
};

// The operator, as a layout meets him while it prepares an export.
class LayoutPrompts {
 public:
  virtual ~LayoutPrompts() = default;
  // A plain choice (information icon, Yes and No): true on Yes.
  virtual bool Choose(const char* question) = 0;
  // True with the chosen file's path (GBK) when the operator took one.
  virtual bool ChooseFile(const FileChoice& choice, std::string& path) = 0;
  // Tells why the export cannot go on (error icon).
  virtual void Refuse(const std::string& text) = 0;
};

// What an export's lines are made of once the customer details are in;
// every record set outlives the writer it is bound to.
struct ExportRows {
  const CMemRecord& candidates;     // bankfile/CandidateFields.h
  const CMemRecord& customers;      // the layout's customer columns, in the order they came
  const CMemRecord* nationalities;  // tGJDM readied with PrepareNationalityTable; null unless the layout loads it
  std::string brokerCode;
  std::string currencyCode;  // the layout's code
};

// The files of one export, in the order of the layout's file kinds.
using OutputFiles = std::span<OutputFile* const>;

// One export in a layout, from its own questions to its last line.
class LayoutWriter {
 public:
  virtual ~LayoutWriter() = default;

  // The layout's own questions, after the request has passed its checks and
  // before any file is touched. False ends the export; the operator has
  // been told why.
  virtual bool Prepare(LayoutPrompts& prompts);
  // The rows of the export, once fetched, before the first PlanRow; they
  // outlive the writer.
  void Bind(const ExportRows& rows) {
    m_rows = &rows;
    Bound(rows);
  }

  // What becomes of one candidate found in the customer details: the bank
  // account it is registered and written with, or a result text that leaves
  // it out (neither registered nor written). By default the candidate's own
  // bank account.
  struct Plan {
    std::string bankAccount;
    std::string leftOut;  // not empty: the candidate's 处理结果
  };
  virtual Plan PlanRow(int candidateRow, int customerRow) const;

  // One customer to write (registered first where the bank registers): its
  // lines go to the files now or are kept for Finish. False when a file
  // failed; the pass ends there.
  virtual bool Take(int candidateRow, int customerRow, std::string_view bankAccount, OutputFiles files) = 0;
  // After the pass: the lines kept back (sorted, under a header). False when
  // a file failed.
  virtual bool Finish(OutputFiles files);

 protected:
  // What Bind makes of the rows: the layout's line builders.
  virtual void Bound(const ExportRows& rows) = 0;

  const ExportRows* m_rows = nullptr;
};

// A layout: one constant per layout, named by the bank profiles.
struct ExportLayout {
  // The names of its files in messages ("工行批量移行文件": "打开工行批量移行
  // 文件:%s失败"): the file the operator names, and the second of a pair
  // written as one (null: none).
  std::array<const char*, 2> fileKinds{};
  // The paths of its files for the name the operator gave, that name first;
  // null: the name is the only file.
  std::vector<std::string> (*paths)(std::string_view path) = nullptr;
  // The refusal of a name the layout cannot write under (style 16); null:
  // every name serves.
  const char* (*refuseName)(std::string_view path) = nullptr;
  // The balloon's text at the broker code when it is empty ("请输入..."); null:
  // the layout needs no broker code.
  const char* brokerCodeHint = nullptr;
  // The layout's code of the panel's currency; none: the currency is refused.
  std::optional<std::string> (*currency)(std::string_view code) = nullptr;
  // The select list of the customer-details fetch (CustomerFields.h).
  const char* customerColumns = nullptr;
  bool riskLevels = false;     // the fetch keeps the customers of the ticked risk levels only
  bool nationalities = false;  // tGJDM is loaded before the fetch
  // Asked (warning, Yes and No, No the default) once the files are known to
  // be creatable and before they are; any answer but Yes ends the export.
  const char* confirmQuestion = nullptr;
  // 处理结果 of a candidate without customer details; null: left as it was.
  const char* notFoundResult = nullptr;
  bool keepsResults = false;      // 处理结果 "生成成功" for every candidate written
  const char* success = nullptr;  // the closing message (information icon)
  // "%li": the refused registrations (warning icon); null: `success`
  // whatever was refused.
  const char* successWithRefusals = nullptr;
  std::unique_ptr<LayoutWriter> (*start)() = nullptr;

  size_t FileCount() const { return fileKinds[1] ? 2 : 1; }
  std::vector<std::string> Paths(std::string_view path) const {
    return paths ? paths(path) : std::vector<std::string>{std::string(path)};
  }
};

// A currency map of CodeMaps.h as a layout's `currency`.
template <std::optional<std::string_view> (*Map)(std::string_view)>
std::optional<std::string> MappedCurrency(std::string_view code) {
  const std::optional<std::string_view> mapped = Map(code);
  return mapped ? std::optional<std::string>(*mapped) : std::nullopt;
}

}  // namespace bankfile

#pragma once
// What the four bank writers share: the customer-details fetch and the
// candidate pass, the registration of a depository correspondence, the bank
// files of one export and the messages of their refusals and failures.

#include "bankfile/OutputFile.h"
#include "platform/record/StdRecord.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class CMigrationDlg;
class CTesselDialog;

namespace panel {

// Result texts of 处理结果 (GBK).
constexpr char kResultWritten[] = "生成成功";
constexpr char kResultNoCustomer[] = "该客户号不存在";
// In place of kResultWritten when the file could not be written after all.
constexpr char kResultRegisteredNotWritten[] = "已登记,文件未生成";
constexpr char kResultNotWritten[] = "文件未生成";

// The customer details of one export, sorted by customer number.
struct CustomerDetails {
  CMemRecord rows;
  int numberIndex = -1;  // the KHH column; -1 when the answer held no rows' structure
};

// Fetches `columns` of tKHXX into `details` (data area "CUSTOMER"): the
// customers of the branches of `branchList` (CMigrationDlg::ExportBranches),
// or, when it is empty, the customers of the candidates' customer numbers,
// in statements of a few hundred numbers each. `riskList` (an SQL list)
// limits them further when not empty. False after a failure, whose message
// has been shown; `onFailure` has run first.
bool FetchCustomerDetails(CMigrationDlg& panel, const char* columns, const std::string& branchList,
                          const std::string& riskList, CustomerDetails& details,
                          const std::function<void()>& onFailure);

// The candidate pass: every candidate row from the first to the last (the
// count read again after each), its progress shown when there are many.
// `found` gets the row with the customer-details row of its customer number
// and returns false to end the pass early; `missing` gets a row whose
// customer is not in the details. False when `found` ended the pass.
bool PassCandidates(CMigrationDlg& panel, const CustomerDetails& details,
                    const std::function<bool(int row, int customerRow)>& found,
                    const std::function<void(int row)>& missing = {});

// Sends request 203306 for candidate `row`: 716 its fund account, 605 its
// customer number, 692 `bank`, then 693 `bankAccount`, or 710 = 4 when that
// is empty. False when refused, with the result text "%li/%s" (the
// back-end's code and text) in `refusal`.
bool RegisterCorrespondence(const CMemRecord& candidates, int row, const std::string& bank,
                            const std::string& bankAccount, std::string& refusal);

// Sets 处理结果 of candidate `row`; the rows set to kResultWritten are kept,
// so that they can be told otherwise should their file fail.
class CandidateResults {
 public:
  explicit CandidateResults(CMemRecord& candidates) : m_candidates(candidates) {}
  void Set(int row, const std::string& text);
  void Written(int row);
  // Every row set to kResultWritten gets `text` instead.
  void RevokeWritten(const char* text);

 private:
  CMemRecord& m_candidates;
  std::vector<int> m_written;
};

// "暂时不能处理币种:%s", style 16.
void RefuseCurrency(CTesselDialog& owner, const std::string& currency);

// tGJDM from the dictionary, readied for the layouts' nationality field
// (bankfile::PrepareNationalityTable). False after "加载国籍代码对照缓存失败"
// (style 16).
bool LoadNationalities(CTesselDialog& owner, CMemRecord& nationalities);

// A bank file of one export under the name the operator gave (GBK). Lines
// go to a temporary file in its folder, which takes the name only when
// committed (bankfile::OutputFile); until then, and after any failure, a
// file already under the name stays as it was.
class ExportFile {
 public:
  // `kind` names the file in messages, such as "工行批量移行文件".
  ExportFile(const char* kind, const std::string& gbkPath);

  // Whether the file can be created, without creating it; Open whether it
  // is. Both show "打开<kind>:<path>失败" (style 16) when not.
  bool CanCreate(CTesselDialog& owner) const;
  bool Open(CTesselDialog& owner);

  bool WriteLine(std::string_view line) { return m_file.WriteLine(line); }
  bool Commit() { return m_file.Commit(); }
  void Discard() { m_file.Discard(); }

  const bankfile::FileFailure& Failure() const { return m_file.Failure(); }
  const char* Kind() const { return m_kind; }
  const std::string& GbkPath() const { return m_gbkPath; }
  bankfile::OutputFile& Output() { return m_file; }

 private:
  void ShowOpenFailure(CTesselDialog& owner) const;

  const char* m_kind;
  std::string m_gbkPath;
  bankfile::OutputFile m_file;
};

// Tells the operator that writing `file` failed and what is not on disk:
// "写入<kind>:<path>失败(<reason>)," then `lost`, then, when `registered`
// correspondences were registered on the way, ",已在后台登记<n>笔存管帐户对应关系".
// Style 16.
void ShowWriteFailure(CTesselDialog& owner, const ExportFile& file, const std::string& reason, const char* lost,
                      long registered);

// What ShowWriteFailure says is lost: one file, or both of a pair.
constexpr char kFileLost[] = "文件未生成";
constexpr char kPairLost[] = "两个文件均未生成";

// Shows `text` in a message box of `style` captioned with the module's title.
void ShowExportMessage(CTesselDialog& owner, const std::string& text, unsigned style);

}  // namespace panel

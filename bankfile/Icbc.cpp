/*
 * Produces the ICBC file in two stages: each customer taken becomes a row of an output record set,
 * and after the pass the rows are sorted and written as fixed-width lines. Before that, Prepare
 * may load an account list, and PlanRow then lets the list decide each customer's bank account or
 * leave the customer out. The order is Prepare, Bind, then PlanRow and Take for each customer, and
 * Finish last. Nothing reaches the file before Finish, so a pass that ends early leaves no lines
 * in it.
 */
#include "bankfile/Icbc.h"

#include "bankfile/AccountList.h"
#include "bankfile/CandidateFields.h"
#include "bankfile/CodeMaps.h"
#include "bankfile/CustomerFields.h"
#include "platform/text/Format.h"

#include <optional>

namespace bankfile {
namespace {

// The output record set, one row per registered customer; the customer's
// own columns are copied from the customer details.
constexpr Fill kCopied = Fill::FromCustomer;
// These widths are the record's own; kLine sets those of the file. ZJBH is held with 30 but has 20
// in the line, EMAIL 60 against 30, while ZJZH goes from 14 to 30. A column without kCopied must
// be set in IcbcOutput::Append.
constexpr OwnColumn kOutputColumns[] = {
    {"CUSTFLAG", "C1"},        {"QSDM", "C8"},           {"YYB", "C4", kCopied}, {"ZJZH", "C14"},
    {"JGBZ", "C1", kCopied},   {"KHXM", "C32", kCopied}, {"BZ", "C3"},           {"YHZH", "C19"},
    {"SRYE", "R14.2"},         {"CHBZ", "C1"},           {"ZJLB", "C1"},         {"ZJBH", "C30", kCopied},
    {"DZ", "C60", kCopied},    {"YZBM", "C6", kCopied},  {"DH", "C20", kCopied}, {"MOBILE", "C11", kCopied},
    {"EMAIL", "C60", kCopied},
};
// Derived from the same table as the indexes of Column, so that the record's definition and the
// indexes cannot drift apart.
constexpr auto kOutputDefinition = DefinitionOf<kOutputColumns>();

// Resolved while compiling, so that Append and Sort search for no names at run time.
consteval int Column(std::string_view name) { return ColumnIn(kOutputColumns, name); }

// Field 18 is worked out from the row's YHZH while the line is built, by the same rule Append uses
// for CUSTFLAG: "1" without a bank account, "0" with one.
std::string_view AccountFlag(const LineContext&, const Cell& cell, std::string& scratch) {
  return cell.View(scratch).empty() ? "1" : "0";
}

// The file's 18 fields: output column, width, alignment. Each is followed
// by "|"; 296 bytes of fields and 18 separators make the 314.
constexpr LineField kLine[] = {
    {Text, From::Own, "CUSTFLAG", 1},            // 1
    {Text, From::Own, "QSDM", 8},                // 2
    {Text, From::Own, "YYB", 10},                // 3
    {Text, From::Own, "ZJZH", 30},               // 4
    {Text, From::Own, "JGBZ", 1},                // 5
    {Text, From::Own, "KHXM", 60},               // 6
    {Text, From::Own, "BZ", 3},                  // 7
    {Text, From::Own, "YHZH", 19},               // 8
    {Fen, From::Own, "SRYE", 14, Align::Right},  // 9
    {Text, From::Own, "CHBZ", 1},                // 10
    {Text, From::Own, "ZJLB", 1},                // 11
    {Text, From::Own, "ZJBH", 20},               // 12
    {Text, From::Own, "DZ", 60},                 // 13
    {Text, From::Own, "YZBM", 6},                // 14
    {Text, From::Own, "DH", 20},                 // 15
    {Text, From::Own, "MOBILE", 11},             // 16
    {Text, From::Own, "EMAIL", 30},              // 17
    {AccountFlag, From::Own, "YHZH", 1},         // 18
};
static_assert(ReadsDeclaredColumns(kOutputColumns, kLine));

// The account list of the Shanghai region, asked for before any file is
// touched; with it every customer's bank account is ICBC's, or none.
class IcbcWriter : public LayoutWriter {
 public:
  bool Prepare(LayoutPrompts& prompts) override {
    if (!prompts.Choose("原转帐是上海地区工行的请按是,其它地区按取消")) return true;
    // From here on the list is used, even when none is picked or it cannot
    // be opened: every customer is then not listed. A list that fails
    // while it is read would leave out customers it holds, who would then
    // be registered without their bank accounts: the export ends.
    m_listMode = true;
    // Created before the file is chosen: a cancelled dialog then leaves an empty list that still
    // has the key column Bound looks up.
    m_list.Create(kAccountListDefinition);
    std::string path;
    if (!prompts.ChooseFile({"TXT", "*.TXT", "TXT Files (*.TXT)|*.TXT|All Files (*.*)|*.*||"}, path)) return true;
    switch (ReadIcbcAccountListFile(path, m_list)) {
      case ReadStatus::Read:
      case ReadStatus::CannotOpen: return true;
      case ReadStatus::TooLarge: prompts.Refuse(movara::FormatText("文件:%s超过1GB,不能读取", path.c_str())); break;
      case ReadStatus::ReadFailed: prompts.Refuse(movara::FormatText("读取文件:%s失败", path.c_str())); break;
    }
    // Reached after a refusal, so the operator already knows why the export ends.
    return false;
  }

  // Without the list the candidate's own account stands. With it, a customer not listed goes on
  // with an empty account, a consistent one takes the account the check returns, and a mismatch of
  // name or identity number sets leftOut, which keeps the customer from being registered or
  // written.
  Plan PlanRow(int candidateRow, int customerRow) const override {
    Plan plan = LayoutWriter::PlanRow(candidateRow, customerRow);
    if (!m_listMode) return plan;
    const CMemRecord& customers = m_rows->customers;
    AccountCheck check = MatchIcbcAccount(m_list, m_listKey, plan.bankAccount,
                                          customers.GetString(customer::kName, customerRow),
                                          customers.GetString(customer::kIdNumber, customerRow));
    switch (check.outcome) {
      case AccountMatch::NotListed: plan.bankAccount.clear(); break;
      case AccountMatch::Consistent: plan.bankAccount = std::move(check.bankAccount); break;
      case AccountMatch::NameMismatch:
      case AccountMatch::IdNumberMismatch: plan.leftOut = std::move(check.resultText); break;
    }
    return plan;
  }

  // Touches no file: the row waits in m_output, because its place in the file is known only once
  // all rows are there.
  bool Take(int candidateRow, int customerRow, std::string_view bankAccount, OutputFiles) override {
    m_output->Append(candidateRow, customerRow, bankAccount);
    return true;
  }

  // Every registration is sent before the first line: the lines are sorted.
  bool Finish(OutputFiles files) override {
    m_output->Sort();
    bool written = true;
    // Stops at the first line that fails. With no rows nothing is written and the result is still
    // true.
    for (int row = 0; written && row < m_output->GetCount(); ++row) written = files[0]->WriteLine(m_output->Line(row));
    return written;
  }

 protected:
  // Runs after Prepare, when the list has its columns. The key's index is looked up once here
  // rather than for every candidate, and PlanRow uses it only in list mode.
  void Bound(const ExportRows& rows) override {
    m_listKey = m_list.FindIndex(kAccountListKey);
    m_output.emplace(rows.candidates, rows.customers, rows.brokerCode, rows.currencyCode);
  }

 private:
  bool m_listMode = false;
  CMemRecord m_list;
  int m_listKey = -1;
  std::optional<IcbcOutput> m_output;
};

}  // namespace

// The customer columns must include each one marked kCopied in kOutputColumns, as well as ZJLB,
// which Append translates. `paths` stays null because there is one file, and `nationalities` stays
// false because no field needs that table.
const ExportLayout kIcbcLayout{
    .fileKinds = {"工行批量移行文件"},
    .brokerCodeHint = "请输入工行分配的券商代码",
    .currency = MappedCurrency<IcbcCurrency>,
    .customerColumns = customer::kIcbcColumns,
    .riskLevels = true,
    .confirmQuestion = "确定要生成工行批量移行文件，并在本地登记存管帐户对应关系",
    .notFoundResult = "该客户号不存在",
    .keepsResults = true,
    .success = "生成工行批量移行文件成功",
    .successWithRefusals = "生成工行批量移行文件成功,失败%li笔",
    .start = [] { return std::unique_ptr<LayoutWriter>(new IcbcWriter); },
};

// The source columns Append reads for every customer are looked up once here.
IcbcOutput::IcbcOutput(const CMemRecord& candidates, const CMemRecord& customers, std::string_view brokerCode,
                       std::string_view currencyCode)
    : OwnRows(kOutputDefinition.c_str(), kOutputColumns, kLine,
              {&candidates, &customers, nullptr, nullptr, std::string(brokerCode), std::string(currencyCode)}),
      m_fundAccount(candidates.FindIndex(candidate::kFundAccount)),
      m_balance(candidates.FindIndex(candidate::kBalance)),
      m_idType(customers.FindIndex(customer::kIdType)) {}

// StartRow begins the row for this customer; the lines below set the eight columns not marked
// kCopied. `bankAccount` is the planned account, which may differ from the one in the candidate's
// record.
bool IcbcOutput::Append(int candidateRow, int customerRow, std::string_view bankAccount) {
  const CMemRecord& candidates = *m_context.candidates;
  RowBuilder& row = StartRow(customerRow);
  row.Text(Column("CUSTFLAG"), bankAccount.empty() ? "1" : "0");
  row.Text(Column("QSDM"), m_context.brokerCode);
  row.Text(Column("ZJZH"), Cell::At(candidates, m_fundAccount, candidateRow).Text());
  row.Text(Column("BZ"), m_context.currencyCode);
  row.Text(Column("YHZH"), bankAccount);
  row.Real(Column("SRYE"), Cell::At(candidates, m_balance, candidateRow).Number());
  row.Text(Column("CHBZ"), "0");
  // The back-end's document type is translated to the bank's one-character code, which is why ZJLB
  // is not copied; a type outside the bank's table gives "2".
  row.Text(Column("ZJLB"), std::string(1, IcbcIdType(Cell::At(*m_context.customers, m_idType, customerRow).Integer())));
  return AppendRow();
}

// CUSTFLAG leads, so customers with and without a bank account form separate blocks. QSDM, BZ and
// CHBZ hold the same value in every row of one export, so within a block it is YYB that decides
// the order.
bool IcbcOutput::Sort() {
  return m_rows.Sort({Column("CUSTFLAG"), Column("QSDM"), Column("YYB"), Column("BZ"), Column("CHBZ")}, true, 0, -1);
}

// After Sort, `row` is a place in the sorted order, no longer the order of the Append calls.
std::string IcbcOutput::Line(int row) const { return OwnLine(row); }

}  // namespace bankfile

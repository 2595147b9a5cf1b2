/*
 * Writes one line per customer straight to the output file, with the fields described by a
 * constant table. Bound builds a BocLines over the record sets, and each Take then has it format
 * one candidate and customer pair. Nothing is collected, because the format has no totals that
 * depend on later customers.
 */
#include "bankfile/Boc.h"

#include "bankfile/CandidateFields.h"
#include "bankfile/CodeMaps.h"
#include "bankfile/CustomerFields.h"

#include <optional>

namespace bankfile {
namespace {

// The order of the entries is the order of the fields in the line, so inserting one shifts those
// after it.
constexpr LineField kLine[] = {
    {Text, From::Customer, customer::kName},               // 1
    {Code<BocIdType>, From::Customer, customer::kIdType},  // 2
    {Text, From::Customer, customer::kIdNumber},           // 3
    {Decimal, From::Customer, customer::kInstitution},     // 4
    {Text, From::Customer, customer::kBranch},             // 5
    {Text, From::Candidate, candidate::kFundAccount},      // 6
    {Text, From::Candidate, candidate::kBankAccount},      // 7
    {Yuan, From::Candidate, candidate::kBalance},          // 8
    {CurrencyCode},                                        // 9
};

// One line per customer, as each is taken.
class BocWriter : public LayoutWriter {
 public:
  // Needs Bound to have run, since m_lines is empty until then.
  bool Take(int candidateRow, int customerRow, std::string_view, OutputFiles files) override {
    return files[0]->WriteLine(m_lines->Line(candidateRow, customerRow));
  }

 protected:
  void Bound(const ExportRows& rows) override { m_lines.emplace(rows.candidates, rows.customers, rows.currencyCode); }

 private:
  std::optional<BocLines> m_lines;
};

}  // namespace

const ExportLayout kBocLayout{
    .fileKinds = {"中国银行批量移行格式文件"},
    .currency = MappedCurrency<BocCurrency>,
    .customerColumns = customer::kColumns,
    .success = "生成中国银行批量移行格式文件成功",
    .start = [] { return std::unique_ptr<LayoutWriter>(new BocWriter); },
};

// m_context is declared before m_line in the class and so is complete when m_line is built from
// it. Swapping the two members would break this.
BocLines::BocLines(const CMemRecord& candidates, const CMemRecord& customers, std::string_view currencyCode)
    : m_context{&candidates, &customers, nullptr, nullptr, {}, std::string(currencyCode)}, m_line(kLine, m_context) {}

std::string BocLines::Line(int candidateRow, int customerRow) const { return m_line.Build(candidateRow, customerRow); }

}  // namespace bankfile

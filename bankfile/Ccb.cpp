/*
 * Collects all customers in a staging record set, then writes a header with their count and total,
 * followed by one line per staged row. Bound creates the staging, Take appends to it, and Finish
 * does all the writing. One column table defines the staging set and another describes the detail
 * line, which reads the staged values by column name. Balances are staged in yuan and converted
 * only when a line is formatted.
 */
#include "bankfile/Ccb.h"

#include "bankfile/CandidateFields.h"
#include "bankfile/CodeMaps.h"
#include "bankfile/CustomerFields.h"

#include <optional>

namespace bankfile {
namespace {

// The staging record set, one row per customer found; the customer's own
// columns are copied from the customer details.
constexpr Fill kCopied = Fill::FromCustomer;
// Columns marked kCopied come from the customer row. The other eight are set one by one in
// CcbStaging::Append, so a new column without the mark needs a line there too.
constexpr OwnColumn kStagingColumns[] = {
    {"KHLX", "C1"},           {"ZJZH", "C18"},          {"BZ", "C3"},           {"YYB", "C4", kCopied},
    {"ZHYE", "R14.2"},        {"KHXM", "C16", kCopied}, {"KHRQ", "I"},          {"ZJLB", "C1"},
    {"ZJBH", "C30", kCopied}, {"KHXZ", "C1"},           {"GJDM", "C3"},         {"DZ", "C60", kCopied},
    {"YZBM", "C6", kCopied},  {"DH", "C20", kCopied},   {"CZ", "C20", kCopied}, {"MOBILE", "C20", kCopied},
    {"EMAIL", "C60", kCopied},
};
// Derived from the column table, so the record set and the positions used by Column follow the
// same order.
constexpr auto kStagingDefinition = DefinitionOf<kStagingColumns>();

consteval int Column(std::string_view name) { return ColumnIn(kStagingColumns, name); }

// An empty entry keeps the place of an unused field; removing one would shift every field after
// it. The order is the file's and not the staging set's: MOBILE comes before CZ here, after it
// there.
constexpr LineField kDetailLine[] = {
    {Text, From::Own, "KHLX"},      // 1
    {Text, From::Own, "ZJZH"},      // 2
    {Text, From::Own, "BZ"},        // 3
    {Text, From::Own, "YYB"},       // 4
    {Fen, From::Own, "ZHYE"},       // 5
    {Text, From::Own, "KHXM"},      // 6
    {Text, From::Own, "KHRQ"},      // 7
    {},                             // 8
    {},                             // 9
    {Text, From::Own, "ZJLB"},      // 10
    {Text, From::Own, "ZJBH"},      // 11
    {Text, From::Own, "KHXZ"},      // 12
    {Text, From::Own, "GJDM"},      // 13
    {},                             // 14
    {},                             // 15
    {},                             // 16
    {},                             // 17
    {},                             // 18
    {},                             // 19
    {},                             // 20
    {Text, From::Own, "DZ"},        // 21
    {Text, From::Own, "YZBM"},      // 22
    {Text, From::Own, "DH"},        // 23
    {Text, From::Own, "MOBILE"},    // 24
    {Text, From::Own, "CZ"},        // 25
    {},                             // 26
    {},                             // 27
    {Text, From::Own, "EMAIL"},     // 28
    {},                             // 29
    {Literal, From::Nothing, "1"},  // 30
};
static_assert(ReadsDeclaredColumns(kStagingColumns, kDetailLine));

// Every customer staged first: the header carries their number and total.
class CcbWriter : public LayoutWriter {
 public:
  bool Take(int candidateRow, int customerRow, std::string_view, OutputFiles) override {
    m_staging->Append(candidateRow, customerRow);
    return true;
  }

  bool Finish(OutputFiles files) override {
    bool written = files[0]->WriteLine(m_staging->HeaderLine());
    // A failed write ends the loop through the condition, and its false is returned. An empty
    // staging gives the header alone.
    for (int row = 0; written && row < m_staging->GetCount(); ++row)
      written = files[0]->WriteLine(m_staging->DetailLine(row));
    return written;
  }

 protected:
  void Bound(const ExportRows& rows) override {
    // The nationality table must be present here; kCcbLayout asks for it with .nationalities.
    m_staging.emplace(rows.candidates, rows.customers, *rows.nationalities, rows.currencyCode);
  }

 private:
  std::optional<CcbStaging> m_staging;
};

}  // namespace

// CCB takes every currency.
const ExportLayout kCcbLayout{
    .fileKinds = {"建设银行批量移行格式文件"},
    .currency = [](std::string_view code) -> std::optional<std::string> { return CcbCurrency(code); },
    .customerColumns = customer::kColumns,
    .nationalities = true,
    .success = "生成建设银行批量移行格式文件成功",
    .start = [] { return std::unique_ptr<LayoutWriter>(new CcbWriter); },
};

// Column positions are looked up once here and reused for each row. They belong to the same
// candidate and customer sets that m_context holds, which Append reads.
CcbStaging::CcbStaging(const CMemRecord& candidates, const CMemRecord& customers, const CMemRecord& nationalities,
                       std::string_view currencyCode)
    : OwnRows(kStagingDefinition.c_str(), kStagingColumns, kDetailLine,
              {&candidates, &customers, nullptr, &nationalities, {}, std::string(currencyCode)}),
      m_fundAccount(candidates.FindIndex(candidate::kFundAccount)),
      m_balance(candidates.FindIndex(candidate::kBalance)),
      m_institution(customers.FindIndex(customer::kInstitution)),
      m_opened(customers.FindIndex(customer::kOpened)),
      m_idType(customers.FindIndex(customer::kIdType)),
      m_nationality(customers.FindIndex(customer::kNationality)) {}

bool CcbStaging::Append(int candidateRow, int customerRow) {
  const CMemRecord& candidates = *m_context.candidates;
  const auto customer = [&](int index) { return Cell::At(*m_context.customers, index, customerRow); };
  // Starts the row from the customer's details; the calls below fill the remaining columns, and
  // AppendRow then adds the finished row.
  RowBuilder& row = StartRow(customerRow);
  // Any institution number other than 0 gives "1".
  row.Text(Column("KHLX"), customer(m_institution).Integer() != 0 ? "1" : "0");
  row.Text(Column("ZJZH"), Cell::At(candidates, m_fundAccount, candidateRow).Text());
  row.Text(Column("BZ"), m_context.currencyCode);
  // Kept in yuan because HeaderLine sums this column. A balance of 1234.56 appears as 123456 in
  // the detail line, while the header adds 1234.56 to its total.
  row.Real(Column("ZHYE"), Cell::At(candidates, m_balance, candidateRow).Number());
  row.Integer(Column("KHRQ"), customer(m_opened).Integer());
  row.Text(Column("ZJLB"), std::string(1, CcbIdType(customer(m_idType).Integer())));
  row.Text(Column("KHXZ"), "5");
  row.Text(Column("GJDM"), NationalityCode(*m_context.nationalities, customer(m_nationality).Text()));
  return AppendRow();
}

std::string CcbStaging::HeaderLine() const {
  std::string line;
  AppendField(line, std::to_string(m_rows.GetCount()));
  // The total is rounded once, after summing: two balances of 10.40 give 20.80 and so "21", where
  // rounding each first would give 20.
  AppendField(line, FormatFixed(m_rows.Sum(Column("ZHYE")), 0));
  AppendField(line, m_context.currencyCode);
  return line;
}

std::string CcbStaging::DetailLine(int row) const { return OwnLine(row); }

}  // namespace bankfile

#include "bankfile/Ccb.h"

#include "bankfile/CandidateFields.h"
#include "bankfile/CodeMaps.h"
#include "bankfile/CustomerFields.h"

#include <optional>

namespace bankfile {
namespace {

// The staging record set, one row per customer found.
constexpr OwnColumn kStagingColumns[] = {
    {"KHLX", "C1"}, {"ZJZH", "C18"}, {"BZ", "C3"},    {"YYB", "C4"},     {"ZHYE", "R14.2"}, {"KHXM", "C16"},
    {"KHRQ", "I"},  {"ZJLB", "C1"},  {"ZJBH", "C30"}, {"KHXZ", "C1"},    {"GJDM", "C3"},    {"DZ", "C60"},
    {"YZBM", "C6"}, {"DH", "C20"},   {"CZ", "C20"},   {"MOBILE", "C20"}, {"EMAIL", "C60"},
};
constexpr auto kStagingDefinition = DefinitionOf<kStagingColumns>();

consteval int Column(std::string_view name) { return ColumnIn(kStagingColumns, name); }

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
    for (int row = 0; written && row < m_staging->GetCount(); ++row)
      written = files[0]->WriteLine(m_staging->DetailLine(row));
    return written;
  }

 protected:
  void Bound(const ExportRows& rows) override {
    m_staging.emplace(rows.candidates, rows.customers, *rows.nationalities, rows.currencyCode);
  }

 private:
  std::optional<CcbStaging> m_staging;
};

constexpr const char* kCcbFiles[] = {"建设银行批量移行格式文件"};

}  // namespace

// CCB takes every currency.
const ExportLayout kCcbLayout{
    .fileKinds = kCcbFiles,
    .currency = [](std::string_view code) -> std::optional<std::string> { return CcbCurrency(code); },
    .customerColumns = customer::kColumns,
    .nationalities = true,
    .success = "生成建设银行批量移行格式文件成功",
    .start = [] { return std::unique_ptr<LayoutWriter>(new CcbWriter); },
};

CcbStaging::CcbStaging(const CMemRecord& candidates, const CMemRecord& customers, const CMemRecord& nationalities,
                       std::string_view currencyCode)
    : m_context{&candidates, &customers, &m_staging, &nationalities, {}, std::string(currencyCode)},
      m_builder(Defined(m_staging, kStagingDefinition.c_str())),
      m_copies(RowBuilder::Copies(customers, {{Column("YYB"), customer::kBranch},
                                              {Column("KHXM"), customer::kName},
                                              {Column("ZJBH"), customer::kIdNumber},
                                              {Column("DZ"), customer::kAddress},
                                              {Column("YZBM"), customer::kPostcode},
                                              {Column("DH"), customer::kPhone},
                                              {Column("CZ"), customer::kFax},
                                              {Column("MOBILE"), customer::kMobile},
                                              {Column("EMAIL"), customer::kEmail}})),
      m_fundAccount(candidates.FindIndex(candidate::kFundAccount)),
      m_balance(candidates.FindIndex(candidate::kBalance)),
      m_institution(customers.FindIndex(customer::kInstitution)),
      m_opened(customers.FindIndex(customer::kOpened)),
      m_idType(customers.FindIndex(customer::kIdType)),
      m_nationality(customers.FindIndex(customer::kNationality)),
      m_detail(kDetailLine, m_context) {}

bool CcbStaging::Append(int candidateRow, int customerRow) {
  const CMemRecord& candidates = *m_context.candidates;
  const CMemRecord& customers = *m_context.customers;
  const auto customer = [&](int index) { return Cell::At(customers, index, customerRow); };
  m_builder.Start();
  m_builder.Text(Column("KHLX"), customer(m_institution).Integer() != 0 ? "1" : "0");
  m_builder.Text(Column("ZJZH"), Cell::At(candidates, m_fundAccount, candidateRow).Text());
  m_builder.Text(Column("BZ"), m_context.currencyCode);
  m_builder.Real(Column("ZHYE"), Cell::At(candidates, m_balance, candidateRow).Number());
  m_builder.Integer(Column("KHRQ"), customer(m_opened).Integer());
  m_builder.Text(Column("ZJLB"), std::string(1, CcbIdType(customer(m_idType).Integer())));
  m_builder.Text(Column("KHXZ"), "5");
  m_builder.Text(Column("GJDM"), NationalityCode(*m_context.nationalities, customer(m_nationality).Text()));
  m_builder.CopyTexts(m_copies, customers, customerRow);
  return m_builder.Append();
}

std::string CcbStaging::HeaderLine() const {
  std::string line;
  AppendField(line, std::to_string(m_staging.GetCount()));
  AppendField(line, FormatFixed(m_staging.Sum(Column("ZHYE")), 0));
  AppendField(line, m_context.currencyCode);
  return line;
}

std::string CcbStaging::DetailLine(int row) const { return m_detail.Build(0, 0, row); }

}  // namespace bankfile

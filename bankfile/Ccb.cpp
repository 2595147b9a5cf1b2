#include "bankfile/Ccb.h"

#include "bankfile/CandidateFields.h"
#include "bankfile/CodeMaps.h"
#include "bankfile/CustomerFields.h"

namespace bankfile {
namespace {

// The staging columns by position, in the order of kCcbStagingDefinition.
enum Column {
  kKind,
  kFundAccount,
  kCurrency,
  kBranch,
  kBalance,
  kName,
  kOpened,
  kIdType,
  kIdNumber,
  kCustomerKind,
  kNationality,
  kAddress,
  kPostcode,
  kPhone,
  kFax,
  kMobile,
  kEmail
};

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

}  // namespace

CcbStaging::CcbStaging(const CMemRecord& candidates, const CMemRecord& customers, const CMemRecord& nationalities,
                       std::string_view currencyCode)
    : m_context{&candidates, &customers, &m_staging, &nationalities, {}, std::string(currencyCode)},
      m_builder(Defined(m_staging, kCcbStagingDefinition)),
      m_copies(RowBuilder::Copies(customers, {{kBranch, customer::kBranch},
                                              {kName, customer::kName},
                                              {kIdNumber, customer::kIdNumber},
                                              {kAddress, customer::kAddress},
                                              {kPostcode, customer::kPostcode},
                                              {kPhone, customer::kPhone},
                                              {kFax, customer::kFax},
                                              {kMobile, customer::kMobile},
                                              {kEmail, customer::kEmail}})),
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
  m_builder.Text(kKind, customer(m_institution).Integer() != 0 ? "1" : "0");
  m_builder.Text(kFundAccount, Cell::At(candidates, m_fundAccount, candidateRow).Text());
  m_builder.Text(kCurrency, m_context.currencyCode);
  m_builder.Real(kBalance, Cell::At(candidates, m_balance, candidateRow).Number());
  m_builder.Integer(kOpened, customer(m_opened).Integer());
  m_builder.Text(kIdType, std::string(1, CcbIdType(customer(m_idType).Integer())));
  m_builder.Text(kCustomerKind, "5");
  m_builder.Text(kNationality, NationalityCode(*m_context.nationalities, customer(m_nationality).Text()));
  m_builder.CopyTexts(m_copies, customers, customerRow);
  return m_builder.Append();
}

std::string CcbStaging::HeaderLine() const {
  std::string line;
  AppendField(line, std::to_string(m_staging.GetCount()));
  AppendField(line, FormatFixed(m_staging.Sum(kBalance), 0));
  AppendField(line, m_context.currencyCode);
  return line;
}

std::string CcbStaging::DetailLine(int row) const { return m_detail.Build(0, 0, row); }

}  // namespace bankfile

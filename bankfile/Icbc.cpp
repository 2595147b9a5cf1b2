#include "bankfile/Icbc.h"

#include "bankfile/CandidateFields.h"
#include "bankfile/CodeMaps.h"
#include "bankfile/CustomerFields.h"

namespace bankfile {
namespace {

// The output columns by position, in the order of kIcbcOutputDefinition.
enum Column {
  kCustFlag,
  kBroker,
  kBranch,
  kFundAccount,
  kInstitution,
  kName,
  kCurrency,
  kBankAccount,
  kBalance,
  kCancelFlag,
  kIdType,
  kIdNumber,
  kAddress,
  kPostcode,
  kPhone,
  kMobile,
  kEmail
};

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

}  // namespace

IcbcOutput::IcbcOutput(const CMemRecord& candidates, const CMemRecord& customers, std::string_view brokerCode,
                       std::string_view currencyCode)
    : m_context{&candidates, &customers, &m_output, nullptr, std::string(brokerCode), std::string(currencyCode)},
      m_builder(Defined(m_output, kIcbcOutputDefinition)),
      m_copies(RowBuilder::Copies(customers, {{kBranch, customer::kBranch},
                                              {kInstitution, customer::kInstitution},
                                              {kName, customer::kName},
                                              {kIdNumber, customer::kIdNumber},
                                              {kAddress, customer::kAddress},
                                              {kPostcode, customer::kPostcode},
                                              {kPhone, customer::kPhone},
                                              {kMobile, customer::kMobile},
                                              {kEmail, customer::kEmail}})),
      m_fundAccount(candidates.FindIndex(candidate::kFundAccount)),
      m_balance(candidates.FindIndex(candidate::kBalance)),
      m_idType(customers.FindIndex(customer::kIdType)),
      m_line(kLine, m_context) {}

bool IcbcOutput::Append(int candidateRow, int customerRow, std::string_view bankAccount) {
  const CMemRecord& candidates = *m_context.candidates;
  const CMemRecord& customers = *m_context.customers;
  m_builder.Start();
  m_builder.Text(kCustFlag, bankAccount.empty() ? "1" : "0");
  m_builder.Text(kBroker, m_context.brokerCode);
  m_builder.Text(kFundAccount, Cell::At(candidates, m_fundAccount, candidateRow).Text());
  m_builder.Text(kCurrency, m_context.currencyCode);
  m_builder.Text(kBankAccount, bankAccount);
  m_builder.Real(kBalance, Cell::At(candidates, m_balance, candidateRow).Number());
  m_builder.Text(kCancelFlag, "0");
  m_builder.Text(kIdType, std::string(1, IcbcIdType(Cell::At(customers, m_idType, customerRow).Integer())));
  m_builder.CopyTexts(m_copies, customers, customerRow);
  return m_builder.Append();
}

bool IcbcOutput::Sort() { return m_output.Sort({kCustFlag, kBroker, kBranch, kCurrency, kCancelFlag}, true, 0, -1); }

std::string IcbcOutput::Line(int row) const { return m_line.Build(0, 0, row); }

}  // namespace bankfile

#include "bankfile/Boc.h"

#include "bankfile/CandidateFields.h"
#include "bankfile/CodeMaps.h"
#include "bankfile/CustomerFields.h"

namespace bankfile {
namespace {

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

}  // namespace

BocLines::BocLines(const CMemRecord& candidates, const CMemRecord& customers, std::string_view currencyCode)
    : m_context{&candidates, &customers, nullptr, nullptr, {}, std::string(currencyCode)}, m_line(kLine, m_context) {}

std::string BocLines::Line(int candidateRow, int customerRow) const { return m_line.Build(candidateRow, customerRow); }

}  // namespace bankfile

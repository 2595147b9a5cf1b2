#include "bankfile/Boc.h"

#include "bankfile/CandidateFields.h"
#include "bankfile/CodeMaps.h"
#include "bankfile/CustomerFields.h"
#include "bankfile/Fields.h"
#include "bankfile/LineSources.h"

namespace bankfile {
namespace {

constexpr LineField<CustomerLine> kLine[] = {
    {Customer, customer::kName},                   // 1
    {CustomerCode<BocIdType>, customer::kIdType},  // 2
    {Customer, customer::kIdNumber},               // 3
    {CustomerDecimal, customer::kInstitution},     // 4
    {Customer, customer::kBranch},                 // 5
    {Candidate, candidate::kFundAccount},          // 6
    {Candidate, candidate::kBankAccount},          // 7
    {CandidateYuan, candidate::kBalance},          // 8
    {CurrencyCode},                                // 9
};

}  // namespace

std::string BocLine(const CustomerRows& rows, std::string_view currencyCode) {
  return BuildLine(kLine, CustomerLine{rows, {}, currencyCode});
}

}  // namespace bankfile

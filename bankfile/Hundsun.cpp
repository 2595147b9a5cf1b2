#include "bankfile/Hundsun.h"

#include "bankfile/CandidateFields.h"
#include "bankfile/CodeMaps.h"
#include "bankfile/CustomerFields.h"
#include "bankfile/Fields.h"
#include "bankfile/LineSources.h"

#include <algorithm>

namespace bankfile {
namespace {

std::string Nationality(const CustomerLine& source, const char* column) {
  return NationalityCode(*source.nationalities, source.rows.Customer(column));
}

// The sex code less one: 1 gives "0", 2 gives "1", anything else nothing.
std::string Sex(const CustomerLine& source, const char* column) {
  const long sex = source.rows.CustomerNumber(column);
  return sex == 1 || sex == 2 ? std::to_string(sex - 1) : std::string();
}

constexpr LineField<CustomerLine> kMainLine[] = {
    {Candidate, candidate::kFundAccount},              // 1
    {Candidate, candidate::kBankAccount},              // 2
    {CustomerCode<HundsunIdType>, customer::kIdType},  // 3
    {Customer, customer::kIdNumber},                   // 4
    {},                                                // 5
    {},                                                // 6
    {Customer, customer::kInstitution},                // 7
    {},                                                // 8
    {Customer, customer::kName},                       // 9
    {},                                                // 10
    {Customer, customer::kBranch},                     // 11
    {Customer, customer::kOpened},                     // 12
    {},                                                // 13
    {Nationality, customer::kNationality},             // 14
    {Sex, customer::kSex},                             // 15
    {Customer, customer::kPhone},                      // 16
    {Customer, customer::kMobile},                     // 17
    {Customer, customer::kFax},                        // 18
    {Customer, customer::kEmail},                      // 19
    {Customer, customer::kAddress},                    // 20
    {Customer, customer::kPostcode},                   // 21
    {},                                                // 22
    {},                                                // 23
};

constexpr LineField<CustomerLine> kFundsLine[] = {
    {Candidate, candidate::kFundAccount},  // 1
    {BrokerCode},                          // 2
    {CurrencyCode},                        // 3
    {CandidateYuan, candidate::kBalance},  // 4
    {CandidateYuan, candidate::kBalance},  // 5
    {Literal, "0"},                        // 6
    {Literal, "0"},                        // 7
    {Literal, "0"},                        // 8
    {Literal, "0"},                        // 9
    {Literal, "0"},                        // 10
    {Literal, "0"},                        // 11
    {Literal, "0"},                        // 12
};

size_t NameStart(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? 0 : slash + 1;
}

}  // namespace

std::string HundsunMainLine(const CustomerRows& rows, const CMemRecord& nationalities) {
  return BuildLine(kMainLine, CustomerLine{rows, {}, {}, &nationalities});
}

std::string HundsunFundsLine(const CustomerRows& rows, std::string_view brokerCode, std::string_view currencyCode) {
  return BuildLine(kFundsLine, CustomerLine{rows, brokerCode, currencyCode});
}

std::string HundsunFundsPath(std::string_view mainPath) {
  return std::string(mainPath.substr(0, NameStart(mainPath))) + kHundsunFundsName;
}

bool IsHundsunFundsName(std::string_view mainPath) {
  const std::string_view name = mainPath.substr(NameStart(mainPath));
  const std::string_view funds = kHundsunFundsName;
  const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  return std::equal(name.begin(), name.end(), funds.begin(), funds.end(),
                    [&](char a, char b) { return upper(a) == upper(b); });
}

}  // namespace bankfile

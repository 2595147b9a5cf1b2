/*
 * Translates the back-end's codes for identity documents, currencies and nationalities into those
 * each bank writes. Document types index a constant array, currencies are searched in short pair
 * lists, and nationalities come from a record set the caller supplies. That record set must pass
 * PrepareNationalityTable before NationalityCode searches it.
 */
#include "bankfile/CodeMaps.h"

#include <algorithm>
#include <span>
#include <utility>

namespace bankfile {
namespace {

// Identity-document types 0 to 14 in order; shorter tables end earlier.
constexpr char kIcbcIdTypes[] = {'0', '1', '3', '3', '3', '0', '1'};
// The position is the document type, so an entry inserted in the middle changes the code of each
// later type.
constexpr char kHundsunIdTypes[] = {'1', '3', '2', 'B', 'C', '4', 'D', '8', '9', '8', '8', '8', 'J', '8', '8'};
constexpr char kCcbIdTypes[] = {'A', 'J', 'B', 'E', 'G', 'F', 'I', 'P', 'R', 'X', 'X', 'X', 'X', 'X', 'X'};
constexpr char kBocIdTypes[] = {'4', '6', '3', '3', '3', '4', '6', '1', '1', '1', '1', '1', '1', '1', '1'};

char MapIdType(std::span<const char> table, long idType, char otherwise) {
  // The range is tested before indexing, so negative and too large types give the fallback. ICBC's
  // table has 7 entries: type 6 gives '1', while 7 and -1 give '2'.
  return idType >= 0 && idType < static_cast<long>(table.size()) ? table[idType] : otherwise;
}

using CurrencyTable = std::span<const std::pair<std::string_view, std::string_view>>;

// ICBC and BOC write the same three codes.
constexpr std::pair<std::string_view, std::string_view> kNumericCurrencies[] = {
    {"RMB", "001"}, {"HKD", "013"}, {"USD", "014"}};
constexpr std::pair<std::string_view, std::string_view> kHundsunCurrencies[] = {
    {"RMB", "0"}, {"USD", "1"}, {"HKD", "2"}};

// Codes match exactly, and one not listed, such as "EUR", gives nullopt. The returned view points
// at a literal and does not depend on `code`.
std::optional<std::string_view> MapCurrency(CurrencyTable table, std::string_view code) {
  const auto found =
      std::find_if(table.begin(), table.end(), [code](const auto& entry) { return entry.first == code; });
  if (found == table.end()) return std::nullopt;
  return found->second;
}

constexpr char kOurCode[] = "GJBM1";
constexpr char kBankCode[] = "GJBM2";
constexpr char kNoNationality[] = "CHN";

}  // namespace

char IcbcIdType(long idType) { return MapIdType(kIcbcIdTypes, idType, '2'); }
char HundsunIdType(long idType) { return MapIdType(kHundsunIdTypes, idType, 'X'); }
char CcbIdType(long idType) { return MapIdType(kCcbIdTypes, idType, 'Z'); }
char BocIdType(long idType) { return MapIdType(kBocIdTypes, idType, '7'); }

std::optional<std::string_view> IcbcCurrency(std::string_view code) { return MapCurrency(kNumericCurrencies, code); }
std::optional<std::string_view> HundsunCurrency(std::string_view code) { return MapCurrency(kHundsunCurrencies, code); }
std::optional<std::string_view> BocCurrency(std::string_view code) { return MapCurrency(kNumericCurrencies, code); }
// Only "RMB" is renamed; "USD" passes through unchanged. It returns a string because the result
// may be the caller's own text, which a view would not keep alive.
std::string CcbCurrency(std::string_view code) { return std::string(code == "RMB" ? "CNY" : code); }

bool PrepareNationalityTable(CMemRecord& nationalities) {
  // The sort is reached only when both columns exist. NationalityCode searches by this same
  // column.
  return nationalities.FindIndex(kOurCode) >= 0 && nationalities.FindIndex(kBankCode) >= 0 &&
         nationalities.Sort(kOurCode);
}

std::string NationalityCode(const CMemRecord& nationalities, const std::string& code) {
  const int row = QuickFind(nationalities, nationalities.FindIndex(kOurCode), code.c_str());
  // "CHN" stands in only for a missing row; a row with an empty bank code returns that empty text.
  return row < 0 ? kNoNationality : nationalities.GetString(kBankCode, row);
}

}  // namespace bankfile

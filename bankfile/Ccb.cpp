#include "bankfile/Ccb.h"

#include "bankfile/CandidateFields.h"
#include "bankfile/CodeMaps.h"
#include "bankfile/CustomerFields.h"
#include "bankfile/Fields.h"
#include "bankfile/LineSources.h"

namespace bankfile {
namespace {

constexpr LineField<RecordRow> kDetailLine[] = {
    {Column, "KHLX"},     // 1
    {Column, "ZJZH"},     // 2
    {Column, "BZ"},       // 3
    {Column, "YYB"},      // 4
    {ColumnFen, "ZHYE"},  // 5
    {Column, "KHXM"},     // 6
    {Column, "KHRQ"},     // 7
    {},                   // 8
    {},                   // 9
    {Column, "ZJLB"},     // 10
    {Column, "ZJBH"},     // 11
    {Column, "KHXZ"},     // 12
    {Column, "GJDM"},     // 13
    {},                   // 14
    {},                   // 15
    {},                   // 16
    {},                   // 17
    {},                   // 18
    {},                   // 19
    {},                   // 20
    {Column, "DZ"},       // 21
    {Column, "YZBM"},     // 22
    {Column, "DH"},       // 23
    {Column, "MOBILE"},   // 24
    {Column, "CZ"},       // 25
    {},                   // 26
    {},                   // 27
    {Column, "EMAIL"},    // 28
    {},                   // 29
    {Literal, "1"},       // 30
};

}  // namespace

bool CreateCcbStaging(CMemRecord& staging) { return staging.Create(kCcbStagingDefinition); }

bool AppendCcbStagingRow(CMemRecord& staging, const CustomerRows& rows, std::string_view currencyCode,
                         const CMemRecord& nationalities) {
  if (!staging.Append(nullptr)) return false;
  const std::string idType(1, CcbIdType(rows.CustomerNumber(customer::kIdType)));
  staging.Set("KHLX", rows.CustomerNumber(customer::kInstitution) != 0 ? "1" : "0");
  staging.Set("ZJZH", rows.Candidate(candidate::kFundAccount).c_str());
  staging.Set("BZ", std::string(currencyCode).c_str());
  staging.Set("ZHYE", rows.CandidateNumber(candidate::kBalance));
  staging.Set("KHRQ", rows.CustomerNumber(customer::kOpened));
  staging.Set("ZJLB", idType.c_str());
  staging.Set("KHXZ", "5");
  staging.Set("GJDM", NationalityCode(nationalities, rows.Customer(customer::kNationality)).c_str());
  CopyCustomerColumns(rows, staging,
                      {customer::kBranch, customer::kName, customer::kIdNumber, customer::kAddress, customer::kPostcode,
                       customer::kPhone, customer::kFax, customer::kMobile, customer::kEmail});
  return true;
}

std::string CcbHeaderLine(const CMemRecord& staging, std::string_view currencyCode) {
  std::string line;
  AppendField(line, std::to_string(staging.GetCount()));
  AppendField(line, FormatFixed(staging.Sum(staging.FindIndex("ZHYE")), 0));
  AppendField(line, currencyCode);
  return line;
}

std::string CcbDetailLine(const CMemRecord& staging, int row) {
  return BuildLine(kDetailLine, RecordRow{staging, row});
}

}  // namespace bankfile

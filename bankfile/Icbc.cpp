#include "bankfile/Icbc.h"

#include "bankfile/CandidateFields.h"
#include "bankfile/CodeMaps.h"
#include "bankfile/CustomerFields.h"
#include "bankfile/Fields.h"
#include "bankfile/LineSources.h"

#include <string>
#include <vector>

namespace bankfile {
namespace {

std::string AccountFlag(const RecordRow& source, const char* column) {
  return Column(source, column).empty() ? "1" : "0";
}

// The file's 18 fields: output column, width, alignment. Each is followed
// by "|"; 296 bytes of fields and 18 separators make the 314.
constexpr LineField<RecordRow> kLine[] = {
    {Column, "CUSTFLAG", 1},                // 1
    {Column, "QSDM", 8},                    // 2
    {Column, "YYB", 10},                    // 3
    {Column, "ZJZH", 30},                   // 4
    {Column, "JGBZ", 1},                    // 5
    {Column, "KHXM", 60},                   // 6
    {Column, "BZ", 3},                      // 7
    {Column, "YHZH", 19},                   // 8
    {ColumnFen, "SRYE", 14, Align::Right},  // 9
    {Column, "CHBZ", 1},                    // 10
    {Column, "ZJLB", 1},                    // 11
    {Column, "ZJBH", 20},                   // 12
    {Column, "DZ", 60},                     // 13
    {Column, "YZBM", 6},                    // 14
    {Column, "DH", 20},                     // 15
    {Column, "MOBILE", 11},                 // 16
    {Column, "EMAIL", 30},                  // 17
    {AccountFlag, "YHZH", 1},               // 18
};

constexpr const char* kSortColumns[] = {"CUSTFLAG", "QSDM", "YYB", "BZ", "CHBZ"};

}  // namespace

bool CreateIcbcOutput(CMemRecord& output) { return output.Create(kIcbcOutputDefinition); }

bool AppendIcbcOutputRow(CMemRecord& output, const CustomerRows& rows, std::string_view brokerCode,
                         std::string_view currencyCode, std::string_view bankAccount) {
  if (!output.Append(nullptr)) return false;
  const std::string idType(1, IcbcIdType(rows.CustomerNumber(customer::kIdType)));
  output.Set("CUSTFLAG", bankAccount.empty() ? "1" : "0");
  output.Set("QSDM", std::string(brokerCode).c_str());
  output.Set("ZJZH", rows.Candidate(candidate::kFundAccount).c_str());
  output.Set("BZ", std::string(currencyCode).c_str());
  output.Set("YHZH", std::string(bankAccount).c_str());
  output.Set("SRYE", rows.CandidateNumber(candidate::kBalance));
  output.Set("CHBZ", "0");
  output.Set("ZJLB", idType.c_str());
  CopyCustomerColumns(rows, output,
                      {customer::kBranch, customer::kInstitution, customer::kName, customer::kIdNumber,
                       customer::kAddress, customer::kPostcode, customer::kPhone, customer::kMobile, customer::kEmail});
  return true;
}

bool SortIcbcOutput(CMemRecord& output) {
  std::vector<int> columns;
  for (const char* column : kSortColumns) columns.push_back(output.FindIndex(column));
  return output.Sort(columns, true, 0, -1);
}

std::string IcbcLine(const CMemRecord& output, int row) { return BuildLine(kLine, RecordRow{output, row}); }

}  // namespace bankfile

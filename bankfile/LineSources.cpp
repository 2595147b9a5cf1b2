/*
 * Supplies value functions that turn one named column of a record set, or a constant of the line,
 * into text. Those reading the same kind of source share one signature, so a field table can hold
 * them side by side.
 */
#include "bankfile/LineSources.h"

#include "bankfile/Fields.h"

namespace bankfile {

std::string Column(const RecordRow& source, const char* column) { return source.record.GetString(column, source.row); }

std::string ColumnFen(const RecordRow& source, const char* column) {
  return FenText(source.record.GetDouble(column, source.row));
}

std::string Candidate(const CustomerLine& source, const char* field) { return source.rows.Candidate(field); }
std::string CandidateYuan(const CustomerLine& source, const char* field) {
  return YuanText(source.rows.CandidateNumber(field));
}
std::string Customer(const CustomerLine& source, const char* column) { return source.rows.Customer(column); }
std::string CustomerDecimal(const CustomerLine& source, const char* column) {
  return std::to_string(source.rows.CustomerNumber(column));
}
// The name is ignored and kept only to match the other functions' signature.
std::string BrokerCode(const CustomerLine& source, const char*) { return std::string(source.brokerCode); }
std::string CurrencyCode(const CustomerLine& source, const char*) { return std::string(source.currencyCode); }

// Each value passes through text whatever the column's type, and the row to fill must already be
// the target's current one.
void CopyCustomerColumns(const CustomerRows& rows, CMemRecord& target, std::initializer_list<const char*> columns) {
  for (const char* column : columns) target.Set(column, rows.Customer(column).c_str());
}

}  // namespace bankfile

#pragma once
// What the layouts' field tables read (see LineField in Fields.h), and the
// value functions more than one layout uses. Private to the bank files.

#include "bankfile/Rows.h"

#include <initializer_list>
#include <string>
#include <string_view>

namespace bankfile {

// One row of a record set a writer filled itself (ICBC's output rows, CCB's
// staging rows): lines are written from what the record set holds.
struct RecordRow {
  const CMemRecord& record;
  int row;
};

std::string Column(const RecordRow& source, const char* column);     // as the record set returns it
std::string ColumnFen(const RecordRow& source, const char* column);  // FenText of the amount in yuan

// A customer's rows and what the writer puts on every line.
struct CustomerLine {
  CustomerRows rows;
  std::string_view brokerCode;
  std::string_view currencyCode;              // the layout's code
  const CMemRecord* nationalities = nullptr;  // prepared tGJDM, for layouts that map nationalities
};

std::string Candidate(const CustomerLine& source, const char* field);         // as the record set returns it
std::string CandidateYuan(const CustomerLine& source, const char* field);     // YuanText
std::string Customer(const CustomerLine& source, const char* column);         // as the record set returns it
std::string CustomerDecimal(const CustomerLine& source, const char* column);  // the column as an integer
// A customer's integer column as the one-character code `Map` gives it.
template <char (*Map)(long)>
std::string CustomerCode(const CustomerLine& source, const char* column) {
  return std::string(1, Map(source.rows.CustomerNumber(column)));
}
std::string BrokerCode(const CustomerLine& source, const char* unused);
std::string CurrencyCode(const CustomerLine& source, const char* unused);

// Copies `columns` of the customer details into the columns of the same
// names of `target`'s current row.
void CopyCustomerColumns(const CustomerRows& rows, CMemRecord& target, std::initializer_list<const char*> columns);

}  // namespace bankfile

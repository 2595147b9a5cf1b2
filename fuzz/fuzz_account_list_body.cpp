#include "fuzz/fuzz_account_list_body.h"

#include "bankfile/AccountList.h"
#include "platform/record/FieldDef.h"
#include "platform/text/Gbk.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <istream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr size_t kColumns = 5;
// Customers checked against the list per input, so a list of many short
// lines costs no more than one of a few long ones.
constexpr size_t kMaxChecks = 64;

using Row = std::array<std::string, kColumns>;

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "account list fuzz: %s\n", what);
  std::abort();
}

// The input as a stream, without a copy.
class BytesBuffer : public std::streambuf {
 public:
  explicit BytesBuffer(std::string_view bytes) {
    char* begin = const_cast<char*>(bytes.data());
    setg(begin, begin, begin + bytes.size());
  }
};

// The rows the list should hold, worked out plainly: a line ends at LF
// (the last one may lack it) and loses one CR before it; the text stops at
// a NUL; fields are the runs of bytes other than the blank (no GBK trail
// byte is a blank).
std::vector<Row> ExpectedRows(std::string_view text, const movara::RecordLayout& layout) {
  std::vector<Row> rows;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = line.substr(0, line.find('\0'));

    std::vector<std::string_view> fields;
    for (size_t pos = 0; pos < line.size() && fields.size() < kColumns;) {
      const size_t from = line.find_first_not_of(' ', pos);
      if (from == std::string_view::npos) break;
      const size_t to = std::min(line.find(' ', from), line.size());
      fields.push_back(line.substr(from, to - from));
      pos = to;
    }
    if (fields.size() < kColumns) continue;  // skipped: no fifth field
    Row& row = rows.emplace_back();
    for (size_t i = 0; i < kColumns; ++i) {
      const auto width = static_cast<size_t>(layout.fields[i].width);
      row[i] = std::string(fields[i].substr(0, movara::GbkCutPoint(fields[i], width)));
    }
  }
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a[4] < b[4]; });
  return rows;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The first row of each customer number is the one a check finds: with
// the list's own name and number it is consistent, with another name or
// number it is refused naming both.
void CheckCustomers(const CMemRecord& list, const std::vector<Row>& rows) {
  const int key = list.FindIndex(bankfile::kAccountListKey);
  Require(key == 4, "the customer number is not the list's key");
  Require(bankfile::MatchIcbcAccount(list, key, "", "", "").outcome == bankfile::AccountMatch::NotListed,
          "an empty bank account was found");
  size_t checks = 0;
  for (size_t i = 0; i < rows.size() && checks < kMaxChecks; ++i) {
    if (i > 0 && rows[i][4] == rows[i - 1][4]) continue;
    ++checks;
    const Row& row = rows[i];
    const bankfile::AccountCheck same = bankfile::MatchIcbcAccount(list, key, row[4], row[2], row[3]);
    Require(same.outcome == bankfile::AccountMatch::Consistent && same.bankAccount == row[0],
            "a customer is not found as the first row of its number");

    const std::string otherName = row[2] + "?";
    const bankfile::AccountCheck name = bankfile::MatchIcbcAccount(list, key, row[4], otherName, row[3]);
    Require(name.outcome == bankfile::AccountMatch::NameMismatch && name.bankAccount.empty() &&
                Contains(name.resultText, "[" + otherName + "]") && Contains(name.resultText, "[" + row[2] + "]"),
            "another name is not refused with both names");

    // One character more never makes a 15-character number of an 18.
    const std::string otherNumber = row[3] + "X";
    const bankfile::AccountCheck number = bankfile::MatchIcbcAccount(list, key, row[4], row[2], otherNumber);
    Require(number.outcome == bankfile::AccountMatch::IdNumberMismatch && number.bankAccount.empty() &&
                Contains(number.resultText, "[" + otherNumber + "]") &&
                Contains(number.resultText, "[" + row[3] + "]"),
            "another identity number is not refused with both numbers");
  }
}

}  // namespace

void FuzzAccountListOnce(const uint8_t* data, size_t size) {
  static const movara::RecordLayout layout = [] {
    movara::RecordLayout parsed;
    std::string error;
    Require(movara::ParseFieldDefs(bankfile::kAccountListDefinition, parsed, error) &&
                parsed.fields.size() == kColumns,
            "the account list's definition does not parse");
    return parsed;
  }();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  BytesBuffer buffer(text);
  std::istream lines(&buffer);
  CMemRecord list;
  bankfile::ReadIcbcAccountList(lines, list);

  const movara::RecordLayout& read = list.Layout();
  Require(list.IsDefined() && read.rowSize == layout.rowSize && read.fields.size() == kColumns,
          "the list is not defined as the account list");
  for (size_t i = 0; i < kColumns; ++i) {
    Require(read.fields[i].name == layout.fields[i].name && read.fields[i].width == layout.fields[i].width,
            "a column of the list is not the account list's");
  }

  const std::vector<Row> rows = ExpectedRows(text, layout);
  Require(list.GetCount() == static_cast<int>(rows.size()), "a line with five fields lost, or one without taken");
  for (size_t i = 0; i < rows.size(); ++i) {
    for (size_t column = 0; column < kColumns; ++column) {
      Require(list.GetStringAt(static_cast<int>(column), static_cast<int>(i)) == rows[i][column],
              "a row differs from its line, or rows out of order");
    }
  }
  CheckCustomers(list, rows);
}

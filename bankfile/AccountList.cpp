/*
 * Loads a bank's customer list from blank-separated text into a record set and checks single
 * customers against it. The stream reader and the file reader share one line sink, ListLines,
 * which turns each complete line into a row through ExtractField. Both sort by kAccountListKey at
 * the end, and MatchIcbcAccount depends on that order for its lookup.
 */
#include "bankfile/AccountList.h"

#include "bankfile/IdNumber.h"
#include "platform/text/Gbk.h"


namespace bankfile {
namespace {

constexpr const char* kListColumns[] = {"YHZH", "ZJZH", "KHXM", "ZJBH", "KHBH"};
constexpr int kListFields = 5;
constexpr size_t kLongIdNumber = 18;
constexpr size_t kShortIdNumber = 15;

std::string MismatchText(const char* what, std::string_view local, std::string_view bank) {
  std::string text(what);
  text.append(",本地[").append(local).append("],银行[").append(bank).append("]");
  return text;
}

// The 18-character form of a 15-character number, empty when it has none.
std::string Converted(std::string_view shortNumber) {
  char result[128];
  const std::string source(shortNumber);
  return ConvertIdNumber(source.c_str(), result, kIdNumber15, kIdNumber18) ? std::string(result) : std::string();
}

// Conversion goes only from 15 to 18 characters, whichever side is the short one. A failed
// conversion yields an empty string, which never equals an 18-character number.
bool SameIdNumber(std::string_view local, std::string_view bank) {
  if (local == bank) return true;
  if (local.size() == kShortIdNumber && bank.size() == kLongIdNumber) return Converted(local) == bank;
  if (bank.size() == kShortIdNumber && local.size() == kLongIdNumber) return Converted(bank) == local;
  return false;
}

}  // namespace

std::string ExtractField(std::string_view text, int n, char separator) {
  if (n <= 0) return {};
  text = text.substr(0, text.find('\0'));
  std::string field;
  bool full = false;  // a character did not fit: the rest of the field is dropped
  bool inField = false;
  int count = 0;
  // The loop runs one step past the text, so its end closes the last field as a separator would.
  // For "A  B" with the blank and n = 2, the first blank closes field 1, the second is skipped,
  // and the end closes "B". With commas, "A,,B" has an empty field 2.
  for (size_t pos = 0;; ++pos) {
    if (pos < text.size()) {
      const size_t length = movara::GbkCharLength(text.substr(pos));
      if (length == 2 || text[pos] != separator) {
        // Once set, `full` stays set to the field's end: after 255 bytes a two-byte character does
        // not fit, and a single byte following it is dropped too.
        full = full || field.size() + length > kMaxExtractedField;
        if (!full) field.append(text.substr(pos, length));
        inField = true;
        pos += length - 1;
        continue;
      }
      // Only the blank as separator is passed over between fields.
      if (!inField && separator == ' ') continue;
    }
    if (++count == n) return field;
    if (pos >= text.size()) return {};
    field.clear();
    full = false;
    inField = false;
  }
}

namespace {

// One line of the list, without its line end: a row when it has a fifth
// field. An overlong line holds none.
LineSink ListLines(CMemRecord& list) {
  return [&list](std::string_view line, bool overlong) {
    // The fifth field is read first, so a short line is rejected before a row is appended.
    const std::string last = overlong ? std::string() : ExtractField(line, kListFields, ' ');
    if (last.empty()) return;
    list.Append(nullptr);
    for (int field = 1; field < kListFields; ++field) {
      list.Set(kListColumns[field - 1], ExtractField(line, field, ' ').c_str());
    }
    list.Set(kListColumns[kListFields - 1], last.c_str());
  };
}

}  // namespace

void ReadIcbcAccountList(std::istream& lines, CMemRecord& list) {
  list.Create(kAccountListDefinition);
  LineSplitter splitter(ListLines(list));
  char chunk[16 * 1024];
  // The last read usually fails with bytes still delivered, hence the gcount test. 20000 bytes
  // arrive as 16384, then 3616 from a failed read, then 0.
  while (lines.read(chunk, sizeof chunk) || lines.gcount() > 0)
    splitter.Feed({chunk, static_cast<size_t>(lines.gcount())});
  // Must come before the sort, so that a row from an unfinished last line is sorted as well.
  splitter.Finish();
  list.Sort(kAccountListKey);
}

ReadStatus ReadIcbcAccountListFile(const std::string& path, CMemRecord& list) {
  list.Create(kAccountListDefinition);
  const ReadStatus status = ReadFileLines(path, ListLines(list));
  if (status != ReadStatus::Read) {
    // Drops the rows read before the failure.
    list.Create(kAccountListDefinition);
    return status;
  }
  list.Sort(kAccountListKey);
  return status;
}

AccountCheck MatchIcbcAccount(const CMemRecord& list, int keyIndex, const std::string& bankAccount,
                              std::string_view name, std::string_view idNumber) {
  AccountCheck check;
  const int row = QuickFind(list, keyIndex, bankAccount.c_str());
  if (row < 0) return check;
  const std::string listName = list.GetString("KHXM", row);
  // The name is compared first, so a customer differing in both name and number is reported for
  // the name only.
  if (listName != name) {
    check.outcome = AccountMatch::NameMismatch;
    check.resultText = MismatchText("客户姓名不符", name, listName);
    return check;
  }
  const std::string listIdNumber = list.GetString("ZJBH", row);
  if (!SameIdNumber(idNumber, listIdNumber)) {
    check.outcome = AccountMatch::IdNumberMismatch;
    check.resultText = MismatchText("证件编号不符", idNumber, listIdNumber);
    return check;
  }
  check.outcome = AccountMatch::Consistent;
  check.bankAccount = list.GetString("YHZH", row);
  return check;
}

}  // namespace bankfile

#pragma once
// ICBC's account list: a text file of customers, five fields a line
// separated by blanks (bank account, fund account, name, identity number,
// ICBC's customer number), and the check of one customer against it.

#include "bankfile/LineReader.h"
#include "platform/record/StdRecord.h"

#include <istream>
#include <string>
#include <string_view>

namespace bankfile {

constexpr char kAccountListDefinition[] = "YHZH[C30],ZJZH[C30],KHXM[C32],ZJBH[C32],KHBH[C30]";
constexpr char kAccountListKey[] = "KHBH";  // looked up with the candidate's bank account
constexpr int kMaxExtractedField = 256;     // bytes of one field; the rest of it is dropped

// Field `n` (from 1) of `text`, empty when there is none. The text ends at
// its end or at a NUL byte. A separator that follows another or starts the
// text encloses an empty field, except that the blank as separator never
// does: a run of blanks is one separator and leading blanks are skipped.
// Walks GBK characters: a trail byte never counts as a separator, and a
// field is cut before a character that would pass kMaxExtractedField.
std::string ExtractField(std::string_view text, int n, char separator);

// Defines `list` (kAccountListDefinition, no rows) and reads `lines` into
// it as LineReader.h cuts a bank's file into lines (LF with or without CR
// before it, a line longer than kMaxLineBytes passed over): one row per
// line that has a fifth field, values cut to the columns' widths. Then
// sorts the rows by KHBH, keeping file order among equal numbers, so the
// first of them in the file is the one found.
void ReadIcbcAccountList(std::istream& lines, CMemRecord& list);
// The same from the file at `path` (GBK, as the file dialog gives it).
// Anything but Read leaves the list defined and empty.
ReadStatus ReadIcbcAccountListFile(const std::string& path, CMemRecord& list);

enum class AccountMatch { NotListed, Consistent, NameMismatch, IdNumberMismatch };

struct AccountCheck {
  AccountMatch outcome = AccountMatch::NotListed;
  std::string bankAccount;  // Consistent: the list's YHZH
  std::string resultText;   // a mismatch: the candidate's result text
};

// One customer against the sorted list (`keyIndex`: the KHBH column). The
// candidate's bank account is looked up as KHBH: not found, NotListed. Then
// the names must be equal byte for byte ("客户姓名不符,本地[%s],银行[%s]")
// and the identity numbers must be equal, or one of 15 characters must
// convert to the other of 18 ("证件编号不符,本地[%s],银行[%s]", the numbers as
// stored); any other pair of differing numbers is a mismatch.
AccountCheck MatchIcbcAccount(const CMemRecord& list, int keyIndex, const std::string& bankAccount,
                              std::string_view name, std::string_view idNumber);

}  // namespace bankfile

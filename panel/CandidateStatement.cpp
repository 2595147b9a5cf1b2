/*
 * Builds the SQL text that finds fund accounts without an entry in tCGZHDY, and the text that
 * looks up the bank accounts of one of them. Comma-separated code lists go through CodeItems and
 * SqlCodeList to become IN lists, while single values go through SqlLiteral. Nothing is executed
 * here.
 */
#include "panel/CandidateStatement.h"

#include "platform/text/Split.h"
#include "platform/text/Trim.h"

#include <vector>

namespace {

// NOT EXISTS, unlike NOT IN, stays true when tCGZHDY holds a NULL ZJZH.
const char kNotMigrated[] = " AND NOT EXISTS (SELECT 1 FROM tCGZHDY C WHERE C.ZJZH = A.ZJZH)";

}  // namespace

std::vector<std::string> CodeItems(const std::string& codes) {
  // Blanks are single bytes below 0x40, so they never stand inside a GBK
  // character, and neither does ",".
  std::vector<std::string> pieces;
  SplitStrByChar(codes, pieces, ',');
  std::vector<std::string> items;
  // Pieces that are blank after trimming are dropped, while order and duplicates are kept: " 12,
  // ,34" gives 12 and 34.
  for (const std::string& piece : pieces) {
    const std::string_view code = movara::Trim(piece, movara::kBlankOrTab);
    if (!code.empty()) items.emplace_back(code);
  }
  return items;
}

// Items are trimmed and rejoined before they are quoted, so that blanks do not end up inside the
// quotes: "01, 02" reaches SplitStrEx as "01,02".
std::string SqlCodeList(const std::string& codes) {
  std::string cleaned;
  for (const std::string& code : CodeItems(codes)) {
    if (!cleaned.empty()) cleaned += ',';
    cleaned += code;
  }
  return SplitStrEx(cleaned, '\'', ',');
}

// Doubles each single quote, as SQL requires inside a literal: a'b becomes 'a''b'. Going byte by
// byte is enough, since no byte of a two-byte GBK character is 0x27.
std::string SqlLiteral(const std::string& value) {
  std::string literal = "'";
  for (char c : value) literal += c == '\'' ? std::string("''") : std::string(1, c);
  return literal + "'";
}

// Mode 1 finds only accounts arranged with one of the old banks; any other mode also finds those
// without an arrangement, with an empty YHZH. Every variant returns the same six columns in the
// same order.
std::string BuildCandidateStatement(int mode, const std::string& branches, const std::string& oldBanks,
                                    const std::string& currency) {
  const std::string branchList = SqlCodeList(branches);
  const std::string bankList = SqlCodeList(oldBanks);
  const std::string accountFilter =
      " WHERE A.YYB IN (" + branchList + ") AND A.ZHZT <> 3 AND A.BZ = " + SqlLiteral(currency);
  if (mode == 1) {
    return "SELECT A.KHH, A.KHXM, A.ZJZH, A.SRYE, B.YHZH, A.YYB"
           " FROM tZJZH A INNER JOIN tYZZZDY B ON A.ZJZH = B.ZJZH AND A.BZ = B.BZ AND A.KHH = B.KHH" +
           accountFilter + " AND B.YHDM IN (" + bankList + ")" + kNotMigrated;
  }
  if (bankList.empty()) {
    // No old bank chosen: no arrangement can match, and an empty IN list
    // is no SQL.
    return "SELECT A.KHH, A.KHXM, A.ZJZH, A.SRYE, '' AS YHZH, A.YYB FROM tZJZH A" + accountFilter + kNotMigrated;
  }
  // The bank filter belongs inside the subquery: in the outer WHERE it would drop the accounts
  // without a match, whose YHDM would be NULL.
  return "SELECT A.KHH, A.KHXM, A.ZJZH, A.SRYE, COALESCE(B.YHZH, '') AS YHZH, A.YYB"
         " FROM tZJZH A LEFT OUTER JOIN"
         " (SELECT YHZH, ZJZH, BZ FROM tYZZZDY WHERE YHDM IN (" + bankList + ")) B"
         " ON A.ZJZH = B.ZJZH AND A.BZ = B.BZ" +
         accountFilter + kNotMigrated;
}

// Matches on the same three keys as the mode 1 join, and can return several rows when more than
// one old bank has an arrangement.
std::string BuildBankAccountStatement(const std::string& customer, const std::string& fundAccount,
                                      const std::string& currency, const std::string& oldBanks) {
  return "SELECT YHZH FROM tYZZZDY WHERE KHH = " + SqlLiteral(customer) + " AND ZJZH = " + SqlLiteral(fundAccount) +
         " AND BZ = " + SqlLiteral(currency) + " AND YHDM IN (" + SqlCodeList(oldBanks) + ")";
}

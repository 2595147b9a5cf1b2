#include "panel/CandidateStatement.h"

#include "platform/text/Split.h"

std::string BuildCandidateStatement(int mode, const std::string& branches, const std::string& oldBanks,
                                    const std::string& currency) {
  const std::string branchList = SplitStrEx(branches, '\'', ',');
  const std::string bankList = SplitStrEx(oldBanks, '\'', ',');
  // NOT EXISTS, unlike NOT IN, stays true when tCGZHDY holds a NULL ZJZH.
  const std::string notMigrated = " AND NOT EXISTS (SELECT 1 FROM tCGZHDY C WHERE C.ZJZH = A.ZJZH)";
  if (mode == 1) {
    return "SELECT A.KHH, A.KHXM, A.ZJZH, A.SRYE, B.YHZH, A.YYB"
           " FROM tZJZH A INNER JOIN tYZZZDY B ON A.ZJZH = B.ZJZH AND A.BZ = B.BZ AND A.KHH = B.KHH"
           " WHERE A.YYB IN (" + branchList + ") AND A.ZHZT <> 3 AND B.YHDM IN (" + bankList + ")"
           " AND A.BZ = '" + currency + "'" + notMigrated;
  }
  return "SELECT A.KHH, A.KHXM, A.ZJZH, A.SRYE, COALESCE(B.YHZH, '') AS YHZH, A.YYB"
         " FROM tZJZH A LEFT OUTER JOIN"
         " (SELECT YHZH, ZJZH, BZ FROM tYZZZDY WHERE YHDM IN (" + bankList + ")) B"
         " ON A.ZJZH = B.ZJZH AND A.BZ = B.BZ"
         " WHERE A.YYB IN (" + branchList + ") AND A.ZHZT <> 3 AND A.BZ = '" + currency + "'" + notMigrated;
}

/*
 * Two SQL texts that each select the RMB accounts of five branches that are not closed and have no
 * correspondence in tCGZHDY.
 */
#pragma once
// The two candidate statements of the migration panel, over every branch
// that holds customers.

namespace movara::server::testing {

inline constexpr const char* kBranchModeStatement =
    "SELECT A.KHH, A.KHXM, A.ZJZH, A.SRYE, B.YHZH, A.YYB FROM tZJZH A, tYZZZDY B"
    " WHERE A.ZJZH = B.ZJZH AND A.BZ = B.BZ AND A.KHH = B.KHH AND A.YYB IN ('0101','0102','0201','0202','0301')"
    " AND A.ZHZT <> 3 AND B.YHDM IN ('GSYH','JSYH','JTYH','ZGYH') AND A.BZ = 'RMB'"
    " AND NOT EXISTS (SELECT 1 FROM tCGZHDY C WHERE C.ZJZH = A.ZJZH)";
// The bank filter sits inside the joined subquery, so an account without a GSYH arrangement still
// appears, with an empty YHZH. A single NULL in the NOT IN list would leave no rows.
inline constexpr const char* kAllCustomersStatement =
    "SELECT A.KHH, A.KHXM, A.ZJZH, A.SRYE, COALESCE(B.YHZH, '') AS YHZH, A.YYB FROM tZJZH A"
    " LEFT OUTER JOIN (SELECT YHZH, ZJZH, BZ FROM tYZZZDY WHERE YHDM IN ('GSYH')) B"
    " ON A.ZJZH = B.ZJZH AND A.BZ = B.BZ"
    " WHERE A.YYB IN ('0101','0102','0201','0202','0301') AND A.ZHZT <> 3 AND A.BZ = 'RMB'"
    " AND A.ZJZH NOT IN (SELECT ZJZH FROM tCGZHDY WHERE ZJZH IS NOT NULL)";

}  // namespace movara::server::testing

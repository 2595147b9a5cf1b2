-- ICBC's account list for some candidates of the script, by fund account:
-- the first as we hold it, the second under another name, the fourth with a
-- longer identity number, and the last whose 18-character identity number
-- (born in the 1900s) ICBC holds in its 15-character form. The others are
-- not listed.
WITH C AS (
  SELECT A.ZJZH, K.KHXM, K.ZJBH, B.YHZH, ROW_NUMBER() OVER (ORDER BY A.ZJZH) AS N
  FROM tZJZH A
  JOIN tYZZZDY B ON A.ZJZH = B.ZJZH AND A.BZ = B.BZ AND A.KHH = B.KHH
  JOIN tKHXX K ON K.KHH = A.KHH
  WHERE A.YYB = '0101' AND A.ZHZT <> 3 AND A.BZ = 'RMB' AND B.YHDM = 'GSYH'
    AND NOT EXISTS (SELECT 1 FROM tCGZHDY D WHERE D.ZJZH = A.ZJZH)),
X AS (SELECT max(ZJZH) AS ZJZH FROM C WHERE length(ZJBH) = 18 AND substr(ZJBH, 7, 2) = '19')
SELECT '9558' || substr(C.ZJZH, length(C.ZJZH) - 11), C.ZJZH,
       CASE WHEN N = 2 AND C.ZJZH <> X.ZJZH THEN KHXM || '乙' ELSE KHXM END,
       CASE WHEN C.ZJZH = X.ZJZH THEN substr(ZJBH, 1, 6) || substr(ZJBH, 9, 9)
            WHEN N = 4 THEN ZJBH || '0' ELSE ZJBH END,
       YHZH
FROM C, X WHERE N IN (1, 2, 4) OR C.ZJZH = X.ZJZH ORDER BY N;

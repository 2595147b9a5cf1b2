#pragma once
// Fund accounts for the candidate tests (UTF-8, on a demo database whose
// own accounts are removed first). Operator branches: 0101 and 0102; 0008
// is held in RMB and in USD, 0009 too but closed in RMB. A u8 literal, so
// that it stays UTF-8 in sources compiled for GBK.

inline constexpr char8_t kCandidateAccounts[] = u8R"(
DELETE FROM tYZZZDY; DELETE FROM tZJZH; DELETE FROM tCGZHDY;
INSERT INTO tZJZH VALUES
  ('000100000001', '10000001', '张億', '0101', 'RMB', 1234.5, 0),
  ('000100000002', '10000002', '李四', '0101', 'RMB', 10, 0),
  ('000100000003', '10000003', 'Closed', '0101', 'RMB', 5, 3),
  ('000100000004', '10000004', 'Dollar', '0101', 'USD', 5, 0),
  ('000100000005', '10000005', 'Migrated', '0101', 'RMB', 5, 0),
  ('000200000006', '10000006', 'Other', '0201', 'RMB', 5, 0),
  ('000100000007', '10000007', 'NoArrangement', '0102', 'RMB', 7.25, 0),
  ('000100000008', '10000008', '两币种', '0101', 'RMB', 80, 0),
  ('000100000008', '10000008', '两币种', '0101', 'USD', 8.5, 0),
  ('000100000009', '10000009', 'ClosedInRmb', '0101', 'RMB', 90, 3),
  ('000100000009', '10000009', 'ClosedInRmb', '0101', 'USD', 9.5, 0);
INSERT INTO tYZZZDY VALUES
  ('10000001', '000100000001', 'RMB', 'GSYH', '6222000011112222', '0101'),
  ('10000001', '000100000001', 'RMB', 'JSYH', '6227000033334444', '0101'),
  ('10000002', '000100000002', 'RMB', 'ZSYH', '6225000055556666', '0101'),
  ('10000003', '000100000003', 'RMB', 'GSYH', '1', '0101'),
  ('10000004', '000100000004', 'USD', 'GSYH', '2', '0101'),
  ('10000005', '000100000005', 'RMB', 'GSYH', '3', '0101'),
  ('10000006', '000200000006', 'RMB', 'GSYH', '4', '0201'),
  ('10000008', '000100000008', 'USD', 'GSYH', '6222000088880000', '0101');
INSERT INTO tCGZHDY (ZJZH, KHH, YHDM) VALUES ('000100000005', '10000005', 'GSYH'), (NULL, NULL, 'GSYH');
)";

inline const char* CandidateAccountsSql() { return reinterpret_cast<const char*>(kCandidateAccounts); }

-- The back-end's tables, written once for every engine: plain SQL that
-- SQLite and PostgreSQL both take as it stands, with the column types both
-- store alike (VARCHAR(n), NUMERIC(p,s), INTEGER, BIGINT; the server
-- checks that when it composes the schema, store/Schema.cpp). What an
-- engine keeps its own way (triggers, row-level security, functions,
-- tables only it needs) is in that engine's schema.sql, which wraps this
-- one: its part before the mark line "-- @deferred" comes first, its part
-- after the mark last.
--
-- What follows the mark here is made after the bulk load of a new
-- database (the secondary indexes), what comes before it first.
--
-- A column name has the same declared type in every table of a data area
-- (tZJZH, tYZZZDY, tCGZHDY; tKHXX): request 400001 derives the type of an
-- expression column from the column of the same name.

-- Fund accounts: one row per fund account and currency.
CREATE TABLE tZJZH (
  ZJZH VARCHAR(14) NOT NULL,
  KHH VARCHAR(12) NOT NULL,
  KHXM VARCHAR(16),
  YYB VARCHAR(4) NOT NULL,
  BZ VARCHAR(3) NOT NULL,
  SRYE NUMERIC(14,2),
  ZHZT INTEGER,
  PRIMARY KEY (ZJZH, BZ)
);

-- Bank-securities transfer arrangements of the fund accounts. YYB is the
-- branch of the fund account's row in that currency (ZJZH, BZ), empty when
-- there is no such row; it is held here so that a session's branch filter
-- reads it from the row itself, and kept so by each engine's triggers,
-- whoever writes any of the tables (a value a writer gives does not count).
CREATE TABLE tYZZZDY (
  KHH VARCHAR(12) NOT NULL,
  ZJZH VARCHAR(14) NOT NULL,
  BZ VARCHAR(3) NOT NULL,
  YHDM VARCHAR(4) NOT NULL,
  YHZH VARCHAR(32),
  YYB VARCHAR(4) NOT NULL DEFAULT '',
  PRIMARY KEY (ZJZH, BZ, YHDM)
);

-- Depository correspondences, one per fund account: the unique key holds
-- it against any number of writers at once (several servers on one
-- PostgreSQL database). ZJZH may be NULL (a row left over from an
-- incomplete registration), so statements must not rely on NOT IN over
-- it. BZ is NULL when the fund account is held in several currencies: a
-- correspondence belongs to the account, not to one currency. YYB is the
-- branch of the fund account (the least of its rows' branches), empty when
-- tZJZH has no row of it; kept by the triggers, like tYZZZDY's.
CREATE TABLE tCGZHDY (
  ZJZH VARCHAR(14),
  KHH VARCHAR(12),
  BZ VARCHAR(3),
  YHDM VARCHAR(4),
  YHZH VARCHAR(32),
  CGZH VARCHAR(32),
  DJRQ INTEGER,
  CZY VARCHAR(16),
  YYB VARCHAR(4) NOT NULL DEFAULT '',
  CONSTRAINT tCGZHDY_ZJZH UNIQUE (ZJZH)
);

-- Deletions of depository correspondences (request 203307): the last one
-- of each fund account at each bank, with the customer number and bank
-- account its request carried, so that the same request sent again is
-- known as done.
CREATE TABLE tCGZHDYSC (
  ZJZH VARCHAR(14) NOT NULL,
  YHDM VARCHAR(4) NOT NULL,
  KHH VARCHAR(12) NOT NULL,
  YHZH VARCHAR(32) NOT NULL,
  SCRQ INTEGER NOT NULL,
  CZY VARCHAR(16) NOT NULL,
  PRIMARY KEY (ZJZH, YHDM)
);

-- Customers.
CREATE TABLE tKHXX (
  KHH VARCHAR(12) NOT NULL PRIMARY KEY,
  KHXM VARCHAR(16),
  YYB VARCHAR(4),
  JGBZ INTEGER,
  ZJLB INTEGER,
  ZJBH VARCHAR(30),
  DZ VARCHAR(60),
  YZBM VARCHAR(6),
  DH VARCHAR(20),
  CZ VARCHAR(20),
  MOBILE VARCHAR(11),
  EMAIL VARCHAR(60),
  KHRQ INTEGER,
  GJDM VARCHAR(3),
  XB INTEGER,
  FXJB VARCHAR(2)
);

-- Dictionary: transfer banks, in the order they were entered (XH). A bank
-- code may occur once per currency.
CREATE TABLE tYZZZCS (
  YHDM VARCHAR(4) NOT NULL,
  YHMC VARCHAR(40),
  BZ VARCHAR(3),
  XH INTEGER NOT NULL PRIMARY KEY
);

-- Dictionary: external institutions (banks among them).
CREATE TABLE tWBJGDM (
  JGDM VARCHAR(4) NOT NULL PRIMARY KEY,
  JGMC VARCHAR(40)
);

-- Dictionary: the branch tree; SJJG is the parent, empty at the root.
CREATE TABLE tJGGL (
  JGDM VARCHAR(4) NOT NULL PRIMARY KEY,
  JGMC VARCHAR(40),
  SJJG VARCHAR(4) NOT NULL
);

-- Dictionary: currencies, in the order they were entered (XH).
CREATE TABLE tBZ (
  BZ VARCHAR(3) NOT NULL PRIMARY KEY,
  BZMC VARCHAR(20),
  XH INTEGER NOT NULL
);

-- Dictionary: system codes, grouped by FLDM.
CREATE TABLE tXTDM (
  FLDM VARCHAR(10) NOT NULL,
  DM VARCHAR(10) NOT NULL,
  MC VARCHAR(40),
  PRIMARY KEY (FLDM, DM)
);

-- Dictionary: nationality codes; GJBM1 is ours (tKHXX.GJDM), GJBM2 the
-- code the bank files carry.
CREATE TABLE tGJDM (
  GJBM1 VARCHAR(3) NOT NULL PRIMARY KEY,
  GJBM2 VARCHAR(3),
  GJMC VARCHAR(40)
);

-- Operators and the branches each may work on. MMHASH is an argon2id hash.
CREATE TABLE tCZY (
  CZY VARCHAR(16) NOT NULL PRIMARY KEY,
  MMHASH VARCHAR(128) NOT NULL
);

CREATE TABLE tCZYYYB (
  CZY VARCHAR(16) NOT NULL,
  YYB VARCHAR(4) NOT NULL,
  PRIMARY KEY (CZY, YYB)
);

-- Sessions of logged-in operators. LPHASH is the SHA-256 (hex) of the
-- session's token, never the token itself; DLSJ the login and HDSJ the
-- session's last request, in milliseconds since 1970; PCH the batch the
-- session has open (tCGPC), whose number its registrations and deletions
-- are journaled with. A session ends when its row goes.
CREATE TABLE tCZYHH (
  LPHASH VARCHAR(64) NOT NULL PRIMARY KEY,
  CZY VARCHAR(16) NOT NULL,
  DLSJ BIGINT NOT NULL,
  HDSJ BIGINT NOT NULL,
  PCH INTEGER
);

-- The depository banks the firm works with: the only bank codes a
-- correspondence may name (requests 203306, 203307).
CREATE TABLE tCGYH (
  YHDM VARCHAR(4) NOT NULL PRIMARY KEY,
  YHMC VARCHAR(40)
);
INSERT INTO tCGYH (YHDM, YHMC) VALUES
  ('GSYH', '中国工商银行'), ('JSYH', '中国建设银行'), ('NYYH', '中国农业银行'),
  ('ZGYH', '中国银行'), ('XYYH', '兴业银行'), ('ZSYH', '招商银行');

-- Batches: one export or one import of a bank's answer, opened by a
-- session before its first registration and closed when its file is in
-- place or its pass has ended. KSSJ and JSSJ are the opening and the
-- closing in milliseconds since 1970 (UTC); JSSJ is NULL while the batch is
-- open, and stays so for one whose desktop never closed it. LX is
-- 'export' or 'import', WJM the file's name, HS the candidates or reply
-- rows it began with; at the close XRS the rows written (an import: the
-- rows the back-end took), DJS registered, JJS refused, WZS not found, and
-- for an export whose file was put in place its size (WJDX) and SHA-256
-- (WJHX, hex), both NULL when no file was. PCH is given by each engine.
CREATE TABLE tCGPC (
  PCH INTEGER NOT NULL PRIMARY KEY,
  KSSJ BIGINT NOT NULL,
  JSSJ BIGINT,
  CZY VARCHAR(16) NOT NULL,
  DZ VARCHAR(64) NOT NULL,
  YHDM VARCHAR(4) NOT NULL,
  LX VARCHAR(6) NOT NULL,
  WJM VARCHAR(255) NOT NULL,
  HS INTEGER NOT NULL,
  XRS INTEGER,
  DJS INTEGER,
  JJS INTEGER,
  WZS INTEGER,
  WJDX BIGINT,
  WJHX VARCHAR(64)
);

-- The branches of the operator who opened a batch, as they stood then: a
-- batch is shown only to operators permitted every one of them.
CREATE TABLE tCGPCYYB (
  PCH INTEGER NOT NULL,
  YYB VARCHAR(4) NOT NULL,
  PRIMARY KEY (PCH, YYB)
);

-- The journal of depository correspondences: one row per request 203306
-- or 203307 answered to a live session, written in the transaction of the
-- change it records (a request that changed nothing, a refused one too,
-- in a transaction of its own). Append-only: each engine refuses every
-- UPDATE and DELETE of it. SJ is the time in milliseconds since 1970
-- (UTC), DZ the peer, GNH the request, the five texts the request's fields
-- (cut to their columns), FHM the answer's code, PCH the session's batch
-- (NULL without one); YYB the branch of the fund account when the row was
-- written (the least of its rows' branches, empty when it has none), set
-- by the server, whatever a writer gives. XH is given by each engine.
CREATE TABLE tCGZHRZ (
  XH INTEGER NOT NULL PRIMARY KEY,
  SJ BIGINT NOT NULL,
  CZY VARCHAR(16) NOT NULL,
  DZ VARCHAR(64) NOT NULL,
  GNH INTEGER NOT NULL,
  ZJZH VARCHAR(14) NOT NULL,
  KHH VARCHAR(12) NOT NULL,
  YHDM VARCHAR(4) NOT NULL,
  YHZH VARCHAR(32) NOT NULL,
  CGZH VARCHAR(32) NOT NULL,
  FHM INTEGER NOT NULL,
  PCH INTEGER,
  YYB VARCHAR(4) NOT NULL DEFAULT ''
);

-- @deferred: what follows is made after a bulk load.

-- Secondary indexes. The primary keys already serve lookups of tZJZH and
-- tYZZZDY by ZJZH, of tCGZHDY by ZJZH (its key) and of tKHXX by KHH.
CREATE INDEX iZJZH_YYB ON tZJZH (YYB, BZ);
CREATE INDEX iCZYHH_CZY ON tCZYHH (CZY);
CREATE INDEX iCGZHRZ_ZJZH ON tCGZHRZ (ZJZH);
CREATE INDEX iCGZHRZ_PCH ON tCGZHRZ (PCH);
CREATE INDEX iCGZHRZ_FHM ON tCGZHRZ (FHM, YYB, YHDM);

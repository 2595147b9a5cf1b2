-- Back-end schema on PostgreSQL: the tables, columns and types of
-- server/schema.sql, in the schema movara of the database, whose texts
-- compare and sort by their bytes as on SQLite (its collation is C, which
-- init checks). What SQLite keeps with AFTER triggers is kept here by row
-- triggers before the write, and the branch filter of the query
-- connections is row-level security.
--
-- The roles that read through the filter are granted their tables by the
-- server when it sets the database up (QueryRoles.cpp), as their names
-- follow the owner's.

CREATE SCHEMA movara;
SET search_path = movara, pg_catalog;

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

-- YYB: the branch of the fund account's row in that currency, empty when
-- there is none (kept by tYZZZDY_BRANCH).
CREATE TABLE tYZZZDY (
  KHH VARCHAR(12) NOT NULL,
  ZJZH VARCHAR(14) NOT NULL,
  BZ VARCHAR(3) NOT NULL,
  YHDM VARCHAR(4) NOT NULL,
  YHZH VARCHAR(32),
  YYB VARCHAR(4) NOT NULL DEFAULT '',
  PRIMARY KEY (ZJZH, BZ, YHDM)
);

-- One correspondence per fund account: the unique key holds it against
-- any number of writers at once. ZJZH may be NULL (a row left over from an
-- incomplete registration). YYB: the branch of the fund account, empty
-- when tZJZH has no row of it (kept by tCGZHDY_BRANCH).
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
-- of each fund account at each bank, so that the same request sent again
-- is known as done.
CREATE TABLE tCGZHDYSC (
  ZJZH VARCHAR(14) NOT NULL,
  YHDM VARCHAR(4) NOT NULL,
  KHH VARCHAR(12) NOT NULL,
  YHZH VARCHAR(32) NOT NULL,
  SCRQ INTEGER NOT NULL,
  CZY VARCHAR(16) NOT NULL,
  PRIMARY KEY (ZJZH, YHDM)
);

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

CREATE TABLE tYZZZCS (
  YHDM VARCHAR(4) NOT NULL,
  YHMC VARCHAR(40),
  BZ VARCHAR(3),
  XH INTEGER NOT NULL PRIMARY KEY
);

CREATE TABLE tWBJGDM (
  JGDM VARCHAR(4) NOT NULL PRIMARY KEY,
  JGMC VARCHAR(40)
);

CREATE TABLE tJGGL (
  JGDM VARCHAR(4) NOT NULL PRIMARY KEY,
  JGMC VARCHAR(40),
  SJJG VARCHAR(4) NOT NULL
);

CREATE TABLE tBZ (
  BZ VARCHAR(3) NOT NULL PRIMARY KEY,
  BZMC VARCHAR(20),
  XH INTEGER NOT NULL
);

CREATE TABLE tXTDM (
  FLDM VARCHAR(10) NOT NULL,
  DM VARCHAR(10) NOT NULL,
  MC VARCHAR(40),
  PRIMARY KEY (FLDM, DM)
);

CREATE TABLE tGJDM (
  GJBM1 VARCHAR(3) NOT NULL PRIMARY KEY,
  GJBM2 VARCHAR(3),
  GJMC VARCHAR(40)
);

CREATE TABLE tCZY (
  CZY VARCHAR(16) NOT NULL PRIMARY KEY,
  MMHASH VARCHAR(128) NOT NULL
);

CREATE TABLE tCZYYYB (
  CZY VARCHAR(16) NOT NULL,
  YYB VARCHAR(4) NOT NULL,
  PRIMARY KEY (CZY, YYB)
);

CREATE TABLE tCZYHH (
  LPHASH VARCHAR(64) NOT NULL PRIMARY KEY,
  CZY VARCHAR(16) NOT NULL,
  DLSJ BIGINT NOT NULL,
  HDSJ BIGINT NOT NULL
);
CREATE INDEX iCZYHH_CZY ON tCZYHH (CZY);

CREATE TABLE tCGYH (
  YHDM VARCHAR(4) NOT NULL PRIMARY KEY,
  YHMC VARCHAR(40)
);
INSERT INTO tCGYH (YHDM, YHMC) VALUES
  ('GSYH', '中国工商银行'), ('JSYH', '中国建设银行'), ('NYYH', '中国农业银行'),
  ('ZGYH', '中国银行'), ('XYYH', '兴业银行'), ('ZSYH', '招商银行');

-- The branches the statements of each query connection may see: the
-- connection is its server process (PID) started at QDSJ, which no
-- statement can change. Written by the server as the operator's branches
-- change, and removed with the connection (rows of connections that ended
-- otherwise go when the next query connection opens). The query roles
-- cannot read it.
CREATE TABLE tCXYYB (
  PID INTEGER NOT NULL,
  QDSJ TIMESTAMPTZ NOT NULL,
  YYBS TEXT[] NOT NULL,
  PRIMARY KEY (PID, QDSJ)
);

-- @deferred: what follows is made after a bulk load of demo data.

CREATE INDEX iZJZH_YYB ON tZJZH (YYB, BZ);

-- The branch of an arrangement or a correspondence follows its fund
-- account, whoever writes any of the three tables: a value a writer gives
-- does not count.
CREATE FUNCTION tYZZZDY_BRANCH() RETURNS trigger LANGUAGE plpgsql
  SET search_path = movara, pg_catalog AS $$
BEGIN
  NEW.YYB := COALESCE((SELECT YYB FROM tZJZH WHERE ZJZH = NEW.ZJZH AND BZ = NEW.BZ), '');
  RETURN NEW;
END $$;
CREATE TRIGGER tYZZZDY_BRANCH BEFORE INSERT OR UPDATE ON tYZZZDY
  FOR EACH ROW EXECUTE FUNCTION tYZZZDY_BRANCH();

CREATE FUNCTION tCGZHDY_BRANCH() RETURNS trigger LANGUAGE plpgsql
  SET search_path = movara, pg_catalog AS $$
BEGIN
  NEW.YYB := COALESCE((SELECT min(YYB) FROM tZJZH WHERE ZJZH = NEW.ZJZH), '');
  RETURN NEW;
END $$;
CREATE TRIGGER tCGZHDY_BRANCH BEFORE INSERT OR UPDATE ON tCGZHDY
  FOR EACH ROW EXECUTE FUNCTION tCGZHDY_BRANCH();

-- A change of a fund account's row touches the rows that follow it; their
-- own triggers above set their branch.
CREATE FUNCTION tZJZH_BRANCH() RETURNS trigger LANGUAGE plpgsql
  SET search_path = movara, pg_catalog AS $$
BEGIN
  IF TG_OP <> 'INSERT' THEN
    UPDATE tYZZZDY SET YYB = '' WHERE ZJZH = OLD.ZJZH AND BZ = OLD.BZ;
    UPDATE tCGZHDY SET YYB = '' WHERE ZJZH = OLD.ZJZH;
  END IF;
  IF TG_OP <> 'DELETE' THEN
    UPDATE tYZZZDY SET YYB = '' WHERE ZJZH = NEW.ZJZH AND BZ = NEW.BZ;
    UPDATE tCGZHDY SET YYB = '' WHERE ZJZH = NEW.ZJZH;
  END IF;
  RETURN NULL;
END $$;
CREATE TRIGGER tZJZH_BRANCH AFTER INSERT OR DELETE OR UPDATE OF ZJZH, BZ, YYB ON tZJZH
  FOR EACH ROW EXECUTE FUNCTION tZJZH_BRANCH();

-- The branch filter: the query roles read tZJZH, tYZZZDY, tCGZHDY and
-- tKHXX only in rows of the branches their connection's row of tCXYYB
-- names. The list is read once per statement (the sub-select makes it an
-- init plan), and the comparison with each row's YYB is the only cost per
-- row. NULL and empty branches are never permitted. PARALLEL RESTRICTED:
-- the statement's own process evaluates the init plan and hands the list
-- to its parallel workers (which are other processes: in one of them the
-- function would find no row and permit nothing).
CREATE FUNCTION movara_permitted_branches() RETURNS text[] LANGUAGE sql STABLE SECURITY DEFINER PARALLEL RESTRICTED
  SET search_path = movara, pg_catalog AS $$
  SELECT COALESCE((SELECT B.YYBS
                     FROM tCXYYB B
                    WHERE B.PID = pg_backend_pid()
                      AND B.QDSJ = (SELECT A.backend_start FROM pg_stat_get_activity(pg_backend_pid()) A)),
                  '{}')
$$;
REVOKE EXECUTE ON FUNCTION movara_permitted_branches() FROM PUBLIC;

ALTER TABLE tZJZH ENABLE ROW LEVEL SECURITY;
ALTER TABLE tYZZZDY ENABLE ROW LEVEL SECURITY;
ALTER TABLE tCGZHDY ENABLE ROW LEVEL SECURITY;
ALTER TABLE tKHXX ENABLE ROW LEVEL SECURITY;
CREATE POLICY tZJZH_BRANCH ON tZJZH FOR SELECT USING (YYB = ANY ((SELECT movara_permitted_branches())::text[]));
CREATE POLICY tYZZZDY_BRANCH ON tYZZZDY FOR SELECT USING (YYB = ANY ((SELECT movara_permitted_branches())::text[]));
CREATE POLICY tCGZHDY_BRANCH ON tCGZHDY FOR SELECT USING (YYB = ANY ((SELECT movara_permitted_branches())::text[]));
CREATE POLICY tKHXX_BRANCH ON tKHXX FOR SELECT USING (YYB = ANY ((SELECT movara_permitted_branches())::text[]));

-- The temporary storage a query connection's statement may write: set
-- once by the server when the connection opens, and only ever lowered, so
-- that a statement calling this gains nothing. temp_file_limit is a
-- setting the query roles may not change themselves.
CREATE FUNCTION movara_limit_temp_files(kilobytes bigint) RETURNS void LANGUAGE plpgsql SECURITY DEFINER
  SET search_path = pg_catalog AS $$
DECLARE
  current bigint := (SELECT setting::bigint FROM pg_settings WHERE name = 'temp_file_limit');
BEGIN
  IF kilobytes >= 0 AND (current < 0 OR kilobytes < current) THEN
    PERFORM set_config('temp_file_limit', kilobytes || 'kB', false);
  END IF;
END $$;
REVOKE EXECUTE ON FUNCTION movara_limit_temp_files(bigint) FROM PUBLIC;

ANALYZE;

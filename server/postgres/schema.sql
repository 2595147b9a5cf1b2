-- PostgreSQL's own part of the schema, around the tables of
-- server/schema.sql: before them the schema movara that holds them, in a
-- database whose texts compare and sort by their bytes as on SQLite (its
-- collation is C, which init checks), and a table of its own; after them,
-- made after the bulk load, what SQLite keeps with AFTER triggers kept by
-- row triggers before the write, and the branch filter of the query
-- connections as row-level security.
--
-- The roles that read through the filter are granted their tables by the
-- server when it sets the database up (QueryRoles.cpp), as their names
-- follow the owner's.

CREATE SCHEMA movara;
SET search_path = movara, pg_catalog;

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

-- @deferred: what follows is made after a bulk load.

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

-- Batches and journal rows are numbered by the database, in the order
-- they are written, whichever server writes them.
ALTER TABLE tCGPC ALTER COLUMN PCH ADD GENERATED ALWAYS AS IDENTITY;
ALTER TABLE tCGZHRZ ALTER COLUMN XH ADD GENERATED ALWAYS AS IDENTITY;

-- The journal is append-only: its branch is set from the fund account
-- whatever a writer gives, and no UPDATE, DELETE or TRUNCATE of it runs,
-- whoever sends it (a superuser too). The owner, the role the server
-- works as, keeps only INSERT and SELECT on it; the query roles have
-- nothing on it.
CREATE FUNCTION tCGZHRZ_BRANCH() RETURNS trigger LANGUAGE plpgsql
  SET search_path = movara, pg_catalog AS $$
BEGIN
  NEW.YYB := COALESCE((SELECT min(YYB) FROM tZJZH WHERE ZJZH = NEW.ZJZH), '');
  RETURN NEW;
END $$;
CREATE TRIGGER tCGZHRZ_BRANCH BEFORE INSERT ON tCGZHRZ
  FOR EACH ROW EXECUTE FUNCTION tCGZHRZ_BRANCH();
CREATE FUNCTION tCGZHRZ_APPEND_ONLY() RETURNS trigger LANGUAGE plpgsql
  SET search_path = movara, pg_catalog AS $$
BEGIN
  RAISE EXCEPTION 'the journal tCGZHRZ is append-only: % refused', TG_OP USING ERRCODE = 'insufficient_privilege';
END $$;
CREATE TRIGGER tCGZHRZ_APPEND_ONLY BEFORE UPDATE OR DELETE ON tCGZHRZ
  FOR EACH ROW EXECUTE FUNCTION tCGZHRZ_APPEND_ONLY();
CREATE TRIGGER tCGZHRZ_NO_TRUNCATE BEFORE TRUNCATE ON tCGZHRZ
  FOR EACH STATEMENT EXECUTE FUNCTION tCGZHRZ_APPEND_ONLY();
REVOKE ALL ON tCGZHRZ FROM PUBLIC, CURRENT_USER;
GRANT INSERT, SELECT ON tCGZHRZ TO CURRENT_USER;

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

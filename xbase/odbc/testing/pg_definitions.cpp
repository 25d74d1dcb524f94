// What a SQL Server has built in and the stand-in's PostgreSQL server lacks:
// the functions the translated statements call (schema tsql, searched
// before pg_catalog), the catalogue views of sys answered from the real
// catalogue of the connection's database (its schema), and the register of
// stand-in databases and linked servers those views read. Installed once per
// server by the first connection.
#include "xbase/odbc/testing/pg_definitions.h"

namespace xb::odbc::testing {

const char* pgDefinitions() {
  return R"SQL(
CREATE SCHEMA tsql;
CREATE EXTENSION citext SCHEMA tsql;
SET search_path TO tsql, public, pg_catalog;
CREATE SCHEMA sys;
-- The databases each stand-in reaches: the schema of the stand-in's main
-- database (owner), the schema that holds the database, its name and, for a
-- database on a linked server, the server's name.
CREATE TABLE tsql.databases (owner text NOT NULL, schema_name text NOT NULL, name citext NOT NULL, link citext,
  UNIQUE (owner, name, link));
-- What ALTER DATABASE sets on a database: its recovery model, its default
-- collation (the server's until set) and who may connect.
ALTER TABLE tsql.databases ADD COLUMN recovery citext NOT NULL DEFAULT 'FULL',
  ADD COLUMN collation_name citext NOT NULL DEFAULT 'Slovak_CI_AS', ADD COLUMN user_access citext NOT NULL DEFAULT 'MULTI_USER';
-- The linked servers each stand-in's server defines (sys.servers): those it
-- was given a database on, and those sp_addlinkedserver adds; their logins
-- and options. A remote password is not kept: nothing reads it back.
CREATE TABLE tsql.servers (owner text NOT NULL, name citext NOT NULL, product text, UNIQUE (owner, name));
CREATE TABLE tsql.linked_logins (owner text NOT NULL, server citext NOT NULL, locallogin citext, useself boolean NOT NULL,
  rmtuser text, CONSTRAINT linked_logins_key UNIQUE (owner, server, locallogin));
CREATE TABLE tsql.server_options (owner text NOT NULL, server citext NOT NULL, optname citext NOT NULL, optvalue text,
  CONSTRAINT server_options_key UNIQUE (owner, server, optname));
CREATE FUNCTION tsql.register_link() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  IF NEW.link IS NOT NULL THEN
    INSERT INTO tsql.servers (owner, name, product) VALUES (NEW.owner, NEW.link, 'SQL Server') ON CONFLICT DO NOTHING;
  END IF;
  RETURN NEW;
END $$;
CREATE TRIGGER register_link AFTER INSERT ON tsql.databases FOR EACH ROW EXECUTE FUNCTION tsql.register_link();

-- The server a session is on: the schema of its stand-in's main database,
-- kept while USE moves the session to another of the server's databases.
CREATE FUNCTION tsql.server() RETURNS text LANGUAGE sql STABLE AS $$
  SELECT coalesce(nullif(current_setting('tsql.server', true), ''), current_schema()) $$;
-- CREATE DATABASE, DROP DATABASE and USE of a database the stand-in was not
-- given: a schema of the server's own, kept in its register.
CREATE PROCEDURE tsql.create_database(dbname text) LANGUAGE plpgsql AS $$
DECLARE sch text := tsql.server() || '_' || substr(md5(lower(dbname)), 1, 16);
BEGIN
  IF EXISTS (SELECT 1 FROM tsql.databases WHERE owner = tsql.server() AND name = dbname AND link IS NULL) THEN
    RAISE EXCEPTION 'Database ''%'' already exists. Choose a different database name.', dbname USING ERRCODE = '42P04';
  END IF;
  EXECUTE 'CREATE SCHEMA ' || quote_ident(sch);
  INSERT INTO tsql.databases (owner, schema_name, name, link) VALUES (tsql.server(), sch, dbname, NULL);
END $$;
CREATE PROCEDURE tsql.drop_database(dbname text) LANGUAGE plpgsql AS $$
DECLARE sch text;
BEGIN
  SELECT schema_name INTO sch FROM tsql.databases WHERE owner = tsql.server() AND name = dbname AND link IS NULL;
  IF sch IS NULL OR sch = tsql.server() OR sch = current_schema() THEN
    RAISE EXCEPTION 'Cannot drop the database ''%'', because it does not exist or it is in use.', dbname USING ERRCODE = '55006';
  END IF;
  EXECUTE 'DROP SCHEMA ' || quote_ident(sch) || ' CASCADE';
  DELETE FROM tsql.databases WHERE owner = tsql.server() AND name = dbname AND link IS NULL;
END $$;
CREATE PROCEDURE tsql.use_database(dbname text) LANGUAGE plpgsql AS $$
DECLARE sch text;
BEGIN
  SELECT schema_name INTO sch FROM tsql.databases WHERE owner = tsql.server() AND name = dbname AND link IS NULL;
  IF sch IS NULL THEN
    RAISE EXCEPTION 'Database ''%'' does not exist. Make sure that the name is entered correctly.', dbname USING ERRCODE = '3D000';
  END IF;
  PERFORM set_config('search_path', quote_ident(sch) || ', tsql, pg_catalog', false);
END $$;

-- A bit column is boolean: 0 and 1 compare with it and go into it as on the server.
UPDATE pg_cast SET castcontext = 'i' WHERE castsource = 'integer'::regtype AND casttarget = 'boolean'::regtype;
-- + joins text as on the server.
CREATE OPERATOR tsql.+ (LEFTARG = text, RIGHTARG = text, FUNCTION = textcat);

-- ISNULL(a, b): a unless it is NULL, then b as a's type; a bit column with
-- 0 or 1 too.
CREATE FUNCTION tsql.isnull(anycompatible, anycompatible) RETURNS anycompatible LANGUAGE sql IMMUTABLE AS $$ SELECT coalesce($1, $2) $$;
CREATE FUNCTION tsql.isnull(boolean, integer) RETURNS boolean LANGUAGE sql IMMUTABLE AS $$ SELECT coalesce($1, $2 <> 0) $$;
-- LEN ignores trailing blanks.
CREATE FUNCTION tsql.len(text) RETURNS int LANGUAGE sql IMMUTABLE AS $$ SELECT length(rtrim($1)) $$;
-- CHARINDEX and REPLACE find text as the columns' collation compares it
-- (case-insensitive); PostgreSQL searches no nondeterministic collation.
CREATE FUNCTION tsql.charindex(text, text) RETURNS int LANGUAGE sql IMMUTABLE AS $$
  SELECT strpos(lower($2 COLLATE "sk-x-icu"), lower($1 COLLATE "sk-x-icu")) $$;
CREATE FUNCTION tsql.charindex(text, text, int) RETURNS int LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN tsql.charindex($1, substr($2, greatest($3, 1))) = 0 THEN 0 ELSE tsql.charindex($1, substr($2, greatest($3, 1))) + greatest($3, 1) - 1 END $$;
CREATE FUNCTION tsql.replace(s text, f text, r text) RETURNS text LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN f COLLATE "C" = '' THEN s ELSE regexp_replace(s COLLATE "sk-x-icu", regexp_replace(f COLLATE "sk-x-icu", '([.^$*+?()\[\]{}|\\])', '\\\1', 'g'),
                                                    pg_catalog.replace(r COLLATE "sk-x-icu", '\', '\\'), 'gi') END $$;
-- SUBSTRING with a start or length given as a number of another type (a
-- bound decimal), which the server converts to int.
CREATE FUNCTION tsql.substring(text, numeric, numeric) RETURNS text LANGUAGE sql IMMUTABLE AS $$
  SELECT substr($1, trunc($2)::int, trunc($3)::int) $$;
CREATE FUNCTION tsql.replicate(text, int) RETURNS text LANGUAGE sql IMMUTABLE AS $$ SELECT repeat($1, $2) $$;
CREATE FUNCTION tsql.space(int) RETURNS text LANGUAGE sql IMMUTABLE AS $$ SELECT repeat(' ', $1) $$;
CREATE FUNCTION tsql.round(double precision, int) RETURNS double precision LANGUAGE sql IMMUTABLE AS $$ SELECT round($1::numeric, $2)::double precision $$;
CREATE FUNCTION tsql.round(numeric, int, int) RETURNS numeric LANGUAGE sql IMMUTABLE AS $$ SELECT CASE WHEN $3 = 0 THEN round($1, $2) ELSE trunc($1, $2) END $$;
CREATE FUNCTION tsql.newid() RETURNS uuid LANGUAGE sql AS $$ SELECT gen_random_uuid() $$;
-- The last identity value of the session, NULL before any.
CREATE FUNCTION tsql.scope_identity() RETURNS numeric LANGUAGE plpgsql AS $$
BEGIN RETURN lastval(); EXCEPTION WHEN others THEN RETURN NULL; END $$;

CREATE FUNCTION tsql.dateadd(part text, n int, d timestamp) RETURNS timestamp(3) LANGUAGE sql IMMUTABLE AS $$
  SELECT d + CASE lower(part)
    WHEN 'year' THEN make_interval(years => n) WHEN 'yy' THEN make_interval(years => n)
    WHEN 'quarter' THEN make_interval(months => 3 * n) WHEN 'month' THEN make_interval(months => n) WHEN 'mm' THEN make_interval(months => n)
    WHEN 'week' THEN make_interval(weeks => n) WHEN 'wk' THEN make_interval(weeks => n)
    WHEN 'hour' THEN make_interval(hours => n) WHEN 'hh' THEN make_interval(hours => n)
    WHEN 'minute' THEN make_interval(mins => n) WHEN 'mi' THEN make_interval(mins => n)
    WHEN 'second' THEN make_interval(secs => n) WHEN 'ss' THEN make_interval(secs => n)
    WHEN 'millisecond' THEN make_interval(secs => n / 1000.0) WHEN 'ms' THEN make_interval(secs => n / 1000.0)
    ELSE make_interval(days => n) END $$;
-- Boundaries crossed between a and b, as the server counts them.
CREATE FUNCTION tsql.datediff(part text, a timestamp, b timestamp) RETURNS int LANGUAGE sql IMMUTABLE AS $$
  SELECT (CASE lower(part)
    WHEN 'year' THEN extract(year FROM b) - extract(year FROM a) WHEN 'yy' THEN extract(year FROM b) - extract(year FROM a)
    WHEN 'month' THEN (extract(year FROM b) * 12 + extract(month FROM b)) - (extract(year FROM a) * 12 + extract(month FROM a))
    WHEN 'mm' THEN (extract(year FROM b) * 12 + extract(month FROM b)) - (extract(year FROM a) * 12 + extract(month FROM a))
    WHEN 'hour' THEN floor(extract(epoch FROM date_trunc('hour', b)) / 3600) - floor(extract(epoch FROM date_trunc('hour', a)) / 3600)
    WHEN 'minute' THEN floor(extract(epoch FROM date_trunc('minute', b)) / 60) - floor(extract(epoch FROM date_trunc('minute', a)) / 60)
    WHEN 'mi' THEN floor(extract(epoch FROM date_trunc('minute', b)) / 60) - floor(extract(epoch FROM date_trunc('minute', a)) / 60)
    WHEN 'second' THEN extract(epoch FROM date_trunc('second', b)) - extract(epoch FROM date_trunc('second', a))
    WHEN 'ss' THEN extract(epoch FROM date_trunc('second', b)) - extract(epoch FROM date_trunc('second', a))
    ELSE b::date - a::date END)::int $$;
CREATE FUNCTION tsql.datepart(part text, d timestamp) RETURNS int LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE lower(part) WHEN 'weekday' THEN extract(dow FROM d)::int + 1 WHEN 'dw' THEN extract(dow FROM d)::int + 1
    WHEN 'yy' THEN extract(year FROM d)::int WHEN 'mm' THEN extract(month FROM d)::int WHEN 'dd' THEN extract(day FROM d)::int
    ELSE date_part(lower(part), d)::int END $$;
CREATE FUNCTION tsql.year(timestamp) RETURNS int LANGUAGE sql IMMUTABLE AS $$ SELECT extract(year FROM $1)::int $$;
CREATE FUNCTION tsql.month(timestamp) RETURNS int LANGUAGE sql IMMUTABLE AS $$ SELECT extract(month FROM $1)::int $$;
CREATE FUNCTION tsql.day(timestamp) RETURNS int LANGUAGE sql IMMUTABLE AS $$ SELECT extract(day FROM $1)::int $$;

-- money and smallmoney hold the server's ranges (8115 past them); the
-- server's arithmetic of money answers money: money with money, and with
-- whole numbers (a decimal takes over, as the server's type precedence has it).
CREATE DOMAIN tsql.money AS numeric(19,4) CONSTRAINT money_range CHECK (VALUE BETWEEN -922337203685477.5808 AND 922337203685477.5807);
CREATE DOMAIN tsql.smallmoney AS numeric(10,4) CONSTRAINT smallmoney_range CHECK (VALUE BETWEEN -214748.3648 AND 214748.3647);
DO $xb_money$
DECLARE
  op record;
  pair record;
BEGIN
  FOR op IN SELECT * FROM (VALUES ('+', 'add', '$1::numeric + $2::numeric'), ('-', 'sub', '$1::numeric - $2::numeric'),
                                  ('*', 'mul', 'round($1::numeric * $2::numeric, 4)'), ('/', 'div', 'round($1::numeric / $2::numeric, 4)')) o(sym, name, body) LOOP
    FOR pair IN SELECT * FROM (VALUES ('tsql.money', 'tsql.money', 'mm'), ('tsql.money', 'integer', 'mi'), ('integer', 'tsql.money', 'im'),
                                      ('tsql.money', 'bigint', 'mb'), ('bigint', 'tsql.money', 'bm'), ('tsql.money', 'smallint', 'ms'),
                                      ('smallint', 'tsql.money', 'sm')) p(l, r, tag) LOOP
      EXECUTE format('CREATE FUNCTION tsql.money_%s_%s(%s, %s) RETURNS tsql.money LANGUAGE sql IMMUTABLE AS $f$ SELECT (%s)::tsql.money $f$',
                     op.name, pair.tag, pair.l, pair.r, op.body);
      EXECUTE format('CREATE OPERATOR tsql.%s (LEFTARG = %s, RIGHTARG = %s, FUNCTION = tsql.money_%s_%s)', op.sym, pair.l, pair.r, op.name, pair.tag);
    END LOOP;
    -- a decimal with a whole number as before: without an operator of
    -- exactly these types money's would be as near a choice as numeric's
    FOR pair IN SELECT * FROM (VALUES ('numeric', 'integer', 'ni'), ('integer', 'numeric', 'in'), ('numeric', 'bigint', 'nb'),
                                      ('bigint', 'numeric', 'bn'), ('numeric', 'smallint', 'ns'), ('smallint', 'numeric', 'sn')) p(l, r, tag) LOOP
      EXECUTE format('CREATE FUNCTION tsql.numeric_%s_%s(%s, %s) RETURNS numeric LANGUAGE sql IMMUTABLE AS $f$ SELECT $1::numeric %s $2::numeric $f$',
                     op.name, pair.tag, pair.l, pair.r, op.sym);
      EXECUTE format('CREATE OPERATOR tsql.%s (LEFTARG = %s, RIGHTARG = %s, FUNCTION = tsql.numeric_%s_%s)', op.sym, pair.l, pair.r, op.name, pair.tag);
    END LOOP;
  END LOOP;
END $xb_money$;
-- What the server stores of text in a varchar, char or text column: the
-- database's code page 1250, a letter outside it as "?".
CREATE FUNCTION tsql.code_page(s text) RETURNS text LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
  r text := '';
  c text;
BEGIN
  IF s IS NULL THEN RETURN NULL; END IF;
  BEGIN
    PERFORM convert_to(s, 'WIN1250');
    RETURN s;
  EXCEPTION WHEN untranslatable_character THEN NULL;
  END;
  FOREACH c IN ARRAY regexp_split_to_array(s COLLATE "C", '') LOOP
    BEGIN
      PERFORM convert_to(c, 'WIN1250');
      r := r || c;
    EXCEPTION WHEN untranslatable_character THEN r := r || '?';
    END;
  END LOOP;
  RETURN r;
END $$;

-- Locks as the server takes them. A row read WITH (UPDLOCK) is held FOR
-- SHARE (writers wait, plain readers do not) and by an advisory lock of its
-- key, which the next UPDLOCK reader of that row waits on (the update lock's
-- conflict with itself). The key is the table's primary key, else the row's
-- place.
CREATE FUNCTION tsql.update_lock(rel oid, r jsonb, place tid) RETURNS boolean LANGUAGE plpgsql AS $$
DECLARE k text;
BEGIN
  SELECT string_agg(r ->> a.attname, E'\x1f' ORDER BY array_position(i.indkey::int2[], a.attnum)) INTO k
    FROM pg_index i JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = ANY (i.indkey::int2[])
   WHERE i.indrelid = rel AND i.indisprimary;
  PERFORM pg_advisory_xact_lock(hashtextextended('row:' || rel::text || ':' || coalesce(k, place::text), 0));
  RETURN true;
END $$;
-- HOLDLOCK's key range: a reader holds its table's range (shared) to the
-- end of its transaction; an INSERT into the table waits for the readers of
-- other sessions (the server's insert range lock, taken for the moment).
-- Under UPDLOCK the range is the server's RangeS-U, which conflicts with
-- itself: such a reader first takes the table's update range alone, so a
-- second one waits at its read instead of both holding the range and each
-- insert then waiting for the other's (a deadlock).
CREATE FUNCTION tsql.range_key(rel oid) RETURNS bigint LANGUAGE sql IMMUTABLE AS $$ SELECT hashtextextended('range:' || rel::text, 0) $$;
CREATE FUNCTION tsql.update_range_key(rel oid) RETURNS bigint LANGUAGE sql IMMUTABLE AS $$ SELECT hashtextextended('update range:' || rel::text, 0) $$;
CREATE FUNCTION tsql.hold_range(rel regclass, upd boolean DEFAULT false) RETURNS void LANGUAGE plpgsql AS $$
BEGIN
  IF upd THEN PERFORM pg_advisory_xact_lock(tsql.update_range_key(rel)); END IF;
  PERFORM pg_advisory_xact_lock_shared(tsql.range_key(rel));
END $$;
CREATE FUNCTION tsql.insert_range() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  PERFORM pg_advisory_lock(tsql.range_key(TG_RELID));
  PERFORM pg_advisory_unlock(tsql.range_key(TG_RELID));
  RETURN NULL;
END $$;
-- sp_getapplock @Resource, @LockMode, @LockOwner (Transaction, Session),
-- @LockTimeout (ms; -1 or none waits, 0 does not): 0 granted at once, 1
-- granted after waiting, -1 timed out, -999 a wrong parameter. A mode is
-- one or two advisory locks of the resource: x (Exclusive alone, every
-- other mode shared) and u (Update's own, so two Updates wait for each
-- other). The intent modes are not played (-999).
CREATE FUNCTION tsql.applock_keys(resource text, mode text) RETURNS TABLE (k bigint, excl boolean) LANGUAGE sql IMMUTABLE AS $$
  SELECT hashtextextended('applock:' || (resource COLLATE "C") || ':' || x.part, 0), x.excl
    FROM (VALUES ('x', false, 'shared'), ('x', false, 'update'), ('u', true, 'update'), ('x', true, 'exclusive')) x(part, excl, m)
   WHERE x.m = lower(mode) $$;
-- The advisory locks of this session on `key`, as pg_locks shows a bigint key.
CREATE FUNCTION tsql.advisory_held(key bigint, excl boolean) RETURNS boolean LANGUAGE sql STABLE AS $$
  SELECT EXISTS (SELECT 1 FROM pg_locks l WHERE l.locktype = 'advisory' AND l.pid = pg_backend_pid() AND l.objsubid = 1 AND l.granted
                    AND ((l.classid::bigint << 32) | l.objid::bigint) = key AND l.mode = CASE WHEN excl THEN 'ExclusiveLock' ELSE 'ShareLock' END) $$;
-- `xact`: whether the caller's session has a transaction open (the
-- connection knows; a function cannot tell).
CREATE FUNCTION tsql.sp_getapplock(resource text, mode text, owner text DEFAULT 'Transaction', timeout int DEFAULT NULL,
                                   xact boolean DEFAULT false)
RETURNS int LANGUAGE plpgsql AS $$
DECLARE
  session boolean := lower(coalesce(owner, 'transaction')) = 'session';
  waited boolean := false;
  deadline timestamptz;
  key record;
  got boolean;
  taken bigint[] := '{}';
  takenx boolean[] := '{}';
  i int;
BEGIN
  IF resource IS NULL OR length(resource) > 255 OR lower(coalesce(owner, 'transaction')) NOT IN ('session', 'transaction')
     OR NOT EXISTS (SELECT 1 FROM tsql.applock_keys(resource, mode)) THEN
    RETURN -999;
  END IF;
  IF NOT session AND NOT xact THEN
    RAISE EXCEPTION 'You attempted to acquire a transactional application lock without an active transaction.' USING ERRCODE = 'XB223';
  END IF;
  IF timeout IS NOT NULL AND timeout >= 0 THEN deadline := clock_timestamp() + make_interval(secs => timeout / 1000.0); END IF;
  FOR key IN SELECT * FROM tsql.applock_keys(resource, mode) ORDER BY k LOOP
    LOOP
      got := CASE WHEN session AND key.excl THEN pg_try_advisory_lock(key.k) WHEN session THEN pg_try_advisory_lock_shared(key.k)
                  WHEN key.excl THEN pg_try_advisory_xact_lock(key.k) ELSE pg_try_advisory_xact_lock_shared(key.k) END;
      EXIT WHEN got;
      IF deadline IS NOT NULL AND clock_timestamp() >= deadline THEN
        IF session THEN  -- what this call took goes back
          FOR i IN 1 .. coalesce(array_length(taken, 1), 0) LOOP
            PERFORM CASE WHEN takenx[i] THEN pg_advisory_unlock(taken[i]) ELSE pg_advisory_unlock_shared(taken[i]) END;
          END LOOP;
        END IF;
        RETURN -1;
      END IF;
      waited := true;
      PERFORM pg_sleep(0.01);
    END LOOP;
    taken := taken || key.k;
    takenx := takenx || key.excl;
  END LOOP;
  RETURN CASE WHEN waited THEN 1 ELSE 0 END;
END $$;
-- sp_releaseapplock @Resource, @LockOwner: 0, or -999 when the lock is not
-- held. PostgreSQL gives a transaction's advisory locks back only at its
-- end: a transaction's application lock is answered as released and kept
-- until then.
CREATE FUNCTION tsql.sp_releaseapplock(resource text, owner text DEFAULT 'Transaction') RETURNS int LANGUAGE plpgsql AS $$
DECLARE
  m text;
  key record;
BEGIN
  FOREACH m IN ARRAY ARRAY['update', 'exclusive', 'shared'] LOOP
    IF (SELECT bool_and(tsql.advisory_held(k.k, k.excl)) FROM tsql.applock_keys(resource, m) k) THEN
      IF lower(coalesce(owner, 'transaction')) = 'session' THEN
        FOR key IN SELECT * FROM tsql.applock_keys(resource, m) LOOP
          PERFORM CASE WHEN key.excl THEN pg_advisory_unlock(key.k) ELSE pg_advisory_unlock_shared(key.k) END;
        END LOOP;
      END IF;
      RETURN 0;
    END IF;
  END LOOP;
  RETURN -999;
END $$;

-- datetime keeps time in 1/300 s ticks: .000, .003 and .007 endings.
CREATE FUNCTION tsql.datetime_ticks(t timestamp) RETURNS timestamp(3) LANGUAGE sql IMMUTABLE AS $$
  SELECT date_trunc('second', t) + make_interval(secs => round(extract(microseconds FROM t - date_trunc('second', t)) * 300 / 1000000.0) / 300.0) $$;
-- The trigger that rounds the datetime columns named as its arguments.
-- A datetime before 1753 and a smalldatetime outside 1900-01-01 to
-- 2079-06-06 are the server's error 242; smalldatetime keeps minutes
-- (29.998 seconds or less round down, 29.999 up).
CREATE FUNCTION tsql.datetime_value(v text) RETURNS jsonb LANGUAGE plpgsql IMMUTABLE AS $$
BEGIN
  IF v::timestamp < '1753-01-01' THEN
    RAISE EXCEPTION 'The conversion of a varchar data type to a datetime data type resulted in an out-of-range value.' USING ERRCODE = 'XB242';
  END IF;
  RETURN to_jsonb(tsql.datetime_ticks(v::timestamp));
END $$;
CREATE FUNCTION tsql.smalldatetime_value(v text) RETURNS jsonb LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE m timestamp := date_trunc('minute', v::timestamp + interval '30.001 seconds');
BEGIN
  IF m < '1900-01-01' OR m >= '2079-06-07' THEN
    RAISE EXCEPTION 'The conversion of a varchar data type to a smalldatetime data type resulted in an out-of-range value.' USING ERRCODE = 'XB242';
  END IF;
  RETURN to_jsonb(m);
END $$;
CREATE FUNCTION tsql.code_page_value(v text) RETURNS jsonb LANGUAGE sql IMMUTABLE AS $$ SELECT to_jsonb(tsql.code_page(v)) $$;
-- The trigger that keeps the server's rule of the columns named after its
-- first argument, the rule: a function from a column's text to its value.
CREATE FUNCTION tsql.column_rule() RETURNS trigger LANGUAGE plpgsql AS $$
DECLARE
  j jsonb := to_jsonb(NEW);
  v jsonb;
BEGIN
  FOR i IN 1 .. TG_NARGS - 1 LOOP
    IF j ->> TG_ARGV[i] IS NOT NULL OR TG_ARGV[0] = 'tsql.rowversion_value' THEN
      EXECUTE format('SELECT %s($1)', TG_ARGV[0]) INTO v USING j ->> TG_ARGV[i];
      j := jsonb_set(j, ARRAY[TG_ARGV[i]], v);
    END IF;
  END LOOP;
  NEW := jsonb_populate_record(NEW, j);
  RETURN NEW;
END $$;

-- A row version: eight bytes from one counter of the server, new on every write.
CREATE SEQUENCE tsql.rowversion_seq;
CREATE FUNCTION tsql.rowversion() RETURNS bytea LANGUAGE sql AS $$ SELECT int8send(nextval('tsql.rowversion_seq')) $$;
CREATE FUNCTION tsql.rowversion_value(v text) RETURNS jsonb LANGUAGE sql AS $$ SELECT to_jsonb('\x' || encode(tsql.rowversion(), 'hex')) $$;

-- The server's own properties; its collation is the firms' one.
CREATE FUNCTION tsql.serverproperty(p text) RETURNS text LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE lower(p) WHEN 'collation' THEN 'Slovak_CI_AS' WHEN 'productversion' THEN '15.0.2000.5' WHEN 'edition' THEN 'Developer Edition'
    ELSE NULL END $$;
-- The collations the system names, ordered as their languages order and
-- comparing as the server's _CI_AS ones do: case-insensitive (strength 2)
-- and accent-sensitive. A character column the stand-in makes takes its
-- database's unless it names one; char keeps its padding rule (trailing
-- blanks do not count for = and for keys).
CREATE COLLATION tsql.slovak_ci_as (provider = icu, locale = 'sk-SK-u-ks-level2', deterministic = false);
CREATE COLLATION tsql.czech_ci_as (provider = icu, locale = 'cs-CZ-u-ks-level2', deterministic = false);
CREATE COLLATION tsql.french_ci_as (provider = icu, locale = 'fr-FR-u-ks-level2', deterministic = false);
CREATE COLLATION tsql.sql_latin1_general_cp1_ci_as (provider = icu, locale = 'en-US-u-ks-level2', deterministic = false);
-- The one a column gets that names none: the catalogue answers its
-- database's collation for it.
CREATE COLLATION tsql.database_ci_as (provider = icu, locale = 'sk-SK-u-ks-level2', deterministic = false);
-- Trailing blanks do not count when the server compares text (varchar as
-- well as char: for =, <>, <, IN, joins, keys, GROUP BY and DISTINCT),
-- which no collation can say. So varchar has padded operators of its own: = <> < <=
-- > >= of varchar with varchar or char, and of text with text (schema tsql
-- comes before pg_catalog, so its text operators hide PostgreSQL's), each
-- the char type's own comparison (under the operands' collation), and
-- varchar's default key classes (btree, hash) made of them, which unique
-- keys, indexes, grouping and sorting take. The values stay as written.
DO $xb_padded$
DECLARE p record; f record; ty text;
BEGIN
  FOR p IN SELECT * FROM (VALUES ('varchar', 'varchar', 'vv'), ('varchar', 'bpchar', 'vb'), ('bpchar', 'varchar', 'bv'),
                                 ('text', 'text', 'tt')) x(l, r, tag) LOOP
    FOR f IN SELECT * FROM (VALUES ('eq', '=', '=', '<>', 'eqsel', 'eqjoinsel'), ('ne', '<>', '<>', '=', 'neqsel', 'neqjoinsel'),
                                   ('lt', '<', '>', '>=', 'scalarltsel', 'scalarltjoinsel'), ('le', '<=', '>=', '>', 'scalarlesel', 'scalarlejoinsel'),
                                   ('gt', '>', '<', '<=', 'scalargtsel', 'scalargtjoinsel'), ('ge', '>=', '<=', '<', 'scalargesel', 'scalargejoinsel')) y(fn, sym, com, neg, rs, js) LOOP
      EXECUTE format('CREATE FUNCTION tsql.padded_%s_%s(%s, %s) RETURNS boolean AS %L LANGUAGE internal IMMUTABLE STRICT PARALLEL SAFE LEAKPROOF',
                     f.fn, p.tag, p.l, p.r, 'bpchar' || f.fn);
      EXECUTE format('CREATE OPERATOR tsql.%s (LEFTARG = %s, RIGHTARG = %s, FUNCTION = tsql.padded_%s_%s, COMMUTATOR = OPERATOR(tsql.%s), '
                     'NEGATOR = OPERATOR(tsql.%s), RESTRICT = %s, JOIN = %s%s)', f.sym, p.l, p.r, f.fn, p.tag, f.com, f.neg, f.rs, f.js,
                     CASE WHEN f.fn = 'eq' AND p.l = p.r THEN ', HASHES, MERGES' ELSE '' END);
    END LOOP;
  END LOOP;
  FOREACH ty IN ARRAY ARRAY['varchar', 'text'] LOOP
    EXECUTE format('CREATE FUNCTION tsql.padded_cmp(%1$s, %1$s) RETURNS int AS %2$L LANGUAGE internal IMMUTABLE STRICT PARALLEL SAFE', ty, 'bpcharcmp');
    EXECUTE format('CREATE FUNCTION tsql.padded_hash(%1$s) RETURNS int AS %2$L LANGUAGE internal IMMUTABLE STRICT PARALLEL SAFE', ty, 'hashbpchar');
    EXECUTE format('CREATE FUNCTION tsql.padded_hash(%1$s, bigint) RETURNS bigint AS %2$L LANGUAGE internal IMMUTABLE STRICT PARALLEL SAFE', ty,
                   'hashbpcharextended');
    -- varchar's are its default classes (it has none of its own); text's
    -- are there for the planner's hash and merge joins only
    EXECUTE format('CREATE OPERATOR CLASS tsql.padded_%1$s_ops %2$s FOR TYPE %1$s USING btree AS OPERATOR 1 tsql.< (%1$s, %1$s), '
                   'OPERATOR 2 tsql.<= (%1$s, %1$s), OPERATOR 3 tsql.= (%1$s, %1$s), OPERATOR 4 tsql.>= (%1$s, %1$s), '
                   'OPERATOR 5 tsql.> (%1$s, %1$s), FUNCTION 1 tsql.padded_cmp(%1$s, %1$s)', ty, CASE WHEN ty = 'varchar' THEN 'DEFAULT' ELSE '' END);
    EXECUTE format('CREATE OPERATOR CLASS tsql.padded_%1$s_hash_ops %2$s FOR TYPE %1$s USING hash AS OPERATOR 1 tsql.= (%1$s, %1$s), '
                   'FUNCTION 1 tsql.padded_hash(%1$s), FUNCTION 2 tsql.padded_hash(%1$s, bigint)', ty,
                   CASE WHEN ty = 'varchar' THEN 'DEFAULT' ELSE '' END);
  END LOOP;
END $xb_padded$;
-- LIKE as the server matches it under those collations: case-insensitive,
-- trailing blanks of the matched text ignored, no escape character unless
-- named. PostgreSQL runs no LIKE over a nondeterministic collation, so the
-- translation sends OPERATOR(tsql.~~) and OPERATOR(tsql.!~~), matched under
-- the same language's deterministic collation.
CREATE FUNCTION tsql.like(s text, p text) RETURNS boolean LANGUAGE sql IMMUTABLE AS $$
  SELECT rtrim(s, ' ') COLLATE "sk-x-icu" ILIKE p COLLATE "sk-x-icu" ESCAPE '' $$;
CREATE FUNCTION tsql.not_like(s text, p text) RETURNS boolean LANGUAGE sql IMMUTABLE AS $$ SELECT NOT tsql.like(s, p) $$;
CREATE OPERATOR tsql.~~ (LEFTARG = text, RIGHTARG = text, FUNCTION = tsql.like);
CREATE OPERATOR tsql.!~~ (LEFTARG = text, RIGHTARG = text, FUNCTION = tsql.not_like);
-- The login of the session.
CREATE FUNCTION tsql.suser_sname() RETURNS citext LANGUAGE sql STABLE AS $$ SELECT session_user::citext $$;
CREATE FUNCTION tsql.db_name() RETURNS citext LANGUAGE sql STABLE AS $$
  SELECT name FROM tsql.databases WHERE owner = tsql.server() AND schema_name = current_schema() AND link IS NULL LIMIT 1 $$;
-- OBJECT_ID(N'name'), N'dbo.name', N'[db].dbo.name', N'tempdb..#t': the oid
-- of the table, view or routine, NULL when there is none.
CREATE FUNCTION tsql.object_id(name text, kind text DEFAULT NULL) RETURNS int LANGUAGE plpgsql STABLE AS $$
DECLARE
  parts text[] := string_to_array(replace(replace(name, '[', ''), ']', ''), '.');
  obj text := lower(parts[array_length(parts, 1)]);
  sch text := current_schema();
  r oid;
BEGIN
  IF array_length(parts, 1) >= 3 AND lower(parts[1]) <> 'tempdb' THEN
    SELECT schema_name INTO sch FROM tsql.databases d WHERE d.owner = tsql.server() AND d.name = parts[array_length(parts, 1) - 2]
      AND (CASE WHEN array_length(parts, 1) = 3 THEN d.link IS NULL ELSE d.link = parts[1] END);
  END IF;
  IF left(obj, 1) = '#' THEN
    RETURN to_regclass('pg_temp.' || quote_ident(obj))::oid::int;
  END IF;
  SELECT c.oid INTO r FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = sch AND c.relname = obj
    AND c.relkind IN ('r', 'v', 'p');
  IF r IS NULL THEN  -- a routine kept as written, made to run or not
    SELECT m.object_id INTO r FROM tsql.modules m WHERE m.schema_name = sch AND m.name = obj::citext;
  END IF;
  IF r IS NULL THEN
    SELECT p.oid INTO r FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace WHERE n.nspname = sch AND p.proname = obj LIMIT 1;
  END IF;
  IF r IS NULL THEN  -- an object every firm's database has
    SELECT object_id INTO r FROM sys.objects o WHERE o.name = obj AND sch = current_schema() LIMIT 1;
  END IF;
  RETURN r::int;
END $$;

-- RemoveDiacritics(text): the text with each accented letter of the firms'
-- languages replaced by its base letter.
CREATE FUNCTION tsql.removediacritics(t text) RETURNS text LANGUAGE sql IMMUTABLE AS $$
  SELECT translate(t, 'áäčďéěíĺľňóôöŕřšťúůüýžÁÄČĎÉĚÍĹĽŇÓÔÖŔŘŠŤÚŮÜÝŽ', 'aacdeeillnooorrstuuuyzAACDEEILLNOOORRSTUUUYZ') $$;
-- sp_testlinkedserver name: fails as the server does when no linked server
-- of that name is defined.
CREATE PROCEDURE sys.sp_testlinkedserver(servername text) LANGUAGE plpgsql AS $$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM tsql.servers WHERE owner = tsql.server() AND name = servername) THEN
    RAISE EXCEPTION 'Could not find server ''%'' in sys.servers.', servername USING ERRCODE = '42704';
  END IF;
END $$;

-- What the stand-in noted of a column it made (key 'name': the name as
-- written; 'type': the type as declared), NULL when nothing.
CREATE FUNCTION tsql.column_note(rel oid, att int, key text) RETURNS text LANGUAGE sql STABLE AS $$
  SELECT substring(col_description(rel, att) from '(?n)^' || key || ':(.*)$') $$;

-- Collations, user types, default constraints, extended properties and
-- the routines kept as written (pg_definitions' own block).
-- The collations the server knows, spelled as it reports them; the server
-- and each database have one (ALTER DATABASE ... COLLATE changes a
-- database's). A character column's is the one its declaration named
-- (PostgreSQL keeps it), else its database's.
CREATE TABLE tsql.collations (name citext PRIMARY KEY);
INSERT INTO tsql.collations VALUES ('Slovak_CI_AS'), ('Czech_CI_AS'), ('French_CI_AS'), ('SQL_Latin1_General_CP1_CI_AS');
CREATE FUNCTION tsql.database_collation() RETURNS citext LANGUAGE sql STABLE AS $$
  SELECT coalesce((SELECT collation_name FROM tsql.databases WHERE schema_name = current_schema() ORDER BY link IS NULL DESC LIMIT 1),
                  'Slovak_CI_AS'::citext) $$;
CREATE FUNCTION tsql.column_collation(rel oid, att int) RETURNS citext LANGUAGE sql STABLE AS $$
  SELECT CASE WHEN a.attcollation = 0 THEN NULL
              WHEN co.collnamespace = 'pg_catalog'::regnamespace OR co.collname = 'database_ci_as' THEN tsql.database_collation()
              ELSE coalesce((SELECT k.name FROM tsql.collations k WHERE k.name = co.collname::citext), co.collname::citext) END
    FROM pg_attribute a LEFT JOIN pg_collation co ON co.oid = a.attcollation WHERE a.attrelid = rel AND a.attnum = att $$;

-- What the stand-in noted of a table or an index it made (key 'name': the
-- name as written, 'schema': a schema of the database's own other than dbo).
CREATE FUNCTION tsql.object_note(rel oid, key text) RETURNS text LANGUAGE sql STABLE AS $$
  SELECT substring(obj_description(rel, 'pg_class') from '(?n)^' || key || ':(.*)$') $$;
CREATE FUNCTION tsql.object_name(rel oid) RETURNS citext LANGUAGE sql STABLE AS $$
  SELECT coalesce(tsql.object_note(rel, 'name'), (SELECT relname::text FROM pg_class WHERE oid = rel))::citext $$;
-- The schemas CREATE SCHEMA made in a database (its PostgreSQL schema); their
-- tables are the database's, noted with the schema's name.
CREATE SEQUENCE tsql.schema_ids START 5;
CREATE TABLE tsql.user_schemas (schema_name text NOT NULL, schema_id int NOT NULL DEFAULT nextval('tsql.schema_ids'), name citext NOT NULL,
  UNIQUE (schema_name, name));
CREATE PROCEDURE tsql.create_schema(sname text) LANGUAGE plpgsql AS $$
BEGIN
  IF lower(sname) IN ('dbo', 'guest', 'sys', 'information_schema')
     OR EXISTS (SELECT 1 FROM tsql.user_schemas WHERE schema_name = current_schema() AND name = sname::citext) THEN
    RAISE EXCEPTION 'There is already an object named ''%'' in the database.', sname USING ERRCODE = 'XB714';
  END IF;
  INSERT INTO tsql.user_schemas (schema_name, name) VALUES (current_schema(), sname);
END $$;
CREATE FUNCTION tsql.schema_of(rel oid) RETURNS int LANGUAGE sql STABLE AS $$
  SELECT coalesce((SELECT u.schema_id FROM tsql.user_schemas u WHERE u.schema_name = current_schema()
                      AND u.name = tsql.object_note(rel, 'schema')::citext), 1) $$;

-- Sizes of a type as sys.types gives them (mod: the type modifier, -1 none).
CREATE FUNCTION tsql.type_length(base oid, mod int) RETURNS int LANGUAGE sql IMMUTABLE AS $$
  SELECT (CASE WHEN base IN (1042, 1043) AND mod > 4 THEN mod - 4 WHEN base IN (1042, 1043, 17) THEN 8000 WHEN base = 25 THEN 16
               WHEN base = 1700 THEN 17 ELSE (SELECT typlen FROM pg_type WHERE oid = base) END)::int $$;
CREATE FUNCTION tsql.type_precision(base oid, mod int) RETURNS int LANGUAGE sql IMMUTABLE AS $$
  SELECT (CASE base WHEN 23 THEN 10 WHEN 21 THEN 5 WHEN 20 THEN 19 WHEN 16 THEN 1 WHEN 701 THEN 53 WHEN 700 THEN 24 WHEN 1114 THEN 23
               WHEN 1700 THEN (CASE WHEN mod > 4 THEN ((mod - 4) >> 16) & 65535 ELSE 38 END) ELSE 0 END)::int $$;
CREATE FUNCTION tsql.type_scale(base oid, mod int) RETURNS int LANGUAGE sql IMMUTABLE AS $$
  SELECT (CASE base WHEN 1114 THEN 3 WHEN 1700 THEN (CASE WHEN mod > 4 THEN (mod - 4) & 65535 ELSE 0 END) ELSE 0 END)::int $$;

-- Sets (val) or removes (val NULL) the note `key` of a column, keeping its others.
CREATE FUNCTION tsql.set_column_note(rel oid, att int, key text, val text) RETURNS void LANGUAGE plpgsql AS $$
DECLARE
  kept text := '';
  l text;
BEGIN
  FOREACH l IN ARRAY string_to_array(coalesce(col_description(rel, att), ''), E'\n') LOOP
    IF l <> '' AND left(l, length(key) + 1) <> key || ':' THEN
      kept := kept || (CASE WHEN kept = '' THEN '' ELSE E'\n' END) || l;
    END IF;
  END LOOP;
  IF val IS NOT NULL THEN
    kept := kept || (CASE WHEN kept = '' THEN '' ELSE E'\n' END) || key || ':' || val;
  END IF;
  EXECUTE format('COMMENT ON COLUMN %s.%I IS %L', rel::regclass, (SELECT attname FROM pg_attribute WHERE attrelid = rel AND attnum = att),
                 nullif(kept, ''));
END $$;

-- A column's default as the server writes its definition: ('') for a text,
-- ((0)) for a number, (expression) otherwise.
CREATE FUNCTION tsql.default_definition(e text) RETURNS text LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN bare ~ '^''-[0-9.]+''$' AND e ~ '::(integer|bigint|smallint|numeric|double precision|real)'
                THEN '((' || btrim(bare, '''') || '))'  -- a negative number PostgreSQL keeps as a cast text
              WHEN bare ~ '^''.*''$' THEN '(' || bare || ')'
              WHEN bare ~ '^\(?-?[0-9.]+\)?$' THEN '((' || btrim(bare, '()') || '))'
              ELSE '(' || bare || ')' END
    FROM (SELECT regexp_replace(e, '(::[a-z_ ]+(\([0-9, ]+\))?[a-z ]*)+$', '') AS bare) x $$;
-- The default constraints of the database: a default the statement named
-- keeps its name (note 'default'), another is named as the server names it.
-- The row version's default is no constraint.
CREATE FUNCTION tsql.default_constraints() RETURNS TABLE (object_id int, name citext, schema_id int, parent_object_id int,
  parent_column_id int, type citext, type_desc citext, definition text, is_system_named boolean) LANGUAGE sql STABLE AS $$
  SELECT ad.oid::int,
         coalesce(tsql.column_note(ad.adrelid, ad.adnum, 'default'),
                  'DF__' || left(c.relname, 9) || '__' || left(coalesce(tsql.column_note(ad.adrelid, ad.adnum, 'name'), a.attname), 5) || '__' ||
                  upper(lpad(to_hex(ad.oid::bigint), 8, '0')))::citext,
         1, ad.adrelid::int, ad.adnum::int, 'D '::citext, 'DEFAULT_CONSTRAINT'::citext,
         tsql.default_definition(pg_get_expr(ad.adbin, ad.adrelid)), tsql.column_note(ad.adrelid, ad.adnum, 'default') IS NULL
    FROM pg_attrdef ad JOIN pg_class c ON c.oid = ad.adrelid JOIN pg_attribute a ON a.attrelid = ad.adrelid AND a.attnum = ad.adnum
   WHERE c.relnamespace = current_schema()::regnamespace AND c.relkind IN ('r', 'p')
     AND pg_get_expr(ad.adbin, ad.adrelid) NOT LIKE '%rowversion()%' $$;
-- ALTER TABLE t ADD CONSTRAINT name DEFAULT expr FOR col (tbl: the table's
-- PostgreSQL name, col its folded column, expr translated).
CREATE PROCEDURE tsql.add_default(tbl text, col text, cname text, expr text) LANGUAGE plpgsql AS $$
DECLARE
  rel oid := tbl::regclass;
  att int;
BEGIN
  SELECT attnum INTO att FROM pg_attribute WHERE attrelid = rel AND attname = col AND attnum > 0 AND NOT attisdropped;
  IF att IS NULL THEN
    RAISE EXCEPTION 'Invalid column name ''%''.', col USING ERRCODE = '42703';
  END IF;
  IF EXISTS (SELECT 1 FROM tsql.default_constraints() d WHERE d.parent_object_id = rel::int AND d.parent_column_id = att) THEN
    RAISE EXCEPTION 'Column already has a DEFAULT bound to it.' USING ERRCODE = 'XB781';
  END IF;
  IF EXISTS (SELECT 1 FROM sys.objects o WHERE o.name = cname::citext) THEN
    RAISE EXCEPTION 'There is already an object named ''%'' in the database.', cname USING ERRCODE = 'XB714';
  END IF;
  EXECUTE format('ALTER TABLE %s ALTER COLUMN %I SET DEFAULT %s', rel::regclass, col, expr);
  PERFORM tsql.set_column_note(rel, att, 'default', cname);
END $$;
-- ALTER TABLE t DROP CONSTRAINT name: a default, a key or a check.
CREATE PROCEDURE tsql.drop_constraint(tbl text, cname text) LANGUAGE plpgsql AS $$
DECLARE
  rel oid := tbl::regclass;
  att int;
  con name;
BEGIN
  SELECT d.parent_column_id INTO att FROM tsql.default_constraints() d WHERE d.parent_object_id = rel::int AND d.name = cname::citext;
  SELECT conname INTO con FROM pg_constraint WHERE conrelid = rel AND lower(conname) = lower(cname) LIMIT 1;
  IF att IS NOT NULL THEN
    EXECUTE format('ALTER TABLE %s ALTER COLUMN %I DROP DEFAULT', rel::regclass,
                   (SELECT attname FROM pg_attribute WHERE attrelid = rel AND attnum = att));
    PERFORM tsql.set_column_note(rel, att, 'default', NULL);
  ELSIF con IS NOT NULL THEN
    EXECUTE format('ALTER TABLE %s DROP CONSTRAINT %I', rel::regclass, con);
  ELSE
    RAISE EXCEPTION '''%'' is not a constraint.', cname USING ERRCODE = 'XB728';
  END IF;
END $$;

-- Procedures and functions made by CREATE PROCEDURE and CREATE FUNCTION:
-- their T-SQL is kept as written (sys.objects, sysobjects, sys.sql_modules
-- and sp_helptext see them; NULL: made WITH ENCRYPTION), never run; EXEC of a firm's procedure runs the
-- firm's routine of the server (below).
CREATE SEQUENCE tsql.module_ids START 1000000000;
CREATE TABLE tsql.modules (schema_name text NOT NULL, object_id int NOT NULL DEFAULT nextval('tsql.module_ids'), name citext NOT NULL,
  type citext NOT NULL, definition text, UNIQUE (schema_name, name));
-- The text of each view as CREATE or ALTER VIEW sent it (NULL: made WITH
-- ENCRYPTION), by the schema of its database; a routine's is in tsql.modules.
CREATE TABLE tsql.definitions (schema_name text NOT NULL, name text NOT NULL, body text, PRIMARY KEY (schema_name, name));
-- kind 'P ' or 'FN'; replace: ALTER, which needs the routine
CREATE PROCEDURE tsql.create_module(kind text, modname text, body text, replace boolean) LANGUAGE plpgsql AS $$
BEGIN
  IF replace THEN
    UPDATE tsql.modules SET definition = regexp_replace(body, '^\s*alter', 'CREATE', 'i')
     WHERE schema_name = current_schema() AND name = modname::citext AND type = kind::citext;
    IF NOT FOUND THEN
      RAISE EXCEPTION 'Invalid object name ''%''.', modname USING ERRCODE = '42P01';
    END IF;
    RETURN;
  END IF;
  -- the database's own objects; one every firm's database has is replaced
  IF EXISTS (SELECT 1 FROM sys.objects o WHERE o.name = modname::citext AND NOT (o.object_id::oid IN (SELECT p.oid FROM pg_proc p
               WHERE p.pronamespace = 'tsql'::regnamespace) OR o.object_id::oid IN (SELECT c.oid FROM pg_class c
               WHERE c.relnamespace = 'tsql'::regnamespace))) THEN
    RAISE EXCEPTION 'There is already an object named ''%'' in the database.', modname USING ERRCODE = 'XB714';
  END IF;
  INSERT INTO tsql.modules (schema_name, name, type, definition) VALUES (current_schema(), modname, kind, body);
END $$;
-- A kept routine goes with the routine made from it, if any.
CREATE PROCEDURE tsql.drop_module(kind text, modname text) LANGUAGE plpgsql AS $$
DECLARE
  r regprocedure;
  kept boolean;
BEGIN
  DELETE FROM tsql.modules WHERE schema_name = current_schema() AND name = modname::citext AND type = kind::citext;
  kept := FOUND;
  SELECT p.oid::regprocedure INTO r FROM pg_proc p WHERE p.pronamespace = current_schema()::regnamespace AND p.proname = lower(modname)
     AND (p.prokind = 'p') = (kind = 'P ') LIMIT 1;
  IF r IS NULL AND kept THEN RETURN; END IF;
  IF r IS NULL THEN
    RAISE EXCEPTION 'Cannot drop the % ''%'', because it does not exist or you do not have permission.',
      (CASE kind WHEN 'P ' THEN 'procedure' ELSE 'function' END), modname USING ERRCODE = '55006';
  END IF;
  EXECUTE (CASE kind WHEN 'P ' THEN 'DROP PROCEDURE ' ELSE 'DROP FUNCTION ' END) || r::text;
END $$;

-- The routine made from a kept one ('p' a procedure, 'f' a function): the
-- one before of the name goes, `made` (none: NULL) is run, and the new one
-- resolves names in this database whoever calls it.
CREATE PROCEDURE tsql.make_routine(kind text, routine text, made text) LANGUAGE plpgsql AS $$
DECLARE
  r regprocedure;
BEGIN
  FOR r IN SELECT p.oid::regprocedure FROM pg_proc p WHERE p.pronamespace = current_schema()::regnamespace AND p.proname = routine
             AND (p.prokind = 'p') = (kind = 'p') LOOP
    EXECUTE (CASE kind WHEN 'p' THEN 'DROP PROCEDURE ' ELSE 'DROP FUNCTION ' END) || r::text;
  END LOOP;
  IF made IS NULL THEN RETURN; END IF;
  EXECUTE made;
  FOR r IN SELECT p.oid::regprocedure FROM pg_proc p WHERE p.pronamespace = current_schema()::regnamespace AND p.proname = routine
             AND (p.prokind = 'p') = (kind = 'p') LOOP
    EXECUTE format('ALTER ROUTINE %s SET search_path TO %I, tsql, pg_catalog', r, current_schema());
  END LOOP;
END $$;

-- Extended properties, per database (its schema): class 0 the database, 3 a
-- schema (major_id), 1 an object (major_id) or its column (minor_id).
CREATE TABLE tsql.extended_properties (schema_name text NOT NULL, class int NOT NULL, major_id int NOT NULL, minor_id int NOT NULL,
  name citext NOT NULL, value text, PRIMARY KEY (schema_name, class, major_id, minor_id, name));
CREATE FUNCTION tsql.object_type(t text) RETURNS char(2) LANGUAGE sql IMMUTABLE AS $$
  SELECT (CASE lower(t) WHEN 'table' THEN 'U ' WHEN 'view' THEN 'V ' WHEN 'procedure' THEN 'P ' WHEN 'function' THEN 'FN' END)::char(2) $$;
-- What the levels of sp_addextendedproperty and its kin name ('user' is the
-- old word for a schema); the server's error 15135 when it is not there.
CREATE FUNCTION tsql.xp_target(t0 text, n0 text, t1 text, n1 text, t2 text, n2 text, OUT xclass int, OUT xmajor int, OUT xminor int,
  OUT label text) LANGUAGE plpgsql STABLE AS $$
BEGIN
  xclass := 0; xmajor := 0; xminor := 0; label := coalesce(tsql.db_name()::text, '');
  IF t0 IS NULL AND t1 IS NULL AND t2 IS NULL THEN RETURN; END IF;
  label := coalesce(n0, '');
  IF lower(t0) IN ('schema', 'user') THEN
    SELECT s.schema_id INTO xmajor FROM sys.schemas s WHERE s.name = n0::citext;
  ELSE
    xmajor := NULL;
  END IF;
  IF xmajor IS NOT NULL AND t1 IS NOT NULL THEN
    label := label || '.' || coalesce(n1, '');
    SELECT o.object_id INTO xmajor FROM sys.objects o WHERE o.name = n1::citext AND o.type = tsql.object_type(t1) AND o.schema_id = xmajor;
    xclass := 1;
    IF xmajor IS NOT NULL AND t2 IS NOT NULL THEN
      label := label || '.' || coalesce(n2, '');
      SELECT a.attnum INTO xminor FROM pg_attribute a WHERE a.attrelid = xmajor::oid AND a.attnum > 0 AND NOT a.attisdropped
         AND lower(coalesce(tsql.column_note(a.attrelid, a.attnum, 'name'), a.attname)) = lower(n2) AND lower(t2) = 'column';
    END IF;
  ELSE
    xclass := 3;
  END IF;
  IF xmajor IS NULL OR xminor IS NULL THEN
    RAISE EXCEPTION 'Object is invalid. Extended properties are not permitted on ''%'', or the object does not exist.', label
      USING ERRCODE = 'XB135';
  END IF;
END $$;
CREATE FUNCTION tsql.xp_write(op text, pname text, pvalue text, t0 text, n0 text, t1 text, n1 text, t2 text, n2 text) RETURNS void
LANGUAGE plpgsql AS $$
DECLARE x record;
BEGIN
  IF pname IS NULL OR pname = '' THEN
    RAISE EXCEPTION 'An invalid parameter or option was specified for procedure ''sp_%extendedproperty''.', op USING ERRCODE = '22023';
  END IF;
  SELECT * INTO x FROM tsql.xp_target(t0, n0, t1, n1, t2, n2);
  IF op = 'add' THEN
    IF EXISTS (SELECT 1 FROM tsql.extended_properties p WHERE p.schema_name = current_schema() AND p.class = x.xclass
                  AND p.major_id = x.xmajor AND p.minor_id = x.xminor AND p.name = pname::citext) THEN
      RAISE EXCEPTION 'Property cannot be added. Property ''%'' already exists for ''%''.', pname, x.label USING ERRCODE = 'XB233';
    END IF;
    INSERT INTO tsql.extended_properties VALUES (current_schema(), x.xclass, x.xmajor, x.xminor, pname, pvalue);
    RETURN;
  END IF;
  IF op = 'update' THEN
    UPDATE tsql.extended_properties p SET value = pvalue WHERE p.schema_name = current_schema() AND p.class = x.xclass
       AND p.major_id = x.xmajor AND p.minor_id = x.xminor AND p.name = pname::citext;
  ELSE
    DELETE FROM tsql.extended_properties p WHERE p.schema_name = current_schema() AND p.class = x.xclass
       AND p.major_id = x.xmajor AND p.minor_id = x.xminor AND p.name = pname::citext;
  END IF;
  IF NOT FOUND THEN
    RAISE EXCEPTION 'Property cannot be updated or deleted. Property ''%'' does not exist for ''%''.', pname, x.label USING ERRCODE = 'XB217';
  END IF;
END $$;
CREATE PROCEDURE tsql.sp_addextendedproperty(name text, value text DEFAULT NULL, level0type text DEFAULT NULL, level0name text DEFAULT NULL,
  level1type text DEFAULT NULL, level1name text DEFAULT NULL, level2type text DEFAULT NULL, level2name text DEFAULT NULL)
LANGUAGE sql AS $$ SELECT tsql.xp_write('add', $1, $2, $3, $4, $5, $6, $7, $8) $$;
CREATE PROCEDURE tsql.sp_updateextendedproperty(name text, value text DEFAULT NULL, level0type text DEFAULT NULL,
  level0name text DEFAULT NULL, level1type text DEFAULT NULL, level1name text DEFAULT NULL, level2type text DEFAULT NULL,
  level2name text DEFAULT NULL)
LANGUAGE sql AS $$ SELECT tsql.xp_write('update', $1, $2, $3, $4, $5, $6, $7, $8) $$;
CREATE PROCEDURE tsql.sp_dropextendedproperty(name text, level0type text DEFAULT NULL, level0name text DEFAULT NULL,
  level1type text DEFAULT NULL, level1name text DEFAULT NULL, level2type text DEFAULT NULL, level2name text DEFAULT NULL)
LANGUAGE sql AS $$ SELECT tsql.xp_write('drop', $1, NULL, $2, $3, $4, $5, $6, $7) $$;
CREATE PROCEDURE sys.sp_addextendedproperty(name text, value text DEFAULT NULL, level0type text DEFAULT NULL, level0name text DEFAULT NULL,
  level1type text DEFAULT NULL, level1name text DEFAULT NULL, level2type text DEFAULT NULL, level2name text DEFAULT NULL)
LANGUAGE sql AS $$ SELECT tsql.xp_write('add', $1, $2, $3, $4, $5, $6, $7, $8) $$;
CREATE PROCEDURE sys.sp_updateextendedproperty(name text, value text DEFAULT NULL, level0type text DEFAULT NULL,
  level0name text DEFAULT NULL, level1type text DEFAULT NULL, level1name text DEFAULT NULL, level2type text DEFAULT NULL,
  level2name text DEFAULT NULL)
LANGUAGE sql AS $$ SELECT tsql.xp_write('update', $1, $2, $3, $4, $5, $6, $7, $8) $$;
CREATE PROCEDURE sys.sp_dropextendedproperty(name text, level0type text DEFAULT NULL, level0name text DEFAULT NULL,
  level1type text DEFAULT NULL, level1name text DEFAULT NULL, level2type text DEFAULT NULL, level2name text DEFAULT NULL)
LANGUAGE sql AS $$ SELECT tsql.xp_write('drop', $1, NULL, $2, $3, $4, $5, $6, $7) $$;
-- The catalogue of the connection's database.
CREATE VIEW sys.schemas AS
  SELECT schema_id, name::citext AS name FROM (VALUES (1, 'dbo'), (2, 'guest'), (3, 'INFORMATION_SCHEMA'), (4, 'sys')) AS s(schema_id, name)
  UNION ALL
  SELECT u.schema_id, u.name FROM tsql.user_schemas u WHERE u.schema_name = current_schema();
CREATE VIEW sys.objects AS
  SELECT c.oid::int AS object_id, tsql.object_name(c.oid) AS name, tsql.schema_of(c.oid) AS schema_id,
         (CASE c.relkind WHEN 'v' THEN 'V ' ELSE 'U ' END)::char(2) AS type,
         (CASE c.relkind WHEN 'v' THEN 'VIEW' ELSE 'USER_TABLE' END)::citext AS type_desc, 0 AS parent_object_id
    FROM pg_class c WHERE c.relnamespace = current_schema()::regnamespace AND c.relkind IN ('r', 'v', 'p')
  UNION ALL
  SELECT p.oid::int, p.proname::citext, 1, (CASE p.prokind WHEN 'p' THEN 'P ' ELSE 'FN' END)::char(2),
         (CASE p.prokind WHEN 'p' THEN 'SQL_STORED_PROCEDURE' ELSE 'SQL_SCALAR_FUNCTION' END)::citext, 0
    FROM pg_proc p WHERE p.pronamespace = current_schema()::regnamespace  -- one made from a kept routine is listed as that
     AND NOT EXISTS (SELECT 1 FROM tsql.modules m WHERE m.schema_name = current_schema() AND m.name = p.proname::citext)
  UNION ALL  -- procedures and functions kept as written
  SELECT m.object_id, m.name, 1, m.type::char(2), (CASE m.type WHEN 'P ' THEN 'SQL_STORED_PROCEDURE' ELSE 'SQL_SCALAR_FUNCTION' END)::citext, 0
    FROM tsql.modules m WHERE m.schema_name = current_schema()
  UNION ALL  -- default constraints, children of their tables
  SELECT d.object_id, d.name, 1, d.type::char(2), d.type_desc, d.parent_object_id FROM tsql.default_constraints() d
  UNION ALL  -- the firm's own objects (below) where the database has none of that name
  SELECT c.oid::int, c.relname::citext, 1, 'V '::char(2), 'VIEW'::citext, 0 FROM pg_class c
   WHERE c.relnamespace = 'tsql'::regnamespace AND c.relkind = 'v' AND obj_description(c.oid, 'pg_class') = 'firm'
     AND NOT EXISTS (SELECT 1 FROM pg_class o WHERE o.relnamespace = current_schema()::regnamespace AND o.relname = c.relname)
  UNION ALL
  SELECT p.oid::int, p.proname::citext, 1, 'P '::char(2), 'SQL_STORED_PROCEDURE'::citext, 0 FROM pg_proc p
   WHERE p.pronamespace = 'tsql'::regnamespace AND obj_description(p.oid, 'pg_proc') = 'firm'
     AND NOT EXISTS (SELECT 1 FROM pg_proc o WHERE o.pronamespace = current_schema()::regnamespace AND o.proname = p.proname)
     AND NOT EXISTS (SELECT 1 FROM tsql.modules m WHERE m.schema_name = current_schema() AND m.name = p.proname::citext);
CREATE VIEW sys.tables AS SELECT object_id, name, schema_id, type, type_desc FROM sys.objects WHERE type = 'U ';
CREATE VIEW sys.views AS SELECT object_id, name, schema_id, type, type_desc FROM sys.objects WHERE type = 'V ';
CREATE VIEW sys.procedures AS SELECT object_id, name, schema_id, type, type_desc FROM sys.objects WHERE type = 'P ';
-- The system types (schema sys) under the server's names, and the user
-- types of the database (CREATE TYPE ... FROM made them domains) sized as
-- their base types.
CREATE VIEW sys.types AS
  SELECT t.oid::int AS system_type_id, t.oid::int AS user_type_id, (CASE t.typname
    WHEN 'int4' THEN 'int' WHEN 'int2' THEN 'smallint' WHEN 'int8' THEN 'bigint' WHEN 'bool' THEN 'bit' WHEN 'float8' THEN 'float'
    WHEN 'float4' THEN 'real' WHEN 'numeric' THEN 'decimal' WHEN 'bpchar' THEN 'char' WHEN 'timestamp' THEN 'datetime'
    WHEN 'bytea' THEN 'varbinary' WHEN 'uuid' THEN 'uniqueidentifier' ELSE t.typname::text END)::citext AS name,
    4 AS schema_id, tsql.type_length(t.oid, -1) AS max_length, tsql.type_precision(t.oid, -1) AS precision,
    tsql.type_scale(t.oid, -1) AS scale, true AS is_nullable, false AS is_user_defined
  FROM pg_type t WHERE t.typnamespace = 'pg_catalog'::regnamespace AND t.typtype = 'b' AND t.typname <> 'money'
  UNION ALL  -- sysname and sql_variant; money and smallmoney are system types of their own
  SELECT (CASE WHEN t.typname IN ('money', 'smallmoney') THEN t.oid ELSE t.typbasetype END)::int, t.oid::int, t.typname::citext, 4, tsql.type_length(t.typbasetype, t.typtypmod),
         tsql.type_precision(t.typbasetype, t.typtypmod), tsql.type_scale(t.typbasetype, t.typtypmod), NOT t.typnotnull, false
  FROM pg_type t WHERE t.typnamespace = 'tsql'::regnamespace AND t.typtype = 'd'
  UNION ALL
  SELECT t.typbasetype::int, t.oid::int, t.typname::citext, 1, tsql.type_length(t.typbasetype, t.typtypmod),
         tsql.type_precision(t.typbasetype, t.typtypmod), tsql.type_scale(t.typbasetype, t.typtypmod), NOT t.typnotnull, true
  FROM pg_type t WHERE t.typnamespace = current_schema()::regnamespace AND t.typtype = 'd';
CREATE VIEW sys.columns AS
  SELECT a.attrelid::int AS object_id, coalesce(tsql.column_note(a.attrelid, a.attnum, 'name'), a.attname)::citext AS name,
         a.attnum::int AS column_id,
         a.atttypid::int AS system_type_id, a.atttypid::int AS user_type_id,
         (CASE WHEN a.atttypid = 'tsql.money'::regtype THEN 8 WHEN a.atttypid = 'tsql.smallmoney'::regtype THEN 4
               WHEN a.atttypid IN (1043, 1042) AND a.atttypmod > 0 THEN a.atttypmod - 4
               WHEN a.atttypid IN (1043, 1042, 25, 17) THEN -1 WHEN a.atttypid = 1700 THEN 17 ELSE a.attlen END)::int AS max_length,
         (CASE WHEN a.atttypid = 'tsql.money'::regtype THEN 19 WHEN a.atttypid = 'tsql.smallmoney'::regtype THEN 10
               WHEN a.atttypid = 1700 AND a.atttypmod > 0 THEN ((a.atttypmod - 4) >> 16) & 65535 ELSE 0 END)::int AS precision,
         (CASE WHEN a.atttypid IN ('tsql.money'::regtype, 'tsql.smallmoney'::regtype) THEN 4
               WHEN a.atttypid = 1700 AND a.atttypmod > 0 THEN (a.atttypmod - 4) & 65535 ELSE 0 END)::int AS scale,
         NOT a.attnotnull AS is_nullable, a.attidentity <> '' AS is_identity, false AS is_computed,
         coalesce((SELECT ad.oid::int FROM pg_attrdef ad WHERE ad.adrelid = a.attrelid AND ad.adnum = a.attnum
                     AND pg_get_expr(ad.adbin, ad.adrelid) NOT LIKE '%rowversion()%'), 0) AS default_object_id,
         tsql.column_collation(a.attrelid, a.attnum) AS collation_name
    FROM pg_attribute a JOIN pg_class c ON c.oid = a.attrelid
   WHERE c.relnamespace = current_schema()::regnamespace AND c.relkind IN ('r', 'v', 'p') AND a.attnum > 0 AND NOT a.attisdropped;
CREATE VIEW sys.indexes AS
  SELECT i.indrelid::int AS object_id, tsql.object_name(ic.oid) AS name, i.indexrelid::int AS index_id,
         (CASE WHEN i.indisclustered OR i.indisprimary THEN 1 ELSE 2 END) AS type,
         (CASE WHEN i.indisclustered OR i.indisprimary THEN 'CLUSTERED' ELSE 'NONCLUSTERED' END)::citext AS type_desc,
         i.indisunique AS is_unique, i.indisprimary AS is_primary_key,
         EXISTS (SELECT 1 FROM pg_constraint con WHERE con.conindid = i.indexrelid AND con.contype = 'u') AS is_unique_constraint
    FROM pg_index i JOIN pg_class ic ON ic.oid = i.indexrelid
   WHERE ic.relnamespace = current_schema()::regnamespace;
CREATE VIEW sys.index_columns AS
  SELECT i.indrelid::int AS object_id, i.indexrelid::int AS index_id, k.ord::int AS key_ordinal, k.attnum::int AS column_id
    FROM pg_index i JOIN pg_class ic ON ic.oid = i.indexrelid, unnest(i.indkey) WITH ORDINALITY AS k(attnum, ord)
   WHERE ic.relnamespace = current_schema()::regnamespace;
CREATE VIEW sys.databases AS
  SELECT name, row_number() OVER (ORDER BY name)::int AS database_id, recovery AS recovery_model_desc,
         collation_name, user_access AS user_access_desc, 'ONLINE'::citext AS state_desc FROM tsql.databases
   WHERE owner = tsql.server() AND link IS NULL;
CREATE VIEW sys.servers AS
  SELECT 0 AS server_id, 'local'::citext AS name, 'SQL Server'::citext AS product, false AS is_linked, false AS is_data_access_enabled,
         false AS is_rpc_out_enabled
  UNION ALL
  SELECT row_number() OVER (ORDER BY s.name)::int, s.name, s.product::citext, true,
         coalesce((SELECT lower(o.optvalue) = 'true' FROM tsql.server_options o WHERE o.owner = s.owner AND o.server = s.name AND o.optname = 'data access'), true),
         coalesce((SELECT lower(o.optvalue) = 'true' FROM tsql.server_options o WHERE o.owner = s.owner AND o.server = s.name AND o.optname = 'rpc out'), false)
    FROM tsql.servers s WHERE s.owner = tsql.server();
-- The server's locks, granted or waited for.
CREATE VIEW sys.dm_tran_locks AS
  SELECT pid AS request_session_id, lower(mode)::citext AS request_mode,
         (CASE WHEN granted THEN 'GRANT' ELSE 'WAIT' END)::citext AS request_status
    FROM pg_locks WHERE pid IS NOT NULL;
-- The server's type of object names.
CREATE DOMAIN tsql.sysname AS varchar(128);
CREATE DOMAIN tsql.sql_variant AS text;
-- The older catalogue the system still reads.
CREATE VIEW tsql.sysobjects AS
  SELECT object_id AS id, name, CAST(type AS char(2)) AS xtype, CAST(type AS char(2)) AS type, 0 AS category, 1 AS uid
    FROM sys.objects;
CREATE VIEW tsql.syscolumns AS
  SELECT c.object_id AS id, c.name, c.column_id AS colid, c.system_type_id AS xtype, c.user_type_id AS xusertype,
         c.max_length AS length, (CASE WHEN c.precision > 0 THEN c.precision ELSE c.max_length END) AS prec, c.scale,
         CAST(c.is_nullable AS int) AS isnullable, (CASE WHEN c.is_identity THEN 1 ELSE 0 END) AS colstat,
         (CASE WHEN c.is_nullable THEN 8 ELSE 0 END) AS status
    FROM sys.columns c;
CREATE VIEW tsql.sysdatabases AS SELECT name, database_id AS dbid FROM sys.databases;
CREATE VIEW tsql.systypes AS SELECT name, system_type_id AS xtype, user_type_id AS xusertype FROM sys.types;
-- status as the server keeps it: 0 a plain index, 2 a unique one, 4098 a
-- unique constraint's, 18450 the (clustered) primary key's
CREATE VIEW tsql.sysindexes AS
  SELECT i.indrelid::int AS id, i.indexrelid::int AS indid, tsql.object_name(ic.oid) AS name, i.indnkeyatts::int AS keycnt,
         (CASE WHEN i.indisprimary THEN 18450 WHEN con.contype = 'u' THEN 4098 WHEN i.indisunique THEN 2 ELSE 0 END) AS status
    FROM pg_index i JOIN pg_class ic ON ic.oid = i.indexrelid
    LEFT JOIN pg_constraint con ON con.conindid = i.indexrelid AND con.contype IN ('p', 'u')
   WHERE ic.relnamespace = current_schema()::regnamespace;
CREATE VIEW tsql.sysindexkeys AS SELECT object_id AS id, index_id AS indid, column_id AS colid, key_ordinal AS keyno FROM sys.index_columns;
-- The extended properties of the database's live objects.
CREATE VIEW sys.extended_properties AS
  SELECT p.class, p.major_id, p.minor_id, p.name, p.value FROM tsql.extended_properties p
   WHERE p.schema_name = current_schema() AND (p.class <> 1 OR EXISTS (SELECT 1 FROM sys.objects o WHERE o.object_id = p.major_id));
CREATE VIEW sys.sql_modules AS
  SELECT m.object_id, m.definition FROM tsql.modules m WHERE m.schema_name = current_schema()
  UNION ALL
  SELECT c.oid::int, coalesce((SELECT d.body FROM tsql.definitions d WHERE d.schema_name = current_schema() AND d.name = c.relname),
                               'CREATE VIEW ' || quote_ident(c.relname) || ' AS ' || pg_get_viewdef(c.oid)) FROM pg_class c
   WHERE c.relnamespace = current_schema()::regnamespace AND c.relkind = 'v';
CREATE FUNCTION tsql.object_definition(id int) RETURNS text LANGUAGE sql STABLE AS $$
  SELECT definition FROM sys.sql_modules WHERE object_id = id $$;
CREATE VIEW sys.default_constraints AS
  SELECT object_id, name, schema_id, parent_object_id, parent_column_id, type, type_desc, definition, is_system_named
    FROM tsql.default_constraints();
-- fn_listextendedproperty(name, level types and names): the properties
-- at the deepest level named, NULL (default) for any name there.
CREATE FUNCTION tsql.fn_listextendedproperty(property_name text, level0_object_type text, level0_object_name text, level1_object_type text,
  level1_object_name text, level2_object_type text, level2_object_name text)
RETURNS TABLE (objtype varchar(128), objname varchar(128), name varchar(128), value text) LANGUAGE sql STABLE AS $$
  SELECT 'COLUMN'::varchar(128), coalesce(tsql.column_note(a.attrelid, a.attnum, 'name'), a.attname)::varchar(128), p.name::varchar(128), p.value
    FROM tsql.extended_properties p JOIN sys.objects o ON o.object_id = p.major_id
    JOIN pg_attribute a ON a.attrelid = p.major_id::oid AND a.attnum = p.minor_id
   WHERE lower($6) = 'column' AND p.schema_name = current_schema() AND p.class = 1 AND p.minor_id > 0
     AND ($1 IS NULL OR p.name = $1::citext) AND lower($2) IN ('schema', 'user')
     AND o.schema_id = (SELECT s.schema_id FROM sys.schemas s WHERE s.name = $3::citext)
     AND ($5 IS NULL OR o.name = $5::citext) AND o.type = tsql.object_type($4)
     AND ($7 IS NULL OR lower(coalesce(tsql.column_note(a.attrelid, a.attnum, 'name'), a.attname)) = lower($7))
  UNION ALL
  SELECT upper($4)::varchar(128), o.name::varchar(128), p.name::varchar(128), p.value
    FROM tsql.extended_properties p JOIN sys.objects o ON o.object_id = p.major_id
   WHERE $6 IS NULL AND $4 IS NOT NULL AND p.schema_name = current_schema() AND p.class = 1 AND p.minor_id = 0
     AND ($1 IS NULL OR p.name = $1::citext) AND lower($2) IN ('schema', 'user')
     AND o.schema_id = (SELECT s.schema_id FROM sys.schemas s WHERE s.name = $3::citext)
     AND ($5 IS NULL OR o.name = $5::citext) AND o.type = tsql.object_type($4)
  UNION ALL
  SELECT 'SCHEMA'::varchar(128), s.name::varchar(128), p.name::varchar(128), p.value
    FROM tsql.extended_properties p JOIN sys.schemas s ON s.schema_id = p.major_id
   WHERE $4 IS NULL AND $2 IS NOT NULL AND p.schema_name = current_schema() AND p.class = 3 AND lower($2) IN ('schema', 'user')
     AND ($1 IS NULL OR p.name = $1::citext) AND ($3 IS NULL OR s.name = $3::citext)
  UNION ALL
  SELECT NULL::varchar(128), NULL::varchar(128), p.name::varchar(128), p.value
    FROM tsql.extended_properties p
   WHERE $2 IS NULL AND p.schema_name = current_schema() AND p.class = 0 AND ($1 IS NULL OR p.name = $1::citext) $$;
CREATE FUNCTION sys.fn_listextendedproperty(property_name text, level0_object_type text, level0_object_name text, level1_object_type text,
  level1_object_name text, level2_object_type text, level2_object_name text)
RETURNS TABLE (objtype varchar(128), objname varchar(128), name varchar(128), value text) LANGUAGE sql STABLE AS $$
  SELECT * FROM tsql.fn_listextendedproperty($1, $2, $3, $4, $5, $6, $7) $$;

-- Schema and server maintenance as the system sends it.
-- The database a maintenance statement names (NULL, '' or 0: the
-- session's own): its row of the register, an error when there is none.
CREATE FUNCTION tsql.database_row(dbname text) RETURNS tsql.databases LANGUAGE plpgsql STABLE AS $$
DECLARE r tsql.databases;
BEGIN
  IF dbname IS NULL OR dbname IN ('', '0') THEN
    SELECT * INTO r FROM tsql.databases WHERE owner = tsql.server() AND schema_name = current_schema() AND link IS NULL LIMIT 1;
  ELSE
    SELECT * INTO r FROM tsql.databases WHERE owner = tsql.server() AND name = dbname::citext AND link IS NULL;
  END IF;
  IF r.name IS NULL THEN
    RAISE EXCEPTION 'Database ''%'' does not exist. Make sure that the name is entered correctly.', dbname USING ERRCODE = '3D000';
  END IF;
  RETURN r;
END $$;
-- DATABASEPROPERTYEX(db, prop): NULL for a database the server has not.
CREATE FUNCTION tsql.databasepropertyex(dbname text, prop text) RETURNS text LANGUAGE sql STABLE AS $$
  SELECT CASE lower(prop) WHEN 'recovery' THEN d.recovery::text WHEN 'collation' THEN d.collation_name::text
    WHEN 'useraccess' THEN d.user_access::text WHEN 'status' THEN 'ONLINE' END
    FROM tsql.databases d WHERE d.owner = tsql.server() AND d.name = dbname::citext AND d.link IS NULL $$;
-- ALTER DATABASE db SET RECOVERY ..., SET SINGLE_USER | MULTI_USER |
-- RESTRICTED_USER, COLLATE name (a collation of tsql.collations, kept as
-- the server spells it); any other option PostgreSQL has no counterpart
-- for is accepted on a database that exists.
CREATE PROCEDURE tsql.alter_database(dbname text, opt text, val text) LANGUAGE plpgsql AS $$
DECLARE
  r tsql.databases := tsql.database_row(dbname);
  canon citext;
BEGIN
  IF opt = 'recovery' THEN
    IF upper(val) NOT IN ('FULL', 'SIMPLE', 'BULK_LOGGED') THEN
      RAISE EXCEPTION 'Incorrect syntax near ''%''.', val USING ERRCODE = '42601';
    END IF;
    UPDATE tsql.databases SET recovery = upper(val) WHERE owner = r.owner AND name = r.name AND link IS NULL;
  ELSIF opt = 'user_access' THEN
    UPDATE tsql.databases SET user_access = upper(val) WHERE owner = r.owner AND name = r.name AND link IS NULL;
  ELSIF opt = 'collate' THEN
    SELECT name INTO canon FROM tsql.collations WHERE name = val::citext;
    IF canon IS NULL THEN
      RAISE EXCEPTION 'Invalid collation ''%''.', val USING ERRCODE = 'XB448';
    END IF;
    UPDATE tsql.databases SET collation_name = canon WHERE owner = r.owner AND name = r.name AND link IS NULL;
  END IF;
END $$;
-- DBCC cmd (arg): SHRINKDATABASE and SHRINKFILE give a database's free
-- space back, which PostgreSQL does by VACUUM FULL, a command no procedure
-- may run: here the database is checked and its files kept. UPDATEUSAGE
-- counts the database's tables anew (ANALYZE); DBREINDEX rebuilds a
-- table's indexes.
CREATE PROCEDURE tsql.dbcc(cmd text, arg text) LANGUAGE plpgsql AS $$
DECLARE
  r tsql.databases;
  rel regclass;
  t record;
BEGIN
  IF cmd IN ('shrinkdatabase', 'updateusage') THEN
    r := tsql.database_row(arg);
    IF cmd = 'updateusage' THEN
      FOR t IN SELECT c.relname FROM pg_class c WHERE c.relnamespace = r.schema_name::regnamespace AND c.relkind IN ('r', 'p') LOOP
        EXECUTE format('ANALYZE %I.%I', r.schema_name, t.relname);
      END LOOP;
    END IF;
  ELSIF cmd = 'dbreindex' THEN
    rel := to_regclass(quote_ident(current_schema()) || '.' ||
                       quote_ident(lower(regexp_replace(regexp_replace(arg, '^(\[?dbo\]?\.)', '', 'i'), '^\[(.*)\]$', '\1'))));
    IF rel IS NULL THEN
      RAISE EXCEPTION 'Cannot find a table or object with the name ''%''. Check the system catalog.', arg USING ERRCODE = '42P01';
    END IF;
    EXECUTE format('REINDEX TABLE %s', rel);
  ELSIF cmd <> 'shrinkfile' THEN
    RAISE EXCEPTION 'DBCC command ''%'' is not supported.', cmd USING ERRCODE = '42601';
  END IF;
END $$;
-- DROP INDEX i ON t and DROP INDEX t.i: the index of that table; one that
-- enforces a primary key or unique constraint goes only with its constraint.
CREATE PROCEDURE tsql.drop_index(tbl text, idx text) LANGUAGE plpgsql AS $$
DECLARE
  ix oid;
BEGIN
  SELECT i.indexrelid INTO ix FROM pg_index i JOIN pg_class ic ON ic.oid = i.indexrelid JOIN pg_class tc ON tc.oid = i.indrelid
   WHERE ic.relnamespace = current_schema()::regnamespace AND tc.relname = lower(tbl) AND tsql.object_name(ic.oid) = idx::citext;
  IF ix IS NULL THEN
    RAISE EXCEPTION 'Cannot drop the index ''%.%'', because it does not exist or you do not have permission.', tbl, idx
      USING ERRCODE = '55006';
  END IF;
  IF EXISTS (SELECT 1 FROM pg_constraint WHERE conindid = ix AND contype IN ('p', 'u')) THEN
    RAISE EXCEPTION 'An explicit DROP INDEX is not allowed on index ''%.%''. It is being used for % constraint enforcement.', tbl, idx,
      (SELECT CASE contype WHEN 'p' THEN 'PRIMARY KEY' ELSE 'UNIQUE KEY' END FROM pg_constraint WHERE conindid = ix LIMIT 1)
      USING ERRCODE = '2BP01';
  END IF;
  EXECUTE format('DROP INDEX %s', ix::regclass);
END $$;

-- sp_helptext name: the stored text one line a row, each with its own line
-- end; an object the stand-in made itself has its server definition.
CREATE FUNCTION tsql.sp_helptext(objname text) RETURNS TABLE ("Text" text) LANGUAGE plpgsql STABLE AS $$
DECLARE
  obj text := lower(regexp_replace(regexp_replace(objname, '^(\[?dbo\]?\.)', '', 'i'), '^\[(.*)\]$', '\1'));
  d tsql.definitions;
  km tsql.modules;
  rel oid;
  fn oid;
  body text;
BEGIN
  SELECT * INTO d FROM tsql.definitions WHERE schema_name = current_schema() AND name = obj;
  SELECT * INTO km FROM tsql.modules WHERE schema_name = current_schema() AND name = obj::citext;
  IF km.name IS NOT NULL THEN
    IF km.definition IS NULL THEN
      RAISE EXCEPTION 'The text for object ''%'' is encrypted.', objname USING ERRCODE = '42501';
    END IF;
    RETURN QUERY SELECT x.m[1] FROM regexp_matches(km.definition, '([^\n]*\n|[^\n]+$)', 'g') WITH ORDINALITY AS x(m, n) ORDER BY x.n;
    RETURN;
  END IF;
  SELECT c.oid INTO rel FROM pg_class c WHERE c.relname = obj AND c.relkind IN ('r', 'v', 'p')
     AND (c.relnamespace = current_schema()::regnamespace OR (c.relnamespace = 'tsql'::regnamespace AND obj_description(c.oid, 'pg_class') = 'firm'))
   ORDER BY c.relnamespace = current_schema()::regnamespace DESC LIMIT 1;
  SELECT p.oid INTO fn FROM pg_proc p WHERE p.proname = obj
     AND (p.pronamespace = current_schema()::regnamespace OR (p.pronamespace = 'tsql'::regnamespace AND obj_description(p.oid, 'pg_proc') = 'firm'))
   ORDER BY p.pronamespace = current_schema()::regnamespace DESC LIMIT 1;
  IF rel IS NULL AND fn IS NULL THEN
    RAISE EXCEPTION 'The object ''%'' does not exist in database ''%'' or is invalid for this operation.', objname, tsql.db_name()
      USING ERRCODE = '42704';
  END IF;
  IF d.name IS NOT NULL AND d.body IS NULL THEN
    RAISE EXCEPTION 'The text for object ''%'' is encrypted.', objname USING ERRCODE = '42501';
  END IF;
  body := d.body;
  IF body IS NULL AND rel IS NOT NULL AND (SELECT relkind FROM pg_class WHERE oid = rel) = 'v' THEN
    body := 'CREATE VIEW ' || obj || E' AS\n' || pg_get_viewdef(rel);
  ELSIF body IS NULL AND rel IS NULL THEN
    body := pg_get_functiondef(fn);
  END IF;
  IF body IS NULL THEN
    RAISE EXCEPTION 'There is no text for object ''%''.', objname USING ERRCODE = '42704';
  END IF;
  RETURN QUERY SELECT m[1] FROM regexp_matches(body, '([^\n]*\n|[^\n]+$)', 'g') WITH ORDINALITY AS x(m, n) ORDER BY n;
END $$;

-- The variables of a session's batches (DECLARE @v, SET @v = ...), kept as
-- text; NULL until set.
CREATE PROCEDURE tsql.set_var(var text, val text) LANGUAGE sql AS $$
  SELECT set_config('tsql_var.' || var, CASE WHEN val IS NULL THEN '' ELSE 'v' || val END, false) $$;
CREATE FUNCTION tsql.get_var(var text) RETURNS text LANGUAGE sql STABLE AS $$
  SELECT substr(nullif(current_setting('tsql_var.' || var, true), ''), 2) $$;
-- A batch's cursors, kept in the session's settings beside its variables:
-- DECLARE c CURSOR FOR q keeps the query (translated), OPEN reads its rows,
-- FETCH NEXT FROM c INTO @a, ... sets the variables from the next row and
-- @@FETCH_STATUS (0, or -1 past the last row), CLOSE forgets the rows and
-- DEALLOCATE the cursor.
CREATE FUNCTION tsql.cursor_setting(cname text, part text) RETURNS text LANGUAGE sql IMMUTABLE AS $$
  SELECT 'tsql_cursor.c' || md5(lower(cname)) || '_' || part $$;
CREATE PROCEDURE tsql.cursor_declare(cname text, query text) LANGUAGE plpgsql AS $$
BEGIN
  IF coalesce(current_setting(tsql.cursor_setting(cname, 'q'), true), '') <> '' THEN
    RAISE EXCEPTION 'A cursor with the name ''%'' already exists.', cname;
  END IF;
  PERFORM set_config(tsql.cursor_setting(cname, 'q'), query, false);
  PERFORM set_config(tsql.cursor_setting(cname, 'r'), '', false);
END $$;
CREATE FUNCTION tsql.cursor_query(cname text) RETURNS text LANGUAGE plpgsql STABLE AS $$
DECLARE q text := coalesce(current_setting(tsql.cursor_setting(cname, 'q'), true), '');
BEGIN
  IF q = '' THEN RAISE EXCEPTION 'A cursor with the name ''%'' does not exist.', cname; END IF;
  RETURN q;
END $$;
CREATE PROCEDURE tsql.cursor_open(cname text) LANGUAGE plpgsql AS $$
DECLARE rows json;
BEGIN
  IF coalesce(current_setting(tsql.cursor_setting(cname, 'r'), true), '') <> '' THEN
    RAISE EXCEPTION 'The cursor is already open.';
  END IF;
  EXECUTE 'SELECT coalesce(json_agg(x), ''[]'') FROM (' || tsql.cursor_query(cname) || ') x' INTO rows;
  PERFORM set_config(tsql.cursor_setting(cname, 'r'), rows::text, false);
  PERFORM set_config(tsql.cursor_setting(cname, 'p'), '0', false);
END $$;
CREATE PROCEDURE tsql.cursor_fetch(cname text, vars text[]) LANGUAGE plpgsql AS $$
DECLARE
  kept text;
  rows json;
  pos int;
  vals text[];
BEGIN
  PERFORM tsql.cursor_query(cname);
  kept := coalesce(current_setting(tsql.cursor_setting(cname, 'r'), true), '');
  IF kept = '' THEN RAISE EXCEPTION 'The cursor is not open.'; END IF;
  rows := kept::json;
  pos := current_setting(tsql.cursor_setting(cname, 'p'))::int + 1;
  IF pos > json_array_length(rows) THEN
    PERFORM set_config('tsql.fetch_status', '-1', false);
    RETURN;
  END IF;
  PERFORM set_config(tsql.cursor_setting(cname, 'p'), pos::text, false);
  SELECT array_agg(e.value ORDER BY e.n) INTO vals FROM json_each_text(rows -> (pos - 1)) WITH ORDINALITY AS e(key, value, n);
  IF coalesce(array_length(vars, 1), 0) <> coalesce(array_length(vals, 1), 0) THEN
    RAISE EXCEPTION 'Cursorfetch: The number of variables declared in the INTO list must match that of selected columns.';
  END IF;
  FOR i IN 1 .. coalesce(array_length(vars, 1), 0) LOOP
    CALL tsql.set_var(vars[i], vals[i]);
  END LOOP;
  PERFORM set_config('tsql.fetch_status', '0', false);
END $$;
CREATE PROCEDURE tsql.cursor_close(cname text) LANGUAGE plpgsql AS $$
BEGIN
  PERFORM tsql.cursor_query(cname);
  IF coalesce(current_setting(tsql.cursor_setting(cname, 'r'), true), '') = '' THEN RAISE EXCEPTION 'The cursor is not open.'; END IF;
  PERFORM set_config(tsql.cursor_setting(cname, 'r'), '', false);
END $$;
CREATE PROCEDURE tsql.cursor_deallocate(cname text) LANGUAGE plpgsql AS $$
BEGIN
  PERFORM tsql.cursor_query(cname);
  PERFORM set_config(tsql.cursor_setting(cname, 'q'), '', false);
  PERFORM set_config(tsql.cursor_setting(cname, 'r'), '', false);
END $$;
CREATE FUNCTION tsql.fetch_status() RETURNS int LANGUAGE sql STABLE AS $$
  SELECT coalesce(nullif(current_setting('tsql.fetch_status', true), '')::int, -1) $$;
-- ERROR_MESSAGE() in a CATCH block: the caught error's text, which the
-- block's handler keeps first.
CREATE FUNCTION tsql.error_message() RETURNS text LANGUAGE sql STABLE AS $$
  SELECT nullif(current_setting('tsql.error_message', true), '') $$;
-- QUOTENAME(s[, q]): s in brackets (or the quote given), its closer doubled;
-- NULL past 128 characters.
CREATE FUNCTION tsql.quotename(s text, q text DEFAULT '[') RETURNS text LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN length(s) > 128 THEN NULL
              WHEN q IN ('[', ']') THEN '[' || replace(s, ']', ']]') || ']'
              WHEN q IN ('"', '''', '`') THEN q || replace(s, q, q || q) || q
              WHEN q IN ('(', ')') THEN '(' || replace(s, ')', '))') || ')'
              ELSE NULL END $$;
-- EXEC (string): the statement built at run time, of the forms the
-- maintenance of a database sends: ALTER INDEX ALL ON [db].[dbo].[t]
-- REBUILD (the table's indexes made anew) or REORGANIZE. Any other is the
-- server's error for what the stand-in does not play.
CREATE PROCEDURE tsql.exec_dynamic(stmt text) LANGUAGE plpgsql AS $$
DECLARE
  m text[];
  parts text[];
  sch text := current_schema();
  tbl text;
  rel regclass;
BEGIN
  m := regexp_match(stmt, '^\s*ALTER\s+INDEX\s+ALL\s+ON\s+(.+?)\s+(REBUILD|REORGANIZE)(\s+WITH\s*\(.*\))?\s*;?\s*$', 'is');
  IF m IS NULL THEN
    RAISE EXCEPTION 'EXEC of a statement built at run time is not played by the stand-in: %', stmt USING ERRCODE = '0A000';
  END IF;
  SELECT array_agg(coalesce(replace(x.p[1], ']]', ']'), x.p[2]) ORDER BY x.n) INTO parts
    FROM regexp_matches(m[1], '\[((?:[^\]]|\]\])*)\]|([^.\[\]\s]+)', 'g') WITH ORDINALITY AS x(p, n);
  IF array_length(parts, 1) = 3 THEN
    SELECT d.schema_name INTO sch FROM tsql.databases d WHERE d.owner = tsql.server() AND d.name = parts[1]::citext AND d.link IS NULL;
  END IF;
  tbl := parts[array_length(parts, 1)];
  IF tbl ~ '^[A-Za-z_][A-Za-z0-9_]*$' THEN tbl := lower(tbl); END IF;
  rel := CASE WHEN sch IS NULL THEN NULL ELSE to_regclass(format('%I.%I', sch, tbl)) END;
  IF rel IS NULL THEN
    RAISE EXCEPTION 'Cannot find the object "%" because it does not exist or you do not have permissions.', m[1] USING ERRCODE = '42P01';
  END IF;
  IF upper(m[2]) = 'REBUILD' THEN EXECUTE format('REINDEX TABLE %s', rel); END IF;
END $$;
-- IF cond stmt [ELSE other]: the statement when the condition's query
-- answers true, else the other (if any); all read the statement's
-- parameters (as text) by their numbers.
CREATE PROCEDURE tsql.run_if(cond text, stmt text, other text, VARIADIC args text[]) LANGUAGE plpgsql AS $$
DECLARE
  ok boolean;
  n int := coalesce(array_length(args, 1), 0);
BEGIN
  IF n > 8 THEN
    RAISE EXCEPTION 'IF with more than 8 parameters' USING ERRCODE = '54023';
  END IF;
  args := args || array_fill(NULL::text, ARRAY[8 - n]);
  EXECUTE cond INTO ok USING args[1], args[2], args[3], args[4], args[5], args[6], args[7], args[8];
  IF ok THEN
    EXECUTE stmt USING args[1], args[2], args[3], args[4], args[5], args[6], args[7], args[8];
  ELSIF other IS NOT NULL THEN
    EXECUTE other USING args[1], args[2], args[3], args[4], args[5], args[6], args[7], args[8];
  END IF;
END $$;

-- The linked server procedures, acting on the register.
CREATE PROCEDURE tsql.sp_addlinkedserver(server text, srvproduct text DEFAULT NULL, provider text DEFAULT NULL, datasrc text DEFAULT NULL,
  location text DEFAULT NULL, provstr text DEFAULT NULL, catalog text DEFAULT NULL) LANGUAGE plpgsql AS $$
BEGIN
  IF server IS NULL OR server = '' THEN
    RAISE EXCEPTION 'The server name cannot be empty.' USING ERRCODE = '22023';
  END IF;
  IF EXISTS (SELECT 1 FROM tsql.servers WHERE owner = tsql.server() AND name = server) THEN
    RAISE EXCEPTION 'The server ''%'' already exists.', server USING ERRCODE = '42710';
  END IF;
  INSERT INTO tsql.servers (owner, name, product) VALUES (tsql.server(), server, srvproduct);
END $$;
CREATE PROCEDURE tsql.sp_dropserver(server text, droplogins text DEFAULT NULL) LANGUAGE plpgsql AS $$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM tsql.servers WHERE owner = tsql.server() AND name = server) THEN
    RAISE EXCEPTION 'The server ''%'' does not exist. Use sp_helpserver to show available servers.', server USING ERRCODE = '42704';
  END IF;
  IF lower(coalesce(droplogins, '')) <> 'droplogins'
     AND EXISTS (SELECT 1 FROM tsql.linked_logins WHERE owner = tsql.server() AND linked_logins.server = sp_dropserver.server) THEN
    RAISE EXCEPTION 'There are still remote logins or linked logins for the server ''%''.', server USING ERRCODE = '2BP01';
  END IF;
  DELETE FROM tsql.linked_logins l WHERE l.owner = tsql.server() AND l.server = sp_dropserver.server;
  DELETE FROM tsql.server_options o WHERE o.owner = tsql.server() AND o.server = sp_dropserver.server;
  DELETE FROM tsql.servers s WHERE s.owner = tsql.server() AND s.name = sp_dropserver.server;
END $$;
CREATE PROCEDURE tsql.sp_addlinkedsrvlogin(rmtsrvname text, useself text DEFAULT 'TRUE', locallogin text DEFAULT NULL,
  rmtuser text DEFAULT NULL, rmtpassword text DEFAULT NULL) LANGUAGE plpgsql AS $$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM tsql.servers WHERE owner = tsql.server() AND name = rmtsrvname) THEN
    RAISE EXCEPTION 'The server ''%'' does not exist. Use sp_helpserver to show available servers.', rmtsrvname USING ERRCODE = '42704';
  END IF;
  IF lower(coalesce(useself, 'true')) NOT IN ('true', 'false') THEN
    RAISE EXCEPTION 'Invalid value ''%'' for @useself.', useself USING ERRCODE = '22023';
  END IF;
  INSERT INTO tsql.linked_logins (owner, server, locallogin, useself, rmtuser)
    VALUES (tsql.server(), rmtsrvname, locallogin, lower(coalesce(useself, 'true')) = 'true', rmtuser)
    ON CONFLICT ON CONSTRAINT linked_logins_key DO UPDATE SET useself = EXCLUDED.useself, rmtuser = EXCLUDED.rmtuser;
END $$;
CREATE PROCEDURE tsql.sp_serveroption(server text, optname text, optvalue text) LANGUAGE plpgsql AS $$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM tsql.servers WHERE owner = tsql.server() AND name = server) THEN
    RAISE EXCEPTION 'The server ''%'' does not exist. Use sp_helpserver to show available servers.', server USING ERRCODE = '42704';
  END IF;
  IF lower(optname) NOT IN ('collation compatible', 'data access', 'dist', 'pub', 'rpc', 'rpc out', 'sub', 'connect timeout',
                            'collation name', 'lazy schema validation', 'query timeout', 'use remote collation',
                            'remote proc transaction promotion') THEN
    RAISE EXCEPTION 'An invalid parameter or option was specified for procedure ''sys.sp_serveroption''.' USING ERRCODE = '22023';
  END IF;
  INSERT INTO tsql.server_options (owner, server, optname, optvalue) VALUES (tsql.server(), server, lower(optname), optvalue)
    ON CONFLICT ON CONSTRAINT server_options_key DO UPDATE SET optvalue = EXCLUDED.optvalue;
END $$;
CREATE VIEW sys.linked_logins AS
  SELECT s.server_id, l.locallogin AS local_name, l.useself AS uses_self_credential, l.rmtuser::citext AS remote_name
    FROM tsql.linked_logins l JOIN sys.servers s ON s.name = l.server WHERE l.owner = tsql.server();

-- INFORMATION_SCHEMA of the connection's database (the translation reads
-- these for it), names as the server spells its types.
CREATE FUNCTION tsql.type_name(t text) RETURNS citext LANGUAGE sql IMMUTABLE AS $$
  SELECT (CASE t WHEN 'integer' THEN 'int' WHEN 'character varying' THEN 'nvarchar' WHEN 'character' THEN 'char'
    WHEN 'timestamp without time zone' THEN 'datetime' WHEN 'boolean' THEN 'bit' WHEN 'double precision' THEN 'float'
    WHEN 'bytea' THEN 'varbinary' WHEN 'uuid' THEN 'uniqueidentifier' WHEN 'numeric' THEN 'decimal' WHEN 'text' THEN 'ntext' ELSE t END)::citext $$;
CREATE VIEW tsql.is_tables AS
  SELECT tsql.db_name() AS table_catalog,
         coalesce(tsql.object_note(format('%I.%I', table_schema, table_name)::regclass, 'schema'), 'dbo')::citext AS table_schema,
         tsql.object_name(format('%I.%I', table_schema, table_name)::regclass) AS table_name, table_type::citext AS table_type
    FROM information_schema.tables WHERE table_schema = current_schema();
CREATE VIEW tsql.is_columns AS
  SELECT tsql.db_name() AS table_catalog,
         coalesce(tsql.object_note(format('%I.%I', table_schema, table_name)::regclass, 'schema'), 'dbo')::citext AS table_schema,
         tsql.object_name(format('%I.%I', table_schema, table_name)::regclass) AS table_name,
         coalesce(tsql.column_note(format('%I.%I', table_schema, table_name)::regclass, ordinal_position::int, 'name'), column_name)::citext
           AS column_name, ordinal_position::int AS ordinal_position,
         (CASE WHEN column_default IS NULL OR column_default LIKE '%rowversion()%' THEN NULL
               ELSE tsql.default_definition(column_default) END) AS column_default,
         is_nullable::citext AS is_nullable,
         coalesce(tsql.column_note(format('%I.%I', table_schema, table_name)::regclass, ordinal_position::int, 'type')::citext,
                  tsql.type_name(data_type)) AS data_type,
         character_maximum_length::int AS character_maximum_length, numeric_precision::int AS numeric_precision,
         numeric_scale::int AS numeric_scale,
         tsql.column_collation(format('%I.%I', table_schema, table_name)::regclass, ordinal_position::int) AS collation_name
    FROM information_schema.columns WHERE table_schema = current_schema();
CREATE VIEW tsql.is_views AS
  SELECT tsql.db_name() AS table_catalog, 'dbo'::citext AS table_schema, table_name::citext AS table_name, view_definition::text AS view_definition
    FROM information_schema.views WHERE table_schema = current_schema();
CREATE VIEW tsql.is_view_table_usage AS
  SELECT view_name::citext AS view_name, 'dbo'::citext AS table_schema, table_name::citext AS table_name
    FROM information_schema.view_table_usage WHERE view_schema = current_schema();

-- The objects a firm's database comes with. They read the firm's tables of
-- the connection's database: the functions' tables are found on the
-- session's search path when a statement reads them, not when they are made.
SET LOCAL check_function_bodies = off;
-- spohyby: the movement rows with their document's fields and the card's
-- name; a row without a warehouse of its own is in its document's.
CREATE FUNCTION tsql.firm_spohyby() RETURNS TABLE (id_dl varchar, skl_cislo varchar, pr_vyd varchar, mnozstvo numeric,
  nak_cena numeric, pr_cena numeric, pr_cenadph numeric, dan numeric, zlavap numeric, sklad varchar, csklad varchar,
  kluc varchar, datum timestamp, dod_list varchar, pvyd varchar, druh_poh varchar, partner varchar, faktura varchar,
  stredisko varchar, zakazka varchar, archiv varchar, druh varchar)
LANGUAGE sql STABLE AS $$
  SELECT rtrim(p.id_dl)::varchar, rtrim(p.skl_cislo)::varchar, rtrim(p.pr_vyd)::varchar, p.mnozstvo::numeric,
         p.nak_cena::numeric, p.pr_cena::numeric, p.pr_cenadph::numeric, p.dan::numeric, p.zlavap::numeric,
         coalesce(nullif(rtrim(p.sklad), ''), rtrim(h.sklad))::varchar, coalesce(nullif(rtrim(p.csklad), ''), rtrim(h.csklad))::varchar,
         coalesce(rtrim(p.kluc), '')::varchar, h.datum::timestamp, rtrim(h.dod_list)::varchar, rtrim(h.pr_vyd)::varchar,
         rtrim(h.druh_poh)::varchar, rtrim(h.partner)::varchar, rtrim(h.faktura)::varchar, rtrim(h.stredisko)::varchar,
         rtrim(h.zakazka)::varchar, coalesce(rtrim(h.archiv), '')::varchar, rtrim(d.druh)::varchar
    FROM skl_poh p JOIN skl_dokl h ON h.id_dl = p.id_dl LEFT JOIN druh_skl d ON d.skl_cislo = p.skl_cislo $$;
CREATE VIEW tsql.spohyby AS
  SELECT CAST(id_dl AS varchar(14)) AS id_dl, CAST(skl_cislo AS varchar(30)) AS skl_cislo, CAST(pr_vyd AS varchar(1)) AS pr_vyd,
         CAST(mnozstvo AS numeric(12,3)) AS mnozstvo, CAST(nak_cena AS numeric(14,3)) AS nak_cena,
         CAST(pr_cena AS numeric(14,3)) AS pr_cena, CAST(pr_cenadph AS numeric(14,3)) AS pr_cenadph,
         CAST(dan AS numeric(2,0)) AS dan, CAST(zlavap AS numeric(6,2)) AS zlavap, CAST(sklad AS varchar(3)) AS sklad,
         CAST(csklad AS varchar(3)) AS csklad, CAST(kluc AS varchar(30)) AS kluc, CAST(datum AS timestamp(0)) AS datum,
         CAST(dod_list AS varchar(20)) AS dod_list, CAST(pvyd AS varchar(1)) AS pvyd, CAST(druh_poh AS varchar(2)) AS druh_poh,
         CAST(partner AS varchar(20)) AS partner, CAST(faktura AS varchar(20)) AS faktura,
         CAST(stredisko AS varchar(10)) AS stredisko, CAST(zakazka AS varchar(10)) AS zakazka,
         CAST(archiv AS varchar(10)) AS archiv, CAST(druh AS varchar(40)) AS druh
    FROM tsql.firm_spohyby();
-- s_stavkluc: per item, warehouse and key what the current documents' rows
-- leave in stock (receipts less issues), keys with stock only, the oldest
-- receipt first.
CREATE VIEW tsql.s_stavkluc AS
  SELECT CAST(skl_cislo AS varchar(30)) AS skl_cislo, CAST(sklad AS varchar(3)) AS sklad, CAST(kluc AS varchar(30)) AS kluc,
         CAST(SUM(CASE WHEN pr_vyd = 'P' THEN mnozstvo ELSE -mnozstvo END) AS numeric(14,3)) AS mnozstvo
    FROM tsql.firm_spohyby() WHERE archiv = '' AND coalesce(mnozstvo, 0) <> 0
   GROUP BY skl_cislo, sklad, kluc
  HAVING SUM(CASE WHEN pr_vyd = 'P' THEN mnozstvo ELSE -mnozstvo END) > 0
   ORDER BY MIN(CASE WHEN pr_vyd = 'P' THEN datum END), kluc;
-- spredaje: the sales rows (issues of movement kinds 01, 02 and 08).
CREATE VIEW tsql.spredaje AS
  SELECT skl_cislo, sklad, datum, mnozstvo, pr_cena, pr_cenadph, partner, druh_poh, id_dl
    FROM tsql.spohyby WHERE pr_vyd = 'V' AND druh_poh IN ('01', '02', '08');
COMMENT ON VIEW tsql.spredaje IS 'firm';
COMMENT ON VIEW tsql.spohyby IS 'firm';
COMMENT ON VIEW tsql.s_stavkluc IS 'firm';

-- s_invent_ncnew card, date (eight digits): the stock by card, warehouse,
-- key and purchase price on that day, left in #invent on the caller's
-- session. Current documents up to the end of the day count; receipt rows
-- of receipts and issues are receipts, issue rows with a negative quantity
-- on an issue are returns at their own price; issues and transfers count
-- through their pairing rows at the layers' prices, what an issue row left
-- unpaired at the price of the first such row of its card, warehouse, key
-- and day; a transfer's pairings and unpaired rest go into its target (a
-- negative transfer row moves back at price 0). Each group gets the date
-- of its last receipt, else of its last issue.
CREATE PROCEDURE tsql.s_invent_ncnew(p_karta text, p_datum text) LANGUAGE plpgsql AS $$
DECLARE
  den timestamp;
  k text := coalesce(btrim(p_karta), '');
BEGIN
  IF p_datum IS NULL OR p_datum !~ '^[0-9]{8}$' THEN
    RAISE EXCEPTION 's_invent_ncnew: wrong arguments' USING ERRCODE = '22023';
  END IF;
  den := to_date(p_datum, 'YYYYMMDD') + 1;
  DROP TABLE IF EXISTS "#invent";
  DROP TABLE IF EXISTS "#invpoh";
  DROP TABLE IF EXISTS "#invnep";
  CREATE TEMP TABLE "#invpoh" (skl_cislo varchar(30), sklad varchar(3), kluc varchar(30), nak_cena numeric(18,4),
    prijem numeric(18,3), vydaj numeric(18,3), datum timestamp(3), smer char(1));
  CREATE TEMP TABLE "#invnep" (skl_cislo varchar(30), docdir char(1), sklad varchar(3), csklad varchar(3), kluc varchar(30),
    datum timestamp(3), zakazka varchar(10), inykluc varchar(30), mnozstvo numeric(18,3), nak_cena numeric(18,4), poradie int);
  DROP TABLE IF EXISTS "#invmov";
  CREATE TEMP TABLE "#invmov" AS
    SELECT 'P' AS src, rtrim(x.skl_cislo) AS card, upper(rtrim(x.pr_vyd)) AS rw, upper(rtrim(h.pr_vyd)) AS hd,
           coalesce(x.mnozstvo, 0) AS q, coalesce(x.nak_cena, 0) AS price, coalesce(rtrim(x.kluc), '') AS kluc,
           coalesce(rtrim(h.sklad), '') AS hsklad, coalesce(rtrim(h.csklad), '') AS hcsklad,
           coalesce(rtrim(x.sklad), '') AS xsklad, coalesce(rtrim(x.csklad), '') AS xcsklad, h.datum,
           coalesce(rtrim(h.zakazka), '') AS zakazka, coalesce(rtrim(h.inykluc), '') AS inykluc, x.id_riadok
      FROM skl_poh x JOIN skl_dokl h ON h.id_dl = x.id_dl
     WHERE (h.archiv IS NULL OR rtrim(h.archiv) = '') AND h.datum < den AND (k = '' OR rtrim(x.skl_cislo) = k)
    UNION ALL
    SELECT 'N', rtrim(x.skl_cislo), upper(rtrim(x.pr_vyd)), upper(rtrim(h.pr_vyd)), coalesce(x.mnozstvo, 0),
           coalesce(x.nak_cena, 0), coalesce(rtrim(x.kluc), ''), coalesce(rtrim(h.sklad), ''), coalesce(rtrim(h.csklad), ''),
           coalesce(rtrim(x.sklad), ''), coalesce(rtrim(x.csklad), ''), h.datum, coalesce(rtrim(h.zakazka), ''),
           coalesce(rtrim(h.inykluc), ''), NULL
      FROM skl_pnc x JOIN skl_dokl h ON h.id_dl = x.id_dl
     WHERE (h.archiv IS NULL OR rtrim(h.archiv) = '') AND h.datum < den AND (k = '' OR rtrim(x.skl_cislo) = k);
  -- receipt rows, and returns on issues
  INSERT INTO "#invpoh" SELECT card, hsklad, kluc, price, q, 0, datum, 'P' FROM "#invmov" WHERE src = 'P' AND rw = 'P' AND hd <> 'R';
  INSERT INTO "#invpoh" SELECT card, hsklad, kluc, price, -q, 0, datum, 'P' FROM "#invmov" WHERE src = 'P' AND rw = 'V' AND hd = 'V' AND q < 0;
  -- pairings of issues and transfers, a transfer's also into its target
  INSERT INTO "#invpoh" SELECT card, CASE WHEN xsklad = '' THEN hsklad ELSE xsklad END, kluc, price, 0, q, datum, 'V'
    FROM "#invmov" WHERE src = 'N' AND rw = 'V' AND hd <> 'P';
  INSERT INTO "#invpoh" SELECT card, CASE WHEN xcsklad = '' AND hd = 'R' THEN hcsklad ELSE xcsklad END, kluc, price, q, 0, datum, 'P'
    FROM "#invmov" WHERE src = 'N' AND rw = 'V' AND hd = 'R';
  -- issued quantities against what their pairings cover
  INSERT INTO "#invnep" SELECT card, hd,
      CASE WHEN hd = 'R' AND q < 0 THEN hcsklad ELSE hsklad END, CASE WHEN hd = 'R' AND q < 0 THEN hsklad ELSE hcsklad END,
      kluc, datum, zakazka, inykluc, CASE WHEN hd = 'R' AND q < 0 THEN -q ELSE q END, CASE WHEN hd = 'R' AND q < 0 THEN 0 ELSE price END,
      id_riadok
    FROM "#invmov" WHERE src = 'P' AND rw = 'V' AND NOT (hd = 'V' AND q < 0);
  INSERT INTO "#invnep" SELECT card, hd, CASE WHEN xsklad = '' THEN hsklad ELSE xsklad END,
      CASE WHEN xcsklad = '' AND hd = 'R' THEN hcsklad ELSE xcsklad END, kluc, datum, zakazka, inykluc, -q, price, NULL
    FROM "#invmov" WHERE src = 'N' AND rw = 'V' AND hd <> 'P';
  INSERT INTO "#invpoh"
    SELECT u.skl_cislo, CASE WHEN t.target THEN u.csklad ELSE u.sklad END, u.kluc, f.nak_cena,
           CASE WHEN t.target THEN u.zost ELSE 0 END, CASE WHEN t.target THEN 0 ELSE u.zost END, u.datum,
           CASE WHEN t.target THEN 'P' ELSE 'V' END
      FROM (SELECT n.skl_cislo, n.docdir, n.sklad, n.csklad, n.kluc, n.datum, SUM(n.mnozstvo) AS zost, MIN(n.poradie) AS prvy
              FROM "#invnep" n GROUP BY n.skl_cislo, n.docdir, n.sklad, n.csklad, n.kluc, n.datum, n.zakazka, n.inykluc
            HAVING round(SUM(n.mnozstvo), 3) > 0 AND MIN(n.poradie) IS NOT NULL) u
      JOIN "#invnep" f ON f.poradie = u.prvy
      CROSS JOIN (VALUES (false), (true)) AS t(target)
     WHERE NOT t.target OR u.docdir = 'R';
  CREATE TEMP TABLE "#invent" (skl_cislo varchar(30), sklad varchar(3), zakazka varchar(10), inykluc varchar(30), kluc varchar(30),
    nak_cena numeric(18,4), mnozstvo numeric(18,3), datum timestamp(3));
  INSERT INTO "#invent"
    SELECT skl_cislo, sklad, '', '', kluc, MAX(nak_cena), SUM(prijem - vydaj), coalesce(MAX(CASE WHEN smer = 'P' THEN datum END), MAX(datum))
      FROM "#invpoh" GROUP BY skl_cislo, sklad, kluc, round(nak_cena, 3) HAVING round(SUM(prijem - vydaj), 3) <> 0;
  DROP TABLE "#invpoh";
  DROP TABLE "#invnep";
  DROP TABLE "#invmov";
END $$;
COMMENT ON PROCEDURE tsql.s_invent_ncnew(text, text) IS 'firm';

-- s_invent_ncbk card, date (eight digits): s_invent_ncnew without the
-- variant keys: the same stock in #invent, once per card, warehouse and
-- purchase price, the key empty.
CREATE PROCEDURE tsql.s_invent_ncbk(p_karta text, p_datum text) LANGUAGE plpgsql AS $$
BEGIN
  CALL tsql.s_invent_ncnew(p_karta, p_datum);
  DROP TABLE IF EXISTS "#invbk";
  CREATE TEMP TABLE "#invbk" AS
    SELECT skl_cislo, sklad, MAX(nak_cena) AS nak_cena, SUM(mnozstvo) AS mnozstvo, MAX(datum) AS datum
      FROM "#invent" GROUP BY skl_cislo, sklad, round(nak_cena, 3) HAVING round(SUM(mnozstvo), 3) <> 0;
  DELETE FROM "#invent";
  INSERT INTO "#invent" (skl_cislo, sklad, zakazka, inykluc, kluc, nak_cena, mnozstvo, datum)
    SELECT skl_cislo, sklad, '', '', '', nak_cena, mnozstvo, datum FROM "#invbk";
  DROP TABLE "#invbk";
END $$;
COMMENT ON PROCEDURE tsql.s_invent_ncbk(text, text) IS 'firm';

-- s_fifopol card, flag (1: keys not tracked): the card's FIFO layers (sklad)
-- and pairing rows (skl_pnc) made again from its current movements, oldest
-- first: a receipt row, or a negative issue row (a return), is a layer at
-- its price in its warehouse; an issue row takes from the oldest layers of
-- its warehouse and key, one pairing row per layer at the layer's price, and
-- what no layer covers at the row's own price. A transfer's issue row takes
-- so from its warehouse and puts each part into the target as a layer of
-- that price, recorded once as issued and once as received (a negative one
-- moves back from the target); its receipt rows add nothing more. Emptied
-- layers go.
CREATE PROCEDURE tsql.s_fifopol(p_karta text, p_bezkl numeric) LANGUAGE plpgsql AS $$
DECLARE
  k text := coalesce(rtrim(p_karta), '');
  m record;
  l record;
  rest numeric;
  take numeric;
  src text;
  dst text;
BEGIN
  IF k = '' THEN
    RAISE EXCEPTION 's_fifopol: wrong arguments' USING ERRCODE = '22023';
  END IF;
  DELETE FROM sklad WHERE rtrim(skl_cislo) = k;
  DELETE FROM skl_pnc WHERE rtrim(skl_cislo) = k;
  DROP TABLE IF EXISTS "#fifolayer";
  CREATE TEMP TABLE "#fifolayer" (n serial, sklad varchar(3), kluc varchar(30), datum timestamp, mnozstvo numeric, nak_cena numeric);
  FOR m IN
    SELECT rtrim(x.id_dl) AS id_dl, upper(rtrim(x.pr_vyd)) AS rw, upper(coalesce(rtrim(h.pr_vyd), '')) AS hd,
           coalesce(x.mnozstvo, 0) AS q, coalesce(x.nak_cena, 0) AS price,
           coalesce(nullif(rtrim(x.sklad), ''), rtrim(h.sklad), '') AS sklad,
           coalesce(nullif(rtrim(x.csklad), ''), rtrim(h.csklad), '') AS csklad,
           CASE WHEN p_bezkl = 1 THEN '' ELSE coalesce(rtrim(x.kluc), '') END AS kluc, h.datum
      FROM skl_poh x JOIN skl_dokl h ON h.id_dl = x.id_dl
     WHERE rtrim(x.skl_cislo) = k AND (h.archiv IS NULL OR rtrim(h.archiv) = '')
     ORDER BY h.datum, CASE WHEN upper(rtrim(x.pr_vyd)) = 'P' THEN 0 ELSE 1 END, x.id_riadok
  LOOP
    IF m.q = 0 OR (m.hd = 'R' AND m.rw = 'P') THEN CONTINUE; END IF;
    IF m.hd <> 'R' AND (m.rw = 'P' OR m.q < 0) THEN
      INSERT INTO "#fifolayer" (sklad, kluc, datum, mnozstvo, nak_cena) VALUES (m.sklad, m.kluc, m.datum, abs(m.q), m.price);
      CONTINUE;
    END IF;
    src := m.sklad;
    dst := m.csklad;
    rest := m.q;
    IF m.q < 0 THEN
      src := m.csklad;
      dst := m.sklad;
      rest := -m.q;
    END IF;
    FOR l IN SELECT * FROM "#fifolayer" WHERE sklad = src AND kluc = m.kluc AND mnozstvo > 0 ORDER BY n LOOP
      EXIT WHEN rest <= 0;
      take := least(rest, l.mnozstvo);
      UPDATE "#fifolayer" SET mnozstvo = mnozstvo - take WHERE n = l.n;
      INSERT INTO skl_pnc (id_dl, skl_cislo, pr_vyd, sklad, csklad, kluc, mnozstvo, nak_cena)
        VALUES (m.id_dl, k, 'V', src, CASE WHEN m.hd = 'R' THEN dst ELSE '' END, m.kluc, take, l.nak_cena);
      IF m.hd = 'R' THEN
        INSERT INTO "#fifolayer" (sklad, kluc, datum, mnozstvo, nak_cena) VALUES (dst, m.kluc, m.datum, take, l.nak_cena);
        INSERT INTO skl_pnc (id_dl, skl_cislo, pr_vyd, sklad, csklad, kluc, mnozstvo, nak_cena)
          VALUES (m.id_dl, k, 'P', dst, src, m.kluc, take, l.nak_cena);
      END IF;
      rest := rest - take;
    END LOOP;
    IF rest > 0 THEN
      INSERT INTO skl_pnc (id_dl, skl_cislo, pr_vyd, sklad, csklad, kluc, mnozstvo, nak_cena)
        VALUES (m.id_dl, k, 'V', src, CASE WHEN m.hd = 'R' THEN dst ELSE '' END, m.kluc, rest, m.price);
      IF m.hd = 'R' THEN
        INSERT INTO "#fifolayer" (sklad, kluc, datum, mnozstvo, nak_cena) VALUES (dst, m.kluc, m.datum, rest, m.price);
        INSERT INTO skl_pnc (id_dl, skl_cislo, pr_vyd, sklad, csklad, kluc, mnozstvo, nak_cena)
          VALUES (m.id_dl, k, 'P', dst, src, m.kluc, rest, m.price);
      END IF;
    END IF;
  END LOOP;
  INSERT INTO sklad (skl_cislo, sklad, kluc, zakazka, datum, mnozstvo, nak_cena)
    SELECT k, sklad, kluc, '', datum, mnozstvo, nak_cena FROM "#fifolayer" WHERE mnozstvo > 0 ORDER BY n;
  DROP TABLE "#fifolayer";
END $$;
COMMENT ON PROCEDURE tsql.s_fifopol(text, numeric) IS 'firm';

-- read_stamp table, @pocet OUTPUT, @cas OUTPUT (any number type): the row count of a table or
-- view of the database and the change mark of its rows (the newest row
-- version, 0 without one).
CREATE PROCEDURE tsql.read_stamp(p_tabulka text, INOUT p_pocet double precision, INOUT p_cas double precision) LANGUAGE plpgsql AS $$
DECLARE
  rel regclass := to_regclass(quote_ident(current_schema()) || '.' || quote_ident(lower(p_tabulka)));
BEGIN
  IF rel IS NULL THEN
    RAISE EXCEPTION 'Invalid object name ''%''.', p_tabulka USING ERRCODE = '42P01';
  END IF;
  EXECUTE format('SELECT count(*) FROM %s', rel) INTO p_pocet;
  p_cas := 0;
  IF EXISTS (SELECT 1 FROM pg_attribute WHERE attrelid = rel AND attname = 'f_timestamp' AND atttypid = 'bytea'::regtype) THEN
    EXECUTE format('SELECT coalesce((SELECT (''x'' || encode(f_timestamp, ''hex''))::bit(64)::bigint FROM %s ORDER BY f_timestamp DESC LIMIT 1), 0)',
                   rel) INTO p_cas;
  END IF;
END $$;
COMMENT ON PROCEDURE tsql.read_stamp(text, double precision, double precision) IS 'firm';

-- qv_timestamp table, @cas OUTPUT: the table's newest row version;
-- qv_ci_tabulka table, @je OUTPUT: 1, failing when the table is not there.
CREATE PROCEDURE tsql.qv_timestamp(p_tabulka text, INOUT p_cas double precision) LANGUAGE plpgsql AS $$
DECLARE n double precision;
BEGIN
  CALL tsql.read_stamp(p_tabulka, n, p_cas);
END $$;
COMMENT ON PROCEDURE tsql.qv_timestamp(text, double precision) IS 'firm';
CREATE PROCEDURE tsql.qv_ci_tabulka(p_tabulka text, INOUT p_je double precision) LANGUAGE plpgsql AS $$
BEGIN
  IF to_regclass(quote_ident(current_schema()) || '.' || quote_ident(lower(p_tabulka))) IS NULL THEN
    RAISE EXCEPTION 'Invalid object name ''%''.', p_tabulka USING ERRCODE = '42P01';
  END IF;
  p_je := 1;
END $$;
COMMENT ON PROCEDURE tsql.qv_ci_tabulka(text, double precision) IS 'firm';

-- s_sumdr start, end, flag and s_sumdr_bezk (the same without the variant
-- key): the turnover of the current documents dated from start to the end
-- of the end day, one row per card, partner, cost centre, warehouse,
-- delivery mark, direction, movement kind, key and cash register, left in
-- #s_sumdrc on the caller's session. Every call computes from the
-- movements: no sums are stored, so the flag changes nothing.
CREATE FUNCTION tsql.firm_sumdr(p_zac timestamp, p_kon timestamp, p_key boolean) RETURNS void LANGUAGE plpgsql AS $$
BEGIN
  IF p_zac IS NULL OR p_kon IS NULL THEN
    RAISE EXCEPTION 's_sumdr: wrong arguments' USING ERRCODE = '22023';
  END IF;
  DROP TABLE IF EXISTS "#s_sumdrc";
  CREATE TEMP TABLE "#s_sumdrc" AS
    SELECT CAST(rtrim(p.skl_cislo) AS varchar(30)) AS skl_cislo, CAST(coalesce(rtrim(h.partner), '') AS varchar(20)) AS partner,
           CAST(coalesce(rtrim(h.stredisko), '') AS varchar(10)) AS stredisko,
           CAST(coalesce(nullif(rtrim(p.sklad), ''), rtrim(h.sklad), '') AS varchar(3)) AS sklad,
           CAST(coalesce(rtrim(h.rozvoz), '') AS varchar(10)) AS rozvoz, CAST(upper(rtrim(p.pr_vyd)) AS varchar(1)) AS pr_vyd,
           CAST(coalesce(rtrim(h.druh_poh), '') AS varchar(2)) AS druh_poh,
           CAST(CASE WHEN p_key THEN coalesce(rtrim(p.kluc), '') ELSE '' END AS varchar(30)) AS kluc,
           CAST(coalesce(rtrim(h.kasa), '') AS varchar(3)) AS kasa,
           CAST(SUM(CASE WHEN upper(p.pr_vyd) = 'P' THEN coalesce(p.mnozstvo, 0) ELSE 0 END) AS numeric(14,3)) AS prijem,
           CAST(SUM(CASE WHEN upper(p.pr_vyd) = 'V' THEN coalesce(p.mnozstvo, 0) ELSE 0 END) AS numeric(14,3)) AS vydaj,
           CAST(SUM(CASE WHEN upper(p.pr_vyd) = 'V' THEN coalesce(p.mnozstvo * p.nak_cena, 0) ELSE 0 END) AS numeric(16,3)) AS spotreba,
           CAST(SUM(CASE WHEN upper(p.pr_vyd) = 'V' THEN coalesce(p.mnozstvo, 0) ELSE 0 END) AS numeric(14,3)) AS zvydaj,
           CAST(SUM(CASE WHEN upper(p.pr_vyd) = 'V' THEN coalesce(p.mnozstvo * p.nak_cena, 0) ELSE 0 END) AS numeric(16,3)) AS zhodnota,
           CAST(SUM(CASE WHEN upper(p.pr_vyd) = 'V' THEN coalesce(p.mnozstvo * p.pr_cena, 0) ELSE 0 END) AS numeric(16,3)) AS cena,
           CAST(SUM(CASE WHEN upper(p.pr_vyd) = 'V' THEN coalesce(p.mnozstvo * p.pr_cenadph, 0) ELSE 0 END) AS numeric(16,3)) AS cenadph,
           CAST(SUM(CASE WHEN upper(p.pr_vyd) = 'V' THEN coalesce(p.mnozstvo * coalesce(nullif(p.pr_cenabz, 0), p.pr_cena), 0) ELSE 0 END)
                AS numeric(16,3)) AS cenabezzl,
           CAST(SUM(CASE WHEN upper(p.pr_vyd) = 'V' AND coalesce(p.id_akcia, 0) <> 0 THEN coalesce(p.mnozstvo * p.pr_cena, 0) ELSE 0 END)
                AS numeric(16,3)) AS cenaakc,
           CAST(COUNT(DISTINCT CASE WHEN upper(p.pr_vyd) = 'V' THEN p.id_dl END) AS int) AS pocetpred
      FROM skl_poh p JOIN skl_dokl h ON h.id_dl = p.id_dl
     WHERE (h.archiv IS NULL OR rtrim(h.archiv) = '') AND h.datum >= date_trunc('day', p_zac) AND h.datum < date_trunc('day', p_kon) + interval '1 day'
     GROUP BY 1, 2, 3, 4, 5, 6, 7, 8, 9;
END $$;
CREATE PROCEDURE tsql.s_sumdr(p_zac timestamp, p_kon timestamp, p_znova numeric) LANGUAGE plpgsql AS $$
BEGIN PERFORM tsql.firm_sumdr(p_zac, p_kon, true); END $$;
CREATE PROCEDURE tsql.s_sumdr_bezk(p_zac timestamp, p_kon timestamp, p_znova numeric) LANGUAGE plpgsql AS $$
BEGIN PERFORM tsql.firm_sumdr(p_zac, p_kon, false); END $$;
COMMENT ON PROCEDURE tsql.s_sumdr(timestamp, timestamp, numeric) IS 'firm';
COMMENT ON PROCEDURE tsql.s_sumdr_bezk(timestamp, timestamp, numeric) IS 'firm';
)SQL";
}

}  // namespace xb::odbc::testing

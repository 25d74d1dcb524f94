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
CREATE FUNCTION tsql.charindex(text, text) RETURNS int LANGUAGE sql IMMUTABLE AS $$ SELECT strpos($2, $1) $$;
CREATE FUNCTION tsql.charindex(text, text, int) RETURNS int LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN strpos(substr($2, greatest($3, 1)), $1) = 0 THEN 0 ELSE strpos(substr($2, greatest($3, 1)), $1) + greatest($3, 1) - 1 END $$;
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

-- datetime keeps time in 1/300 s ticks: .000, .003 and .007 endings.
CREATE FUNCTION tsql.datetime_ticks(t timestamp) RETURNS timestamp(3) LANGUAGE sql IMMUTABLE AS $$
  SELECT date_trunc('second', t) + make_interval(secs => round(extract(microseconds FROM t - date_trunc('second', t)) * 300 / 1000000.0) / 300.0) $$;
-- The trigger that rounds the datetime columns named as its arguments.
CREATE FUNCTION tsql.round_datetimes() RETURNS trigger LANGUAGE plpgsql AS $$
DECLARE
  col text;
  j jsonb := to_jsonb(NEW);
BEGIN
  FOREACH col IN ARRAY TG_ARGV LOOP
    IF j ->> col IS NOT NULL THEN
      j := jsonb_set(j, ARRAY[col], to_jsonb(tsql.datetime_ticks((j ->> col)::timestamp)));
    END IF;
  END LOOP;
  NEW := jsonb_populate_record(NEW, j);
  RETURN NEW;
END $$;

-- A row version: eight bytes from one counter of the server, new on every write.
CREATE SEQUENCE tsql.rowversion_seq;
CREATE FUNCTION tsql.rowversion() RETURNS bytea LANGUAGE sql AS $$ SELECT int8send(nextval('tsql.rowversion_seq')) $$;
CREATE FUNCTION tsql.bump_rowversion() RETURNS trigger LANGUAGE plpgsql AS $$
DECLARE
  col text;
  j jsonb := to_jsonb(NEW);
BEGIN
  FOREACH col IN ARRAY TG_ARGV LOOP
    j := jsonb_set(j, ARRAY[col], to_jsonb('\x' || encode(tsql.rowversion(), 'hex')));
  END LOOP;
  NEW := jsonb_populate_record(NEW, j);
  RETURN NEW;
END $$;

-- The server's own properties; its collation is the firms' one.
CREATE FUNCTION tsql.serverproperty(p text) RETURNS text LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE lower(p) WHEN 'collation' THEN 'Slovak_CI_AS' WHEN 'productversion' THEN '15.0.2000.5' WHEN 'edition' THEN 'Developer Edition'
    ELSE NULL END $$;
-- The collations the system names, ordered as their languages order.
CREATE COLLATION tsql.slovak_ci_as (provider = icu, locale = 'sk-SK');
CREATE COLLATION tsql.czech_ci_as (provider = icu, locale = 'cs-CZ');
CREATE COLLATION tsql.french_ci_as (provider = icu, locale = 'fr-FR');
CREATE COLLATION tsql.sql_latin1_general_cp1_ci_as (provider = icu, locale = 'en-US');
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
  IF NOT EXISTS (SELECT 1 FROM tsql.databases WHERE owner = tsql.server() AND link = servername) THEN
    RAISE EXCEPTION 'Could not find server ''%'' in sys.servers.', servername USING ERRCODE = '42704';
  END IF;
END $$;

-- What the stand-in noted of a column it made (key 'name': the name as
-- written; 'type': the type as declared), NULL when nothing.
CREATE FUNCTION tsql.column_note(rel oid, att int, key text) RETURNS text LANGUAGE sql STABLE AS $$
  SELECT substring(col_description(rel, att) from '(?n)^' || key || ':(.*)$') $$;

-- The catalogue of the connection's database.
CREATE VIEW sys.schemas AS SELECT 1 AS schema_id, 'dbo'::citext AS name;
CREATE VIEW sys.objects AS
  SELECT c.oid::int AS object_id, c.relname::citext AS name, 1 AS schema_id,
         (CASE c.relkind WHEN 'v' THEN 'V ' ELSE 'U ' END)::citext AS type,
         (CASE c.relkind WHEN 'v' THEN 'VIEW' ELSE 'USER_TABLE' END)::citext AS type_desc
    FROM pg_class c WHERE c.relnamespace = current_schema()::regnamespace AND c.relkind IN ('r', 'v', 'p')
  UNION ALL
  SELECT p.oid::int, p.proname::citext, 1, (CASE p.prokind WHEN 'p' THEN 'P ' ELSE 'FN' END)::citext,
         (CASE p.prokind WHEN 'p' THEN 'SQL_STORED_PROCEDURE' ELSE 'SQL_SCALAR_FUNCTION' END)::citext
    FROM pg_proc p WHERE p.pronamespace = current_schema()::regnamespace
  UNION ALL  -- the firm's own objects (below) where the database has none of that name
  SELECT c.oid::int, c.relname::citext, 1, 'V '::citext, 'VIEW'::citext FROM pg_class c
   WHERE c.relnamespace = 'tsql'::regnamespace AND c.relkind = 'v' AND obj_description(c.oid, 'pg_class') = 'firm'
     AND NOT EXISTS (SELECT 1 FROM pg_class o WHERE o.relnamespace = current_schema()::regnamespace AND o.relname = c.relname)
  UNION ALL
  SELECT p.oid::int, p.proname::citext, 1, 'P '::citext, 'SQL_STORED_PROCEDURE'::citext FROM pg_proc p
   WHERE p.pronamespace = 'tsql'::regnamespace AND obj_description(p.oid, 'pg_proc') = 'firm'
     AND NOT EXISTS (SELECT 1 FROM pg_proc o WHERE o.pronamespace = current_schema()::regnamespace AND o.proname = p.proname);
CREATE VIEW sys.tables AS SELECT object_id, name, schema_id, type, type_desc FROM sys.objects WHERE type = 'U ';
CREATE VIEW sys.views AS SELECT object_id, name, schema_id, type, type_desc FROM sys.objects WHERE type = 'V ';
CREATE VIEW sys.procedures AS SELECT object_id, name, schema_id, type, type_desc FROM sys.objects WHERE type = 'P ';
CREATE VIEW sys.types AS
  SELECT t.oid::int AS system_type_id, t.oid::int AS user_type_id, (CASE t.typname
    WHEN 'int4' THEN 'int' WHEN 'int2' THEN 'smallint' WHEN 'int8' THEN 'bigint' WHEN 'bool' THEN 'bit' WHEN 'float8' THEN 'float'
    WHEN 'float4' THEN 'real' WHEN 'numeric' THEN 'decimal' WHEN 'bpchar' THEN 'char' WHEN 'timestamp' THEN 'datetime'
    WHEN 'bytea' THEN 'varbinary' WHEN 'uuid' THEN 'uniqueidentifier' ELSE t.typname::text END)::citext AS name
  FROM pg_type t WHERE t.typnamespace = 'pg_catalog'::regnamespace AND t.typtype = 'b';
CREATE VIEW sys.columns AS
  SELECT a.attrelid::int AS object_id, coalesce(tsql.column_note(a.attrelid, a.attnum, 'name'), a.attname)::citext AS name,
         a.attnum::int AS column_id,
         a.atttypid::int AS system_type_id, a.atttypid::int AS user_type_id,
         (CASE WHEN a.atttypid IN (1043, 1042) AND a.atttypmod > 0 THEN a.atttypmod - 4
               WHEN a.atttypid IN (1043, 1042, 25, 17) THEN -1 WHEN a.atttypid = 1700 THEN 17 ELSE a.attlen END)::int AS max_length,
         (CASE WHEN a.atttypid = 1700 AND a.atttypmod > 0 THEN ((a.atttypmod - 4) >> 16) & 65535 ELSE 0 END)::int AS precision,
         (CASE WHEN a.atttypid = 1700 AND a.atttypmod > 0 THEN (a.atttypmod - 4) & 65535 ELSE 0 END)::int AS scale,
         NOT a.attnotnull AS is_nullable, a.attidentity <> '' AS is_identity, false AS is_computed
    FROM pg_attribute a JOIN pg_class c ON c.oid = a.attrelid
   WHERE c.relnamespace = current_schema()::regnamespace AND a.attnum > 0 AND NOT a.attisdropped;
CREATE VIEW sys.indexes AS
  SELECT i.indrelid::int AS object_id, ic.relname::citext AS name, i.indexrelid::int AS index_id,
         (CASE WHEN i.indisclustered OR i.indisprimary THEN 1 ELSE 2 END) AS type,
         (CASE WHEN i.indisclustered OR i.indisprimary THEN 'CLUSTERED' ELSE 'NONCLUSTERED' END)::citext AS type_desc,
         i.indisunique AS is_unique, i.indisprimary AS is_primary_key
    FROM pg_index i JOIN pg_class ic ON ic.oid = i.indexrelid
   WHERE ic.relnamespace = current_schema()::regnamespace;
CREATE VIEW sys.index_columns AS
  SELECT i.indrelid::int AS object_id, i.indexrelid::int AS index_id, k.ord::int AS key_ordinal, k.attnum::int AS column_id
    FROM pg_index i JOIN pg_class ic ON ic.oid = i.indexrelid, unnest(i.indkey) WITH ORDINALITY AS k(attnum, ord)
   WHERE ic.relnamespace = current_schema()::regnamespace;
CREATE VIEW sys.databases AS
  SELECT name, row_number() OVER (ORDER BY name)::int AS database_id FROM tsql.databases
   WHERE owner = tsql.server() AND link IS NULL;
CREATE VIEW sys.servers AS
  SELECT 0 AS server_id, 'local'::citext AS name, false AS is_linked
  UNION ALL
  SELECT row_number() OVER (ORDER BY link)::int, link, true FROM (SELECT DISTINCT link FROM tsql.databases WHERE owner = tsql.server() AND link IS NOT NULL) l;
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
-- status as the server keeps it: 2 unique, 4098 a unique key, 2101250 the primary key
CREATE VIEW tsql.sysindexes AS
  SELECT i.indrelid::int AS id, i.indexrelid::int AS indid, ic.relname::citext AS name, i.indnkeyatts::int AS keycnt,
         (CASE WHEN i.indisprimary THEN 2101250 WHEN con.contype = 'u' THEN 4098 WHEN i.indisunique THEN 2 ELSE 0 END) AS status
    FROM pg_index i JOIN pg_class ic ON ic.oid = i.indexrelid
    LEFT JOIN pg_constraint con ON con.conindid = i.indexrelid AND con.contype IN ('p', 'u')
   WHERE ic.relnamespace = current_schema()::regnamespace;
CREATE VIEW tsql.sysindexkeys AS SELECT object_id AS id, index_id AS indid, column_id AS colid, key_ordinal AS keyno FROM sys.index_columns;
CREATE VIEW sys.extended_properties AS
  SELECT 0 AS class, 0 AS major_id, 0 AS minor_id, CAST(NULL AS citext) AS name, CAST(NULL AS text) AS value WHERE false;

-- INFORMATION_SCHEMA of the connection's database (the translation reads
-- these for it), names as the server spells its types.
CREATE FUNCTION tsql.type_name(t text) RETURNS citext LANGUAGE sql IMMUTABLE AS $$
  SELECT (CASE t WHEN 'integer' THEN 'int' WHEN 'character varying' THEN 'nvarchar' WHEN 'character' THEN 'char'
    WHEN 'timestamp without time zone' THEN 'datetime' WHEN 'boolean' THEN 'bit' WHEN 'double precision' THEN 'float'
    WHEN 'bytea' THEN 'varbinary' WHEN 'uuid' THEN 'uniqueidentifier' WHEN 'numeric' THEN 'decimal' WHEN 'text' THEN 'ntext' ELSE t END)::citext $$;
CREATE VIEW tsql.is_tables AS
  SELECT tsql.db_name() AS table_catalog, 'dbo'::citext AS table_schema, table_name::citext AS table_name,
         table_type::citext AS table_type
    FROM information_schema.tables WHERE table_schema = current_schema();
CREATE VIEW tsql.is_columns AS
  SELECT tsql.db_name() AS table_catalog, 'dbo'::citext AS table_schema, table_name::citext AS table_name,
         column_name::citext AS column_name, ordinal_position::int AS ordinal_position, column_default::text AS column_default,
         is_nullable::citext AS is_nullable,
         coalesce(tsql.column_note(format('%I.%I', table_schema, table_name)::regclass, ordinal_position::int, 'type')::citext,
                  tsql.type_name(data_type)) AS data_type,
         character_maximum_length::int AS character_maximum_length, numeric_precision::int AS numeric_precision,
         numeric_scale::int AS numeric_scale, CAST(NULL AS citext) AS collation_name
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

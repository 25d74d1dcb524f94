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

-- A bit column is boolean: 0 and 1 compare with it and go into it as on the server.
UPDATE pg_cast SET castcontext = 'i' WHERE castsource = 'integer'::regtype AND casttarget = 'boolean'::regtype;
-- + joins text as on the server.
CREATE OPERATOR tsql.+ (LEFTARG = text, RIGHTARG = text, FUNCTION = textcat);

-- LEN ignores trailing blanks.
CREATE FUNCTION tsql.len(text) RETURNS int LANGUAGE sql IMMUTABLE AS $$ SELECT length(rtrim($1)) $$;
CREATE FUNCTION tsql.charindex(text, text) RETURNS int LANGUAGE sql IMMUTABLE AS $$ SELECT strpos($2, $1) $$;
CREATE FUNCTION tsql.charindex(text, text, int) RETURNS int LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN strpos(substr($2, greatest($3, 1)), $1) = 0 THEN 0 ELSE strpos(substr($2, greatest($3, 1)), $1) + greatest($3, 1) - 1 END $$;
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
  SELECT name FROM tsql.databases WHERE owner = current_schema() AND schema_name = current_schema() AND link IS NULL LIMIT 1 $$;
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
    SELECT schema_name INTO sch FROM tsql.databases d WHERE d.owner = current_schema() AND d.name = parts[array_length(parts, 1) - 2]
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
  RETURN r::int;
END $$;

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
    FROM pg_proc p WHERE p.pronamespace = current_schema()::regnamespace;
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
  SELECT a.attrelid::int AS object_id, a.attname::citext AS name, a.attnum::int AS column_id,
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
   WHERE owner = current_schema() AND link IS NULL;
CREATE VIEW sys.servers AS
  SELECT 0 AS server_id, 'local'::citext AS name, false AS is_linked
  UNION ALL
  SELECT row_number() OVER (ORDER BY link)::int, link, true FROM (SELECT DISTINCT link FROM tsql.databases WHERE owner = current_schema() AND link IS NOT NULL) l;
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
    WHEN 'bytea' THEN 'varbinary' WHEN 'uuid' THEN 'uniqueidentifier' WHEN 'numeric' THEN 'decimal' ELSE t END)::citext $$;
CREATE VIEW tsql.is_tables AS
  SELECT tsql.db_name() AS table_catalog, 'dbo'::citext AS table_schema, table_name::citext AS table_name,
         table_type::citext AS table_type
    FROM information_schema.tables WHERE table_schema = current_schema();
CREATE VIEW tsql.is_columns AS
  SELECT tsql.db_name() AS table_catalog, 'dbo'::citext AS table_schema, table_name::citext AS table_name,
         column_name::citext AS column_name, ordinal_position::int AS ordinal_position, column_default::text AS column_default,
         is_nullable::citext AS is_nullable, tsql.type_name(data_type) AS data_type,
         character_maximum_length::int AS character_maximum_length, numeric_precision::int AS numeric_precision,
         numeric_scale::int AS numeric_scale, CAST(NULL AS citext) AS collation_name
    FROM information_schema.columns WHERE table_schema = current_schema();
CREATE VIEW tsql.is_views AS
  SELECT tsql.db_name() AS table_catalog, 'dbo'::citext AS table_schema, table_name::citext AS table_name, view_definition::text AS view_definition
    FROM information_schema.views WHERE table_schema = current_schema();
CREATE VIEW tsql.is_view_table_usage AS
  SELECT view_name::citext AS view_name, 'dbo'::citext AS table_schema, table_name::citext AS table_name
    FROM information_schema.view_table_usage WHERE view_schema = current_schema();
)SQL";
}

}  // namespace xb::odbc::testing

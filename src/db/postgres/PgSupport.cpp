/*
 * Gives the PostgreSQL database the functions, operator and collation that translated statements
 * call, as one script in the server's own dialect that needs no translation. Every function is
 * created with CREATE OR REPLACE. The text-plus-text operator and the tsql_ci collation are made
 * only when the catalog lacks them, so running the script again on a database that has them adds
 * nothing twice. Helpers are built from each other: tsql_datestr and the tsql_str overloads end in
 * tsql_cut or tsql_number_str. Those come earlier in the script, since a SQL-language function's
 * body is checked when it is created.
 */
#include "db/postgres/PgSession.h"

namespace quenda::db {

// SQL Server's functions as the translated text calls them, with SQL Server's results: dates count
// boundaries crossed, text functions count characters, a money text has two decimals. getdate() reads the
// test clock (quenda.fixed_now) when a session set one. A conversion to text without a length (varchar(max),
// text) keeps the whole value, and a number too long for its text is "*", as on the embedded engine. The
// version function marks the script as installed; a changed script takes a new version.
// A key written explicitly into an identity column moves the column's sequence past it, so that the next
// generated key does not collide (the embedded engine's keys follow the largest one the same way).
const std::string& PgSupportScript() {
    // The raw string's SQL delimiter lets dollar quotes and single quotes pass unescaped. Worked
    // cases: charindex('b', 'abcb', 3) searches 'cb', finds position 2 and returns 2 + 3 - 1 = 4;
    // tsql_str(123.456, 5, 2) rounds to '123.46', six characters against a width of 5, so it gives
    // '*'; len('ab  ') is 2, as only trailing spaces are dropped. In the identity trigger, a
    // sequence that has handed out 10 moves to 15 when key 15 is written, so the next generated
    // key is 16. A written key of 7 leaves it alone, and a sequence not yet called compares
    // against last_value - 1.
    static const std::string kScript = R"SQL(
CREATE OR REPLACE FUNCTION tsql_cut(text, integer) RETURNS text LANGUAGE sql IMMUTABLE AS
$$ SELECT CASE WHEN $2 > 0 THEN left($1, $2) ELSE $1 END $$;
CREATE OR REPLACE FUNCTION tsql_number_str(text, integer) RETURNS text LANGUAGE sql IMMUTABLE AS
$$ SELECT CASE WHEN $2 > 0 AND length($1) > $2 THEN '*' ELSE $1 END $$;
CREATE OR REPLACE FUNCTION getdate() RETURNS timestamp(3) LANGUAGE sql STABLE AS
$$ SELECT COALESCE(NULLIF(current_setting('quenda.fixed_now', true), '')::timestamp(3),
                   date_trunc('milliseconds', statement_timestamp()::timestamp)) $$;
CREATE OR REPLACE FUNCTION len(text) RETURNS integer LANGUAGE sql IMMUTABLE AS
$$ SELECT length(rtrim($1, ' ')) $$;
CREATE OR REPLACE FUNCTION charindex(text, text) RETURNS integer LANGUAGE sql IMMUTABLE AS
$$ SELECT strpos(lower($2), lower($1)) $$;
CREATE OR REPLACE FUNCTION charindex(text, text, integer) RETURNS integer LANGUAGE sql IMMUTABLE AS
$$ SELECT CASE WHEN strpos(lower(substr($2, greatest($3, 1))), lower($1)) = 0 THEN 0
               ELSE strpos(lower(substr($2, greatest($3, 1))), lower($1)) + greatest($3, 1) - 1 END $$;
CREATE OR REPLACE FUNCTION tsql_left(text, integer) RETURNS text LANGUAGE sql IMMUTABLE AS
$$ SELECT left($1, greatest($2, 0)) $$;
CREATE OR REPLACE FUNCTION tsql_right(text, integer) RETURNS text LANGUAGE sql IMMUTABLE AS
$$ SELECT right($1, greatest($2, 0)) $$;
CREATE OR REPLACE FUNCTION year(timestamp) RETURNS integer LANGUAGE sql IMMUTABLE AS
$$ SELECT extract(year FROM $1)::integer $$;
CREATE OR REPLACE FUNCTION month(timestamp) RETURNS integer LANGUAGE sql IMMUTABLE AS
$$ SELECT extract(month FROM $1)::integer $$;
CREATE OR REPLACE FUNCTION day(timestamp) RETURNS integer LANGUAGE sql IMMUTABLE AS
$$ SELECT extract(day FROM $1)::integer $$;
CREATE OR REPLACE FUNCTION datediff(text, timestamp, timestamp) RETURNS integer LANGUAGE sql IMMUTABLE AS
$$ SELECT CASE $1
    WHEN 'year' THEN (extract(year FROM $3) - extract(year FROM $2))::integer
    WHEN 'quarter' THEN ((extract(year FROM $3) * 4 + extract(quarter FROM $3))
                       - (extract(year FROM $2) * 4 + extract(quarter FROM $2)))::integer
    WHEN 'month' THEN ((extract(year FROM $3) * 12 + extract(month FROM $3))
                     - (extract(year FROM $2) * 12 + extract(month FROM $2)))::integer
    WHEN 'day' THEN ($3::date - $2::date)
    WHEN 'dayofyear' THEN ($3::date - $2::date)
    WHEN 'week' THEN (($3::date - extract(dow FROM $3)::integer) - ($2::date - extract(dow FROM $2)::integer)) / 7
    WHEN 'hour' THEN (floor(extract(epoch FROM date_trunc('hour', $3)) / 3600)
                    - floor(extract(epoch FROM date_trunc('hour', $2)) / 3600))::integer
    WHEN 'minute' THEN (floor(extract(epoch FROM date_trunc('minute', $3)) / 60)
                      - floor(extract(epoch FROM date_trunc('minute', $2)) / 60))::integer
    ELSE (floor(extract(epoch FROM date_trunc('second', $3))) - floor(extract(epoch FROM date_trunc('second', $2))))::integer
  END $$;
CREATE OR REPLACE FUNCTION dateadd(text, double precision, timestamp) RETURNS timestamp(3) LANGUAGE sql IMMUTABLE AS
$$ SELECT CASE $1
    WHEN 'year' THEN $3 + make_interval(years => trunc($2)::integer)
    WHEN 'quarter' THEN $3 + make_interval(months => 3 * trunc($2)::integer)
    WHEN 'month' THEN $3 + make_interval(months => trunc($2)::integer)
    WHEN 'week' THEN $3 + make_interval(days => 7 * trunc($2)::integer)
    WHEN 'hour' THEN $3 + make_interval(hours => trunc($2)::integer)
    WHEN 'minute' THEN $3 + make_interval(mins => trunc($2)::integer)
    WHEN 'second' THEN $3 + make_interval(secs => trunc($2))
    ELSE $3 + make_interval(days => trunc($2)::integer)
  END $$;
CREATE OR REPLACE FUNCTION datepart(text, timestamp) RETURNS integer LANGUAGE sql IMMUTABLE AS
$$ SELECT CASE $1 WHEN 'weekday' THEN extract(dow FROM $2)::integer + 1
                  WHEN 'dayofyear' THEN extract(doy FROM $2)::integer
                  WHEN 'week' THEN extract(week FROM $2)::integer
                  ELSE CASE $1 WHEN 'year' THEN extract(year FROM $2) WHEN 'quarter' THEN extract(quarter FROM $2)
                                 WHEN 'month' THEN extract(month FROM $2) WHEN 'day' THEN extract(day FROM $2)
                                 WHEN 'hour' THEN extract(hour FROM $2) WHEN 'minute' THEN extract(minute FROM $2)
                                 ELSE floor(extract(second FROM $2)) END::integer END $$;
CREATE OR REPLACE FUNCTION days_between(timestamp, timestamp) RETURNS integer LANGUAGE sql IMMUTABLE AS
$$ SELECT round(extract(epoch FROM ($2 - $1)) / 86400)::integer $$;
CREATE OR REPLACE FUNCTION add_days(timestamp, double precision) RETURNS timestamp(3) LANGUAGE sql IMMUTABLE AS
$$ SELECT $1 + make_interval(secs => $2 * 86400) $$;
CREATE OR REPLACE FUNCTION tsql_datetime(timestamp) RETURNS timestamp(3) LANGUAGE sql IMMUTABLE AS $$ SELECT $1 $$;
CREATE OR REPLACE FUNCTION tsql_date(timestamp) RETURNS timestamp(3) LANGUAGE sql IMMUTABLE AS
$$ SELECT date_trunc('day', $1) $$;
CREATE OR REPLACE FUNCTION tsql_datestr(timestamp, integer, integer) RETURNS text LANGUAGE sql IMMUTABLE AS
$$ SELECT tsql_cut(CASE $2 WHEN 23 THEN to_char($1, 'YYYY-MM-DD') WHEN 112 THEN to_char($1, 'YYYYMMDD')
                       WHEN 102 THEN to_char($1, 'YYYY.MM.DD') WHEN 111 THEN to_char($1, 'YYYY/MM/DD')
                       WHEN 108 THEN to_char($1, 'HH24:MI:SS') WHEN 20 THEN to_char($1, 'YYYY-MM-DD HH24:MI:SS')
                       WHEN 120 THEN to_char($1, 'YYYY-MM-DD HH24:MI:SS') WHEN 126 THEN to_char($1, 'YYYY-MM-DD"T"HH24:MI:SS.MS')
                       ELSE to_char($1, 'YYYY-MM-DD HH24:MI:SS.MS') END, $3) $$;
CREATE OR REPLACE FUNCTION tsql_str(numeric, integer, integer) RETURNS text LANGUAGE sql IMMUTABLE AS
$$ SELECT tsql_number_str(CASE WHEN $3 >= 0 THEN round($1, $3)::text ELSE (($1)::float8)::text END, $2) $$;
CREATE OR REPLACE FUNCTION tsql_str(double precision, integer, integer) RETURNS text LANGUAGE sql IMMUTABLE AS
$$ SELECT tsql_number_str(CASE WHEN $3 >= 0 THEN round($1::numeric, $3)::text ELSE $1::text END, $2) $$;
CREATE OR REPLACE FUNCTION tsql_str(text, integer, integer) RETURNS text LANGUAGE sql IMMUTABLE AS
$$ SELECT tsql_cut($1, $2) $$;
CREATE OR REPLACE FUNCTION tsql_str(timestamp, integer, integer) RETURNS text LANGUAGE sql IMMUTABLE AS
$$ SELECT tsql_cut(to_char($1, 'Mon DD YYYY HH12:MIAM'), $2) $$;
CREATE OR REPLACE FUNCTION round(double precision, integer) RETURNS double precision LANGUAGE sql IMMUTABLE AS
$$ SELECT round($1::numeric, $2)::float8 $$;
CREATE OR REPLACE FUNCTION tsql_concat(text, text) RETURNS text LANGUAGE sql IMMUTABLE AS $$ SELECT $1 || $2 $$;
DO $$ BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_operator WHERE oprname = '+' AND oprleft = 'text'::regtype
                 AND oprright = 'text'::regtype) THEN
    CREATE OPERATOR + (LEFTARG = text, RIGHTARG = text, FUNCTION = tsql_concat);
  END IF;
  IF NOT EXISTS (SELECT 1 FROM pg_collation WHERE collname = 'tsql_ci') THEN
    CREATE COLLATION tsql_ci (provider = icu, locale = 'und-u-ks-level2', deterministic = false);
  END IF;
END $$;
CREATE OR REPLACE FUNCTION quenda_identity_follow() RETURNS trigger LANGUAGE plpgsql AS $$
DECLARE
  key bigint;
  seq text := pg_get_serial_sequence(quote_ident(TG_TABLE_SCHEMA) || '.' || quote_ident(TG_TABLE_NAME), TG_ARGV[0]);
BEGIN
  EXECUTE format('SELECT ($1).%I', TG_ARGV[0]) INTO key USING NEW;
  IF key IS NOT NULL AND seq IS NOT NULL THEN
    EXECUTE format('SELECT setval(%L, %s) FROM %s WHERE %s > CASE WHEN is_called THEN last_value ELSE last_value - 1 END',
                   seq, key, seq, key);
  END IF;
  RETURN NULL;
END $$;
CREATE OR REPLACE FUNCTION quenda_support_v3() RETURNS integer LANGUAGE sql IMMUTABLE AS $$ SELECT 3 $$;
)SQL";
    // The text is built once, on the first call, and every caller gets a reference to that same
    // string, which lives until the program ends.
    return kScript;
}

} // namespace quenda::db

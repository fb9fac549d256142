#!/usr/bin/env bash
# A throwaway PostgreSQL server for the tests: `initdb` into a temporary folder, owned by an unprivileged
# user (the server refuses to run as root), listening only on a socket in that folder.
#
#   scripts/pg-server.sh start   prints the folder; the server's sDsn connect string is in FOLDER/dsn
#   scripts/pg-server.sh stop FOLDER
#
# Any failure to start prints why (with the server's log) and exits non-zero.
set -euo pipefail
bin=${PG_BIN:-/usr/lib/postgresql/15/bin}
action=${1:-}

run_as() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u "$PG_USER" -- "$@"
  else
    "$@"
  fi
}

PG_USER=${PG_USER:-nobody}
case "$action" in
start)
  [ -x "$bin/initdb" ] || { echo "pg-server: no PostgreSQL server at $bin (run scripts/install-deps.sh)" >&2; exit 1; }
  dir=$(mktemp -d /tmp/quenda-pg.XXXXXX)
  chmod 755 "$dir"
  if [ "$(id -u)" -eq 0 ]; then
    id "$PG_USER" >/dev/null 2>&1 || { echo "pg-server: no user $PG_USER to run the server" >&2; exit 1; }
    chown "$PG_USER" "$dir"
  fi
  if ! run_as "$bin/initdb" -D "$dir/data" -U quenda --auth=trust -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1; then
    echo "pg-server: initdb failed:" >&2; cat "$dir/initdb.log" >&2; rm -rf "$dir"; exit 1
  fi
  if ! run_as "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
       -o "-c listen_addresses='' -c unix_socket_directories='$dir' -c port=5432 -c fsync=off -c max_connections=60" \
       start >/dev/null 2>&1; then
    echo "pg-server: the server did not start:" >&2; cat "$dir/server.log" >&2 || true
    run_as "$bin/pg_ctl" -D "$dir/data" -m immediate stop >/dev/null 2>&1 || true
    rm -rf "$dir"; exit 1
  fi
  if ! run_as "$bin/createdb" -h "$dir" -p 5432 -U quenda quenda_test >"$dir/createdb.log" 2>&1; then
    echo "pg-server: createdb failed:" >&2; cat "$dir/createdb.log" >&2
    run_as "$bin/pg_ctl" -D "$dir/data" -m immediate stop >/dev/null 2>&1 || true
    rm -rf "$dir"; exit 1
  fi
  echo "Provider=PostgreSQL;Host=$dir;Port=5432;Database=quenda_test;User ID=quenda" >"$dir/dsn"
  echo "$dir"
  ;;
stop)
  dir=${2:?usage: pg-server.sh stop FOLDER}
  case "$dir" in /tmp/quenda-pg.*) ;; *) echo "pg-server: $dir is not a server folder of this script" >&2; exit 1 ;; esac
  [ -d "$dir/data" ] && run_as "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true
  rm -rf "$dir"
  ;;
*)
  echo "usage: pg-server.sh start | stop FOLDER" >&2; exit 2 ;;
esac

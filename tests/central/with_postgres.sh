#!/bin/sh
# Runs a command against a PostgreSQL server of its own: initdb into a
# temporary directory, a Unix socket there and no TCP, stopped at the end.
#
#   with_postgres.sh COMMAND [ARGS...]
#
# The command finds the server as libpq does, through PGHOST (the socket's
# directory), PGUSER (labdesk, the superuser) and PGDATABASE (labdesk);
# LABDESK_PG_BIN names the server's programs and LABDESK_PG_DATA its data
# directory, for a test that stops or restarts it. A role "clerk" with the
# password "secret" logs in by password only. Exits 77 with the reason
# where the server cannot run here.
set -u
skip() { echo "skipped: $*"; exit 77; }
bin=/usr/lib/postgresql/15/bin
[ -x "$bin/initdb" ] || skip "no PostgreSQL server (install postgresql-15)"
command -v psql >/dev/null || skip "no psql (install postgresql-client-15)"
work=$(mktemp -d /tmp/labdesk-pg-XXXXXX)
chmod 755 "$work"
# The server refuses to run as root: it runs as nobody there.
as=""
if [ "$(id -u)" = 0 ]; then
  command -v runuser >/dev/null || skip "running as root without runuser"
  as="runuser -u nobody --"
  chown nobody "$work" 2>/dev/null || skip "cannot give nobody a directory"
fi
stop() {
  $as "$bin/pg_ctl" -D "$work/data" -m immediate stop >/dev/null 2>&1
  rm -rf "$work"
}
trap stop EXIT
trap 'exit 1' INT TERM
$as "$bin/initdb" -D "$work/data" -A trust -U labdesk -E UTF8 --locale=C \
  >"$work/initdb.log" 2>&1 || skip "initdb failed: $(tail -n 3 "$work/initdb.log")"
# Password logins for the clerk, trust for the rest, over the socket only.
printf 'local all clerk scram-sha-256\nlocal all all trust\n' \
  >"$work/data/pg_hba.conf"
$as "$bin/pg_ctl" -D "$work/data" -l "$work/server.log" -w \
  -o "-k $work -c listen_addresses='' -c fsync=off" start >/dev/null 2>&1 ||
  skip "the server did not start: $(tail -n 3 "$work/server.log")"
export PGHOST="$work" PGUSER=labdesk PGDATABASE=labdesk
export LABDESK_PG_BIN="$bin" LABDESK_PG_DATA="$work/data" LABDESK_PG_AS="$as"
unset PGPASSWORD PGSERVICE PGPORT PGHOSTADDR
psql -q -d postgres -c "CREATE DATABASE labdesk" \
  -c "CREATE ROLE clerk LOGIN PASSWORD 'secret'" >/dev/null ||
  { echo "could not make the test database"; exit 1; }
psql -q -c "GRANT ALL ON SCHEMA public TO clerk" >/dev/null
"$@"

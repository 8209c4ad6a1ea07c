#!/usr/bin/env bash
# Exercises mariadb.sh, gen_demo.py and demo-db.sh end to end in a scratch
# folder: template, a copy of the template started by hand as the tests do,
# the demo database, and what the app account may and may not do over TCP.
# Every server it starts is stopped again. Ends with "N passed, N failed".
#
# usage: scripts/check-db-scripts.sh [SCRATCH_DIR]
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
scratch_is_ours=0
if [ -z "${1:-}" ]; then scratch_is_ours=1; fi
work=${1:-$(mktemp -d "${TMPDIR:-/tmp}/tavrel-dbcheck.XXXXXX")}
mkdir -p "$work"
work=$(cd "$work" && pwd -P)
passed=0
failed=0
copy_pid=""

cleanup() {
  "$here/mariadb.sh" stop "$work/demo" 2>/dev/null || true
  "$here/mariadb.sh" stop "$work/tpl" 2>/dev/null || true
  if [ -n "$copy_pid" ] && kill -0 "$copy_pid" 2>/dev/null; then
    mariadb-admin --no-defaults --socket="$work/copy/s.sock" --user="$(id -un)" shutdown 2>/dev/null \
      || kill "$copy_pid" 2>/dev/null || true
    for _ in $(seq 120); do kill -0 "$copy_pid" 2>/dev/null || break; sleep 0.25; done
  fi
}
finish() {
  cleanup
  # A scratch folder we made ourselves goes with the servers.
  if [ "$scratch_is_ours" -eq 1 ]; then rm -rf "$work"; fi
}
trap finish EXIT

ok() { passed=$((passed + 1)); echo "ok - $*"; }
not_ok() { failed=$((failed + 1)); echo "not ok - $*"; }
check() { # NAME COMMAND...: passes when the command succeeds
  local name=$1
  shift
  if "$@"; then ok "$name"; else not_ok "$name"; fi
}
expect_ok() { # NAME COMMAND...: like check, showing the output on failure
  local name=$1 out
  shift
  if out=$("$@" 2>&1); then ok "$name"; else not_ok "$name: $out"; fi
}
expect_denied() { # NAME COMMAND...: must fail with an access error
  local name=$1 out
  shift
  if out=$("$@" 2>&1); then
    not_ok "$name: was allowed"
  elif grep -q -e 'denied' -e 'command denied' <<<"$out"; then
    ok "$name"
  else
    not_ok "$name: failed for another reason: $out"
  fi
}

tcp() { # PORT USER PASSWORD_FILE SQL
  mariadb --no-defaults --protocol=TCP -h 127.0.0.1 -P "$1" -u "$2" \
    --password="$(cat "$3")" --default-character-set=utf8mb4 -N -B -e "$4" tavrel
}

# --- template, twice (the second run must do nothing) ------------------------
expect_ok "template builds" "$here/mariadb.sh" template "$work/tpl"
if [ "$failed" -ne 0 ]; then
  echo "$passed passed, $failed failed"
  exit 1
fi
expect_ok "template is idempotent" "$here/mariadb.sh" template "$work/tpl"
check "template_ready written" test -e "$work/tpl/template_ready"
check "template left stopped" test ! -e "$work/tpl/mysqld.pid"
for f in admin_password app_password; do
  mode=$(stat -c %a "$work/tpl/$f" 2>/dev/null || echo none)
  len=$(tr -dc 'A-Za-z0-9' <"$work/tpl/$f" | wc -c)
  check "$f is 24 chars, mode 600 (mode $mode, $len chars)" test "$mode:$len" = 600:24
done

# --- a copy of the template, started the way tests do ------------------------
mkdir -p "$work/copy"
cp -a "$work/tpl/data" "$work/copy/data"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
run_as=()
[ "$(id -u)" -eq 0 ] && run_as=(--user=root)
setsid "$(PATH="$PATH:/usr/sbin" command -v mariadbd)" --no-defaults "${run_as[@]}" --datadir="$work/copy/data" \
  --socket="$work/copy/s.sock" --port="$port" --bind-address=127.0.0.1 \
  --pid-file="$work/copy/mysqld.pid" --log-error="$work/copy/error.log" \
  --skip-name-resolve --max-allowed-packet=256M --innodb-buffer-pool-size=64M \
  --innodb-log-file-size=16M </dev/null >/dev/null 2>&1 &
copy_pid=$!
for _ in $(seq 240); do
  mariadb-admin --no-defaults --socket="$work/copy/s.sock" --user="$(id -un)" ping >/dev/null 2>&1 && break
  sleep 0.25
done
expect_ok "template copy: admin over TCP" tcp "$port" tavrel_admin "$work/tpl/admin_password" "SELECT COUNT(*) FROM ORVANE"
expect_ok "template copy: app over TCP" tcp "$port" tavrel_app "$work/tpl/app_password" "SELECT COUNT(*) FROM DETALHE_NOTA"

# --- demo database -----------------------------------------------------------
if port=$("$here/demo-db.sh" "$work/demo" --today 2026-06-15); then
  ok "demo-db loads (port $port)"
else
  not_ok "demo-db failed"
  echo "$passed passed, $failed failed"
  exit 1
fi
check "DIR/port holds the port" test "$(cat "$work/demo/port")" = "$port"
again=$("$here/demo-db.sh" "$work/demo")
check "second demo-db reuses the running server (port $again)" test "$again" = "$port"
expect_ok "start reuses the running server" test "$("$here/mariadb.sh" start "$work/demo")" = "$port"

app=(tcp "$port" tavrel_app "$work/demo/app_password")
notes=$("${app[@]}" "SELECT (SELECT COUNT(*) FROM DETALHE_NOTA) + (SELECT COUNT(*) FROM DETALHE_NOTA_NFCE)")
check "demo has at least 300 notes ($notes)" test "$notes" -ge 300
name=$("${app[@]}" "SELECT NOME_CLIENTE FROM CADASTRO WHERE CIDADE = 'Florianópolis'")
check "accents survive the round trip ($name)" test "$name" = "Ótica Visão Clara Ltda ME"
expect_ok "DEMO login matches byte for byte" test "$("${app[@]}" "SELECT COUNT(*) FROM ORVANE WHERE LOGIN = 'DEMO' AND SENHA = 'DEMO123'")" = 1
expect_ok "login is case sensitive" test "$("${app[@]}" "SELECT COUNT(*) FROM ORVANE WHERE LOGIN = 'demo'")" = 0
xml_ok=$("${app[@]}" "SELECT COUNT(*) FROM DETALHE_NOTA WHERE XML LIKE CONCAT('%<chNFe>', CHAVE, '</chNFe>%') AND LENGTH(CHAVE) = 44")
total=$("${app[@]}" "SELECT COUNT(*) FROM DETALHE_NOTA")
check "every NF-e XML carries its own key ($xml_ok of $total)" test "$xml_ok" = "$total"
expect_ok "gen_demo --check" python3 "$here/gen_demo.py" --today 2026-06-15 --check
a=$(python3 "$here/gen_demo.py" --today 2026-06-15 | sha256sum)
b=$(python3 "$here/gen_demo.py" --today 2026-06-15 | sha256sum)
check "gen_demo output is reproducible" test "$a" = "$b"

# --- what the app account may do ---------------------------------------------
for t in ORVANE VINCULO CADASTRO DETALHE_NOTA DETALHE_NOTA_NFCE LOG_CONTADOR; do
  expect_ok "app: SELECT $t" "${app[@]}" "SELECT COUNT(*) FROM $t"
done
expect_ok "app: INSERT LOG_CONTADOR" "${app[@]}" \
  "INSERT INTO LOG_CONTADOR (USUARIO, ESCRITORIO, IP, MAQUINA, IP_EXTERNO, CPF, CNPJ) VALUES ('DEMO', 'Escritório', '127.0.0.1', 'teste', '-', '529.982.247-25', '11.222.333/0001-81')"
expect_ok "app: over the socket too" mariadb --no-defaults --socket="$(cat "$work/demo/socket_path")" \
  -u tavrel_app --password="$(cat "$work/demo/app_password")" -e "SELECT 1 FROM ORVANE LIMIT 1" tavrel

# --- and what it may not -----------------------------------------------------
expect_denied "app: UPDATE LOG_CONTADOR" "${app[@]}" "UPDATE LOG_CONTADOR SET USUARIO = 'X'"
expect_denied "app: DELETE LOG_CONTADOR" "${app[@]}" "DELETE FROM LOG_CONTADOR"
for t in ORVANE VINCULO CADASTRO DETALHE_NOTA DETALHE_NOTA_NFCE; do
  expect_denied "app: INSERT $t" "${app[@]}" "INSERT INTO $t () VALUES ()"
  expect_denied "app: UPDATE $t" "${app[@]}" "UPDATE $t SET id = id"
  expect_denied "app: DELETE $t" "${app[@]}" "DELETE FROM $t"
done
expect_denied "app: SELECT mysql.user" "${app[@]}" "SELECT * FROM mysql.user"
expect_denied "app: SELECT mysql.global_priv" "${app[@]}" "SELECT * FROM mysql.global_priv"
expect_denied "app: CREATE TABLE" "${app[@]}" "CREATE TABLE extra (i INT)"
expect_denied "app: DROP TABLE" "${app[@]}" "DROP TABLE LOG_CONTADOR"
expect_denied "app: CREATE DATABASE" "${app[@]}" "CREATE DATABASE other"
expect_denied "app: TRUNCATE" "${app[@]}" "TRUNCATE TABLE LOG_CONTADOR"
"$here/mariadb.sh" sql "$work/demo" -e "CREATE TABLE tavrel.EXTRA (i INT); CREATE DATABASE IF NOT EXISTS other; CREATE TABLE other.t (i INT)"
expect_denied "app: SELECT a table it was not given" "${app[@]}" "SELECT * FROM EXTRA"
expect_denied "app: SELECT another schema" "${app[@]}" "SELECT * FROM other.t"
"$here/mariadb.sh" sql "$work/demo" -e "DROP TABLE tavrel.EXTRA; DROP DATABASE other"
expect_denied "app: wrong password" tcp "$port" tavrel_app /dev/null "SELECT 1"
expect_ok "admin: may write" tcp "$port" tavrel_admin "$work/demo/admin_password" \
  "UPDATE LOG_CONTADOR SET MAQUINA = MAQUINA"

# --- stop, and stop again ----------------------------------------------------
expect_ok "stop" "$here/mariadb.sh" stop "$work/demo"
expect_ok "stop when already stopped" "$here/mariadb.sh" stop "$work/demo"
expect_ok "stop on a folder that never had a server" "$here/mariadb.sh" stop "$work/nothing-here"
if mariadb-admin --no-defaults --socket="$(cat "$work/demo/socket_path")" ping >/dev/null 2>&1; then
  not_ok "server still answers after stop"
else
  ok "server gone after stop"
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]

#!/usr/bin/env bash
# A private MariaDB server kept entirely in one folder, for development and
# tests. It never uses the distribution's service, its config files or its
# socket, and listens only on 127.0.0.1.
#
# usage: scripts/mariadb.sh COMMAND DIR [args...]
#   init DIR        create DIR/data (system tables only) if it is missing
#   start DIR       start the server, or reuse the one already running from
#                   DIR; prints its TCP port (also kept in DIR/port)
#   stop DIR        shut the server down cleanly; fine if it is not running
#   sql DIR [args]  run the mariadb client over the socket as this OS user's
#                   admin account (unix_socket auth); stdin passes through
#   setup DIR       start, load schema.sql, create the tavrel_admin and
#                   tavrel_app accounts; prints the port
#   template DIR    setup, then stop, so DIR/data can be copied as a ready
#                   database (passwords in DIR/admin_password, DIR/app_password)
#
# Files in DIR: data/, port, socket_path (the socket in use: DIR/mysqld.sock,
# or a short /tmp path when DIR is too deep for a Unix socket), mysqld.pid,
# error.log, admin_password, app_password, template_ready.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

log() { printf 'mariadb.sh: %s\n' "$*" >&2; }
die() { log "$*"; exit 1; }

usage() {
  sed -n '6,17s/^# \{0,1\}//p' "${BASH_SOURCE[0]}" >&2
  exit 2
}

# mariadbd refuses to run as root unless told to; as anyone else it simply
# runs as that user and needs no option.
run_as=()
if [ "$(id -u)" -eq 0 ]; then run_as=(--user=root); fi
os_user=$(id -un)

# Debian keeps the server in /usr/sbin, which a normal user's PATH lacks.
mariadbd=$(PATH="$PATH:/usr/sbin:/sbin" command -v mariadbd) || die "mariadbd not found (scripts/install-deps.sh installs it)"

# Tests that copy a template start their own mariadbd with these same flags.
server_flags=(
  --skip-name-resolve --max-allowed-packet=256M
  --innodb-buffer-pool-size=64M --innodb-log-file-size=16M
)

# --- socket ------------------------------------------------------------------
# A Unix socket path holds at most 107 bytes. DIR/mysqld.sock is used when it
# fits with some margin, otherwise a short path under /tmp derived from DIR,
# so the same DIR always gets the same socket. start records the choice in
# DIR/socket_path; everything else reads it from there.
pick_socket() {
  local sock="$dir/mysqld.sock"
  if [ "$(printf %s "$sock" | wc -c)" -gt 100 ]; then
    sock="/tmp/tavrel-mariadb-$(printf %s "$dir" | sha256sum | cut -c1-16).sock"
  fi
  printf '%s\n' "$sock"
}

socket() {
  if [ -s "$dir/socket_path" ]; then cat "$dir/socket_path"; else pick_socket; fi
}

# --- process helpers ---------------------------------------------------------
alive() { # PID: running and not a zombie
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  [ "${stat%% *}" != Z ]
}

server_pid() { # prints the pid of the server running from DIR, if any
  local pid comm
  [ -s "$dir/mysqld.pid" ] || return 1
  pid=$(tr -dc 0-9 <"$dir/mysqld.pid")
  [ -n "$pid" ] && alive "$pid" || return 1
  comm=$(cat "/proc/$pid/comm" 2>/dev/null) || return 1
  [ "$comm" = mariadbd ] || return 1
  printf '%s\n' "$pid"
}

ping_ok() {
  mariadb-admin --no-defaults --socket="$(socket)" --user="$os_user" \
    --connect-timeout=2 ping >/dev/null 2>&1
}

client() {
  mariadb --no-defaults --socket="$(socket)" --user="$os_user" \
    --default-character-set=utf8mb4 --max-allowed-packet=256M "$@"
}

wait_up() { # SECONDS [PID]: until the server answers, or PID dies
  local i
  for ((i = 0; i < $1 * 4; i++)); do
    ping_ok && return 0
    if [ -n "${2:-}" ] && ! alive "$2"; then return 1; fi
    sleep 0.25
  done
  return 1
}

wait_gone() { # SECONDS PID
  local i
  for ((i = 0; i < $1 * 4; i++)); do
    alive "$2" || return 0
    sleep 0.25
  done
  return 1
}

free_port() {
  python3 -c 'import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])'
}

# --- passwords ---------------------------------------------------------------
ensure_password() { # FILE: 24 random letters and digits, no newline, made once
  local file=$1 pw=""
  if [ ! -s "$file" ]; then
    while [ ${#pw} -lt 24 ]; do
      pw+=$(head -c 256 /dev/urandom | LC_ALL=C tr -dc 'A-Za-z0-9')
    done
    (umask 077 && printf '%s' "${pw:0:24}" >"$file.tmp")
    mv -f "$file.tmp" "$file"
  fi
  chmod 600 "$file"
}

sql_quote() { # value as a single-quoted SQL literal
  local v=$1
  v=${v//\\/\\\\}
  v=${v//\'/\\\'}
  printf "'%s'" "$v"
}

# --- commands ----------------------------------------------------------------
cmd_init() {
  [ -d "$dir/data" ] && return 0
  local tmp="$dir/data.init"
  rm -rf "$tmp"
  log "creating $dir/data"
  # Built aside and renamed, so an interrupted run never leaves a half-made
  # data folder that would look finished next time.
  # The bootstrap now and then fails when several run on the machine at
  # once (parallel test runs); a fresh attempt succeeds.
  local attempt
  for attempt in 1 2 3; do
    rm -rf "$tmp"
    if mariadb-install-db --no-defaults "${run_as[@]}" --datadir="$tmp" \
        --auth-root-authentication-method=socket --auth-root-socket-user="$os_user" \
        --skip-test-db --innodb-log-file-size=16M --innodb-buffer-pool-size=64M \
        >"$dir/install.log" 2>&1; then
      break
    fi
    if [ "$attempt" -eq 3 ]; then
      tail -n 30 "$dir/install.log" >&2
      die "mariadb-install-db failed (full output in $dir/install.log)"
    fi
    log "mariadb-install-db failed, trying again"
    sleep 1
  done
  mv "$tmp" "$dir/data"
  # Markers about whatever data was here before no longer hold.
  rm -f "$dir/template_ready" "$dir/demo_loaded"
}

launch() { # PORT: start mariadbd detached; sets $pid
  (
    # Drop every inherited descriptor (our lock, a caller's pipes) so the
    # server never holds them after this script is gone.
    for fd in /proc/"$BASHPID"/fd/*; do
      fd=${fd##*/}
      if [ "$fd" -gt 2 ]; then eval "exec $fd>&-"; fi
    done
    cd "$dir"
    exec setsid "$mariadbd" --no-defaults "${run_as[@]}" \
      --datadir="$dir/data" --socket="$(socket)" --port="$1" \
      --bind-address=127.0.0.1 --pid-file="$dir/mysqld.pid" \
      --log-error="$dir/error.log" "${server_flags[@]}" \
      </dev/null >>"$dir/error.log" 2>&1
  ) &
  pid=$!
}

cmd_start() {
  cmd_init
  local port attempt mark

  if server_pid >/dev/null || ping_ok; then
    wait_up 60 "$(server_pid || true)" || die "a server from $dir is running but not answering"
    port=$(client -N -B -e 'SELECT @@port')
    printf '%s\n' "$port" >"$dir/port"
    printf '%s\n' "$port"
    return 0
  fi

  rm -f "$dir/mysqld.pid" "$dir/port"
  pick_socket >"$dir/socket_path"
  touch "$dir/error.log"
  # The free port is only free until someone else takes it; when the server
  # loses that race it gets another port.
  for attempt in 1 2 3; do
    port=$(free_port)
    mark=$(stat -c %s "$dir/error.log")
    launch "$port"
    if wait_up 60 "$pid"; then
      printf '%s\n' "$port" >"$dir/port"
      log "server up on 127.0.0.1:$port, socket $(socket)"
      printf '%s\n' "$port"
      return 0
    fi
    if alive "$pid"; then
      kill -TERM "$pid" 2>/dev/null || true
      wait_gone 30 "$pid" || kill -KILL "$pid" 2>/dev/null || true
    fi
    if tail -c +"$((mark + 1))" "$dir/error.log" | grep -q -e 'Bind on TCP/IP port' -e 'Address already in use'; then
      log "port $port was taken meanwhile (attempt $attempt), trying another"
      continue
    fi
    break
  done
  log "the server did not come up; end of $dir/error.log:"
  tail -n 30 "$dir/error.log" >&2
  exit 1
}

cmd_stop() {
  local pid
  pid=$(server_pid || true)
  if [ -z "$pid" ] && ! ping_ok; then
    rm -f "$dir/port"
    return 0
  fi
  # Bounded: a wedged server must not hold this up for mariadb-admin's
  # default hour; it gets TERM and then KILL below instead.
  mariadb-admin --no-defaults --socket="$(socket)" --user="$os_user" \
    --connect-timeout=5 --shutdown-timeout=30 shutdown >/dev/null 2>&1 || true
  if [ -n "$pid" ]; then
    if ! wait_gone 30 "$pid"; then
      log "server $pid still running after 30 s, sending TERM"
      kill -TERM "$pid" 2>/dev/null || true
      if ! wait_gone 10 "$pid"; then
        log "server $pid still running, killing it"
        kill -KILL "$pid" 2>/dev/null || true
        wait_gone 10 "$pid" || die "could not stop server $pid"
      fi
      rm -f "$dir/mysqld.pid"
    fi
  else
    local i
    for ((i = 0; i < 120; i++)); do ping_ok || break; sleep 0.25; done
    ping_ok && die "the server on $(socket) does not shut down"
  fi
  rm -f "$dir/port"
  log "server stopped"
}

cmd_sql() {
  [ -d "$dir/data" ] || die "no database in $dir (run: $0 start $dir)"
  exec mariadb --no-defaults --socket="$(socket)" --user="$os_user" \
    --default-character-set=utf8mb4 --max-allowed-packet=256M "$@"
}

cmd_setup() {
  local port admin_pw app_pw host table
  port=$(cmd_start)
  client <"$here/schema.sql"

  ensure_password "$dir/admin_password"
  ensure_password "$dir/app_password"
  admin_pw=$(sql_quote "$(head -n 1 "$dir/admin_password")")
  app_pw=$(sql_quote "$(head -n 1 "$dir/app_password")")

  # Sent on stdin so no password shows up in a process list. The app account
  # is reset to exactly its grants each time, whatever it held before.
  {
    for host in localhost 127.0.0.1; do
      echo "CREATE USER IF NOT EXISTS 'tavrel_admin'@'$host' IDENTIFIED BY $admin_pw;"
      echo "ALTER USER 'tavrel_admin'@'$host' IDENTIFIED BY $admin_pw;"
      echo "GRANT ALL PRIVILEGES ON *.* TO 'tavrel_admin'@'$host' WITH GRANT OPTION;"
      echo "CREATE USER IF NOT EXISTS 'tavrel_app'@'$host' IDENTIFIED BY $app_pw;"
      echo "ALTER USER 'tavrel_app'@'$host' IDENTIFIED BY $app_pw;"
      echo "REVOKE ALL PRIVILEGES, GRANT OPTION FROM 'tavrel_app'@'$host';"
      for table in ORVANE VINCULO CADASTRO DETALHE_NOTA DETALHE_NOTA_NFCE LOG_CONTADOR; do
        echo "GRANT SELECT ON tavrel.$table TO 'tavrel_app'@'$host';"
      done
      echo "GRANT INSERT ON tavrel.LOG_CONTADOR TO 'tavrel_app'@'$host';"
    done
  } | client
  log "schema and accounts ready in $dir"
  printf '%s\n' "$port"
}

cmd_template() {
  if [ -e "$dir/template_ready" ] && [ -d "$dir/data" ]; then
    log "template in $dir already ready"
    return 0
  fi
  rm -f "$dir/template_ready"
  cmd_setup >/dev/null
  cmd_stop
  touch "$dir/template_ready"
  log "template ready: $dir/data"
}

# --- main --------------------------------------------------------------------
[ $# -ge 2 ] || usage
command=$1
shift
case "$command" in
  init | start | setup | template)
    mkdir -p "$1"
    ;;
  stop)
    [ -d "$1" ] || exit 0
    ;;
  sql)
    [ -d "$1" ] || die "no such folder: $1"
    ;;
  *) usage ;;
esac
dir=$(cd "$1" && pwd -P)
shift

if [ "$command" = sql ]; then
  cmd_sql "$@"
fi
[ $# -eq 0 ] || usage

# One command at a time per DIR: two tests starting the same DIR at once
# must end up sharing one server, not racing to make two.
exec 9>"$dir/.lock"
flock 9

"cmd_$command"

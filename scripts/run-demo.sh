#!/usr/bin/env bash
# Installs what the project needs, builds it, starts a private MariaDB with
# the demo data (kept in build/demo-db and reused on the next run), writes a
# settings file for it and runs the program. Sign in with DEMO / DEMO123.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build"
dbdir="$build/demo-db"

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --parallel "$(nproc)"

port=$("$root/scripts/demo-db.sh" "$dbdir" | tail -n 1)

settings="$dbdir/tavrel.ini"
# The settings hold the database password: the file is owner-only from its
# creation (mktemp makes it so) and is put in place whole. The program itself
# keeps the user's umask for the files it writes.
tmp=$(mktemp "$dbdir/.tavrel.ini.XXXXXX")
{
  echo "[database]"
  echo "host=127.0.0.1"
  echo "port=$port"
  echo "name=tavrel"
  echo "user=tavrel_app"
  printf 'password="%s"\n' "$(cat "$dbdir/app_password")"
  echo "[network]"
  echo "echo_host=${TAVREL_DEMO_ECHO_HOST:-}"
  echo "portal_base=${TAVREL_DEMO_PORTAL_BASE:-https://www.nfe.fazenda.gov.br}"
  # The demo notes are signed under a demo CA (scripts/demo-db.sh); trusting
  # it here lets the check of the documents show a checked chain.
  echo "[security]"
  echo "icp_roots_dir=$dbdir/demo-certs"
} > "$tmp"
mv -f "$tmp" "$settings"

export TAVREL_SETTINGS="$settings"
# The program follows the workstation's regional settings; a machine left
# at the C locale shows the demo as a Brazilian desktop would.
case "${LC_ALL:-${LANG:-C}}" in
  C | C.* | POSIX | "") export LANG=pt_BR.UTF-8 LC_ALL=pt_BR.UTF-8 ;;
esac
echo "Demo database on 127.0.0.1:$port. Sign in with login DEMO and password DEMO123."
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: running under a virtual X server (nothing will be visible)." >&2
  exec xvfb-run -a "$build/tavrel"
fi
exec "$build/tavrel"

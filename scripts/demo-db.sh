#!/usr/bin/env bash
# A private MariaDB with the schema, the two accounts and the demo data, for
# trying the client by hand. Prints the TCP port; the app account's password
# is in DIR/app_password. The data is loaded once: delete DIR/demo_loaded to
# reload it (the six tables are emptied first).
#
# usage: scripts/demo-db.sh DIR [gen_demo.py options, e.g. --today 2026-01-31]
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

if [ $# -lt 1 ]; then
  sed -n '7s/^# //p' "${BASH_SOURCE[0]}" >&2
  exit 2
fi
dir=$1
shift

port=$("$here/mariadb.sh" setup "$dir")

if [ ! -e "$dir/demo_loaded" ]; then
  # Generated in full before anything is emptied, so a failing generator
  # leaves the previous data alone.
  sql=$(mktemp "${TMPDIR:-/tmp}/tavrel-demo.XXXXXX")
  trap 'rm -f "$sql"' EXIT
  {
    echo "SET FOREIGN_KEY_CHECKS = 0;"
    for table in ORVANE VINCULO CADASTRO DETALHE_NOTA DETALHE_NOTA_NFCE LOG_CONTADOR; do
      echo "TRUNCATE TABLE $table;"
    done
    python3 "$here/gen_demo.py" "$@"
  } >"$sql"
  "$here/mariadb.sh" sql "$dir" tavrel <"$sql"
  touch "$dir/demo_loaded"
  echo "demo-db: demo data loaded (logins DEMO/DEMO123, MARIA/SENHA1, BLOQ/BLOQ123 blocked)" >&2
fi

printf '%s\n' "$port"

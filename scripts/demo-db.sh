#!/usr/bin/env bash
# A private MariaDB with the schema, the two accounts and the demo data, for
# trying the client by hand. Prints the TCP port; the app account's password
# is in DIR/app_password. The data is loaded once: delete DIR/demo_loaded to
# reload it (the six tables are emptied first). The notes are signed with
# demo certificates kept in DIR/demo-certs; its one file, ca.pem, is the demo
# authority, so that folder can be the program's security/icp_roots_dir.
#
# usage: scripts/demo-db.sh DIR [gen_demo.py options, e.g. --today 2026-01-31]
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

if [ $# -lt 1 ]; then
  sed -n '9s/^# //p' "${BASH_SOURCE[0]}" >&2
  exit 2
fi
dir=$1
shift

port=$("$here/mariadb.sh" setup "$dir")
certs="$(cd "$dir" && pwd -P)/demo-certs"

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
    python3 "$here/gen_demo.py" --sign "$certs" "$@"
  } >"$sql"
  "$here/mariadb.sh" sql "$dir" tavrel <"$sql"
  touch "$dir/demo_loaded"
  echo "demo-db: demo data loaded (logins DEMO/DEMO123, MARIA/SENHA1, BLOQ/BLOQ123 blocked)" >&2
  echo "demo-db: notes signed by the demo authority $certs/ca.pem;" \
    "set security/icp_roots_dir=$certs to see their chain as trusted" >&2
fi

printf '%s\n' "$port"

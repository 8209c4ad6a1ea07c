#!/usr/bin/env bash
# Builds the project and runs the benchmarks against a private MariaDB made
# from the test template. Prints the figures; nothing is asserted.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/${TAVREL_BUILD_DIR:-build}"
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --parallel "$(nproc)"
"$root/scripts/mariadb.sh" template "$build/testdb-template" >/dev/null
export TAVREL_DB_TEMPLATE="$build/testdb-template" LANG=pt_BR.UTF-8 LC_ALL=pt_BR.UTF-8 QT_QPA_PLATFORM=offscreen
# Only the programs: the folder also holds bench_*_autogen directories, which
# are "executable" too.
for b in "$build"/bench/bench_*; do
  [ -f "$b" ] && [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b"
done

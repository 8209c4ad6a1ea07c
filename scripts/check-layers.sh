#!/usr/bin/env bash
# Checks that the data layer needs only Qt Core and Sql and the export layer
# no Qt Widgets: builds both alone (tests/layers) and looks for includes that
# name a higher Qt module outright.
#
# usage: scripts/check-layers.sh <scratch-build-dir>
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:?usage: check-layers.sh <scratch-build-dir>}

fail=0
check_includes() {
  local dir=$1 pattern=$2 found
  found=$(grep -nE "#[[:space:]]*include[[:space:]]*[<\"]($pattern)/" "$root/$dir"/*.cpp "$root/$dir"/*.h || true)
  if [ -n "$found" ]; then
    printf 'check-layers: %s includes a module it may not use:\n%s\n' "$dir" "$found" >&2
    fail=1
  fi
}
check_includes data 'QtGui|QtWidgets|QtPrintSupport|QtSvg|QtNetwork|QtWebEngine[A-Za-z]*'
check_includes export 'QtWidgets|QtPrintSupport|QtWebEngine[A-Za-z]*'

rm -rf "$build"
cmake -S "$root/tests/layers" -B "$build" -G Ninja -DTAVREL_SOURCE_DIR="$root" >/dev/null
cmake --build "$build" --parallel "$(nproc)" || fail=1

if [ "$fail" -ne 0 ]; then
  echo "check-layers: FAILED" >&2
  exit 1
fi
echo "check-layers: data builds with Qt Core and Sql, export without Qt Widgets"

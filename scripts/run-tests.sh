#!/usr/bin/env bash
# Installs what the project needs, builds it and runs every test. Each
# database test starts its own private MariaDB on 127.0.0.1 from a template
# made here; nothing else has to be running. Exits non-zero on any failure.
#
# TAVREL_BUILD_DIR (default build) and TAVREL_CMAKE_ARGS choose another
# build, e.g. the sanitizer one: TAVREL_BUILD_DIR=build-asan
# TAVREL_CMAKE_ARGS=-DTAVREL_SANITIZE=ON scripts/run-tests.sh
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/${TAVREL_BUILD_DIR:-build}"

"$root/scripts/install-deps.sh"

# shellcheck disable=SC2086
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVREL_WERROR=ON ${TAVREL_CMAKE_ARGS:-}
cmake --build "$build" --parallel "$(nproc)"

jobs=$(nproc)
[ "$jobs" -gt 6 ] && jobs=6
cd "$build"
ctest --output-on-failure --parallel "$jobs" --timeout 900 "$@"

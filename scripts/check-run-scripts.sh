#!/usr/bin/env bash
# Runs bench/run.sh and scripts/run-demo.sh as they are, in a copy of the
# tree where the build, the database and the programs are stand-ins, and
# checks what they run and the modes of the files they leave:
# - the benchmark loop runs every bench_* program and nothing else (not the
#   bench_*_autogen folders, not a plain file);
# - the demo's settings file is owner-only, also when an older one was not,
#   and no temporary file is left; the program runs with the caller's umask.
set -euo pipefail
# The scripts under test follow these; the caller's own build (a sanitizer
# one, say) is not theirs.
unset TAVREL_BUILD_DIR TAVREL_CMAKE_ARGS

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

root="$work/root"
mkdir -p "$root/bench" "$root/scripts" "$root/build/bench" "$work/bin"
cp "$here/bench/run.sh" "$root/bench/run.sh"
cp "$here/scripts/run-demo.sh" "$root/scripts/run-demo.sh"

stub() { # FILE BODY: an executable shell script
  printf '#!/usr/bin/env bash\n%s\n' "$2" >"$1"
  chmod 755 "$1"
}
stub "$work/bin/cmake" 'exit 0'
stub "$root/scripts/install-deps.sh" 'exit 0'
stub "$root/scripts/mariadb.sh" 'mkdir -p "$2"'
stub "$root/scripts/demo-db.sh" 'mkdir -p "$1"; printf "Ab12Cd34" >"$1/app_password"; echo "starting"; echo 40123'
export PATH="$work/bin:$PATH"

# --- bench/run.sh -----------------------------------------------------------
b="$root/build/bench"
stub "$b/bench_alpha" 'echo "ran alpha"'
mkdir -p "$b/bench_alpha_autogen" "$b/bench_beta_autogen"
stub "$b/bench_beta" 'echo "ran beta"'
printf 'not a program\n' >"$b/bench_notes.txt"

if out=$(bash "$root/bench/run.sh" 2>&1); then
  pass "bench/run.sh ends well"
else
  fail "bench/run.sh failed: $out"
fi
ran=$(printf '%s\n' "$out" | grep '^== ' | tr '\n' ' ')
if [ "$ran" = "== bench_alpha == bench_beta " ]; then
  pass "bench/run.sh runs the two programs only"
else
  fail "bench/run.sh ran: '$ran'"
fi
if printf '%s\n' "$out" | grep -q '^ran alpha$' && printf '%s\n' "$out" | grep -q '^ran beta$'; then
  pass "both benchmarks printed their figures"
else
  fail "benchmark output missing: $out"
fi

# --- scripts/run-demo.sh ----------------------------------------------------
dbdir="$root/build/demo-db"
# The stand-in program reports what it was started with and writes a file.
stub "$root/build/tavrel" 'umask >"$TAVREL_PROBE/umask"
stat -c %a "$TAVREL_SETTINGS" >"$TAVREL_PROBE/settings-mode"
cp "$TAVREL_SETTINGS" "$TAVREL_PROBE/settings"
echo saved >"$TAVREL_PROBE/saved.xml"'

for older in none wide; do
  probe="$work/probe-$older"
  mkdir -p "$probe" "$dbdir"
  rm -f "$dbdir/tavrel.ini"
  if [ "$older" = wide ]; then
    printf '[database]\nhost=old\n' >"$dbdir/tavrel.ini"
    chmod 644 "$dbdir/tavrel.ini"
  fi
  if ! out=$(cd "$work" && umask 022 && DISPLAY=:99 TAVREL_PROBE="$probe" bash "$root/scripts/run-demo.sh" 2>&1); then
    fail "run-demo.sh ($older settings before) failed: $out"
    continue
  fi
  mode=$(stat -c %a "$dbdir/tavrel.ini")
  [ "$mode" = 600 ] && pass "settings file is 600 ($older before)" || fail "settings file mode $mode ($older before)"
  [ "$(cat "$probe/settings-mode")" = 600 ] && pass "the program finds it 600" || fail "program saw mode $(cat "$probe/settings-mode")"
  [ "$(cat "$probe/umask")" = 0022 ] && pass "the program keeps the caller's umask" || fail "program umask $(cat "$probe/umask")"
  saved=$(stat -c %a "$probe/saved.xml")
  [ "$saved" = 644 ] && pass "a file the program writes is 644" || fail "program's file mode $saved"
  grep -qx 'password="Ab12Cd34"' "$probe/settings" && grep -qx 'port=40123' "$probe/settings" \
    && pass "settings carry the demo's password and port" || fail "settings content: $(cat "$probe/settings")"
  left=$(find "$dbdir" -name '.tavrel.ini.*' | wc -l)
  [ "$left" = 0 ] && pass "no temporary settings file left" || fail "$left temporary files left"
done

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all checks passed"

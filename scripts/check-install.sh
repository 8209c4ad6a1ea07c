#!/usr/bin/env bash
# Installs a build into a scratch prefix as `cmake --install` does for an
# office's machine and checks what lands there: the program, its menu entry
# (valid for the desktop's menus), its icon in the hicolor theme and the
# README as documentation; the installed program answers --version.
#
# usage: scripts/check-install.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: check-install.sh BUILD_DIR}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null

failures=0
expect() { # PATH: must exist
  if [ -e "$prefix/$1" ]; then echo "ok: $1"; else echo "FAIL: $1 not installed" >&2; failures=$((failures + 1)); fi
}
expect bin/tavrel
expect share/applications/tavrel.desktop
expect share/icons/hicolor/scalable/apps/tavrel.svg
expect share/doc/tavrel/README.md

desktop="$prefix/share/applications/tavrel.desktop"
if [ -e "$desktop" ]; then
  if desktop-file-validate "$desktop"; then echo "ok: the menu entry is valid"; else failures=$((failures + 1)); fi
  for line in 'Name=Tavrel' 'Exec=tavrel' 'Icon=tavrel' 'Categories=Office;Finance;'; do
    grep -qxF "$line" "$desktop" || { echo "FAIL: the menu entry lacks $line" >&2; failures=$((failures + 1)); }
  done
fi
if [ -x "$prefix/bin/tavrel" ]; then
  version=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/tavrel" --version)
  case "$version" in
    "Tavrel "*) echo "ok: $version" ;;
    *) echo "FAIL: the installed program answered '$version' to --version" >&2; failures=$((failures + 1)) ;;
  esac
fi
[ "$failures" -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "all checks passed"

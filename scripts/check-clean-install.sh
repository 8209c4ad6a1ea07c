#!/usr/bin/env bash
# Installs the Debian package on a clean Debian 12 (a minimal debootstrap
# chroot) with apt, as on a new office machine, and checks that the program
# answers --version there and that neither it nor the Qt plugins it loads at
# run time miss a library. Needs root, debootstrap and the Debian mirror, so
# it is run by hand, not by CI; it takes a few minutes.
#
# usage: scripts/check-clean-install.sh BUILD_DIR
#   TAVREL_MIRROR overrides the mirror read from /etc/apt/sources.list*.
set -euo pipefail
build=$(cd "${1:?usage: check-clean-install.sh BUILD_DIR}" && pwd)

[ "$(id -u)" -eq 0 ] || { echo "FAIL: run as root (debootstrap and chroot need it)" >&2; exit 1; }
command -v debootstrap >/dev/null || { echo "FAIL: debootstrap is missing: apt-get install debootstrap" >&2; exit 1; }

# The mirror and security mirror apt uses here, in either sources format.
sources=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null || true)
uris=$(sed -n -e 's/^URIs:[[:space:]]*//p' -e 's/^deb[[:space:]]\+\(\[[^]]*\][[:space:]]\+\)\?\([^[:space:]]\+\).*/\2/p' <<<"$sources" | tr ' ' '\n')
mirror=${TAVREL_MIRROR:-$(grep -E '/debian/?$' <<<"$uris" | head -n1 || true)}
mirror=${mirror:-http://deb.debian.org/debian}
security=$(grep -E '/debian-security/?$' <<<"$uris" | head -n1 || true)

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
out=$build/clean-install-check
rm -rf "$out"
mkdir -p "$out"
(cd "$build" && cpack -G DEB -B "$out") >"$out/cpack.log" 2>&1 || { cat "$out/cpack.log" >&2; exit 1; }
deb=$out/tavrel_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { echo "FAIL: cpack made no $(basename "$deb")" >&2; exit 1; }

chroot_dir=$(mktemp -d /var/tmp/tavrel-deb12.XXXXXX)
cleanup() {
  if mountpoint -q "$chroot_dir/proc"; then umount "$chroot_dir/proc"; fi
  # Never remove a tree that still has something mounted inside.
  if ! grep -qF " $chroot_dir/" /proc/mounts; then rm -rf "$chroot_dir"; fi
}
trap cleanup EXIT

echo "debootstrap bookworm from $mirror"
if ! debootstrap --variant=minbase bookworm "$chroot_dir" "$mirror" >"$out/debootstrap.log" 2>&1; then
  tail -n 20 "$out/debootstrap.log" >&2
  echo "FAIL: debootstrap could not make the chroot from $mirror" >&2
  exit 1
fi
{
  echo "deb $mirror bookworm main"
  echo "deb $mirror bookworm-updates main"
  [ -z "$security" ] || echo "deb $security bookworm-security main"
} >"$chroot_dir/etc/apt/sources.list"
# No services start inside the chroot.
printf '#!/bin/sh\nexit 101\n' >"$chroot_dir/usr/sbin/policy-rc.d"
chmod 755 "$chroot_dir/usr/sbin/policy-rc.d"
mount -t proc proc "$chroot_dir/proc"
cp "$deb" "$chroot_dir/tmp/"

echo "apt-get install ./$(basename "$deb")"
if ! chroot "$chroot_dir" sh -c "apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q /tmp/$(basename "$deb")" \
  >"$out/apt.log" 2>&1; then
  tail -n 30 "$out/apt.log" >&2
  echo "FAIL: apt could not install the package on a clean Debian 12" >&2
  exit 1
fi
grep -E 'newly installed' "$out/apt.log" || true

failures=0
answer=$(chroot "$chroot_dir" env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM tavrel --version 2>&1 || true)
if [ "$answer" = "Tavrel $version" ]; then echo "ok: tavrel --version: $answer"; else
  echo "FAIL: tavrel --version answered '$answer'" >&2; failures=$((failures + 1))
fi
multiarch=$(gcc -print-multiarch 2>/dev/null || echo x86_64-linux-gnu)
plugins=/usr/lib/$multiarch/qt6/plugins
for file in /usr/bin/tavrel "$plugins/sqldrivers/libqsqlmysql.so" "$plugins/platforms/libqxcb.so" \
  "$plugins/iconengines/libqsvgicon.so" "$plugins/imageformats/libqsvg.so" /usr/lib/qt6/libexec/QtWebEngineProcess; do
  if ! libs=$(chroot "$chroot_dir" ldd "$file" 2>&1); then
    echo "FAIL: ldd $file: $libs" >&2; failures=$((failures + 1))
  elif grep -q 'not found' <<<"$libs"; then
    echo "FAIL: $file misses $(grep 'not found' <<<"$libs" | tr -s ' \t' ' ')" >&2; failures=$((failures + 1))
  else
    echo "ok: $file finds its $(grep -c '=>' <<<"$libs") libraries"
  fi
done
for file in /usr/share/qt6/resources/qtwebengine_resources.pak /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf \
  /usr/share/qt6/translations/qtbase_pt_BR.qm; do
  if [ -e "$chroot_dir$file" ]; then echo "ok: $file"; else echo "FAIL: $file is not installed" >&2; failures=$((failures + 1)); fi
done
[ "$failures" -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "all checks passed"

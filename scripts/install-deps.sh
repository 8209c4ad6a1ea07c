#!/usr/bin/env bash
# Installs every Debian package needed to build, test and demo Tavrel, and
# makes sure the pt_BR.UTF-8 locale exists. Safe to run again: when all is
# already in place it returns without touching apt.
#
# usage: scripts/install-deps.sh
set -euo pipefail

packages=(
  qt6-base-dev qt6-base-dev-tools libqt6sql6-mysql qt6-svg-dev
  qt6-webengine-dev qt6-webengine-dev-tools libgl-dev
  cmake g++ make ninja-build
  mariadb-server mariadb-client
  xvfb xauth xdotool locales openssl
  python3 python3-xlrd poppler-utils libreoffice-calc-nogui
  fonts-dejavu-core qt6-translations-l10n
  dbus at-spi2-core python3-pyatspi desktop-file-utils
  qtkeychain-qt6-dev gnome-keyring libsecret-tools
  dpkg-dev fakeroot lintian
  libzint-dev zbar-tools libxmlsec1-dev xmlsec1 pkg-config
  libmariadb-dev libzstd-dev libxcb1-dev
)

log() { printf 'install-deps: %s\n' "$*" >&2; }

# Root runs commands as they are; anyone else goes through sudo. Without a
# terminal (CI) sudo must not wait for a password nobody will type.
as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif ! command -v sudo >/dev/null 2>&1; then
    log "not root and sudo is not installed; run this script as root"
    exit 1
  elif [ -t 0 ]; then
    sudo "$@"
  else
    sudo -n "$@"
  fi
}

missing=()
for pkg in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$pkg" 2>/dev/null || true)
  [ "${status:0:2}" = ii ] || missing+=("$pkg")
done

have_locale() { locale -a 2>/dev/null | grep -qix 'pt_BR\.utf-\?8'; }

if [ ${#missing[@]} -eq 0 ] && have_locale; then
  log "all packages and the pt_BR.UTF-8 locale are already present"
  exit 0
fi

if [ ${#missing[@]} -gt 0 ]; then
  log "installing: ${missing[*]}"

  # Installing mariadb-server would start the distribution's own server; the
  # project only ever runs private ones (scripts/mariadb.sh). Forbid service
  # starts for the duration, unless a policy is already in place.
  policy=/usr/sbin/policy-rc.d
  own_policy=0
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | as_root tee "$policy" >/dev/null
    as_root chmod 755 "$policy"
    own_policy=1
  fi
  cleanup() { if [ "$own_policy" -eq 1 ]; then as_root rm -f "$policy"; fi; }
  trap cleanup EXIT

  apt_get=(env DEBIAN_FRONTEND=noninteractive apt-get -q -y
    -o DPkg::Lock::Timeout=600
    -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold)
  as_root "${apt_get[@]}" update
  as_root "${apt_get[@]}" install "${missing[@]}"
fi

if ! have_locale; then
  log "generating the pt_BR.UTF-8 locale"
  if grep -q '^[#[:space:]]*pt_BR\.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    as_root sed -i 's/^[#[:space:]]*\(pt_BR\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  else
    printf 'pt_BR.UTF-8 UTF-8\n' | as_root tee -a /etc/locale.gen >/dev/null
  fi
  as_root locale-gen
  have_locale || { log "pt_BR.UTF-8 still missing after locale-gen"; exit 1; }
fi

log "done"

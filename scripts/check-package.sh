#!/usr/bin/env bash
# Makes the Debian package from a build folder (cpack -G DEB) and checks it as
# an office's machine would meet it: its control fields and Depends, the files
# it unpacks (and nothing of the tests or benchmarks), the menu entry, lintian
# without errors, the unpacked program answering --version, and that every
# library the program and the Qt plugins it loads at run time need belongs to
# a package that the Depends bring in.
#
# usage: scripts/check-package.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: check-package.sh BUILD_DIR}" && pwd)
out=$build/package-check
root=$out/root

failures=0
ok() { echo "ok: $*"; }
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
finish() {
  [ "$failures" -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
  echo "all checks passed"
  exit 0
}

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "FAIL: no project version in $build/CMakeCache.txt" >&2; exit 1; }
arch=$(dpkg --print-architecture)

rm -rf "$out"
mkdir -p "$out"
if ! (cd "$build" && cpack -G DEB -B "$out") >"$out/cpack.log" 2>&1; then
  cat "$out/cpack.log" >&2
  echo "FAIL: cpack could not make the package" >&2
  exit 1
fi
deb=$out/tavrel_${version}_${arch}.deb
[ -f "$deb" ] || { ls "$out" >&2; echo "FAIL: cpack made no $(basename "$deb")" >&2; exit 1; }
ok "made $(basename "$deb")"

# --- control fields ---------------------------------------------------------
field() { dpkg-deb -f "$deb" "$1"; }
expect_field() { # NAME VALUE
  local value
  value=$(field "$1")
  if [ "$value" = "$2" ]; then ok "$1: $value"; else fail "$1 is '$value', not '$2'"; fi
}
expect_field Package tavrel
expect_field Version "$version"
expect_field Architecture "$arch"
expect_field Priority optional
section=$(field Section)
case "$section" in misc | utils) ok "Section: $section" ;; *) fail "Section is '$section'" ;; esac
if [ -n "$(field Maintainer)" ]; then ok "Maintainer: $(field Maintainer)"; else fail "no Maintainer"; fi

# Package names of a relation field, one a line, versions and arch qualifiers
# dropped; of each group of alternatives only the first, which apt installs.
relation_names() {
  tr ',' '\n' <<<"$1" | sed -e 's/|.*//' -e 's/(.*)//' -e 's/:[a-z0-9]*//' -e 's/[[:space:]]//g' | sed '/^$/d' | sort -u
}
depends=$(field Depends)
depends_names=$(relation_names "$depends")
echo "Depends: $depends"
# The pieces Qt loads at run time, which dpkg-shlibdeps cannot see, and two
# libraries the program links, which show that dpkg-shlibdeps ran.
for pkg in libqt6sql6-mysql libqt6svg6 libqt6gui6 libqt6webenginecore6-bin libqt6webengine6-data \
  fonts-dejavu-core libc6 libqt6core6; do
  if grep -qxF "$pkg" <<<"$depends_names"; then ok "Depends has $pkg"; else fail "Depends lacks $pkg"; fi
done
if grep -qxF qt6-translations-l10n <<<"$(relation_names "$(field Recommends)")"; then
  ok "Recommends has qt6-translations-l10n"
else
  fail "Recommends lacks qt6-translations-l10n"
fi

# --- the files ----------------------------------------------------------------
dpkg -x "$deb" "$root"
expected_files='usr/bin/tavrel
usr/share/applications/tavrel.desktop
usr/share/doc/tavrel/README.md
usr/share/doc/tavrel/changelog.gz
usr/share/doc/tavrel/copyright
usr/share/icons/hicolor/scalable/apps/tavrel.svg
usr/share/man/man1/tavrel.1.gz'
while IFS= read -r file; do
  if [ -f "$root/$file" ]; then ok "$file"; else fail "$file is not in the package"; fi
done <<<"$expected_files"
[ -x "$root/usr/bin/tavrel" ] || fail "usr/bin/tavrel is not executable"
# Anything else must be data of the program: no test or benchmark programs,
# no other executable, no build paths.
while IFS= read -r file; do
  grep -qxF "$file" <<<"$expected_files" && continue
  if [ "$(head -c 4 "$root/$file" | od -An -c | tr -d ' ')" = '177ELF' ] || [ -x "$root/$file" ]; then
    fail "unexpected program in the package: $file"
  elif [[ "$file" == *tst_* || "$file" == *bench* || "$file" == *testdb* ]]; then
    fail "test or benchmark file in the package: $file"
  else
    echo "note: also in the package: $file"
  fi
done < <(cd "$root" && find . -type f -o -type l | sed 's|^\./||' | sort)
if [ -f "$root/usr/bin/tavrel" ]; then
  if readelf -S "$root/usr/bin/tavrel" | grep -qE '\.(symtab|debug_info)'; then
    fail "usr/bin/tavrel is not stripped"
  else
    ok "usr/bin/tavrel is stripped"
  fi
fi
man_page=$(zcat "$root/usr/share/man/man1/tavrel.1.gz" 2>/dev/null || true)
if grep -qF -- '\-\-configurar' <<<"$man_page"; then
  ok "the man page is compressed and names --configurar"
else
  fail "the man page is not a gzipped page naming --configurar"
fi
grep -q 'Copyright' "$root/usr/share/doc/tavrel/copyright" 2>/dev/null || fail "the copyright file has no Copyright line"
desktop=$root/usr/share/applications/tavrel.desktop
if [ -f "$desktop" ]; then
  if desktop-file-validate "$desktop"; then ok "the menu entry is valid"; else fail "desktop-file-validate rejects the menu entry"; fi
fi

# --- lintian ------------------------------------------------------------------
lintian_out=$(lintian --tag-display-limit 0 "$deb" 2>&1 | grep -v '^running with root privileges' || true)
[ -z "$lintian_out" ] || echo "$lintian_out"
if grep -q '^E:' <<<"$lintian_out"; then
  fail "lintian reports errors"
else
  ok "lintian: no errors ($(grep -c '^W:' <<<"$lintian_out" || true) warning(s))"
fi

# --- the unpacked program -----------------------------------------------------
if [ -x "$root/usr/bin/tavrel" ]; then
  answer=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/tavrel" --version 2>&1 || true)
  if [ "$answer" = "Tavrel $version" ]; then ok "usr/bin/tavrel --version: $answer"; else fail "usr/bin/tavrel --version answered '$answer'"; fi
fi

# --- every library needed at run time comes with the Depends -----------------
# The packages the Depends bring in: each hard dependency of the installed
# packages followed (first alternative; a virtual name to its providers).
closure=$(dpkg-query -W -f='${db:Status-Abbrev}\t${Package}\t${Depends}, ${Pre-Depends}\t${Provides}\n' |
  awk -F'\t' -v start="$(tr '\n' ' ' <<<"$depends_names")" '
    function names(list, out,   n, i, items, item) {
      n = split(list, items, ",")
      for (i = 1; i <= n; i++) {
        item = items[i]
        sub(/\|.*/, "", item); sub(/\(.*/, "", item); sub(/:.*/, "", item); gsub(/[ \t]/, "", item)
        if (item != "") out[item] = 1
      }
    }
    $1 ~ /^ii/ {
      deps[$2] = deps[$2] ", " $3
      delete p; names($4, p)
      for (v in p) providers[v] = providers[v] " " $2
    }
    END {
      n = split(start, queue, " "); head = 1
      while (head <= n) {
        pkg = queue[head++]
        if (pkg in seen) continue
        seen[pkg] = 1
        if (!(pkg in deps) && (pkg in providers)) {
          m = split(providers[pkg], prov, " ")
          for (i = 1; i <= m; i++) queue[++n] = prov[i]
          continue
        }
        delete d; names(deps[pkg], d)
        for (x in d) if (!(x in seen)) queue[++n] = x
      }
      for (pkg in seen) print pkg
    }' | sort -u)
echo "the Depends bring in $(wc -l <<<"$closure") installed packages"

# What must come with the Depends, as lines "WHAT<tab>PATH": every library ldd
# resolves for the program and for each plugin, and the plugins and data
# files themselves.
wanted=()
check_elf() { # PATH WHAT
  local libs lib count=0
  if [ ! -e "$1" ]; then
    fail "$2: $1 does not exist"
    return
  fi
  libs=$(ldd "$1" 2>&1) || { fail "$2: ldd failed: $libs"; return; }
  if grep -q 'not found' <<<"$libs"; then
    fail "$2: libraries not found: $(grep 'not found' <<<"$libs" | tr -s ' \t' ' ')"
  fi
  while IFS= read -r lib; do
    wanted+=("$2"$'\t'"$lib")
    count=$((count + 1))
  done < <(awk '$2 == "=>" && $3 ~ /^\// { print $3 } $1 ~ /^\// { print $1 }' <<<"$libs" | sort -u)
  echo "checked: $2 needs $count libraries"
}

needed=$(readelf -d "$root/usr/bin/tavrel" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
echo "usr/bin/tavrel NEEDED: $needed"
check_elf "$root/usr/bin/tavrel" usr/bin/tavrel

plugins=$(qtpaths6 --query QT_INSTALL_PLUGINS 2>/dev/null || echo "/usr/lib/$(gcc -print-multiarch)/qt6/plugins")
libexec=$(qtpaths6 --query QT_INSTALL_LIBEXECS 2>/dev/null || echo /usr/lib/qt6/libexec)
qtdata=$(qtpaths6 --query QT_INSTALL_DATA 2>/dev/null || echo /usr/share/qt6)
for file in "$plugins/sqldrivers/libqsqlmysql.so" "$plugins/platforms/libqxcb.so" \
  "$plugins/iconengines/libqsvgicon.so" "$plugins/imageformats/libqsvg.so" "$libexec/QtWebEngineProcess"; do
  what=${file#"$plugins/"}
  what=${what#"$libexec/"}
  [ -e "$file" ] && wanted+=("$what"$'\t'"$file")
  check_elf "$file" "$what"
done
for file in "$qtdata/resources/qtwebengine_resources.pak" \
  "$qtdata/translations/qtwebengine_locales/pt-BR.pak" \
  /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf; do
  if [ -e "$file" ]; then wanted+=("$(basename "$file")"$'\t'"$file"); else fail "$file does not exist"; fi
done

# dpkg records each file under the path its package ships, which may be the
# other side of the merged /usr from what ldd names, or the symlink's target:
# ask for all those spellings at once.
declare -A owners
spellings() { # PATH: the path, its target, and each on the other side of /usr
  local c
  for c in "$1" "$(readlink -f "$1")"; do
    echo "$c"
    case "$c" in /usr/*) echo "${c#/usr}" ;; *) echo "/usr$c" ;; esac
  done
}
mapfile -t asked < <(for entry in "${wanted[@]}"; do spellings "${entry#*$'\t'}"; done | sort -u)
while IFS= read -r line; do
  case "$line" in diversion*) continue ;; esac
  owners[${line#*: }]=$(tr ',' '\n' <<<"${line%%: *}" | sed -e 's/:.*//' -e 's/[[:space:]]//g')
done < <(dpkg-query -S "${asked[@]}" 2>/dev/null || true)

checked=0
for entry in "${wanted[@]}"; do
  what=${entry%%$'\t'*}
  path=${entry#*$'\t'}
  pkgs=
  while IFS= read -r c; do
    [ -n "${owners[$c]+set}" ] && { pkgs=${owners[$c]}; break; }
  done < <(spellings "$path")
  if [ -z "$pkgs" ]; then
    fail "$what: no Debian package owns $path"
    continue
  fi
  found=0
  for pkg in $pkgs; do grep -qxF "$pkg" <<<"$closure" && found=1 && break; done
  if [ "$found" -eq 1 ]; then
    checked=$((checked + 1))
  else
    fail "$what: $path belongs to $(tr '\n' ' ' <<<"$pkgs")which the Depends do not bring in"
  fi
done
ok "$checked files needed at run time all belong to packages the Depends bring in"

finish

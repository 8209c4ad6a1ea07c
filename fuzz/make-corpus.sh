#!/usr/bin/env bash
# Seeds for the fuzz targets: every note of the demo data and every sample
# note, signed for real by the demo authority, one XML file each, for the
# three targets that read notes; a few settings files and typed dates, made
# here, for the other two. The demo authority's folder is left in
# OUT/pki (its ca.pem can be given as TAVREL_FUZZ_ROOTS).
#
# usage: fuzz/make-corpus.sh [OUT]   (default: build-fuzz/corpus)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${1:-$root/build-fuzz/corpus}
mkdir -p "$out"
out=$(cd "$out" && pwd -P)

# A fixed day inside the demo certificates' validity: the same seeds on
# every run.
today=2026-06-15
gen() { python3 "$root/scripts/gen_demo.py" --today "$today" --sign "$out/pki" "$@"; }

notes="$out/notes"
rm -rf "$notes"
mkdir -p "$notes"
gen > "$out/demo.sql"
# The SQL holds each note's XML as a hex literal.
python3 - "$out/demo.sql" "$notes" <<'PY'
import re
import sys

sql, folder = sys.argv[1], sys.argv[2]
count = 0
with open(sql, encoding="utf-8") as f:
    for literal in re.finditer(r"0x([0-9a-fA-F]+)", f.read()):
        xml = bytes.fromhex(literal.group(1))
        key = re.search(rb'Id="NFe(\w{44})"', xml)
        name = key.group(1).decode() if key else f"note{count:04d}"
        with open(f"{folder}/{name}.xml", "wb") as note:
            note.write(xml)
        count += 1
if count == 0:
    sys.exit("make-corpus: no note found in the demo SQL")
print(f"make-corpus: {count} notes of the demo data")
PY
rm "$out/demo.sql"

samples=$(python3 -c 'import sys; sys.path.insert(0, sys.argv[1]); import gen_demo; print(" ".join(gen_demo.SAMPLES))' \
  "$root/scripts")
for name in $samples; do
  gen --sample "$name" > "$notes/sample-$name.xml"
done

for target in fuzz_danfe fuzz_documentcheck fuzz_signature; do
  rm -rf "${out:?}/$target"
  mkdir -p "$out/$target"
  cp "$notes"/*.xml "$out/$target/"
done
rm -rf "$notes"

# Settings files: what the program documents, and the ways a hand-edited
# file goes wrong.
settings="$out/fuzz_settings"
rm -rf "$settings"
mkdir -p "$settings"
ini() { printf '%b' "$2" > "$settings/$1.ini"; }
ini full '[database]\nhost=db.escritorio.local\nport=3307\nname=tavrel\nuser=contador\npassword="a;b,c=d\\"e "\nssl_ca=/etc/ssl/ca.pem\nssl_cert=/etc/ssl/cliente.pem\nssl_key=/etc/ssl/cliente.key\ntimeout_s=30\n[network]\necho_host=eco.escritorio.local:7\nportal_base=https://portal.escritorio.local\n[security]\nicp_roots_dir=/usr/share/icp-brasil\n[xml]\npausa_ms=0\n'
ini minimal '[database]\nhost=localhost\nuser=tavrel\n'
ini keyring '[database]\nhost=localhost\nuser=tavrel\npassword_store=keyring\n'
ini comments '\xef\xbb\xbf; feito a mão\r\n# outro comentário\r\n[database]\r\n  host = 127.0.0.1  \r\nuser=joão\r\n'
ini bad-line '[database]\nhost=localhost\nesta linha não vale\n'
ini bad-section '[database\nhost=localhost\n'
ini bad-port '[database]\nhost=localhost\nuser=u\nport=70000\n'
ini bad-pause '[database]\nhost=localhost\nuser=u\n[xml]\npausa_ms=-1\n'
ini bad-store '[database]\nhost=localhost\nuser=u\npassword_store=arquivo\n'
ini not-utf8 '[database]\nhost=servidor\xe7\n'
ini empty ''

# Dates as typed or pasted into a date field.
dates="$out/fuzz_date"
rm -rf "$dates"
mkdir -p "$dates"
n=0
for text in '01/03/2026' '1/3/26' '01032026' '  /  /    ' '31/02/2026' '29/02/2024' '30/12/1899' \
  ' 1/ 3/2026' '01/03/0001' '99/99/9999' '1/3/2026/' ' 01/03/2026 ' '01-03-2026' '٠١/٠٣/٢٠٢٦'; do
  n=$((n + 1))
  printf '%s' "$text" > "$dates/date-$n.txt"
done

for target in fuzz_danfe fuzz_documentcheck fuzz_signature fuzz_settings fuzz_date; do
  echo "make-corpus: $out/$target: $(find "$out/$target" -type f | wc -l) files"
done

#!/usr/bin/env bash
# The demo's signatures checked the way another party would check them, with
# xmlsec1: every note of `gen_demo.py --sign` and every sample verifies
# against the demo authority, and fails once altered or against another
# authority; each carries its issuer's e-CNPJ; the folder's files are reused,
# and redone when missing. Ends with "N passed, N failed".
#
# usage: scripts/check-demo-signatures.sh [SCRATCH_DIR]
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
scratch_is_ours=0
if [ -z "${1:-}" ]; then scratch_is_ours=1; fi
work=${1:-$(mktemp -d "${TMPDIR:-/tmp}/tavrel-signcheck.XXXXXX")}
mkdir -p "$work"
work=$(cd "$work" && pwd -P)
finish() { if [ "$scratch_is_ours" -eq 1 ]; then rm -rf "$work"; fi; }
trap finish EXIT

passed=0
failed=0
ok() { passed=$((passed + 1)); echo "ok - $*"; }
not_ok() { failed=$((failed + 1)); echo "not ok - $*"; }
check() { # NAME COMMAND...: passes when the command succeeds
  local name=$1
  shift
  if "$@"; then ok "$name"; else not_ok "$name"; fi
}
done_now() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit
}

if ! command -v xmlsec1 >/dev/null 2>&1; then
  not_ok "xmlsec1 is not installed (scripts/install-deps.sh installs it)"
  done_now
fi

today=2026-06-15
certs="$work/certs"
gen() { python3 "$here/gen_demo.py" --today "$today" "$@"; }
# What a third party runs: the reference must be infNFe's Id, the carried
# certificate must chain to the given root.
verify() { # ROOT FILE
  xmlsec1 --verify --enabled-reference-uris same-doc \
    --id-attr:Id http://www.portalfiscal.inf.br/nfe:infNFe --trusted-pem "$1" "$2"
}
# Each note of an SQL file as its own file, NN-LAYOUT-KEY.xml (NN the model).
split_notes() { # SQL_FILE FOLDER
  mkdir -p "$2"
  python3 - "$1" "$2" <<'EOF'
import re, sys
for literal in re.findall(r"0x([0-9a-f]+)", open(sys.argv[1], encoding="utf-8").read()):
    xml = bytes.fromhex(literal).decode("utf-8")
    key = re.search(r'<infNFe Id="NFe(\w{44})"', xml).group(1)
    layout = re.search(r'<infNFe Id="\w+" versao="([\d.]+)"', xml).group(1)
    with open(f"{sys.argv[2]}/{key[20:22]}-{layout}-{key}.xml", "w", encoding="utf-8") as f:
        f.write(xml)
EOF
}
# The files of a folder that do not verify against ROOT, eight at a time.
unverified() { # ROOT FOLDER
  export -f verify
  find "$2" -name '*.xml' -print0 | sort -z | xargs -0 -r -P 8 -n 1 \
    bash -c 'verify "$0" "$1" >/dev/null 2>&1 || echo "$1"' "$1"
}
since() { # START (date +%s%N): the seconds since, to a tenth
  local ms=$((($(date +%s%N) - $1) / 1000000))
  printf '%d.%d s' $((ms / 1000)) $((ms % 1000 / 100))
}
# A list of failing files, shortened for the report.
briefly() { [ -z "$1" ] || printf '; %d do not, e.g. %s' "$(wc -l <<<"$1")" "$(head -n 3 <<<"$1" | xargs -n 1 basename | tr '\n' ' ')"; }
fingerprints() { find "$certs" -type f \( -name '*.pem' -o -name '*.key' \) -exec sha256sum {} + | sort -k 2; }

# --- the whole demo, signed ----------------------------------------------------
start=$(date +%s%N)
if ! gen --sign "$certs" >"$work/signed.sql" 2>"$work/gen.err"; then
  not_ok "gen_demo --sign: $(cat "$work/gen.err")"
  done_now
fi
ok "gen_demo --sign signs the demo, certificates made ($(since "$start"))"
check "the folder's top holds the authority alone" \
  test "$(find "$certs" -maxdepth 1 -type f -printf '%f\n')" = ca.pem
subject=$(openssl x509 -in "$certs/ca.pem" -noout -subject -nameopt utf8,sep_comma_plus)
check "the authority is Tavrel Demo AC Raiz ($subject)" test "$subject" = "subject=C=BR,O=Tavrel Demo,CN=Tavrel Demo AC Raiz"
check "the authority may issue certificates" grep -q "CA:TRUE" <(openssl x509 -in "$certs/ca.pem" -noout -ext basicConstraints)
before=$(fingerprints)
authority=$(sha256sum <"$certs/ca.pem")

start=$(date +%s%N)
gen --sign "$certs" >"$work/again.sql"
ok "second run, files reused ($(since "$start"))"
check "the second run gives the same bytes" cmp -s "$work/signed.sql" "$work/again.sql"
check "and keeps every key and certificate" test "$(fingerprints)" = "$before"

# Signing touches the XML alone, and without --sign nothing changes.
gen >"$work/plain.sql"
check "signed and unsigned differ in the XML only" \
  cmp -s <(sed 's/0x[0-9a-f]*/XML/g' "$work/signed.sql") <(sed 's/0x[0-9a-f]*/XML/g' "$work/plain.sql")
if out=$(gen --check --sign "$certs" 2>&1); then
  ok "gen_demo --check --sign: digests, digVal and QR codes agree"
else
  not_ok "gen_demo --check --sign: $(tail -n 4 <<<"$out")"
fi

split_notes "$work/signed.sql" "$work/notes"
for kind in 55-4.00 55-3.10 65-4.00 65-3.10; do
  n=$(find "$work/notes" -name "$kind-*" | wc -l)
  check "notes of model/layout $kind: $n" test "$n" -gt 0
done
# A company's certificate is in its signed notes, in no unsigned one.
split_notes "$work/plain.sql" "$work/plain"
leaf=$(find "$certs/empresas" -name cert.pem | sort | sed -n 1p)
company=$(basename "$(dirname "$leaf")")
body=$(grep -v -e ----- "$leaf" | tr -d '\n')
signed_with=$(grep -l -r -F "$body" "$work/notes" | wc -l)
own=$(find "$work/notes" -name "??-?.??-??????$company*.xml" | wc -l)
check "the certificate of $company is in its $own notes ($signed_with)" test "$signed_with" = "$own" -a "$own" -gt 0
check "and in no unsigned note" test "$(grep -l -r -F "$body" "$work/plain" | wc -l)" = 0
total=$(find "$work/notes" -name '*.xml' | wc -l)
start=$(date +%s%N)
bad=$(unverified "$certs/ca.pem" "$work/notes")
check "all $total notes verify with xmlsec1 ($(since "$start"))$(briefly "$bad")" test -z "$bad"

# --- the samples -----------------------------------------------------------------
mkdir -p "$work/samples"
for name in nfe-4.00 nfe-3.10 nfe-ibscbs nfe-homologacao nfe-100 nfe-sem-protocolo nfce-4.00 nfce-anonima; do
  python3 "$here/gen_demo.py" --sample "$name" --sign "$certs" >"$work/samples/$name.xml"
done
bad=$(unverified "$certs/ca.pem" "$work/samples")
check "the samples verify, the bare NFe too$(briefly "$bad")" test -z "$bad"

# --- each issuer's own e-CNPJ ------------------------------------------------------
# One note per company: the certificate carried is the one of the emitente,
# CN "NAME:CNPJ" and the CNPJ in 2.16.76.1.3.3, valid all the demo long.
check "each company's notes carry its e-CNPJ" python3 - "$work/notes" "$today" <<'EOF'
import datetime as dt, glob, re, subprocess, sys
seen, good = set(), True
for path in sorted(glob.glob(sys.argv[1] + "/*.xml")):
    xml = open(path, encoding="utf-8").read()
    cnpj = re.search(r"<emit><CNPJ>(\w+)</CNPJ><xNome>([^<]*)</xNome>", xml)
    if cnpj.group(1) in seen:
        continue
    seen.add(cnpj.group(1))
    name = cnpj.group(2).replace("&amp;", "&")
    der = re.search(r"<X509Certificate>([^<]+)</X509Certificate>", xml).group(1)
    pem = "-----BEGIN CERTIFICATE-----\n" + der + "\n-----END CERTIFICATE-----\n"
    text = subprocess.run(["openssl", "x509", "-noout", "-subject", "-nameopt", "utf8,sep_multiline",
                           "-dates", "-ext", "subjectAltName"], input=pem.encode(),
                          capture_output=True, check=True).stdout.decode()
    want = f"CN={name.upper()}:{cnpj.group(1)}"
    dates = dict(line.split("=", 1) for line in text.splitlines() if line.startswith("not"))
    after = dt.datetime.strptime(dates["notAfter"], "%b %d %H:%M:%S %Y GMT").date()
    before = dt.datetime.strptime(dates["notBefore"], "%b %d %H:%M:%S %Y GMT").date()
    today = dt.date.fromisoformat(sys.argv[2])
    problems = []
    if want not in [line.strip() for line in text.splitlines()]:
        problems.append(f"no {want}")
    if "2.16.76.1.3.3" not in text:
        problems.append("no CNPJ alternative name")
    if not (before < today - dt.timedelta(days=365) and after > today + dt.timedelta(days=365)):
        problems.append(f"valid {before} to {after}")
    if problems:
        print(cnpj.group(1), problems, file=sys.stderr)
        good = False
sys.exit(0 if good and len(seen) == 5 else 1)
EOF

# --- altered, and other authorities ---------------------------------------------------
# xmlsec1 must fail, and for the reason expected.
fails_with() { # WHY ROOT FILE
  local out
  if out=$(verify "$2" "$3" 2>&1); then return 1; fi
  grep -q -e "$1" <<<"$out"
}
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/other.key" -out "$work/other.pem" \
  -days 3650 -subj "/C=BR/O=Tavrel Demo/CN=Tavrel Demo AC Raiz" 2>/dev/null
for kind in 55-4.00 55-3.10 65-4.00 65-3.10; do
  note=$(find "$work/notes" -name "$kind-*" | sort | sed -n 1p)
  sed 's#<vNF>\([0-9]*\)\.#<vNF>1\1.#' "$note" >"$work/vnf.xml"
  check "$kind: vNF changed gives another vNF" test "$(grep -o '<vNF>[^<]*' "$work/vnf.xml")" != "$(grep -o '<vNF>[^<]*' "$note")"
  check "$kind: vNF changed is refused (digest)" fails_with "data and digest do not match" "$certs/ca.pem" "$work/vnf.xml"
  python3 - "$note" "$work/value.xml" <<'EOF'
import sys
xml = open(sys.argv[1], encoding="utf-8").read()
at = xml.index("<SignatureValue>") + len("<SignatureValue>") + 20
open(sys.argv[2], "w", encoding="utf-8").write(xml[:at] + ("B" if xml[at] == "A" else "A") + xml[at + 1:])
EOF
  check "$kind: SignatureValue changed is refused (RSA)" fails_with "signature verification failed" "$certs/ca.pem" "$work/value.xml"
  check "$kind: another authority of the same name is refused" fails_with "unable to get local issuer certificate" "$work/other.pem" "$note"
done

# --- a half-made folder is completed ---------------------------------------------------
rm -f "$leaf"
gen --sign "$certs" >"$work/redone.sql"
check "a missing certificate is made again ($company)" test -s "$leaf"
check "the authority stays" test "$(sha256sum <"$certs/ca.pem")" = "$authority"
split_notes "$work/redone.sql" "$work/redone"
bad=$(unverified "$certs/ca.pem" "$work/redone")
check "and the notes verify with it$(briefly "$bad")" test -z "$bad"
check "only that company's notes changed" python3 - "$work/notes" "$work/redone" "$company" <<'EOF'
import glob, os, sys
changed = set()
for path in glob.glob(sys.argv[1] + "/*.xml"):
    other = os.path.join(sys.argv[2], os.path.basename(path))
    if open(path, "rb").read() != open(other, "rb").read():
        changed.add(os.path.basename(path)[14:28])  # the emitente's CNPJ in the key
sys.exit(0 if changed == {sys.argv[3]} else 1)
EOF

done_now

#!/usr/bin/env python3
"""gen_demo.py --check against gen_demo.py itself.

It must pass on the real output for several days and moments, the samples
included; the same arguments must give the same bytes; a run on the clock
must name in its SQL the --now that gives it again. And each rule it
guards must bite: a copy of the generator broken on purpose in one place
at a time must fail --check with that rule's message.

usage: scripts/check-gen-demo.py   (exit status 1 on any failure)
"""

import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
GEN = HERE / "gen_demo.py"
# Days and moments the real output must pass at: the tests' day, the
# README's example, one before the alphanumeric CNPJ and the tax reform,
# the first days of 2026, a morning before business hours and mid-afternoon.
MOMENTS = [["--today", "2026-06-15"], ["--today", "2026-01-31"], ["--today", "2025-09-01"],
           ["--now", "2026-01-05T09:00:00"], ["--now", "2026-12-30T07:30:00"],
           ["--now", "2026-12-30T13:05:09"], []]

# One break of the generator per rule: the text it replaces (once exactly),
# what it puts instead, the moment to run at and what --check must say.
BREAKS = [
    ("xProd over 120 characters",
     'embalagem reforçada para transporte e rastreio do lote"',
     'embalagem reforçada para transporte e rastreio do lote, em paletes"',
     ["--today", "2026-06-15"], "xProd 'Parafuso sextavado 1/4\" c/ 100 com acabamento"),
    ("a tPag 3.10 did not have",
     'payment = "99"  # before PIX had a code: "outros"', "pass",
     ["--today", "2026-06-15"], "layout 3.10: nfeProc/NFe/infNFe/pag/tPag '17' is not one of"),
    ("a Mercosul plate in 3.10",
     '            plate = old_plate(plate)\n', "            pass\n",
     ["--today", "2026-06-15"], "layout 3.10: nfeProc/NFe/infNFe/transp/veicTransp/placa"),
    ("a zero fat/vDesc in 3.10",
     'discount = x("vDesc", "0.00") if note["version"] == "4.00" else ""',
     'discount = x("vDesc", "0.00")',
     ["--today", "2026-06-15"], "layout 3.10: nfeProc/NFe/infNFe/cobr/fat/vDesc '0.00'"),
    ("an alphanumeric CNPJ in 3.10",
     'version = "4.00"  # no 3.10 note carries an alphanumeric CNPJ', "pass",
     ["--today", "2026-06-15"], "layout 3.10: nfeProc/NFe/infNFe/emit/CNPJ '12ABC34501DE35'"),
    ("an alphanumeric CNPJ before 2026",
     "since = ALNUM_CNPJ_SINCE if alnum else None", "since = None",
     ["--today", "2026-01-31"], "alphanumeric CNPJ 12ABC34501DE35 on a note of 2025-"),
    ("a note later than now",
     "        if moment <= now:  # the last day's later hours have not come yet\n",
     "        if True:\n",
     ["--now", "2026-12-30T13:05:09"], "later than now (2026-12-30T13:05:09)"),
    ("an authorisation later than now",
     "received = min(issued + dt.timedelta(seconds=delay), now)",
     "received = issued + dt.timedelta(seconds=delay + 86400)",
     ["--now", "2026-12-30T13:05:09"], "dhRecbto 2026-12-31T"),
    ("a text over its length",
     'x("verProc", "Tavrel Demo 1.0")', 'x("verProc", "Tavrel Demo 1.0 (teste)")',
     ["--today", "2026-06-15"], "ide/verProc 'Tavrel Demo 1.0 (teste)' has 23 characters, 1 to 20"),
    ("a code outside its layout's set",
     'x("indPres", 1)]', 'x("indPres", 5 if note["version"] == "3.10" else 1)]',
     ["--today", "2026-06-15"], "layout 3.10: nfeProc/NFe/infNFe/ide/indPres '5' is not one of"),
    ("a field the rules do not know",
     'ide += [x("procEmi", 0)', 'ide += [x("xDemo", 0), x("procEmi", 0)',
     ["--today", "2026-06-15"], "no layout rule for nfeProc/NFe/infNFe/ide/xDemo"),
]

failures = 0


def report(ok: bool, what: str, detail: str = "") -> None:
    global failures
    print(("ok     " if ok else "FAILED ") + what + (f": {detail}" if detail and not ok else ""))
    failures += not ok


def run(script: Path, *args: str) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, str(script), *args], capture_output=True,
                          env={**os.environ, "PYTHONHASHSEED": "0"})


def main() -> int:
    for moment in MOMENTS:
        done = run(GEN, *moment, "--check")
        last = done.stderr.decode().strip().splitlines()[-1:] or [""]
        report(done.returncode == 0 and last[0].endswith(" 0 problem(s)"),
               f"--check passes {' '.join(moment) or 'on the clock'}", "\n".join(last))
    for moment in (["--today", "2026-06-15"], ["--now", "2026-12-30T13:05:09"]):
        first, second = run(GEN, *moment), run(GEN, *moment)
        report(first.returncode == 0 and first.stdout == second.stdout and first.stdout,
               f"the same bytes twice with {' '.join(moment)}")
    for name in ("nfe-long", "nfe-3.10"):
        report(run(GEN, "--sample", name).stdout == run(GEN, "--sample", name).stdout,
               f"sample {name}: the same bytes twice")
    # On the clock: the first line says how to have the same data again.
    clock = run(GEN)
    header = clock.stdout.split(b"\n", 1)[0].decode()
    found = re.fullmatch(r"-- Tavrel demo data, gen_demo.py --now (\S+)", header)
    again = run(GEN, "--now", found.group(1)) if found else None
    report(bool(found) and again.stdout == clock.stdout,
           "a run on the clock is the run of the --now its SQL names", header)

    source = GEN.read_text("utf-8")
    with tempfile.TemporaryDirectory() as work:
        for what, old, new, moment, message in BREAKS:
            if source.count(old) != 1:
                report(False, f"break {what}", f"{old!r} is not once in gen_demo.py")
                continue
            broken = Path(work) / "gen_demo.py"
            broken.write_text(source.replace(old, new), "utf-8")
            done = run(broken, *moment, "--check")
            said = done.stderr.decode()
            report(done.returncode == 1 and message in said and "Traceback" not in said,
                   f"--check catches {what}", said.strip()[-600:])
    print(f"{'FAILED' if failures else 'passed'}: {failures} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Demo data for the tavrel database, printed as SQL, and sample notes.

usage: gen_demo.py [--today YYYY-MM-DD | --now YYYY-MM-DDTHH:MM[:SS]] [--check] [--sign DIR]
       gen_demo.py --sample NAME [--sign DIR]

    scripts/gen_demo.py | scripts/mariadb.sh sql DIR tavrel

Accountants (ORVANE), client companies (CADASTRO), who sees whom (VINCULO)
and some hundreds of authorised NF-e (model 55, DETALHE_NOTA) and NFC-e
(model 65, DETALHE_NOTA_NFCE) issued in the six months up to now. The
notes carry what a DANFE shows: duplicatas, carriers and volumes, services
with ISSQN, the tax reform's IBS/CBS from 2026, NFC-e payments with change
and the QR code; some are in the older layout 3.10.

"Now" is a moment in Brasília time, and no note is issued or authorised
after it: the last day holds only the hours already gone. --now names it;
--today D stands for the moment D began (00:00), so its notes end the day
before, and nothing it writes can be ahead of the clock on D or later;
without either, now is the clock's current second, and the SQL's first
line names the --now that gives the same data again. One fixed seed drives
every choice, so the same --today or --now always gives the same bytes.

Every note keeps to its own layout's published rules: in 3.10 no PIX or
other payment form 4.00 added (PIX is "99", outros), no Mercosul plate
(the vehicle's plate from before), no zero fat/vDesc; the alphanumeric
CNPJ only in 4.00 notes from 2026 (its company issues nothing before);
xProd at most 120 characters.

--check prints no SQL: it builds the same data and verifies it (check
digits recomputed by separate code, keys against their columns, XML
against its row, totals against their items, text against the column
widths, no note later than now, and every field against its layout's
length, pattern or code set in LAYOUT_RULES), the samples too; exit status
1 on any mismatch.

--sample NAME prints one complete note as UTF-8 XML instead (see SAMPLES);
samples do not depend on --today or --now.

Without --sign the signature blocks have the shape of real ones but hold
placeholder values. --sign DIR signs every note for real (XML-DSig over the
canonical infNFe, RSA-SHA1) with an e-CNPJ of its issuer from a demo
authority, "Tavrel Demo AC Raiz": openssl makes them in DIR the first time
(DIR/ca.pem is the authority's certificate) and later runs reuse them, so
the output stays the same. A signed note's digest, hence its protNFe digVal
and a layout 3.10 QR code, is that of the canonical form; --check --sign
checks it so.
"""

from __future__ import annotations

import argparse
import base64
import datetime as dt
import hashlib
import io
import os
import random
import re
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET
from concurrent.futures import ThreadPoolExecutor
from decimal import ROUND_HALF_UP, Decimal
from pathlib import Path
from xml.sax.saxutils import escape

SEED = 20240711
DAYS_BACK = 182
ROWS_PER_INSERT = 100
NS = "http://www.portalfiscal.inf.br/nfe"
DSIG = "http://www.w3.org/2000/09/xmldsig#"
BRT = "-03:00"  # Brasília time, no daylight saving since 2019
# What homologation requires as the recipient's name.
HOMOLOGATION_NAME = "NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL"
OLD_LAYOUT_SHARE = 0.12  # notes still written in layout 3.10
# The alphanumeric CNPJ came with layout 4.00's technical note 2025.001, for
# notes issued from 2026 on: its holder issues nothing before.
ALNUM_CNPJ_SINCE = dt.date(2026, 1, 1)
# Payment forms (tPag) each layout knows; 4.00 added PIX, boleto and others.
PAYMENT_FORMS = {
    "3.10": {"01", "02", "03", "04", "05", "10", "11", "12", "13", "99"},
    "4.00": {"01", "02", "03", "04", "05", "10", "11", "12", "13", "15", "16", "17", "18", "19",
             "20", "21", "22", "90", "99"},
}

# ---------------------------------------------------------------------------
# Check digits (used to generate the data)

CNPJ_W1 = (5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2)
CNPJ_W2 = (6,) + CNPJ_W1


def char_value(c: str) -> int:
    # Alphanumeric CNPJ: '0'..'9' are 0..9, 'A'..'Z' are 17..42.
    return ord(c) - 48


def mod11_digit(total: int) -> int:
    rest = total % 11
    return 0 if rest < 2 else 11 - rest


def cpf_digits(base9: str) -> str:
    d1 = mod11_digit(sum(int(c) * w for c, w in zip(base9, range(10, 1, -1))))
    d2 = mod11_digit(sum(int(c) * w for c, w in zip(base9 + str(d1), range(11, 1, -1))))
    return f"{d1}{d2}"


def cnpj_digits(base12: str) -> str:
    d1 = mod11_digit(sum(char_value(c) * w for c, w in zip(base12, CNPJ_W1)))
    d2 = mod11_digit(sum(char_value(c) * w for c, w in zip(base12 + str(d1), CNPJ_W2)))
    return f"{d1}{d2}"


def key_digit(key43: str) -> str:
    weights = [2 + i % 8 for i in range(len(key43))][::-1]
    return str(mod11_digit(sum(char_value(c) * w for c, w in zip(key43, weights))))


def fmt_cpf(base9: str) -> str:
    n = base9 + cpf_digits(base9)
    return f"{n[0:3]}.{n[3:6]}.{n[6:9]}-{n[9:11]}"


def fmt_cnpj(base12: str) -> str:
    n = base12 + cnpj_digits(base12)
    return f"{n[0:2]}.{n[2:5]}.{n[5:8]}/{n[8:12]}-{n[12:14]}"


def bare(doc: str) -> str:
    return "".join(c for c in doc if c.isalnum())


# ---------------------------------------------------------------------------
# Fixed content

ACCOUNTANTS = [
    dict(id=1, login="DEMO", senha="DEMO123", nome="José Antônio da Conceição",
         escritorio="Escritório Contábil Exemplo", cpf="529982247",
         cnpj="112223330001", situacao="ATIVO", companies=[1, 2, 3, 4, 5]),
    dict(id=2, login="MARIA", senha="SENHA1", nome="Maria Luíza Gonçalves",
         escritorio="Gonçalves & Associados Contabilidade", cpf="390533447",
         cnpj="275865140001", situacao="ATIVO", companies=[1, 2]),
    dict(id=3, login="BLOQ", senha="BLOQ123", nome="Sérgio Araújo Lima",
         escritorio="Araújo Assessoria Contábil", cpf="153486592",
         cnpj="460127390001", situacao="BLOQUEADO", companies=[3]),
]

# crt: 1 Simples Nacional, 3 regime normal (ICMS, IPI and PIS/COFINS values on
# every item); ipi: the company charges IPI on its goods.
COMPANIES = [
    dict(id=1, cnpj="123456780001", nome="Comércio de Alimentos São Jorge Ltda",
         fantasia="Mercado São Jorge", fone="(11) 3456-7890", ie="110.042.490.114",
         endereco="Rua João Pessoa", numero="1250", bairro="Liberdade",
         cidade="São Paulo", uf="SP", cmun="3550308", cep="01514-000",
         catalog="mercado", nfe=70, nfce=150, first=(1841, 23017),
         crt=1, ipi=False, iest="", im="", cnae=""),
    dict(id=2, cnpj="845123670001", nome="Ótica Visão Clara Ltda ME",
         fantasia="Ótica Visão Clara", fone="(48) 3224-5612", ie="255.104.852",
         endereco="Rua Felipe Schmidt", numero="390", bairro="Centro",
         cidade="Florianópolis", uf="SC", cmun="4205407", cep="88010-001",
         catalog="otica", nfe=35, nfce=60, first=(402, 7110),
         crt=1, ipi=False, iest="", im="", cnae=""),
    dict(id=3, cnpj="331829460001", nome="Ferragens Gaúcha & Filhos Ltda",
         fantasia="Ferragens Gaúcha", fone="(51) 3341-0987", ie="096/2318457",
         endereco="Avenida Assis Brasil", numero="2044", bairro="Passo d'Areia",
         cidade="Porto Alegre", uf="RS", cmun="4314902", cep="91010-004",
         catalog="ferragens", nfe=90, nfce=25, first=(12077, 3380),
         crt=3, ipi=True, iest="9058316002", im="09876543", cnae="4744001"),
    dict(id=4, cnpj="12ABC34501DE", nome="Araucária Tecnologia e Serviços S.A.",
         fantasia="Araucária Tec", fone="(41) 3015-2200", ie="90712345-61",
         endereco="Rua XV de Novembro", numero="700", bairro="Centro",
         cidade="Curitiba", uf="PR", cmun="4106902", cep="80020-310",
         catalog="tecnologia", nfe=60, nfce=0, first=(1, 1),
         crt=3, ipi=True, iest="", im="0121100488", cnae="4751201"),
    dict(id=5, cnpj="078345120001", nome="Restaurante Sabor Mineiro Ltda",
         fantasia="Sabor Mineiro", fone="(31) 3273-4410", ie="062.307.904/0081",
         endereco="Rua da Bahia", numero="1148", bairro="Lourdes",
         cidade="Belo Horizonte", uf="MG", cmun="3106200", cep="30160-011",
         catalog="restaurante", nfe=12, nfce=180, first=(310, 48552),
         crt=1, ipi=False, iest="", im="", cnae=""),
]

UF_CODE = {"SP": "35", "SC": "42", "RS": "43", "PR": "41", "MG": "31", "RJ": "33"}

# name, NCM, unit, price range in cents
CATALOGS = {
    "mercado": [
        ("Arroz branco tipo 1 5kg", "10063021", "UN", 1890, 3290),
        ("Feijão carioca 1kg", "07133399", "UN", 690, 1190),
        ("Café torrado e moído 500g", "09012100", "UN", 1490, 2890),
        ("Açúcar cristal 5kg", "17019900", "UN", 1590, 2690),
        ("Óleo de soja 900ml", "15079011", "UN", 590, 990),
        ("Pão de forma integral 500g", "19059010", "UN", 690, 1290),
        ("Leite UHT integral 1L", "04012010", "UN", 449, 699),
    ],
    "otica": [
        ("Armação de acetato unissex", "90031100", "UN", 18900, 59900),
        ("Lente multifocal antirreflexo (par)", "90015000", "PAR", 45000, 189000),
        ("Óculos de sol polarizado", "90041000", "UN", 22900, 79900),
        ("Solução multiuso para lentes 360ml", "33079000", "UN", 3290, 5990),
        ("Estojo rígido para óculos", "42023200", "UN", 2500, 6900),
    ],
    "ferragens": [
        ("Parafuso sextavado 1/4\" c/ 100", "73181500", "CX", 2290, 4590),
        ("Tubo PVC soldável 25mm 6m", "39172300", "BR", 2190, 3890),
        ("Kit chaves \"L\" & soquetes 40 peças", "82042000", "KIT", 8990, 21900),
        ("Fita veda-rosca 18mm x 10m", "39199090", "UN", 390, 890),
        ("Cimento CP II 50kg", "25232910", "SC", 3290, 4490),
        ("Furadeira de impacto 650W", "84672100", "UN", 21900, 45900),
    ],
    "tecnologia": [
        ("Notebook 14\" Core i5 16GB SSD 512GB", "84713012", "UN", 389000, 619000),
        ("Roteador Wi-Fi AC1200 dual band", "85176241", "UN", 24900, 49900),
        ("Cabo de rede Cat6 caixa 305m", "85444200", "CX", 69000, 119000),
        ("Monitor LED 24\" Full HD", "85285200", "UN", 79900, 129900),
        ("Switch gerenciável 24 portas", "85176239", "UN", 149000, 289000),
    ],
    "restaurante": [
        ("Prato executivo de frango grelhado", "21069090", "UN", 2890, 3990),
        ("Feijoada completa (individual)", "21069090", "UN", 4290, 5890),
        ("Pão de queijo (porção 10 un)", "19059090", "POR", 1490, 2290),
        ("Suco natural de laranja 500ml", "20091200", "UN", 890, 1390),
        ("Tutu à mineira com torresmo", "21069090", "UN", 3690, 4990),
        ("Café expresso", "21011110", "UN", 550, 850),
    ],
}

# ICMS inside each state, in hundredths of a per cent; between these states 12%.
ICMS_RATE = {"SP": 1800, "SC": 1700, "RS": 1700, "PR": 1950, "MG": 1800, "RJ": 2200}
ICMS_INTERSTATE = 1200
PIS_RATE, COFINS_RATE = 165, 760  # non-cumulative regime
ISS_RATE = 500
# The tax reform's test year: IBS of the state 0.1%, of the city 0%, CBS 0.9%.
IBS_UF_RATE, IBS_MUN_RATE, CBS_RATE = 10, 0, 90
# IPI by NCM for the companies that charge it, in hundredths of a per cent.
IPI_RATES = {
    "73181500": 500, "39172300": 650, "82042000": 650, "39199090": 650, "84672100": 500,
    "84713012": 325, "85176241": 1200, "85444200": 975, "85285200": 1000, "85176239": 1200,
}

# Services with ISSQN: name, service list item (LC 116/2003), unit, price range in cents
SERVICES = {
    "ferragens": [
        ("Montagem e instalação de equipamentos", "14.06", "SV", 15000, 45000),
    ],
    "tecnologia": [
        ("Suporte técnico e configuração de equipamentos de informática", "01.07", "H",
         12000, 22000),
        ("Instalação de rede lógica estruturada", "14.06", "SV", 80000, 250000),
    ],
}

# Carriers: CNPJ base, name, IE, address, city, UF
CARRIERS = [
    ("912384500001", "Transportes Serra Gaúcha Ltda", "0290456123", "Rodovia BR-116, km 146",
     "Caxias do Sul", "RS"),
    ("563201870001", "Rápido Paulista Cargas & Encomendas Ltda", "110987654321",
     "Avenida Marginal do Tietê, 2200", "São Paulo", "SP"),
    ("275430980001", "TransCuritiba Logística S.A.", "9087654321", "Rua Francisco Derosso, 3300",
     "Curitiba", "PR"),
]
# Plate, its UF, RNTC
VEHICLES = [("IST4E21", "RS", "04381265"), ("FZT8A03", "SP", "01299874"),
            ("BCK2J55", "PR", "02837712")]
PACKAGES = ["CAIXA", "VOLUME", "PACOTE", "FARDO"]

# NFC-e: where the QR code points and where the key is looked up (urlChave),
# by UF and environment (tpAmb 1 production, 2 homologation), as the states
# publish them on the Portal da NFC-e of ENCAT (nfce.encat.org/desenvolvedor/
# qrcode and nfce.encat.org/consumidor/consulte-sua-nota) and on their own
# portals (SEFAZ-SP portal.fazenda.sp.gov.br/servicos/nfce/Paginas/
# WebServices.aspx; SEFA-PR sped.fazenda.pr.gov.br/NFCe/Pagina/Web-Services-NFC-e,
# one QR code address for both). The program's table (danfe/NfceQrCode.cpp)
# must take each of these: tests/tst_qrcode.cpp reads this one to see that
# it does.
NFCE_URLS = {
    "SP": {1: ("https://www.nfce.fazenda.sp.gov.br/qrcode",
               "https://www.nfce.fazenda.sp.gov.br/consulta"),
           2: ("https://www.homologacao.nfce.fazenda.sp.gov.br/qrcode",
               "https://www.homologacao.nfce.fazenda.sp.gov.br/consulta")},
    "SC": {1: ("https://sat.sef.sc.gov.br/nfce/consulta", "https://sat.sef.sc.gov.br/nfce/consulta"),
           2: ("https://hom.sat.sef.sc.gov.br/nfce/consulta",
               "https://hom.sat.sef.sc.gov.br/nfce/consulta")},
    "RS": {tp_amb: ("https://www.sefaz.rs.gov.br/NFCE/NFCE-COM.aspx",
                    "www.sefaz.rs.gov.br/nfce/consulta") for tp_amb in (1, 2)},
    "PR": {tp_amb: ("http://www.fazenda.pr.gov.br/nfce/qrcode",
                    "http://www.fazenda.pr.gov.br/nfce/consulta") for tp_amb in (1, 2)},
    "MG": {1: ("https://portalsped.fazenda.mg.gov.br/portalnfce/sistema/qrcode.xhtml",
               "https://portalsped.fazenda.mg.gov.br/portalnfce"),
           2: ("https://hportalsped.fazenda.mg.gov.br/portalnfce/sistema/qrcode.xhtml",
               "https://hportalsped.fazenda.mg.gov.br/portalnfce")},
}
CSC_ID = 1  # the company's security code (CSC) number at the tax office

# Buyers on NF-e: CNPJ or CPF base, name, street, number, district, city, UF, IBGE city, CEP, IE
CUSTOMERS = [
    ("cnpj", "604123980001", "Supermercados Bom Preço Ltda", "Avenida Paulista", "1578",
     "Bela Vista", "São Paulo", "SP", "3550308", "01310200", "123456789110"),
    ("cnpj", "193840220001", "Construtora Horizonte Sul Ltda", "Rua dos Andradas", "1001",
     "Centro Histórico", "Porto Alegre", "RS", "4314902", "90020007", "0962345678"),
    ("cnpj", "387209150001", "Hospital Santa Luzia S.A.", "Rua Marechal Deodoro", "455",
     "Centro", "Curitiba", "PR", "4106902", "80010010", "9071122334"),
    ("cpf", "714602385", "Ana Beatriz Conceição", "Rua Bocaiúva", "2188",
     "Centro", "Florianópolis", "SC", "4205407", "88015530", ""),
    ("cpf", "268013574", "Luiz Fernando Araújo", "Avenida Afonso Pena", "3120",
     "Funcionários", "Belo Horizonte", "MG", "3106200", "30130009", ""),
]

CONSUMER_CPFS = ["841372095", "305617248", "962480137", "117350624"]

# Widths of the text columns in schema.sql, in characters.
WIDTHS = {
    "ORVANE": dict(LOGIN=15, SENHA=10, NOME_CONTADOR=45, ESCRITORIO=60, CPF=14,
                   CNPJ=20, SITUACAO=20),
    "VINCULO": dict(CNP_EMPRESA=20),
    "CADASTRO": dict(CNPJ_CPF=20, NOME_CLIENTE=50, FONE=15, INSCR_ESTADUAL=20,
                     ENDERECO=60, NUMERO=10, BAIRRO=40, CIDADE=40, UF=2, CEP=9),
    "NOTA": dict(CNPJ=20, CHAVE=55, VALOR=15, TIPO=20, HORA=8, PROTOCOLO=20,
                 NUMERO=10, RECIBO=25),
}

NOTE_COLUMNS = ["CNPJ", "CHAVE", "VALOR", "TIPO", "DATA", "HORA", "PROTOCOLO",
                "NUMERO", "RECIBO", "XML"]


# ---------------------------------------------------------------------------
# Building the data

def money(cents: int, sep: str = ".") -> str:
    return f"{cents // 100}{sep}{cents % 100:02d}"


def rate(bp: int) -> str:
    # Hundredths of a per cent as the XML's four decimals: 1700 -> "17.0000".
    return f"{bp // 100}.{bp % 100:02d}00"


def part(cents: int, bp: int) -> int:
    # A rate in hundredths of a per cent applied to a value, half up.
    return (cents * bp + 5000) // 10000


def quantity(q: int) -> str:
    # Quantities are kept in ten-thousandths: 12350 -> "1.2350".
    return f"{q // 10000}.{q % 10000:04d}"


def weight(grams: int) -> str:
    return f"{grams // 1000}.{grams % 1000:03d}"


def digits(rng: random.Random, n: int) -> str:
    return "".join(rng.choice("0123456789") for _ in range(n))


def x(tag: str, value) -> str:
    return f"<{tag}>{escape(str(value))}</{tag}>"


def stamp(moment: dt.datetime) -> str:
    return moment.strftime("%Y-%m-%dT%H:%M:%S") + BRT


def brasilia_now() -> dt.datetime:
    # The clock's current second in Brasília time, naive like every moment here.
    utc = dt.datetime.now(dt.timezone.utc).replace(microsecond=0, tzinfo=None)
    return utc - dt.timedelta(hours=3)


def old_plate(plate: str) -> str:
    # A Mercosul plate (ABC1D23) as the vehicle's plate was before it: the
    # letter in fifth place stands for the digit it replaced, A=0 .. J=9.
    if re.fullmatch(r"[A-Z]{3}[0-9][A-J][0-9]{2}", plate):
        return plate[:4] + str(ord(plate[4]) - ord("A")) + plate[5:]
    return plate


def company_of(cid: int) -> dict:
    return next(c for c in COMPANIES if c["id"] == cid)


def customer(entry: tuple, **extra) -> dict:
    kind, base, name, street, number, district, city, uf, cmun, cep, ie = entry
    doc = bare(fmt_cnpj(base)) if kind == "cnpj" else bare(fmt_cpf(base))
    return dict(kind=kind, doc=doc, name=name, street=street, number=number, district=district,
                city=city, uf=uf, cmun=cmun, cep=cep, ie=ie, **extra)


def consumer(cpf_base: str, name: str | None = None) -> dict:
    return dict(kind="cpf", doc=bare(fmt_cpf(cpf_base)), name=name, uf=None)


def make_item(code: str, name: str, ncm: str, unit: str, qty: int, price: int, **extra) -> dict:
    """An item: qty in ten-thousandths, price in cents (written with price_dec
    decimals); discount and freight in cents; service: the service list item
    when the item pays ISSQN; ipi: its rate, when charged."""
    total = (qty * price + 5000) // 10000
    item = dict(code=code, name=name, ncm=ncm, unit=unit, qty=qty, price=price, price_dec=10,
                total=total, discount=0, freight=0, info=None, service=None, ipi=None,
                tax=part(total, 1845))
    item.update(extra)
    return item


def spread(cents: int, items: list, field: str) -> None:
    # Shares a note's value among its goods in proportion to their totals.
    goods = [i for i in items if i["service"] is None]
    whole = sum(i["total"] for i in goods)
    left = cents
    for i in goods[:-1]:
        i[field] = cents * i["total"] // whole
        left -= i[field]
    goods[-1][field] = left


def build_people():
    orvane, vinculo = [], []
    cnpj_of = {c["id"]: fmt_cnpj(c["cnpj"]) for c in COMPANIES}
    for a in ACCOUNTANTS:
        orvane.append(dict(id_codigo=a["id"], LOGIN=a["login"], SENHA=a["senha"],
                           NOME_CONTADOR=a["nome"], ESCRITORIO=a["escritorio"],
                           CPF=fmt_cpf(a["cpf"]), CNPJ=fmt_cnpj(a["cnpj"]),
                           SITUACAO=a["situacao"]))
        for cid in a["companies"]:
            vinculo.append(dict(id=len(vinculo) + 1, id_contador=a["id"],
                                CNP_EMPRESA=cnpj_of[cid]))
    cadastro = [dict(id=c["id"], CNPJ_CPF=cnpj_of[c["id"]], NOME_CLIENTE=c["nome"],
                     FONE=c["fone"], INSCR_ESTADUAL=c["ie"], ENDERECO=c["endereco"],
                     NUMERO=c["numero"], BAIRRO=c["bairro"], CIDADE=c["cidade"],
                     UF=c["uf"], CEP=c["cep"])
                for c in COMPANIES]
    return orvane, vinculo, cadastro


def issue_times(rng: random.Random, now: dt.datetime, count: int, model: str,
                since: dt.date | None = None):
    """count moments of business hours in the DAYS_BACK days up to now,
    none later than now nor before since; empty when no hour is left."""
    start, end = (8, 18) if model == "55" else (8, 22)
    days = []
    for back in range(DAYS_BACK + 1):
        day = now.date() - dt.timedelta(days=back)
        if since is not None and day < since:
            continue
        if model == "55" and day.weekday() == 6:
            continue  # wholesale invoices are not issued on Sundays
        if dt.datetime.combine(day, dt.time(start)) <= now:
            days.append(day)
    times = []
    while days and len(times) < count:
        day = days[rng.randrange(len(days))]
        moment = (dt.datetime.combine(day, dt.time())
                  + dt.timedelta(seconds=rng.randrange(start * 3600, end * 3600)))
        if moment <= now:  # the last day's later hours have not come yet
            times.append(moment)
    return sorted(times)


def build_items(rng: random.Random, company: dict, model: str):
    catalog = CATALOGS[company["catalog"]]
    items = []
    for _ in range(rng.randint(1, 3)):
        index = rng.randrange(len(catalog))
        name, ncm, unit, low, high = catalog[index]
        qty = rng.randint(1, 20 if model == "55" else 4)
        ipi = IPI_RATES.get(ncm) if company["ipi"] and model == "55" else None
        items.append(make_item(f"{company['id']}{index + 1:04d}", name, ncm, unit, qty * 10000,
                               rng.randrange(low, high + 1, 10), ipi=ipi))
    if model == "55" and company["catalog"] in SERVICES:
        if rng.random() < (0.4 if company["catalog"] == "tecnologia" else 0.1):
            services = SERVICES[company["catalog"]]
            index = rng.randrange(len(services))
            name, item_list, unit, low, high = services[index]
            items.append(make_item(f"{company['id']}9{index + 1:03d}", name, "00", unit,
                                   rng.randint(1, 8) * 10000, rng.randrange(low, high + 1, 10),
                                   service=item_list))
    if rng.random() < (0.2 if model == "55" else 0.1):
        goods = [i for i in items if i["service"] is None]
        chosen = goods[rng.randrange(len(goods))]
        chosen["discount"] = part(chosen["total"], 500)
    return items


def build_freight(rng: random.Random, company: dict, items: list) -> dict:
    mode = rng.choice((0, 1, 9))
    if mode == 9:
        return dict(mode=9)
    base, name, ie, address, city, uf = rng.choice(CARRIERS)
    freight = dict(mode=mode, carrier=dict(doc=bare(fmt_cnpj(base)), name=name, ie=ie,
                                           address=address, city=city, uf=uf),
                   volumes=[])
    if rng.random() < 0.6:
        freight["vehicle"] = rng.choice(VEHICLES)
    first = 1
    for _ in range(rng.randint(1, 2)):
        count = rng.randint(1, 12)
        net = rng.randint(800, 95000)
        freight["volumes"].append(dict(
            count=count, kind=rng.choice(PACKAGES), brand=company["fantasia"].upper(),
            numbers=f"{first}-{first + count - 1}" if count > 1 else str(first),
            net=net, gross=net + rng.randint(150, 2500)))
        first += count
    if mode == 0 and rng.random() < 0.5:
        spread(rng.randrange(1500, 9001, 10), items, "freight")
    return freight


def note_key(note: dict) -> str:
    company = note["company"]
    key43 = (UF_CODE[company["uf"]] + note["issued"].strftime("%y%m")
             + bare(fmt_cnpj(company["cnpj"])) + note["model"] + f"{note['serie']:03d}"
             + f"{note['n_nf']:09d}" + "1" + note["c_nf"])
    return key43 + key_digit(key43)


def security_code(company: dict) -> str:
    # The CSC the tax office would have given the company: 36 characters.
    return hashlib.sha256(("CSC" + company["cnpj"]).encode("ascii")).hexdigest().upper()[:36]


def item_taxes(item: dict, note: dict, interstate: bool) -> dict:
    """The item's taxes in cents: ICMS, IPI, PIS, COFINS, ISSQN and IBS/CBS."""
    company = note["company"]
    normal = company["crt"] == 3
    base = item["total"] - item["discount"] + item["freight"]
    t = dict(base=base, icms=None, ipi=None, iss=None, pis=0, cofins=0, ibs=None)
    if item["service"] is not None:
        t["iss"] = part(base, ISS_RATE)
    elif normal:
        bp = ICMS_INTERSTATE if interstate else ICMS_RATE[company["uf"]]
        t["icms"] = (bp, part(base, bp))
    if item["ipi"] is not None:
        t["ipi"] = (item["ipi"], part(item["total"], item["ipi"]))
    if normal:
        t["pis"] = part(item["total"] - item["discount"], PIS_RATE)
        t["cofins"] = part(item["total"] - item["discount"], COFINS_RATE)
    if note["ibscbs"]:
        # In the test year the base leaves out ICMS, ISS, PIS and COFINS.
        ibs_base = (base - (t["icms"][1] if t["icms"] else 0) - (t["iss"] or 0)
                    - t["pis"] - t["cofins"])
        t["ibs"] = (ibs_base, part(ibs_base, IBS_UF_RATE), part(ibs_base, IBS_MUN_RATE),
                    part(ibs_base, CBS_RATE))
    return t


def det_xml(n: int, item: dict, t: dict, note: dict, cfop: str) -> str:
    v4 = note["version"] == "4.00"
    normal = note["company"]["crt"] == 3
    qty = quantity(item["qty"])
    unit_price = money(item["price"]) + "0" * (item["price_dec"] - 2)
    gtin = "SEM GTIN" if v4 else ""
    prod = (f'{x("cProd", item["code"])}{x("cEAN", gtin)}{x("xProd", item["name"])}'
            f'{x("NCM", item["ncm"])}{x("CFOP", cfop)}{x("uCom", item["unit"])}'
            f'{x("qCom", qty)}{x("vUnCom", unit_price)}{x("vProd", money(item["total"]))}'
            f'{x("cEANTrib", gtin)}{x("uTrib", item["unit"])}{x("qTrib", qty)}'
            f'{x("vUnTrib", unit_price)}')
    if item["freight"]:
        prod += x("vFrete", money(item["freight"]))
    if item["discount"]:
        prod += x("vDesc", money(item["discount"]))
    prod += x("indTot", 1)

    taxes = x("vTotTrib", money(item["tax"]))
    if t["iss"] is None:
        if t["icms"] is not None:
            bp, value = t["icms"]
            taxes += (f'<ICMS><ICMS00>{x("orig", 0)}{x("CST", "00")}{x("modBC", 3)}'
                      f'{x("vBC", money(t["base"]))}{x("pICMS", rate(bp))}'
                      f'{x("vICMS", money(value))}</ICMS00></ICMS>')
        else:
            taxes += f'<ICMS><ICMSSN102>{x("orig", 0)}{x("CSOSN", 102)}</ICMSSN102></ICMS>'
    if t["ipi"] is not None:
        bp, value = t["ipi"]
        taxes += (f'<IPI>{x("cEnq", 999)}<IPITrib>{x("CST", 50)}{x("vBC", money(item["total"]))}'
                  f'{x("pIPI", rate(bp))}{x("vIPI", money(value))}</IPITrib></IPI>')
    if t["iss"] is not None:
        taxes += (f'<ISSQN>{x("vBC", money(t["base"]))}{x("vAliq", rate(ISS_RATE))}'
                  f'{x("vISSQN", money(t["iss"]))}{x("cMunFG", note["company"]["cmun"])}'
                  f'{x("cListServ", item["service"])}{x("indISS", 1)}{x("indIncentivo", 2)}'
                  f'</ISSQN>')
    pis_base = money(item["total"] - item["discount"])
    if normal:
        taxes += (f'<PIS><PISAliq>{x("CST", "01")}{x("vBC", pis_base)}{x("pPIS", rate(PIS_RATE))}'
                  f'{x("vPIS", money(t["pis"]))}</PISAliq></PIS>'
                  f'<COFINS><COFINSAliq>{x("CST", "01")}{x("vBC", pis_base)}'
                  f'{x("pCOFINS", rate(COFINS_RATE))}{x("vCOFINS", money(t["cofins"]))}'
                  f'</COFINSAliq></COFINS>')
    else:
        taxes += (f'<PIS><PISOutr>{x("CST", 99)}{x("vBC", "0.00")}{x("pPIS", "0.0000")}'
                  f'{x("vPIS", "0.00")}</PISOutr></PIS>'
                  f'<COFINS><COFINSOutr>{x("CST", 99)}{x("vBC", "0.00")}{x("pCOFINS", "0.0000")}'
                  f'{x("vCOFINS", "0.00")}</COFINSOutr></COFINS>')
    if t["ibs"] is not None:
        base, uf, mun, cbs = t["ibs"]
        taxes += (f'<IBSCBS>{x("CST", "000")}{x("cClassTrib", "000001")}<gIBSCBS>'
                  f'{x("vBC", money(base))}'
                  f'<gIBSUF>{x("pIBSUF", rate(IBS_UF_RATE))}{x("vIBSUF", money(uf))}</gIBSUF>'
                  f'<gIBSMun>{x("pIBSMun", rate(IBS_MUN_RATE))}{x("vIBSMun", money(mun))}</gIBSMun>'
                  f'{x("vIBS", money(uf + mun))}'
                  f'<gCBS>{x("pCBS", rate(CBS_RATE))}{x("vCBS", money(cbs))}</gCBS>'
                  f'</gIBSCBS></IBSCBS>')
    info = x("infAdProd", item["info"]) if item["info"] else ""
    return f'<det nItem="{n}"><prod>{prod}</prod><imposto>{taxes}</imposto>{info}</det>'


def total_xml(note: dict, items: list, taxes: list) -> tuple[str, dict]:
    v4 = note["version"] == "4.00"
    goods = [(i, t) for i, t in zip(items, taxes) if i["service"] is None]
    services = [(i, t) for i, t in zip(items, taxes) if i["service"] is not None]
    s = dict(
        vBC=sum(t["base"] for _, t in goods if t["icms"]),
        vICMS=sum(t["icms"][1] for _, t in goods if t["icms"]),
        vProd=sum(i["total"] for i, _ in goods),
        vFrete=sum(i["freight"] for i in items),
        vDesc=sum(i["discount"] for i in items),
        vIPI=sum(t["ipi"][1] for t in taxes if t["ipi"]),
        vPIS=sum(t["pis"] for _, t in goods),
        vCOFINS=sum(t["cofins"] for _, t in goods),
        vServ=sum(i["total"] for i, _ in services),
        vTotTrib=sum(i["tax"] for i in items))
    s["vNF"] = s["vProd"] - s["vDesc"] + s["vFrete"] + s["vIPI"] + s["vServ"]

    zero = "0.00"
    tot = x("vBC", money(s["vBC"])) + x("vICMS", money(s["vICMS"])) + x("vICMSDeson", zero)
    if v4:
        tot += x("vFCP", zero)
    tot += x("vBCST", zero) + x("vST", zero)
    if v4:
        tot += x("vFCPST", zero) + x("vFCPSTRet", zero)
    tot += "".join(x(t, money(s[t])) for t in ("vProd", "vFrete"))
    tot += x("vSeg", zero) + x("vDesc", money(s["vDesc"])) + x("vII", zero)
    tot += x("vIPI", money(s["vIPI"]))
    if v4:
        tot += x("vIPIDevol", zero)
    tot += x("vPIS", money(s["vPIS"])) + x("vCOFINS", money(s["vCOFINS"])) + x("vOutro", zero)
    tot += x("vNF", money(s["vNF"])) + x("vTotTrib", money(s["vTotTrib"]))
    out = f"<total><ICMSTot>{tot}</ICMSTot>"
    if services:
        out += (f'<ISSQNtot>{x("vServ", money(s["vServ"]))}'
                f'{x("vBC", money(sum(t["base"] for _, t in services)))}'
                f'{x("vISS", money(sum(t["iss"] for _, t in services)))}'
                f'{x("vPIS", money(sum(t["pis"] for _, t in services)))}'
                f'{x("vCOFINS", money(sum(t["cofins"] for _, t in services)))}'
                f'{x("dCompet", note["issued"].date().isoformat())}</ISSQNtot>')
    if note["ibscbs"]:
        base, uf, mun, cbs = (sum(t["ibs"][k] for t in taxes) for k in range(4))
        none = x("vDif", zero) + x("vDevTrib", zero)
        credit = x("vCredPres", zero) + x("vCredPresCondSus", zero)
        out += (f'<IBSCBSTot>{x("vBCIBSCBS", money(base))}'
                f'<gIBS><gIBSUF>{none}{x("vIBSUF", money(uf))}</gIBSUF>'
                f'<gIBSMun>{none}{x("vIBSMun", money(mun))}</gIBSMun>'
                f'{x("vIBS", money(uf + mun))}{credit}</gIBS>'
                f'<gCBS>{none}{x("vCBS", money(cbs))}{credit}</gCBS></IBSCBSTot>'
                f'{x("vNFTot", money(s["vNF"]))}')
    return out + "</total>", s


def transp_xml(freight: dict, version: str) -> str:
    out = x("modFrete", freight["mode"])
    carrier = freight.get("carrier")
    if carrier:
        out += (f'<transporta>{x("CNPJ", carrier["doc"])}{x("xNome", carrier["name"])}'
                f'{x("IE", carrier["ie"])}{x("xEnder", carrier["address"])}'
                f'{x("xMun", carrier["city"])}{x("UF", carrier["uf"])}</transporta>')
    if freight.get("vehicle"):
        plate, uf, rntc = freight["vehicle"]
        if version == "3.10":  # its pattern knows no Mercosul plate
            plate = old_plate(plate)
        out += f'<veicTransp>{x("placa", plate)}{x("UF", uf)}{x("RNTC", rntc)}</veicTransp>'
    for v in freight.get("volumes", []):
        out += (f'<vol>{x("qVol", v["count"])}{x("esp", v["kind"])}{x("marca", v["brand"])}'
                f'{x("nVol", v["numbers"])}{x("pesoL", weight(v["net"]))}'
                f'{x("pesoB", weight(v["gross"]))}</vol>')
    return f"<transp>{out}</transp>"


def cobr_xml(bill: dict, note: dict, total: int) -> str:
    # The invoice covers the whole note, paid in equal instalments; the last
    # takes what the division leaves.
    count = len(bill["days"])
    # Layout 3.10 refuses a zero vDesc in fat: none is written there.
    discount = x("vDesc", "0.00") if note["version"] == "4.00" else ""
    out = (f'<cobr><fat>{x("nFat", bill["number"])}{x("vOrig", money(total))}'
           f'{discount}{x("vLiq", money(total))}</fat>')
    for n, days in enumerate(bill["days"], 1):
        value = total // count if n < count else total - (total // count) * (count - 1)
        due = note["issued"].date() + dt.timedelta(days=days)
        out += (f'<dup>{x("nDup", f"{n:03d}")}{x("dVenc", due.isoformat())}'
                f'{x("vDup", money(value))}</dup>')
    return out + "</cobr>"


def pag_xml(note: dict, total: int) -> str:
    """Payments: a list of (tPag, cents), None for what is left of the note.
    Cash on an NFC-e 4.00 is handed over in whole tens, with change."""
    v4 = note["version"] == "4.00"
    payments = note["payments"]
    if not v4 and note["model"] == "55":
        return ""  # layout 3.10 asked payments of the NFC-e only
    left = total - sum(cents for _, cents in payments if cents is not None)
    out, change = "", 0
    for form, cents in payments:
        paid = cents
        if paid is None:
            paid = left
            if v4 and note["model"] == "65" and form == "01":
                paid = -(-left // 1000) * 1000
                change = paid - left
        if v4:
            card = f'<card>{x("tpIntegra", 2)}</card>' if form in ("03", "04") else ""
            out += (f'<detPag>{x("indPag", 1 if form == "15" else 0)}{x("tPag", form)}'
                    f'{x("vPag", money(paid))}{card}</detPag>')
        else:
            out += f'<pag>{x("tPag", form)}{x("vPag", money(paid))}</pag>'
    if not v4:
        return out
    if change:
        out += x("vTroco", money(change))
    return f"<pag>{out}</pag>"


def qr_code(note: dict, key: str, total: dict, dig_val: str) -> str:
    company = note["company"]
    tp_amb = note["tp_amb"]
    url = NFCE_URLS[company["uf"]][int(tp_amb)][0]
    csc = security_code(company)
    if note["version"] == "4.00":
        text = f"{key}|2|{tp_amb}|{CSC_ID}"
        return f"{url}?p={text}|{hashlib.sha1((text + csc).encode('ascii')).hexdigest().upper()}"
    # Layout 3.10: the first version of the QR code, values in the address.
    buyer = note["buyer"]
    params = (f"chNFe={key}&nVersao=100&tpAmb={tp_amb}"
              + (f"&cDest={buyer['doc']}" if buyer else "")
              + f"&dhEmi={stamp(note['issued']).encode('ascii').hex()}&vNF={money(total['vNF'])}"
              + f"&vICMS={money(total['vICMS'])}&digVal={dig_val.encode('ascii').hex()}"
              + f"&cIdToken={CSC_ID:06d}")
    digest = hashlib.sha1((params + csc).encode("ascii")).hexdigest().upper()
    return f"{url}?{params}&cHashQRCode={digest}"


def signed_info_xml(key: str, dig_val: str) -> str:
    alg = "http://www.w3.org/2000/09/xmldsig#"
    c14n = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315"
    return (f'<SignedInfo><CanonicalizationMethod Algorithm="{c14n}"/>'
            f'<SignatureMethod Algorithm="{alg}rsa-sha1"/><Reference URI="#NFe{key}"><Transforms>'
            f'<Transform Algorithm="{alg}enveloped-signature"/><Transform Algorithm="{c14n}"/>'
            f'</Transforms><DigestMethod Algorithm="{alg}sha1"/>{x("DigestValue", dig_val)}'
            f'</Reference></SignedInfo>')


def signature_xml(key: str, dig_val: str, company: dict, signer: DemoSigner | None) -> str:
    """The note's Signature element: signed by signer with the company's
    certificate, or, without a signer, with placeholder values in the shape
    of real ones."""
    signed_info = signed_info_xml(key, dig_val)
    if signer is None:
        filler = base64.b64encode(hashlib.sha512(key.encode("ascii")).digest() * 4).decode("ascii")
        value, certificate = filler[:344], filler
    else:
        value = signer.sign(company, canonical(signed_info, DSIG))
        certificate = signer.certificate(company)
    return (f'<Signature xmlns="{DSIG}">{signed_info}{x("SignatureValue", value)}<KeyInfo>'
            f'<X509Data>{x("X509Certificate", certificate)}</X509Data></KeyInfo></Signature>')


def note_xml(note: dict, signer: DemoSigner | None = None) -> tuple[str, int]:
    """The note's document (nfeProc, or a bare NFe without protocol) and its
    vNF in cents. note: version, model, company, serie, n_nf, c_nf, issued,
    tp_amb, buyer, items, freight, bill, payments, fisco, cpl, protocol,
    ibscbs, signed (see build_notes and SAMPLES). signer: signs it for real."""
    v4 = note["version"] == "4.00"
    company = note["company"]
    model = note["model"]
    key = note_key(note)
    emit_uf = company["uf"]
    buyer = note["buyer"]
    interstate = buyer is not None and buyer["uf"] is not None and buyer["uf"] != emit_uf
    issued = stamp(note["issued"])
    tp_amb = note["tp_amb"]

    ide = [x("cUF", UF_CODE[emit_uf]), x("cNF", note["c_nf"]), x("natOp", note["nat_op"])]
    if not v4:
        ide.append(x("indPag", 1 if note["bill"] else 0))
    ide += [x("mod", model), x("serie", note["serie"]), x("nNF", note["n_nf"]), x("dhEmi", issued)]
    if model == "55":
        ide.append(x("dhSaiEnt", issued))
    ide += [x("tpNF", 1), x("idDest", 2 if interstate else 1), x("cMunFG", company["cmun"]),
            x("tpImp", 1 if model == "55" else 4), x("tpEmis", 1), x("cDV", key[-1]),
            x("tpAmb", tp_amb), x("finNFe", 1),
            x("indFinal", 0 if model == "55" and buyer["kind"] == "cnpj" else 1), x("indPres", 1)]
    if v4:
        ide.append(x("indIntermed", 0))
    ide += [x("procEmi", 0), x("verProc", "Tavrel Demo 1.0")]

    emit = (f"{x('CNPJ', bare(fmt_cnpj(company['cnpj'])))}{x('xNome', company['nome'])}"
            f"{x('xFant', company['fantasia'])}<enderEmit>{x('xLgr', company['endereco'])}"
            f"{x('nro', company['numero'])}{x('xBairro', company['bairro'])}"
            f"{x('cMun', company['cmun'])}{x('xMun', company['cidade'])}{x('UF', emit_uf)}"
            f"{x('CEP', bare(company['cep']))}{x('cPais', 1058)}{x('xPais', 'Brasil')}"
            f"{x('fone', bare(company['fone']))}</enderEmit>{x('IE', bare(company['ie']))}")
    if company["iest"]:
        emit += x("IEST", company["iest"])
    if company["im"]:
        emit += x("IM", company["im"]) + x("CNAE", company["cnae"])
    emit = f"<emit>{emit}{x('CRT', company['crt'])}</emit>"

    dest = ""
    if buyer is not None:
        doc = x("CNPJ" if buyer["kind"] == "cnpj" else "CPF", buyer["doc"])
        name = buyer.get("name")
        if name and tp_amb == 2:
            name = HOMOLOGATION_NAME
        dest = doc + (x("xNome", name) if name else "")
        if buyer.get("street"):
            dest += (f"<enderDest>{x('xLgr', buyer['street'])}{x('nro', buyer['number'])}"
                     + (x("xCpl", buyer["complement"]) if buyer.get("complement") else "")
                     + f"{x('xBairro', buyer['district'])}{x('cMun', buyer['cmun'])}"
                     f"{x('xMun', buyer['city'])}{x('UF', buyer['uf'])}{x('CEP', buyer['cep'])}"
                     f"{x('cPais', 1058)}{x('xPais', 'Brasil')}"
                     + (x("fone", buyer["fone"]) if buyer.get("fone") else "") + "</enderDest>")
        if buyer.get("ie"):
            dest += x("indIEDest", 1) + x("IE", buyer["ie"])
        else:
            dest += x("indIEDest", 9)
        if buyer.get("email"):
            dest += x("email", buyer["email"])
        dest = f"<dest>{dest}</dest>"

    items = note["items"]
    taxes = [item_taxes(i, note, interstate) for i in items]
    det = []
    for n, (item, t) in enumerate(zip(items, taxes), 1):
        if item["service"] is not None:
            cfop = "6933" if interstate else "5933"
        else:
            cfop = "6102" if interstate else "5102"
        det.append(det_xml(n, item, t, note, cfop))
    total, sums = total_xml(note, items, taxes)

    info = ""
    if note.get("fisco"):
        info += x("infAdFisco", note["fisco"])
    cpl = note.get("cpl") or ""
    if company["crt"] == 1:
        cpl = ("Documento emitido por ME ou EPP optante pelo Simples Nacional. " + cpl).strip()
    cpl = (cpl + f" Valor aproximado dos tributos: R$ {money(sums['vTotTrib'], ',')}"
           " (18,45%). Fonte: IBPT.").strip()
    info += x("infCpl", cpl)
    cobr = cobr_xml(note["bill"], note, sums["vNF"]) if note["bill"] else ""
    infnfe = (f'<infNFe Id="NFe{key}" versao="{note["version"]}"><ide>{"".join(ide)}</ide>{emit}'
              f'{dest}{"".join(det)}{total}{transp_xml(note["freight"], note["version"])}{cobr}'
              f'{pag_xml(note, sums["vNF"])}<infAdic>{info}</infAdic></infNFe>')
    # What the signature digests, and protNFe repeats, is infNFe alone: its
    # canonical form when really signed, the text as written beside the
    # placeholders.
    digested = canonical(infnfe, NS) if signer else infnfe.encode("utf-8")
    dig_val = base64.b64encode(hashlib.sha1(digested).digest()).decode("ascii")
    supl = ""
    if model == "65":
        supl = f"<qrCode><![CDATA[{qr_code(note, key, sums, dig_val)}]]></qrCode>"
        if v4:
            supl += x("urlChave", NFCE_URLS[emit_uf][int(tp_amb)][1])
        supl = f"<infNFeSupl>{supl}</infNFeSupl>"
    signature = signature_xml(key, dig_val, company, signer) if note.get("signed") else ""
    nfe = f'<NFe xmlns="{NS}">{infnfe}{supl}{signature}</NFe>'
    head = '<?xml version="1.0" encoding="UTF-8"?>'
    protocol = note.get("protocol")
    if protocol is None:
        return head + nfe, sums["vNF"]
    app = f"{emit_uf}-NFE-4.0.0" if v4 else f"{emit_uf}-NFE-3.10"
    prot = (f'<protNFe versao="{note["version"]}"><infProt>{x("tpAmb", tp_amb)}'
            f'{x("verAplic", app)}{x("chNFe", key)}{x("dhRecbto", stamp(protocol["received"]))}'
            f'{x("nProt", protocol["number"])}{x("digVal", dig_val)}{x("cStat", 100)}'
            f'{x("xMotivo", "Autorizado o uso da NF-e")}</infProt></protNFe>')
    return (head + f'<nfeProc versao="{note["version"]}" xmlns="{NS}">{nfe}{prot}</nfeProc>',
            sums["vNF"])


def build_notes(rng: random.Random, now: dt.datetime, signer: DemoSigner | None = None):
    notes = {"55": [], "65": []}
    pending = []
    for company in COMPANIES:
        for model, count, first in (("55", company["nfe"], company["first"][0]),
                                    ("65", company["nfce"], company["first"][1])):
            serie = 1
            alnum = not company["cnpj"].isdigit()
            since = ALNUM_CNPJ_SINCE if alnum else None
            for seq, issued in enumerate(issue_times(rng, now, count, model, since)):
                n_nf = first + seq
                c_nf = digits(rng, 8)
                while c_nf == f"{n_nf:08d}"[-8:]:
                    c_nf = digits(rng, 8)
                version = "3.10" if rng.random() < OLD_LAYOUT_SHARE else "4.00"
                if alnum:
                    version = "4.00"  # no 3.10 note carries an alphanumeric CNPJ
                items = build_items(rng, company, model)
                note = dict(version=version, model=model, company=company, serie=serie,
                            n_nf=n_nf, c_nf=c_nf, issued=issued, tp_amb=1, items=items, signed=True,
                            nat_op="Venda de mercadoria adquirida de terceiros", bill=None,
                            ibscbs=(version == "4.00" and company["crt"] == 3
                                    and issued.year >= 2026))
                if model == "55":
                    note["buyer"] = customer(rng.choice(CUSTOMERS))
                    payment = rng.choice(("15", "15", "03", "17"))  # boleto, credit, PIX
                    note["payments"] = [(payment, None)]
                    if payment == "15":
                        note["bill"] = dict(number=str(n_nf),
                                            days=[28 * (k + 1) for k in range(rng.randint(1, 3))])
                    note["freight"] = build_freight(rng, company, items)
                    delay = rng.randint(5, 900)
                else:
                    note["buyer"] = (consumer(rng.choice(CONSUMER_CPFS))
                                     if rng.random() < 0.3 else None)
                    payment = rng.choice(("01", "03", "04", "17", "17"))
                    if payment not in PAYMENT_FORMS[version]:
                        payment = "99"  # before PIX had a code: "outros"
                    note["payments"] = [(payment, None)]
                    if payment == "01" and rng.random() < 0.3:  # part by card, the rest in cash
                        whole = sum(i["total"] - i["discount"] for i in items)
                        note["payments"] = [("04", whole // 200 * 100), ("01", None)]
                    note["freight"] = dict(mode=9)
                    delay = rng.randint(1, 40)
                if company["crt"] == 3:
                    note["fisco"] = "ICMS calculado conforme o regulamento do estado do emitente."
                # Nothing is authorised later than now either.
                received = min(issued + dt.timedelta(seconds=delay), now)
                protocol = "1" + UF_CODE[company["uf"]] + issued.strftime("%y") + digits(rng, 10)
                note["protocol"] = dict(number=protocol, received=received)
                receipt = ("-" if rng.random() < 0.05
                           else UF_CODE[company["uf"]] + "1" + digits(rng, 12))
                kind = "CANCELADA" if rng.random() < 0.08 else "APROVADA"
                row = dict(CNPJ=fmt_cnpj(company["cnpj"]), CHAVE=note_key(note), VALOR=None,
                           TIPO=kind, DATA=issued.date().isoformat(),
                           HORA=issued.strftime("%H:%M:%S"), PROTOCOLO=protocol,
                           NUMERO=f"{n_nf:06d}", RECIBO=receipt, XML=None)
                notes[model].append(row)
                pending.append((note, row))
    # Each signature is an openssl run that mostly waits: several at a time.
    if signer is None:
        documents = [note_xml(note) for note, _ in pending]
    else:
        with ThreadPoolExecutor(max_workers=min(8, os.cpu_count() or 1)) as pool:
            documents = list(pool.map(lambda p: note_xml(p[0], signer), pending))
    for (_, row), (xml, total) in zip(pending, documents):
        row["VALOR"], row["XML"] = money(total, ","), xml
    for rows in notes.values():
        rows.sort(key=lambda r: (r["DATA"], r["HORA"], r["CHAVE"]))
    return notes["55"], notes["65"]


def build(now: dt.datetime, signer: DemoSigner | None = None):
    rng = random.Random(SEED)
    orvane, vinculo, cadastro = build_people()
    nfe, nfce = build_notes(rng, now, signer)
    return dict(ORVANE=orvane, VINCULO=vinculo, CADASTRO=cadastro,
                DETALHE_NOTA=nfe, DETALHE_NOTA_NFCE=nfce)


# ---------------------------------------------------------------------------
# Real signatures, with a demo authority and one e-CNPJ per company

DEMO_CA_NAME = "Tavrel Demo AC Raiz"
# Fixed, so the folder's files serve any --today of these years, the samples
# (from 2018) included.
CA_VALIDITY = ("20150101000000Z", "20491231235959Z")
LEAF_VALIDITY = ("20160101000000Z", "20451231235959Z")


class SigningError(Exception):
    pass


def canonical(element: str, namespace: str) -> bytes:
    """C14N 1.0 (inclusive, without comments) of an element as this generator
    writes it, its default namespace declared by an ancestor: the apex gets
    that declaration before its attributes, empty-element tags become start
    and end tags, and line ends are those a parser hands over. The rest is
    already canonical: attributes are unqualified, in order and need no
    escaping, and text escapes &, < and > only, as C14N does."""
    tag = re.match(r"<[A-Za-z][\w.-]*", element)
    if tag is None:
        raise ValueError("not an element")
    out = f'{element[:tag.end()]} xmlns="{namespace}"{element[tag.end():]}'
    out = re.sub(r"<([A-Za-z][\w.-]*)([^<>]*?)\s*/>", r"<\1\2></\1>", out)
    return out.replace("\r\n", "\n").replace("\r", "\n").encode("utf-8")


def conf_value(text: str) -> str:
    # openssl's configuration files give $, quotes and # a meaning.
    return re.sub(r"""([\\$"'#])""", r"\\\1", text)


def openssl(args: list, cwd: Path, data: bytes | None = None) -> bytes:
    try:
        done = subprocess.run(["openssl", *args], cwd=cwd, input=data, capture_output=True,
                              **({} if data is not None else {"stdin": subprocess.DEVNULL}))
    except OSError as e:
        raise SigningError(f"cannot run openssl: {e}") from e
    if done.returncode != 0:
        message = done.stderr.decode("utf-8", "replace").strip()
        raise SigningError(f"openssl {' '.join(map(str, args))} failed: {message}")
    return done.stdout


def authority_config() -> str:
    return "\n".join([
        f"# {DEMO_CA_NAME}, valid {CA_VALIDITY[0]} to {CA_VALIDITY[1]}",
        "[ca]", "default_ca = demo",
        "[demo]", "database = index.txt", "new_certs_dir = issued", "serial = serial",
        "certificate = ../ca.pem", "private_key = ca.key", "default_md = sha256",
        "policy = any_name", "preserve = yes", "unique_subject = no", "email_in_dn = no",
        "copy_extensions = none",
        "[any_name]", "countryName = optional", "stateOrProvinceName = optional",
        "localityName = optional", "organizationName = optional",
        "organizationalUnitName = optional", "commonName = supplied",
        "[req]", "prompt = no", "utf8 = yes", "string_mask = utf8only",
        "distinguished_name = subject",
        "[subject]", "C = BR", "O = Tavrel Demo", f"CN = {DEMO_CA_NAME}",
        "[authority]", "basicConstraints = critical, CA:true",
        "keyUsage = critical, keyCertSign, cRLSign", "subjectKeyIdentifier = hash",
        ""])


def leaf_config(company: dict) -> str:
    # An e-CNPJ as ICP-Brasil issues it: "NAME:CNPJ" in the CN and the CNPJ
    # in the alternative name 2.16.76.1.3.3.
    cnpj = bare(fmt_cnpj(company["cnpj"]))
    return "\n".join([
        f"# e-CNPJ of {cnpj}, valid {LEAF_VALIDITY[0]} to {LEAF_VALIDITY[1]}",
        "[req]", "prompt = no", "utf8 = yes", "string_mask = utf8only",
        "distinguished_name = subject",
        "[subject]", "C = BR", f"ST = {company['uf']}", f"L = {conf_value(company['cidade'])}",
        "O = Tavrel Demo", "OU = e-CNPJ A1 de demonstração",
        f"CN = {conf_value(company['nome'].upper())}:{cnpj}",
        "[ecnpj]", "basicConstraints = critical, CA:false",
        "keyUsage = critical, digitalSignature, nonRepudiation, keyEncipherment",
        "extendedKeyUsage = clientAuth, emailProtection", "subjectKeyIdentifier = hash",
        "authorityKeyIdentifier = keyid",
        f"subjectAltName = otherName:2.16.76.1.3.3;OCTETSTRING:{cnpj}",
        ""])


def same_text(path: Path, text: str) -> bool:
    try:
        return path.read_text("utf-8") == text
    except OSError:
        return False


class DemoSigner:
    """Signs notes with the demo authority's e-CNPJ of their issuer, all kept
    in one folder: DIR/ca.pem alone at the top (so DIR can be the program's
    roots folder), the authority's key and records in DIR/ac, each
    company's key and certificate in DIR/empresas/<CNPJ>. What is there is
    reused when it was made from the same settings; a certificate is written
    last, so an interrupted run is redone on the next."""

    def __init__(self, folder: str):
        self.dir = Path(folder).resolve()
        self.dir.mkdir(parents=True, exist_ok=True)
        self.keys, self.certificates = {}, {}
        fresh = self._authority()
        for company in COMPANIES:
            self._leaf(company, fresh)
        openssl(["verify", "-CAfile", "ca.pem", *(str(self.dir / "empresas" / bare(
            fmt_cnpj(c["cnpj"])) / "cert.pem") for c in COMPANIES)], self.dir)

    def _authority(self) -> bool:
        ac, config = self.dir / "ac", authority_config()
        if ((self.dir / "ca.pem").is_file() and (ac / "ca.key").is_file()
                and same_text(ac / "ca.cnf", config)):
            return False
        # The companies' certificates go with the authority that issued them.
        (self.dir / "ca.pem").unlink(missing_ok=True)
        shutil.rmtree(ac, ignore_errors=True)
        shutil.rmtree(self.dir / "empresas", ignore_errors=True)
        (ac / "issued").mkdir(parents=True)
        (ac / "index.txt").write_text("")
        (ac / "serial").write_text("1000\n")
        (ac / "ca.cnf").write_text(config, "utf-8")
        openssl(["req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key",
                 "-config", "ca.cnf", "-out", "ca.csr"], ac)
        openssl(["ca", "-config", "ca.cnf", "-batch", "-notext", "-selfsign", "-in", "ca.csr",
                 "-out", "ca.pem.new", "-startdate", CA_VALIDITY[0], "-enddate", CA_VALIDITY[1],
                 "-extensions", "authority"], ac)
        os.replace(ac / "ca.pem.new", self.dir / "ca.pem")
        return True

    def _leaf(self, company: dict, fresh: bool) -> None:
        folder = self.dir / "empresas" / bare(fmt_cnpj(company["cnpj"]))
        config = leaf_config(company)
        key, cert = folder / "key.pem", folder / "cert.pem"
        if fresh or not (key.is_file() and cert.is_file()
                         and same_text(folder / "leaf.cnf", config)):
            shutil.rmtree(folder, ignore_errors=True)
            folder.mkdir(parents=True)
            (folder / "leaf.cnf").write_text(config, "utf-8")
            openssl(["req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", "key.pem",
                     "-config", "leaf.cnf", "-out", "leaf.csr"], folder)
            openssl(["ca", "-config", "ca.cnf", "-batch", "-notext",
                     "-in", str(folder / "leaf.csr"),
                     "-out", str(folder / "cert.pem.new"), "-startdate", LEAF_VALIDITY[0],
                     "-enddate", LEAF_VALIDITY[1], "-extfile", str(folder / "leaf.cnf"),
                     "-extensions", "ecnpj"], self.dir / "ac")
            os.replace(folder / "cert.pem.new", cert)
        self.keys[company["id"]] = key
        # A PEM certificate's body is the base64 of its DER form.
        self.certificates[company["id"]] = "".join(
            line for line in cert.read_text("ascii").splitlines()
            if line and not line.startswith("-----"))

    def certificate(self, company: dict) -> str:
        return self.certificates[company["id"]]

    def sign(self, company: dict, data: bytes) -> str:
        # RSA-SHA1, PKCS#1 v1.5: what the NF-e's rsa-sha1 method means.
        value = openssl(["dgst", "-sha1", "-sign", str(self.keys[company["id"]])], self.dir, data)
        return base64.b64encode(value).decode("ascii")


# ---------------------------------------------------------------------------
# Sample notes for the DANFE: fixed documents, whatever --today says

LONG_WORDING = [
    # 90 characters: after 'Parafuso sextavado 1/4" c/ 100', xProd's 120 exactly.
    " com acabamento galvanizado a fogo, embalagem reforçada para transporte e rastreio do lote",
    " - linha profissional, certificado pelo Inmetro",
    " (reposição de estoque)",
]


def sample_note(company_id: int, model: str, n_nf: int, c_nf: str, issued: dt.datetime,
                items: list, **extra) -> dict:
    note = dict(version="4.00", model=model, company=company_of(company_id), serie=1,
                n_nf=n_nf, c_nf=c_nf, issued=issued, tp_amb=1, buyer=None, items=items,
                nat_op="Venda de mercadoria adquirida de terceiros", freight=dict(mode=9),
                bill=None, payments=[("17", None)], fisco=None, cpl="", ibscbs=False,
                signed=True)
    note.update(extra)
    company = note["company"]
    if "protocol" not in note:
        number = ("1" + UF_CODE[company["uf"]] + issued.strftime("%y")
                  + f"{(n_nf * 7 + 1) % 10**5:05d}{n_nf % 10**5:05d}")
        note["protocol"] = dict(number=number, received=issued + dt.timedelta(seconds=41))
    return note


def hardware_items(version: str) -> list:
    # The hardware store's goods with ICMS and IPI, and one service with ISSQN.
    items = [
        make_item("30005", "Cimento CP II 50kg", "25232910", "SC", 400000, 3890, price_dec=4,
                  freight=6000,
                  info="Entrega paletizada; validade de 90 dias a partir da fabricação."),
        make_item("30002", "Tubo PVC soldável 25mm 6m", "39172300", "BR", 120000, 2745,
                  discount=1647, freight=3000, ipi=650),
        make_item("30006", "Furadeira de impacto 650W", "84672100", "UN", 20000, 38990,
                  price_dec=2, freight=3000, ipi=500,
                  info="Garantia do fabricante de 12 meses. Números de série FI650-20931 e"
                       " FI650-20932."),
        make_item("30003", 'Kit chaves "L" & soquetes 40 peças', "82042000", "KIT", 30000, 15990,
                  ipi=650),
        make_item("39001", "Montagem e instalação de equipamentos", "00", "SV", 10000, 35000,
                  price_dec=2, service="14.06"),
    ]
    return items if version == "4.00" else items[1:]


def hardware_freight(carrier: int, vehicle: int | None, mode: int = 0) -> dict:
    base, name, ie, address, city, uf = CARRIERS[carrier]
    freight = dict(mode=mode, carrier=dict(doc=bare(fmt_cnpj(base)), name=name, ie=ie,
                                           address=address, city=city, uf=uf),
                   volumes=[dict(count=40, kind="SACO", brand="FERRAGENS GAÚCHA", numbers="1-40",
                                 net=2000000, gross=2010000),
                            dict(count=3, kind="CAIXA", brand="FERRAGENS GAÚCHA", numbers="41-43",
                                 net=14350, gross=16900)])
    if vehicle is not None:
        freight["vehicle"] = VEHICLES[vehicle]
    return freight


def many_items(name: str, count: int) -> list:
    rng = random.Random(f"{SEED}:{name}")
    catalog = CATALOGS["ferragens"]
    items = []
    for n in range(count):
        index = n % len(catalog)
        label, ncm, unit, low, high = catalog[index]
        wording = LONG_WORDING[n % len(LONG_WORDING)] if n % 3 == 0 else f" ref. {n + 1:04d}"
        items.append(make_item(f"3{index + 1:02d}{n + 1:04d}", label + wording, ncm, unit,
                               rng.randint(1, 60) * 10000, rng.randrange(low, high + 1, 10),
                               ipi=IPI_RATES.get(ncm),
                               info=f"Pedido 7781, linha {n + 1}." if n % 10 == 9 else None))
    return items


def sample_nfe_400() -> dict:
    buyer = customer(CUSTOMERS[1], complement="Sala 1204", fone="5132217700",
                     email="compras@horizontesul.com.br")
    return sample_note(
        3, "55", 48213, "70418265", dt.datetime(2025, 11, 18, 14, 32, 5), hardware_items("4.00"),
        buyer=buyer, freight=hardware_freight(0, 0), payments=[("15", None)],
        bill=dict(number="48213", days=[30, 60, 90]),
        fisco="Base de cálculo do ICMS conforme o art. 13 da Lei Complementar 87/1996.",
        cpl="Pedido de compra 4471-B. Entregar no almoxarifado da obra, de segunda a sexta,"
            " das 8h às 17h; descarga por conta do destinatário.")


def sample_nfe_310() -> dict:
    return sample_note(
        3, "55", 31877, "51836024", dt.datetime(2018, 8, 21, 10, 5, 47), hardware_items("3.10"),
        version="3.10", buyer=customer(CUSTOMERS[2]), freight=hardware_freight(2, 2, mode=1),
        payments=[("15", None)], bill=dict(number="31877", days=[28, 56]),
        fisco="ICMS interestadual de 12% (Resolução do Senado Federal 22/1989).",
        cpl="Pedido 2290. Mercadoria destinada a uso e consumo.")


def sample_nfe_ibscbs() -> dict:
    items = [
        make_item("30001", 'Parafuso sextavado 1/4" c/ 100', "73181500", "CX", 250000, 3190,
                  ipi=500),
        make_item("30004", "Fita veda-rosca 18mm x 10m", "39199090", "UN", 1200000, 549,
                  price_dec=4, ipi=650),
        make_item("30006", "Furadeira de impacto 650W", "84672100", "UN", 10000, 41990, ipi=500,
                  discount=2100),
    ]
    return sample_note(3, "55", 50102, "36190548", dt.datetime(2026, 3, 2, 9, 12, 40), items,
                       buyer=customer(CUSTOMERS[0]), ibscbs=True,
                       fisco="IBS e CBS destacados conforme a Lei Complementar 214/2025.",
                       cpl="Pedido 9042. Pagamento por PIX na emissão.")


def sample_nfe_homologacao() -> dict:
    catalog = CATALOGS["mercado"]
    items = [make_item(f"1{n + 1:04d}", catalog[n][0], catalog[n][1], catalog[n][2],
                       (n + 2) * 60000, catalog[n][3] + 100) for n in range(3)]
    return sample_note(1, "55", 9001, "18273645", dt.datetime(2026, 2, 10, 11, 20), items,
                       tp_amb=2, buyer=customer(CUSTOMERS[4]), payments=[("03", None)],
                       cpl="Nota de teste do emissor.")


def sample_long(name: str, n_nf: int, c_nf: str, issued: dt.datetime, count: int) -> dict:
    items = many_items(name, count)
    freight = hardware_freight(0, 0)
    spread(18000, items, "freight")
    return sample_note(3, "55", n_nf, c_nf, issued, items, buyer=customer(CUSTOMERS[1]),
                       freight=freight, payments=[("15", None)],
                       bill=dict(number=str(n_nf), days=[30, 60, 90]),
                       fisco="Base de cálculo do ICMS conforme o art. 13 da Lei Complementar"
                             " 87/1996.",
                       cpl=f"Pedido 7781: reposição do estoque da filial, {count} itens.")


def sample_nfe_sem_protocolo() -> dict:
    return sample_note(3, "55", 50377, "94102736", dt.datetime(2026, 1, 20, 16, 3, 11),
                       hardware_items("4.00")[:4], buyer=customer(CUSTOMERS[1]),
                       freight=hardware_freight(0, None), protocol=None,
                       cpl="Pedido 4502.")


def market_items() -> list:
    return [
        make_item("10002", "Feijão carioca 1kg", "07133399", "UN", 20000, 879, price_dec=2),
        make_item("10003", "Café torrado e moído 500g", "09012100", "UN", 10000, 2349,
                  price_dec=2),
        make_item("10007", "Leite UHT integral 1L", "04012010", "UN", 120000, 479, price_dec=2,
                  discount=287),
        make_item("10006", "Pão de forma integral 500g", "19059010", "UN", 10000, 1090,
                  price_dec=2),
        make_item("10021", "Banana prata", "08039000", "KG", 12350, 699, price_dec=2),
    ]


def sample_nfce_400() -> dict:
    return sample_note(1, "65", 90417, "62039418", dt.datetime(2026, 2, 14, 19, 42, 11),
                       market_items(), buyer=consumer(CONSUMER_CPFS[0], "Marcos Vinícius Tavares"),
                       payments=[("04", 3000), ("01", None)])


def sample_nfce_310() -> dict:
    return sample_note(1, "65", 20633, "71529304", dt.datetime(2018, 9, 4, 18, 27, 52),
                       market_items(), version="3.10", buyer=consumer(CONSUMER_CPFS[1]),
                       payments=[("01", None)])


def sample_nfce_homologacao() -> dict:
    catalog = CATALOGS["otica"]
    items = [make_item(f"2{n + 1:04d}", catalog[n][0], catalog[n][1], catalog[n][2], 10000,
                       catalog[n][3], price_dec=2) for n in (0, 1)]
    return sample_note(2, "65", 9102, "40718263", dt.datetime(2026, 2, 11, 15, 8, 30), items,
                       tp_amb=2, payments=[("03", None)])


def sample_nfce_anonima() -> dict:
    catalog = CATALOGS["restaurante"]
    items = [make_item(f"5{n + 1:04d}", catalog[n][0], catalog[n][1], catalog[n][2],
                       (n % 2 + 1) * 10000, catalog[n][3], price_dec=2) for n in (0, 2, 3)]
    return sample_note(5, "65", 61288, "27749130", dt.datetime(2026, 2, 15, 12, 31, 9), items,
                       payments=[("17", None)])


SAMPLES = {
    "nfe-4.00": sample_nfe_400,
    "nfe-3.10": sample_nfe_310,
    "nfe-ibscbs": sample_nfe_ibscbs,
    "nfe-homologacao": sample_nfe_homologacao,
    "nfe-long": lambda: sample_long("nfe-long", 49120, "83510274",
                                    dt.datetime(2025, 12, 5, 8, 47, 13), 990),
    "nfe-100": lambda: sample_long("nfe-100", 49233, "40962715",
                                   dt.datetime(2025, 12, 9, 15, 2, 58), 100),
    "nfe-sem-protocolo": sample_nfe_sem_protocolo,
    "nfce-4.00": sample_nfce_400,
    "nfce-anonima": sample_nfce_anonima,
    "nfce-3.10": sample_nfce_310,
    "nfce-homologacao": sample_nfce_homologacao,
}


def sample_xml(name: str, signer: DemoSigner | None = None) -> str:
    return note_xml(SAMPLES[name](), signer)[0]


# ---------------------------------------------------------------------------
# SQL

def sql_text(value: str) -> str:
    out = value.replace("\\", "\\\\").replace("'", "\\'").replace("\0", "\\0")
    out = out.replace("\n", "\\n").replace("\r", "\\r").replace("\x1a", "\\Z")
    return f"'{out}'"


def sql_value(column: str, value) -> str:
    if value is None:
        return "NULL"
    if isinstance(value, int):
        return str(value)
    if column == "XML":
        # Bytes as a hex literal: no escaping questions, stored exactly.
        return "0x" + value.encode("utf-8").hex()
    return sql_text(value)


def emit_sql(data: dict, reproduce: str, out) -> None:
    out.write(f"-- Tavrel demo data, gen_demo.py {reproduce}\n")
    out.write("SET NAMES utf8mb4;\nSTART TRANSACTION;\n")
    for table, rows in data.items():
        if not rows:
            continue
        columns = list(rows[0].keys())
        for start in range(0, len(rows), ROWS_PER_INSERT):
            chunk = rows[start:start + ROWS_PER_INSERT]
            values = ",\n".join("(" + ",".join(sql_value(c, r[c]) for c in columns) + ")"
                                for r in chunk)
            out.write(f"INSERT INTO {table} ({','.join(columns)}) VALUES\n{values};\n")
    out.write("COMMIT;\n")


# ---------------------------------------------------------------------------
# Self-check, with routines written apart from the generating ones

def check_cpf(cpf: str) -> bool:
    n = [int(c) for c in cpf if c.isdigit()]
    if len(n) != 11 or cpf != f"{cpf[:3]}.{cpf[4:7]}.{cpf[8:11]}-{cpf[12:]}":
        return False
    for size in (9, 10):
        s = sum(d * (size + 1 - i) for i, d in enumerate(n[:size]))
        if (s * 10) % 11 % 10 != n[size]:
            return False
    return True


def mod11_right(text: str) -> int:
    # Weights 2, 3, ... 9, 2, 3 ... from the rightmost character.
    total, weight = 0, 2
    for c in reversed(text):
        total += (ord(c) - ord("0")) * weight
        weight = 2 if weight == 9 else weight + 1
    result = 11 - total % 11
    return 0 if result >= 10 else result


def check_cnpj(cnpj: str) -> bool:
    if len(cnpj) != 18 or cnpj[2] + cnpj[6] + cnpj[10] + cnpj[15] != "../-":
        return False
    raw = cnpj.replace(".", "").replace("/", "").replace("-", "")
    if len(raw) != 14 or not all(c.isdigit() or "A" <= c <= "Z" for c in raw[:12]):
        return False
    if not raw[12:].isdigit():
        return False
    return (mod11_right(raw[:12]) == int(raw[12])
            and mod11_right(raw[:13]) == int(raw[13]))


def check_key(key: str) -> bool:
    return len(key) == 44 and key[43].isdigit() and mod11_right(key[:43]) == int(key[43])


CENT = Decimal("0.01")
# Elements layout 3.10 did not have.
NEWER_ELEMENTS = {"detPag", "vTroco", "indIntermed", "vFCP", "vFCPST", "vFCPSTRet", "vIPIDevol",
                  "urlChave", "IBSCBS", "IBSCBSTot", "vNFTot"}
FREIGHT_MODES = {"4.00": {"0", "1", "2", "3", "4", "9"}, "3.10": {"0", "1", "2", "9"}}


# What each layout's schema allows in the fields this generator writes: a
# few of its simple types, then the fields by their path's end ("*": any
# child). A rule is ("text", min, max) for its TString of that many
# characters, ("re", pattern) for a whole-value pattern, ("in", codes),
# ("date",) or ("datetime",); a dict of rules by layout when they differ, a
# layout missing from it not having the field at all.
DEC_1302 = ("re", r"0|0\.[0-9]{2}|[1-9][0-9]{0,12}(\.[0-9]{2})?")
# The optional amounts: written only when not zero, "0.00" is refused.
DEC_1302_OPC = ("re", r"0\.[0-9][1-9]|0\.[1-9][0-9]|[1-9][0-9]{0,12}(\.[0-9]{2})?")
RATE = ("re", r"0|0\.[0-9]{2,4}|[1-9][0-9]{0,2}(\.[0-9]{2,4})?")
RATE_4 = ("re", r"0|0\.[0-9]{4}|[1-9][0-9]{0,2}(\.[0-9]{4})?")
QUANTITY = ("re", r"0|0\.[0-9]{1,4}|[1-9][0-9]{0,10}(\.[0-9]{1,4})?")
UNIT_PRICE = ("re", r"0|0\.[0-9]{1,10}|[1-9][0-9]{0,10}(\.[0-9]{1,10})?")
WEIGHT = ("re", r"0|0\.[0-9]{3}|[1-9][0-9]{0,11}(\.[0-9]{3})?")
CNPJ = {"3.10": ("re", r"[0-9]{14}"), "4.00": ("re", r"[A-Z0-9]{12}[0-9]{2}")}
KEY = {"3.10": ("re", r"[0-9]{44}"), "4.00": ("re", r"[0-9]{6}[A-Z0-9]{12}[0-9]{26}")}
UF = ("in", "AC AL AM AP BA CE DF ES GO MA MG MS MT PA PB PE PI PR RJ RN RO RR RS SC SE SP TO")
CITY, CEP, PHONE = ("re", r"[0-9]{7}"), ("re", r"[0-9]{8}"), ("re", r"[0-9]{6,14}")


def newer(rule) -> dict:
    # A field layout 4.00 brought: 3.10 notes must not have it.
    return {"4.00": rule}


ADDRESS = {"xLgr": ("text", 2, 60), "nro": ("text", 1, 60), "xCpl": ("text", 1, 60),
           "xBairro": ("text", 2, 60), "cMun": CITY, "xMun": ("text", 2, 60), "UF": UF,
           "CEP": CEP, "cPais": ("in", "1058"), "xPais": ("text", 1, 60), "fone": PHONE}
LAYOUT_RULES = {
    "nfeProc@versao": {"3.10": ("in", "3.10"), "4.00": ("in", "4.00")},
    "protNFe@versao": {"3.10": ("in", "3.10"), "4.00": ("in", "4.00")},
    "infNFe@versao": {"3.10": ("in", "3.10"), "4.00": ("in", "4.00")},
    "infNFe@Id": {"3.10": ("re", r"NFe[0-9]{44}"),
                  "4.00": ("re", r"NFe[0-9]{6}[A-Z0-9]{12}[0-9]{26}")},
    "ide/cUF": ("in", "11 12 13 14 15 16 17 21 22 23 24 25 26 27 28 29 31 32 33 35 41 42 43"
                      " 50 51 52 53"),
    "ide/cNF": ("re", r"[0-9]{8}"), "ide/natOp": ("text", 1, 60),
    "ide/indPag": {"3.10": ("in", "0 1 2")}, "ide/mod": ("in", "55 65"),
    "ide/serie": ("re", r"0|[1-9][0-9]{0,2}"), "ide/nNF": ("re", r"[1-9][0-9]{0,8}"),
    "ide/dhEmi": ("datetime",), "ide/dhSaiEnt": ("datetime",), "ide/tpNF": ("in", "0 1"),
    "ide/idDest": ("in", "1 2 3"), "ide/cMunFG": CITY, "ide/tpImp": ("in", "0 1 2 3 4 5"),
    "ide/tpEmis": ("in", "1 2 3 4 5 6 7 9"), "ide/cDV": ("re", r"[0-9]"),
    "ide/tpAmb": ("in", "1 2"), "ide/finNFe": ("in", "1 2 3 4"), "ide/indFinal": ("in", "0 1"),
    "ide/indPres": {"3.10": ("in", "0 1 2 3 4 9"), "4.00": ("in", "0 1 2 3 4 5 9")},
    "ide/indIntermed": newer(("in", "0 1")), "ide/procEmi": ("in", "0 1 2 3"),
    "ide/verProc": ("text", 1, 20),
    "emit/CNPJ": CNPJ, "emit/xNome": ("text", 2, 60), "emit/xFant": ("text", 1, 60),
    **{f"enderEmit/{k}": v for k, v in ADDRESS.items()},
    "emit/IE": ("re", r"[0-9]{2,14}|ISENTO"), "emit/IEST": ("re", r"[0-9]{2,14}"),
    "emit/IM": ("text", 1, 15), "emit/CNAE": ("re", r"[0-9]{7}"),
    "emit/CRT": {"3.10": ("in", "1 2 3"), "4.00": ("in", "1 2 3 4")},
    "dest/CNPJ": CNPJ, "dest/CPF": ("re", r"[0-9]{11}"), "dest/xNome": ("text", 2, 60),
    **{f"enderDest/{k}": v for k, v in ADDRESS.items()},
    "dest/indIEDest": ("in", "1 2 9"), "dest/IE": ("re", r"[0-9]{2,14}"),
    "dest/email": ("text", 1, 60),
    "det@nItem": ("re", r"[1-9]|[1-9][0-9]|[1-8][0-9]{2}|9[0-8][0-9]|990"),
    "prod/cProd": ("text", 1, 60), "prod/xProd": ("text", 1, 120),
    **{f"prod/{k}": {"3.10": ("re", r"|[0-9]{8}|[0-9]{12,14}"),
                     "4.00": ("re", r"SEM GTIN|[0-9]{8}|[0-9]{12,14}")}
       for k in ("cEAN", "cEANTrib")},
    "prod/NCM": ("re", r"[0-9]{2}|[0-9]{8}"), "prod/CFOP": ("re", r"[1235-7][0-9]{3}"),
    "prod/uCom": ("text", 1, 6), "prod/qCom": QUANTITY, "prod/vUnCom": UNIT_PRICE,
    "prod/vProd": DEC_1302, "prod/uTrib": ("text", 1, 6), "prod/qTrib": QUANTITY,
    "prod/vUnTrib": UNIT_PRICE, "prod/vFrete": DEC_1302_OPC, "prod/vSeg": DEC_1302_OPC,
    "prod/vDesc": DEC_1302_OPC, "prod/vOutro": DEC_1302_OPC, "prod/indTot": ("in", "0 1"),
    "det/infAdProd": ("text", 1, 500), "imposto/vTotTrib": DEC_1302,
    "ICMS00/orig": ("in", "0 1 2 3 4 5 6 7 8"), "ICMS00/CST": ("in", "00"),
    "ICMS00/modBC": ("in", "0 1 2 3"), "ICMS00/vBC": DEC_1302, "ICMS00/pICMS": RATE,
    "ICMS00/vICMS": DEC_1302,
    "ICMSSN102/orig": ("in", "0 1 2 3 4 5 6 7 8"), "ICMSSN102/CSOSN": ("in", "102 103 300 400"),
    "IPI/cEnq": ("text", 1, 3), "IPITrib/CST": ("in", "00 49 50 99"), "IPITrib/vBC": DEC_1302,
    "IPITrib/pIPI": RATE, "IPITrib/vIPI": DEC_1302,
    "ISSQN/vBC": DEC_1302, "ISSQN/vAliq": RATE, "ISSQN/vISSQN": DEC_1302, "ISSQN/cMunFG": CITY,
    "ISSQN/cListServ": ("re", r"[0-9]{2}\.[0-9]{2}"), "ISSQN/indISS": ("in", "1 2 3 4 5 6 7"),
    "ISSQN/indIncentivo": ("in", "1 2"),
    **{f"{group}/{k}": v
       for tax in ("PIS", "COFINS")
       for group, cst in ((f"{tax}Aliq", "01 02"),
                          (f"{tax}Outr", "49 50 51 52 53 54 55 56 60 61 62 63 64 65 66 67"
                                         " 70 71 72 73 74 75 98 99"))
       for k, v in (("CST", ("in", cst)), ("vBC", DEC_1302), (f"p{tax}", RATE),
                    (f"v{tax}", DEC_1302))},
    "IBSCBS/CST": newer(("re", r"[0-9]{3}")), "IBSCBS/cClassTrib": newer(("re", r"[0-9]{6}")),
    "gIBSCBS/*": newer(DEC_1302), "gIBSUF/pIBSUF": newer(RATE_4),
    "gIBSMun/pIBSMun": newer(RATE_4), "gCBS/pCBS": newer(RATE_4),
    "gIBSUF/*": newer(DEC_1302), "gIBSMun/*": newer(DEC_1302), "gIBS/*": newer(DEC_1302),
    "gCBS/*": newer(DEC_1302), "IBSCBSTot/*": newer(DEC_1302), "total/vNFTot": newer(DEC_1302),
    "ICMSTot/*": DEC_1302,
    **{f"ICMSTot/{k}": newer(DEC_1302) for k in ("vFCP", "vFCPST", "vFCPSTRet", "vIPIDevol")},
    "ISSQNtot/*": DEC_1302_OPC, "ISSQNtot/dCompet": ("date",),
    "transp/modFrete": {"3.10": ("in", "0 1 2 9"), "4.00": ("in", "0 1 2 3 4 9")},
    "transporta/CNPJ": CNPJ, "transporta/xNome": ("text", 2, 60),
    "transporta/IE": ("re", r"[0-9]{2,14}|ISENTO"), "transporta/xEnder": ("text", 1, 60),
    "transporta/xMun": ("text", 1, 60), "transporta/UF": UF,
    "veicTransp/placa": {"3.10": ("re", r"[A-Z]{2,3}[0-9]{4}|[A-Z]{3,4}[0-9]{3}"),
                         "4.00": ("re", r"[A-Z]{2,3}[0-9]{4}|[A-Z]{3,4}[0-9]{3}|[A-Z0-9]{7}")},
    "veicTransp/UF": UF, "veicTransp/RNTC": ("text", 1, 20),
    "vol/qVol": ("re", r"[0-9]{1,15}"), "vol/esp": ("text", 1, 60), "vol/marca": ("text", 1, 60),
    "vol/nVol": ("text", 1, 60), "vol/pesoL": WEIGHT, "vol/pesoB": WEIGHT,
    "fat/nFat": ("text", 1, 60), "fat/vOrig": DEC_1302,
    "fat/vDesc": {"3.10": DEC_1302_OPC, "4.00": DEC_1302}, "fat/vLiq": DEC_1302,
    "dup/nDup": ("text", 1, 60), "dup/dVenc": ("date",), "dup/vDup": DEC_1302_OPC,
    # Layout 3.10 put tPag straight in pag, 4.00 in each detPag.
    "pag/tPag": {"3.10": ("in", " ".join(sorted(PAYMENT_FORMS["3.10"])))},
    "pag/vPag": {"3.10": DEC_1302},
    "detPag/tPag": newer(("in", " ".join(sorted(PAYMENT_FORMS["4.00"])))),
    "detPag/indPag": newer(("in", "0 1")), "detPag/vPag": newer(DEC_1302),
    "card/tpIntegra": newer(("in", "1 2")), "pag/vTroco": newer(DEC_1302),
    "infAdic/infAdFisco": ("text", 1, 2000), "infAdic/infCpl": ("text", 1, 5000),
    "infNFeSupl/qrCode": ("text", 100, 600), "infNFeSupl/urlChave": newer(("text", 21, 85)),
    "infProt/tpAmb": ("in", "1 2"), "infProt/verAplic": ("text", 1, 20), "infProt/chNFe": KEY,
    "infProt/dhRecbto": ("datetime",), "infProt/nProt": ("re", r"[0-9]{15}"),
    "infProt/digVal": ("re", r"[A-Za-z0-9+/]{27}="), "infProt/cStat": ("re", r"[0-9]{3}"),
    "infProt/xMotivo": ("text", 1, 255),
}
# TString: Latin-1 characters, no space at either end, no line break.
TSTRING = re.compile(r"[!-\xff]([ -\xff]*[!-\xff])?")
DATE_TIME = re.compile(r"20[0-9]{2}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}"
                       r"[-+](0[0-9]|1[01]):00")


def layout_rule(steps: list, version: str):
    """The rule of a field, by its path from the root; (None, None) when the
    table has none, (rule None) when the layout has no such field."""
    for start in range(len(steps)):
        for key in ("/".join(steps[start:]), "/".join(steps[start:-1] + ["*"])):
            if key in LAYOUT_RULES:
                rule = LAYOUT_RULES[key]
                return key, (rule.get(version) if isinstance(rule, dict) else rule)
    return None, None


def rule_broken(rule: tuple, value: str) -> str | None:
    kind = rule[0]
    if kind == "text":
        if not TSTRING.fullmatch(value):
            return "is not a TString (Latin-1, no space at either end)"
        if not rule[1] <= len(value) <= rule[2]:
            return f"has {len(value)} characters, {rule[1]} to {rule[2]} allowed"
    elif kind == "re":
        if not re.fullmatch(rule[1], value):
            return f"does not match {rule[1]}"
    elif kind == "in":
        if value not in rule[1].split():
            return f"is not one of {rule[1]}"
    elif kind in ("date", "datetime"):
        try:
            if kind == "date":
                ok = re.fullmatch(r"20[0-9]{2}-[0-9]{2}-[0-9]{2}", value)
                dt.date.fromisoformat(value)
            else:
                ok = DATE_TIME.fullmatch(value)
                dt.datetime.fromisoformat(value)
        except ValueError:
            ok = None
        if not ok:
            return f"is not a {kind} of the layout"
    return None


def check_layout(root: ET.Element, version: str, problem) -> None:
    """Every field and attribute of the note against its layout's rule in
    LAYOUT_RULES; a field the table does not know is a problem too, so the
    table keeps up with what the generator writes. The signature is
    XML-DSig's and not looked at."""
    def walk(e, steps):
        uri, _, tag = e.tag[1:].partition("}")
        if uri != NS:
            return
        steps = steps + [tag]
        fields = [(steps[:-1] + [f"{tag}@{k}"], v) for k, v in e.attrib.items()]
        if len(e) == 0:
            fields.append((steps, e.text or ""))
        for where, value in fields:
            key, rule = layout_rule(where, version)
            name = "/".join(where)
            if key is None:
                problem(f"no layout rule for {name}")
            elif rule is None:
                problem(f"{name} does not exist in layout {version}")
            else:
                broken = rule_broken(rule, value)
                if broken:
                    problem(f"layout {version}: {name} {value!r} {broken}")
        for child in e:
            walk(child, steps)
    walk(root, [])
    # The alphanumeric CNPJ, in 4.00 alone (its pattern above), from 2026 on.
    issued = root.findtext(".//n:ide/n:dhEmi", namespaces={"n": NS}) or ""
    for e in root.iter(f"{{{NS}}}CNPJ"):
        if not (e.text or "").isdigit() and issued[:10] < ALNUM_CNPJ_SINCE.isoformat():
            problem(f"alphanumeric CNPJ {e.text} on a note of {issued[:10]}, before "
                    f"{ALNUM_CNPJ_SINCE}")


def amount(text) -> Decimal:
    return Decimal(text) if text else Decimal(0)


def rounded(value: Decimal) -> Decimal:
    return value.quantize(CENT, rounding=ROUND_HALF_UP)


def check_qr(text: str, key: str, ide_of, digest: str, company: dict | None, problem) -> None:
    uf = next((u for u, code in UF_CODE.items() if code == key[:2]), None)
    address, _, query = text.partition("?")
    tp_amb = int(ide_of("tpAmb"))
    if uf not in NFCE_URLS or address != NFCE_URLS[uf][tp_amb][0]:
        problem(f"QR code address {address!r} is not the one of UF {uf} for tpAmb {tp_amb}")
    csc = security_code(company) if company else ""
    if query.startswith("p="):
        fields = query[2:].split("|")
        if len(fields) != 5 or fields[0] != key or fields[1] != "2" or fields[2] != ide_of("tpAmb"):
            problem(f"QR code fields {fields!r}")
        elif fields[4] != hashlib.sha1(("|".join(fields[:4]) + csc).encode()).hexdigest().upper():
            problem("QR code hash does not match its fields and the CSC")
        return
    signed, _, given = query.rpartition("&cHashQRCode=")
    values = dict(p.split("=", 1) for p in signed.split("&"))
    want = dict(chNFe=key, nVersao="100", tpAmb=ide_of("tpAmb"),
                dhEmi=ide_of("dhEmi").encode().hex(), digVal=digest.encode().hex())
    for name, value in want.items():
        if values.get(name) != value:
            problem(f"QR code {name} is {values.get(name)!r}, expected {value!r}")
    if given != hashlib.sha1((signed + csc).encode()).hexdigest().upper():
        problem("QR code hash does not match its fields and the CSC")


def c14n_of(element: ET.Element, namespace: str) -> str:
    """C14N 1.0 of a parsed element whose elements are all in one default
    namespace and whose attributes are unqualified (ValueError otherwise)."""
    def text(t):
        return (t or "").replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;") \
            .replace("\r", "&#xD;")

    def value(v):
        return (v.replace("&", "&amp;").replace("<", "&lt;").replace('"', "&quot;")
                .replace("\t", "&#x9;").replace("\n", "&#xA;").replace("\r", "&#xD;"))

    def walk(e, apex):
        uri, _, name = e.tag[1:].partition("}")
        if uri != namespace or any(k.startswith("{") for k in e.attrib):
            raise ValueError(f"{e.tag} is not of the one namespace")
        out = f'<{name} xmlns="{namespace}"' if apex else f"<{name}"
        out += "".join(f' {k}="{value(v)}"' for k, v in sorted(e.attrib.items())) + ">"
        out += text(e.text) + "".join(walk(c, False) + text(c.tail) for c in e)
        return out + f"</{name}>"
    return walk(element, True)


def check_note(raw: str, where: str, fail, signed: bool = False) -> dict | None:
    """Checks one document on its own: key, layout, each item's arithmetic,
    the totals against the items, invoice, freight, payments, QR code,
    protocol and signature digest (signed: of the canonical infNFe, and
    SignedInfo canonicalised as the signer did). Returns what the callers
    compare with their row or sample; None when it does not parse."""
    def problem(msg):
        fail(f"{where}: {msg}")

    try:
        root = ET.fromstring(raw.encode("utf-8"))
    except ET.ParseError as e:
        problem(f"XML does not parse: {e}")
        return None
    ns = {"n": NS, "d": DSIG}

    def path(p):
        return "/".join(s if s in ("*", ".") else f"n:{s}" for s in p.split("/"))

    def find(node, p):
        return node.find(path(p), ns) if node is not None else None

    def text(node, p):
        return node.findtext(path(p), namespaces=ns) if node is not None else None

    if root.tag == f"{{{NS}}}nfeProc":
        nfe, prot = find(root, "NFe"), find(root, "protNFe")
    elif root.tag == f"{{{NS}}}NFe":
        nfe, prot = root, None
    else:
        problem(f"root is {root.tag}")
        return None
    inf = find(nfe, "infNFe")
    if inf is None:
        problem("no infNFe")
        return None
    version = inf.get("versao")
    if version not in ("3.10", "4.00"):
        problem(f"layout {version!r}")
        return None
    for outer in (root if prot is not None else None, prot):
        if outer is not None and outer.get("versao") != version:
            problem(f"{outer.tag} versao {outer.get('versao')!r} differs from infNFe's {version}")
    ide = find(inf, "ide")

    def ide_of(name):
        return text(ide, name) or ""

    key = inf.get("Id", "")[3:]
    if not inf.get("Id", "").startswith("NFe") or not check_key(key):
        problem(f"bad access key {inf.get('Id')!r}")
    issued = ide_of("dhEmi")
    emit_doc = text(inf, "emit/CNPJ") or ""
    parts43 = (ide_of("cUF") + issued[2:4] + issued[5:7] + emit_doc + ide_of("mod")
               + ide_of("serie").zfill(3) + ide_of("nNF").zfill(9) + ide_of("tpEmis")
               + ide_of("cNF"))
    if key[:43] != parts43 or key[43:] != ide_of("cDV"):
        problem(f"key {key} does not match ide ({parts43} + {ide_of('cDV')})")
    model = ide_of("mod")

    # Items, one by one, and what they add up to.
    sums = {k: Decimal(0) for k in ("goods", "services", "vBC", "vICMS", "vIPI", "vDesc", "vFrete",
                                    "vPIS", "vCOFINS", "vTotTrib", "issBC", "vISSQN", "ibsBC",
                                    "vIBSUF", "vIBSMun", "vCBS")}
    dets = inf.findall("n:det", ns)
    with_ibs = 0
    for expected, det in enumerate(dets, 1):
        label = f"item {det.get('nItem')}"
        if det.get("nItem") != str(expected):
            problem(f"{label} out of order (expected {expected})")
        prod = find(det, "prod")
        product = amount(text(prod, "qCom")) * amount(text(prod, "vUnCom"))
        value = amount(text(prod, "vProd"))
        if rounded(product) != value:
            problem(f"{label}: qCom x vUnCom = {product}, vProd {value}")
        if version == "3.10" and text(prod, "cEAN") == "SEM GTIN":
            problem(f"{label}: 'SEM GTIN' in layout 3.10")
        discount, freight = amount(text(prod, "vDesc")), amount(text(prod, "vFrete"))
        sums["vDesc"] += discount
        sums["vFrete"] += freight
        sums["vTotTrib"] += amount(text(det, "imposto/vTotTrib"))
        service = find(det, "imposto/ISSQN")
        if service is not None:
            sums["services"] += value
            base = amount(text(service, "vBC"))
            owed = rounded(base * amount(text(service, "vAliq")) / 100)
            if owed != amount(text(service, "vISSQN")):
                problem(f"{label}: vISSQN is not vBC x vAliq")
            sums["issBC"] += base
            sums["vISSQN"] += amount(text(service, "vISSQN"))
        else:
            sums["goods"] += value
            sums["vPIS"] += amount(text(det, "imposto/PIS/*/vPIS"))
            sums["vCOFINS"] += amount(text(det, "imposto/COFINS/*/vCOFINS"))
        icms = find(det, "imposto/ICMS/*")
        if icms is not None and text(icms, "vBC") is not None:
            base = amount(text(icms, "vBC"))
            if base != value - discount + freight:
                problem(f"{label}: ICMS base {base} is not vProd - vDesc + vFrete")
            if rounded(base * amount(text(icms, "pICMS")) / 100) != amount(text(icms, "vICMS")):
                problem(f"{label}: vICMS is not vBC x pICMS")
            sums["vBC"] += base
            sums["vICMS"] += amount(text(icms, "vICMS"))
        ipi = find(det, "imposto/IPI/IPITrib")
        if ipi is not None:
            owed = rounded(amount(text(ipi, "vBC")) * amount(text(ipi, "pIPI")) / 100)
            if owed != amount(text(ipi, "vIPI")):
                problem(f"{label}: vIPI is not vBC x pIPI")
            sums["vIPI"] += amount(text(ipi, "vIPI"))
        ibs = find(det, "imposto/IBSCBS/gIBSCBS")
        if ibs is not None:
            with_ibs += 1
            base = amount(text(ibs, "vBC"))
            for group, rate_name, value_name in (("gIBSUF", "pIBSUF", "vIBSUF"),
                                                 ("gIBSMun", "pIBSMun", "vIBSMun"),
                                                 ("gCBS", "pCBS", "vCBS")):
                got = amount(text(ibs, f"{group}/{value_name}"))
                if rounded(base * amount(text(ibs, f"{group}/{rate_name}")) / 100) != got:
                    problem(f"{label}: {value_name} is not vBC x {rate_name}")
                sums[value_name] += got
            parts = amount(text(ibs, "gIBSUF/vIBSUF")) + amount(text(ibs, "gIBSMun/vIBSMun"))
            if amount(text(ibs, "vIBS")) != parts:
                problem(f"{label}: vIBS is not vIBSUF + vIBSMun")
            sums["ibsBC"] += base

    tot = find(inf, "total/ICMSTot")

    def total(name):
        return amount(text(tot, name))

    for name, mine in (("vProd", "goods"), ("vBC", "vBC"), ("vICMS", "vICMS"), ("vIPI", "vIPI"),
                       ("vDesc", "vDesc"), ("vFrete", "vFrete"), ("vPIS", "vPIS"),
                       ("vCOFINS", "vCOFINS"), ("vTotTrib", "vTotTrib")):
        if total(name) != sums[mine]:
            problem(f"ICMSTot/{name} {total(name)} differs from its items' {sums[mine]}")
    issqn = find(inf, "total/ISSQNtot")
    if (issqn is not None) != (sums["services"] > 0):
        problem("ISSQNtot without services, or services without ISSQNtot")
    if issqn is not None:
        for name, mine in (("vServ", "services"), ("vBC", "issBC"), ("vISS", "vISSQN")):
            if amount(text(issqn, name)) != sums[mine]:
                problem(f"ISSQNtot/{name} differs from its items")
    vnf = total("vNF")
    expected = (total("vProd") - total("vDesc") - total("vICMSDeson") + total("vST")
                + total("vFCPST") + total("vFrete") + total("vSeg") + total("vOutro") + total("vII")
                + total("vIPI") + total("vIPIDevol") + amount(text(issqn, "vServ")))
    if vnf != expected:
        problem(f"vNF {vnf} is not the sum of its parts {expected}")
    reform = find(inf, "total/IBSCBSTot")
    if (reform is not None) != (with_ibs > 0) or 0 < with_ibs < len(dets):
        problem("IBS/CBS on some items only, or totals without items")
    if reform is not None:
        if issued[:4] < "2026":
            problem("IBS/CBS before 2026")
        for name, mine in (("vBCIBSCBS", "ibsBC"), ("gIBS/gIBSUF/vIBSUF", "vIBSUF"),
                           ("gIBS/gIBSMun/vIBSMun", "vIBSMun"), ("gCBS/vCBS", "vCBS")):
            if amount(text(reform, name)) != sums[mine]:
                problem(f"IBSCBSTot/{name} differs from its items")
        if amount(text(reform, "gIBS/vIBS")) != sums["vIBSUF"] + sums["vIBSMun"]:
            problem("IBSCBSTot vIBS is not vIBSUF + vIBSMun")
        if text(inf, "total/vNFTot") is None:
            problem("IBSCBSTot without vNFTot")

    # Invoice, freight, payments.
    dups = inf.findall("n:cobr/n:dup", ns)
    if dups:
        fat = find(inf, "cobr/fat")
        net = amount(text(fat, "vLiq"))
        if amount(text(fat, "vOrig")) - amount(text(fat, "vDesc")) != net:
            problem("fat: vOrig - vDesc is not vLiq")
        if sum(amount(text(d, "vDup")) for d in dups) != net:
            problem("the duplicatas do not add up to vLiq")
        if [text(d, "nDup") for d in dups] != [f"{k:03d}" for k in range(1, len(dups) + 1)]:
            problem("duplicatas out of order")
        due = [text(d, "dVenc") for d in dups]
        if due != sorted(due) or due[0] <= issued[:10]:
            problem(f"due dates {due}")
    mode = text(inf, "transp/modFrete")
    if mode not in FREIGHT_MODES[version]:
        problem(f"modFrete {mode!r} in layout {version}")
    if mode == "9" and find(inf, "transp/transporta") is not None:
        problem("a carrier without freight")
    for vol in inf.findall("n:transp/n:vol", ns):
        if amount(text(vol, "pesoB")) < amount(text(vol, "pesoL")):
            problem("a volume weighs less gross than net")
    if version == "4.00":
        paid = sum(amount(text(p, "vPag")) for p in inf.findall("n:pag/n:detPag", ns))
        if paid - amount(text(inf, "pag/vTroco")) != vnf:
            problem(f"payments {paid} less change do not make vNF {vnf}")
    elif model == "65":
        if sum(amount(text(p, "vPag")) for p in inf.findall("n:pag", ns)) != vnf:
            problem("payments do not make vNF")

    # What each layout allows.
    check_layout(root, version, problem)
    newer = sorted({e.tag.split("}")[1] for e in nfe.iter()} & NEWER_ELEMENTS)
    if version == "3.10" and newer:
        problem(f"layout 3.10 with {newer}")
    if (text(ide, "indPag") is None) != (version == "4.00"):
        problem("ide/indPag belongs to layout 3.10 alone")
    name = text(inf, "dest/xNome")
    if ide_of("tpAmb") == "2" and name is not None and name != HOMOLOGATION_NAME:
        problem(f"homologation note for {name!r}")

    if signed:
        digested = c14n_of(inf, NS).encode("utf-8")
    else:
        start = raw.find("<infNFe")
        digested = raw[start:raw.find("</infNFe>") + len("</infNFe>")].encode("utf-8")
    digest = base64.b64encode(hashlib.sha1(digested).digest()).decode()
    company = next((c for c in COMPANIES if bare(fmt_cnpj(c["cnpj"])) == emit_doc), None)
    if model == "65":
        qr = text(nfe, "infNFeSupl/qrCode")
        if qr is None:
            problem("NFC-e without QR code")
        else:
            check_qr(qr, key, ide_of, digest, company, problem)
        url_chave = text(nfe, "infNFeSupl/urlChave")
        if version == "4.00" and not url_chave:
            problem("NFC-e 4.00 without urlChave")
        uf = next((u for u, code in UF_CODE.items() if code == key[:2]), None)
        if url_chave and (uf not in NFCE_URLS
                          or url_chave != NFCE_URLS[uf][int(ide_of("tpAmb"))][1]):
            problem(f"urlChave {url_chave!r} is not the one of UF {uf} for tpAmb {ide_of('tpAmb')}")
    if prot is not None:
        info = find(prot, "infProt")
        for name, want in (("chNFe", key), ("cStat", "100"), ("tpAmb", ide_of("tpAmb")),
                           ("digVal", digest)):
            if text(info, name) != want:
                problem(f"protNFe {name} is {text(info, name)!r}, expected {want!r}")
        number = text(info, "nProt") or ""
        if not (len(number) == 15 and number.isdigit()):
            problem(f"bad nProt {number!r}")
        if (text(info, "dhRecbto") or "") < issued:
            problem("authorised before it was issued")
    signature = nfe.find("d:Signature", ns)
    if signature is not None:
        if signature.findtext("d:SignedInfo/d:Reference/d:DigestValue", namespaces=ns) != digest:
            problem("the signature's digest is not infNFe's")
        reference = signature.find("d:SignedInfo/d:Reference", ns)
        if reference is None or reference.get("URI") != "#" + inf.get("Id", ""):
            problem("the signature refers to another element")
        signed_info = signature.find("d:SignedInfo", ns)
        start = raw.find("<SignedInfo>")
        written = raw[start:raw.find("</SignedInfo>") + len("</SignedInfo>")]
        if signed and (signed_info is None
                       or canonical(written, DSIG).decode("utf-8") != c14n_of(signed_info, DSIG)):
            problem("SignedInfo was signed in another form than its canonical one")
    elif signed:
        problem("no signature")
    return dict(root=root, nfe=nfe, inf=inf, prot=prot, key=key, version=version, model=model,
                vnf=vnf, find=find, text=text)


# What each sample must carry beyond passing check_note: paths under NFe
# that must be there, must not, and how many of some.
SAMPLE_SHAPES = {
    "nfe-4.00": dict(
        version="4.00", model="55", tp_amb="1", protocol=True,
        present=["infNFe/emit/IE", "infNFe/emit/IEST", "infNFe/emit/IM", "infNFe/dest/enderDest",
                 "infNFe/det/infAdProd", "infNFe/det/imposto/ICMS/*/vICMS",
                 "infNFe/det/imposto/IPI/IPITrib/vIPI", "infNFe/cobr/fat",
                 "infNFe/transp/transporta", "infNFe/transp/veicTransp", "infNFe/total/ISSQNtot",
                 "infNFe/infAdic/infAdFisco", "infNFe/infAdic/infCpl"],
        absent=["infNFe/total/IBSCBSTot"],
        counts={"infNFe/det": (3, 5), "infNFe/cobr/dup": (3, 3), "infNFe/transp/vol": (2, 2)}),
    "nfe-3.10": dict(
        version="3.10", model="55", tp_amb="1", protocol=True,
        present=["infNFe/emit/IEST", "infNFe/emit/IM", "infNFe/dest/enderDest",
                 "infNFe/det/infAdProd", "infNFe/det/imposto/ICMS/*/vICMS",
                 "infNFe/det/imposto/IPI/IPITrib/vIPI", "infNFe/cobr/fat",
                 "infNFe/transp/transporta", "infNFe/transp/veicTransp", "infNFe/total/ISSQNtot",
                 "infNFe/infAdic/infAdFisco", "infNFe/infAdic/infCpl"],
        absent=["infNFe/pag"],
        counts={"infNFe/det": (3, 5), "infNFe/transp/vol": (2, 2)}),
    "nfe-ibscbs": dict(
        version="4.00", model="55", tp_amb="1", protocol=True,
        present=["infNFe/total/IBSCBSTot/vBCIBSCBS", "infNFe/total/IBSCBSTot/gIBS/gIBSUF/vIBSUF",
                 "infNFe/total/IBSCBSTot/gIBS/gIBSMun/vIBSMun", "infNFe/total/IBSCBSTot/gIBS/vIBS",
                 "infNFe/total/IBSCBSTot/gCBS/vCBS", "infNFe/total/vNFTot"],
        absent=[], counts={"infNFe/det": (3, 5)}),
    "nfe-homologacao": dict(version="4.00", model="55", tp_amb="2", protocol=True,
                            present=["infNFe/dest/xNome"], absent=[], counts={}),
    "nfe-long": dict(version="4.00", model="55", tp_amb="1", protocol=True, present=[],
                     absent=[], counts={"infNFe/det": (990, 990)}),
    "nfe-100": dict(version="4.00", model="55", tp_amb="1", protocol=True, present=[],
                    absent=[], counts={"infNFe/det": (100, 100)}),
    "nfe-sem-protocolo": dict(version="4.00", model="55", tp_amb="1", protocol=False,
                              present=[], absent=[], counts={}),
    "nfce-4.00": dict(
        version="4.00", model="65", tp_amb="1", protocol=True,
        present=["infNFe/dest/CPF", "infNFeSupl/qrCode", "infNFeSupl/urlChave",
                 "infNFe/pag/vTroco"],
        absent=["infNFe/cobr"], counts={"infNFe/det": (3, 6), "infNFe/pag/detPag": (2, 2)}),
    "nfce-anonima": dict(version="4.00", model="65", tp_amb="1", protocol=True,
                         present=["infNFeSupl/qrCode", "infNFeSupl/urlChave"],
                         absent=["infNFe/dest"], counts={}),
    "nfce-3.10": dict(version="3.10", model="65", tp_amb="1", protocol=True,
                      present=["infNFe/dest/CPF", "infNFeSupl/qrCode", "infNFe/pag/tPag"],
                      absent=["infNFeSupl/urlChave"], counts={}),
    "nfce-homologacao": dict(version="4.00", model="65", tp_amb="2", protocol=True,
                             present=["infNFeSupl/qrCode", "infNFeSupl/urlChave"],
                             absent=["infNFe/dest"], counts={}),
}


def check_samples(fail, signer: DemoSigner | None) -> None:
    if set(SAMPLES) != set(SAMPLE_SHAPES):
        fail("samples and their expected shapes differ")
    for name in SAMPLES:
        raw = sample_xml(name, signer)
        if raw != sample_xml(name, signer):
            fail(f"sample {name} differs between two runs")
        facts = check_note(raw, f"sample {name}", fail, signer is not None)
        if facts is None:
            continue
        shape = SAMPLE_SHAPES.get(name, {})
        nfe, find, text = facts["nfe"], facts["find"], facts["text"]
        if not facts["key"].isdigit():
            fail(f"sample {name}: key {facts['key']} has letters (CODE-128C takes digits)")
        for field, got in (("version", facts["version"]), ("model", facts["model"]),
                           ("tp_amb", text(facts["inf"], "ide/tpAmb")),
                           ("protocol", facts["prot"] is not None)):
            if got != shape.get(field):
                fail(f"sample {name}: {field} is {got!r}, expected {shape.get(field)!r}")
        for p in shape.get("present", []):
            if find(nfe, p) is None:
                fail(f"sample {name}: no {p}")
        for p in shape.get("absent", []):
            if find(nfe, p) is not None:
                fail(f"sample {name}: {p} should not be there")
        for p, (low, high) in shape.get("counts", {}).items():
            count = len(nfe.findall("/".join(f"n:{s}" for s in p.split("/")), {"n": NS}))
            if not low <= count <= high:
                fail(f"sample {name}: {count} of {p}, expected {low}..{high}")


def run_check(data: dict, now: dt.datetime, signer: DemoSigner | None = None) -> int:
    errors = []

    def fail(msg):
        errors.append(msg)

    # Published examples, to make sure the routines themselves are right.
    if not check_cpf("111.444.777-35") or check_cpf("111.444.777-36"):
        fail("CPF routine disagrees with 111.444.777-35")
    if not check_cnpj("11.222.333/0001-81") or not check_cnpj("12.ABC.345/01DE-35"):
        fail("CNPJ routine disagrees with the published examples")
    if not check_key("52060433009911002506550120000007800267301615"):
        fail("access key routine disagrees with the published example")

    for table, rows in data.items():
        widths = WIDTHS["NOTA" if table.startswith("DETALHE") else table]
        for r in rows:
            for col, width in widths.items():
                if r[col] is not None and len(r[col]) > width:
                    fail(f"{table}.{col} too long: {r[col]!r}")

    for r in data["ORVANE"]:
        if r["LOGIN"] != r["LOGIN"].upper() or r["SENHA"] != r["SENHA"].upper():
            fail(f"login or password not upper case: {r['LOGIN']}")
        if not check_cpf(r["CPF"]):
            fail(f"bad CPF {r['CPF']}")
        if not check_cnpj(r["CNPJ"]):
            fail(f"bad CNPJ {r['CNPJ']}")
    companies = {r["CNPJ_CPF"]: r for r in data["CADASTRO"]}
    for cnpj in companies:
        if not check_cnpj(cnpj):
            fail(f"bad CNPJ {cnpj}")
    if not any(any(c.isalpha() for c in cnpj) for cnpj in companies):
        fail("no alphanumeric CNPJ among the companies")
    ids = {r["id_codigo"] for r in data["ORVANE"]}
    for r in data["VINCULO"]:
        if r["id_contador"] not in ids or r["CNP_EMPRESA"] not in companies:
            fail(f"dangling link {r}")
    for kind, base, *_ in CUSTOMERS:
        if not (check_cnpj(fmt_cnpj(base)) if kind == "cnpj" else check_cpf(fmt_cpf(base))):
            fail(f"bad buyer document {base}")
    for base, *_ in CARRIERS:
        if not check_cnpj(fmt_cnpj(base)):
            fail(f"bad carrier document {base}")

    keys = set()
    # No note later than now, none older than the days the demo covers.
    oldest = dt.datetime.combine(now.date() - dt.timedelta(days=DAYS_BACK), dt.time())
    # How many notes carry each group: the demo must show every one.
    groups = {"infNFe/cobr/dup": 0, "infNFe/transp/transporta": 0, "infNFe/transp/vol": 0,
              "infNFe/transp/veicTransp": 0, "infNFe/total/ISSQNtot": 0,
              "infNFe/total/IBSCBSTot": 0, "infNFeSupl/qrCode": 0, "infNFeSupl/urlChave": 0,
              "infNFe/pag/vTroco": 0, "infNFe/dest": 0}
    layouts = {"55": set(), "65": set()}
    for table, model in (("DETALHE_NOTA", "55"), ("DETALHE_NOTA_NFCE", "65")):
        for r in data[table]:
            key = r["CHAVE"]
            if not check_key(key):
                fail(f"bad check digit in {key}")
            if key in keys:
                fail(f"duplicate key {key}")
            keys.add(key)
            company = companies.get(r["CNPJ"])
            if company is None:
                fail(f"note {key} of unknown company {r['CNPJ']}")
                continue
            day = dt.date.fromisoformat(r["DATA"])
            expect = (UF_CODE[company["UF"]] + day.strftime("%y%m") + bare(r["CNPJ"]) + model
                      + "001" + f"{int(r['NUMERO']):09d}" + "1")
            if key[:35] != expect:
                fail(f"key {key} does not match its row")
            if r["TIPO"] not in ("APROVADA", "CANCELADA"):
                fail(f"bad TIPO {r['TIPO']}")
            if not (len(r["PROTOCOLO"]) == 15 and r["PROTOCOLO"].isdigit()):
                fail(f"bad PROTOCOLO {r['PROTOCOLO']}")
            if r["RECIBO"] != "-" and not (len(r["RECIBO"]) == 15 and r["RECIBO"].isdigit()):
                fail(f"bad RECIBO {r['RECIBO']}")
            reais, _, cents = r["VALOR"].partition(",")
            if not (reais.isdigit() and len(cents) == 2 and cents.isdigit()):
                fail(f"bad VALOR {r['VALOR']}")
            issued = dt.datetime.fromisoformat(f"{r['DATA']}T{r['HORA']}")
            if not oldest <= issued <= now:
                fail(f"{key}: issued {issued.isoformat()}, outside {oldest.isoformat()} .. "
                     f"{now.isoformat()}")
            facts = check_note(r["XML"], key, fail, signer is not None)
            if facts is None:
                continue
            for p in ("infNFe/ide/dhEmi", "infNFe/ide/dhSaiEnt"):
                stamped = facts["text"](facts["nfe"], p)
                if stamped and moment(stamped) > now:
                    fail(f"{key}: {p} {stamped} is later than now ({now.isoformat()})")
            received = facts["text"](facts["prot"], "infProt/dhRecbto")
            if received and moment(received) > now:
                fail(f"{key}: dhRecbto {received} is later than now ({now.isoformat()})")
            if facts["prot"] is None:
                fail(f"{key}: stored without its protocol")
                continue
            text, inf, nfe = facts["text"], facts["inf"], facts["nfe"]
            checks = {
                "Id": (inf.get("Id"), "NFe" + key),
                "nProt": (text(facts["prot"], "infProt/nProt"), r["PROTOCOLO"]),
                "mod": (facts["model"], model),
                "nNF": (text(inf, "ide/nNF"), str(int(r["NUMERO"]))),
                "dhEmi": (text(inf, "ide/dhEmi"), f"{r['DATA']}T{r['HORA']}{BRT}"),
                "emit": (text(inf, "emit/CNPJ"), bare(r["CNPJ"])),
                "xNome": (text(inf, "emit/xNome"), company["NOME_CLIENTE"]),
                "vNF": (text(inf, "total/ICMSTot/vNF"), r["VALOR"].replace(",", ".")),
            }
            for name, (got, want) in checks.items():
                if got != want:
                    fail(f"{key}: XML {name} is {got!r}, expected {want!r}")
            layouts[model].add(facts["version"])
            for p in groups:
                if facts["find"](nfe, p) is not None:
                    groups[p] += 1
    for model, seen in layouts.items():
        table = "DETALHE_NOTA" if model == "55" else "DETALHE_NOTA_NFCE"
        if data[table] and seen != {"3.10", "4.00"}:
            fail(f"model {model} notes in layouts {sorted(seen)}, expected 3.10 and 4.00")
    reform_due = any(r["DATA"] >= "2026" for r in data["DETALHE_NOTA"])
    for p, count in groups.items():
        if count == 0 and (reform_due or p != "infNFe/total/IBSCBSTot"):
            fail(f"no demo note carries {p}")

    check_samples(fail, signer)

    for e in errors[:50]:
        print("check:", e, file=sys.stderr)
    counts = ", ".join(f"{t} {len(rows)}" for t, rows in data.items())
    print(f"check: {counts}; {len(keys)} keys; {len(SAMPLES)} samples; {len(errors)} problem(s)",
          file=sys.stderr)
    return 1 if errors else 0


def moment(text: str) -> dt.datetime:
    value = dt.datetime.fromisoformat(text)
    if value.tzinfo is not None:  # an offset given: its Brasília time
        value = value.astimezone(dt.timezone(dt.timedelta(hours=-3))).replace(tzinfo=None)
    return value.replace(microsecond=0)


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(description="Print the Tavrel demo data as SQL.")
    when = parser.add_mutually_exclusive_group()
    when.add_argument("--today", type=dt.date.fromisoformat, metavar="YYYY-MM-DD",
                      help="notes cover the ~6 months before that day began (00:00)")
    when.add_argument("--now", type=moment, metavar="YYYY-MM-DDTHH:MM[:SS]",
                      help="Brasília time the notes reach, none later; default: the clock's")
    parser.add_argument("--check", action="store_true",
                        help="verify the generated data and the samples instead of printing")
    parser.add_argument("--sample", choices=list(SAMPLES), metavar="NAME",
                        help="print one sample note as XML: " + ", ".join(SAMPLES))
    parser.add_argument("--sign", metavar="DIR",
                        help="sign the notes for real with a demo authority's certificates, "
                             "made in DIR with openssl on first use and reused after")
    args = parser.parse_args(argv)
    if args.today is not None:
        now, reproduce = dt.datetime.combine(args.today, dt.time()), f"--today {args.today}"
    else:
        now = args.now or brasilia_now()
        reproduce = f"--now {now.isoformat()}"
    first_day = now.date() - dt.timedelta(days=DAYS_BACK)
    if args.sign and not (LEAF_VALIDITY[0][:8] <= first_day.strftime("%Y%m%d")
                          and now.strftime("%Y%m%d") <= LEAF_VALIDITY[1][:8]):
        parser.error(f"{reproduce} is outside the demo certificates' validity")
    try:
        signer = DemoSigner(args.sign) if args.sign else None
        if args.sample:
            text = sample_xml(args.sample, signer) + "\n"
        elif args.check:
            return run_check(build(now, signer), now, signer)
        else:
            data = build(now, signer)
    except SigningError as e:
        print(f"gen_demo: {e}", file=sys.stderr)
        return 1
    # UTF-8 and \n whatever the caller's locale, so the bytes never vary.
    out = io.TextIOWrapper(sys.stdout.buffer, encoding="utf-8", newline="\n")
    try:
        if args.sample:
            out.write(text)
        else:
            emit_sql(data, reproduce, out)
        out.flush()
    except BrokenPipeError:  # the reader went away (piped into head, say)
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

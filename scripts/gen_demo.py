#!/usr/bin/env python3
"""Demo data for the tavrel database, printed as SQL.

usage: gen_demo.py [--today YYYY-MM-DD] [--check]

    scripts/gen_demo.py | scripts/mariadb.sh sql DIR tavrel

Accountants (ORVANE), client companies (CADASTRO), who sees whom (VINCULO)
and some hundreds of authorised NF-e (model 55, DETALHE_NOTA) and NFC-e
(model 65, DETALHE_NOTA_NFCE) issued in the six months up to --today.

One fixed seed drives every choice, so the same --today always gives the
same bytes. --check prints no SQL: it builds the same data and verifies it
(check digits recomputed by separate code, keys against their columns, XML
against its row, text against the column widths); exit status 1 on any
mismatch.
"""

from __future__ import annotations

import argparse
import base64
import datetime as dt
import hashlib
import io
import os
import random
import sys
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape

SEED = 20240711
DAYS_BACK = 182
ROWS_PER_INSERT = 100
NS = "http://www.portalfiscal.inf.br/nfe"
BRT = "-03:00"  # Brasília time, no daylight saving since 2019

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

COMPANIES = [
    dict(id=1, cnpj="123456780001", nome="Comércio de Alimentos São Jorge Ltda",
         fantasia="Mercado São Jorge", fone="(11) 3456-7890", ie="110.042.490.114",
         endereco="Rua João Pessoa", numero="1250", bairro="Liberdade",
         cidade="São Paulo", uf="SP", cmun="3550308", cep="01514-000",
         catalog="mercado", nfe=70, nfce=150, first=(1841, 23017)),
    dict(id=2, cnpj="845123670001", nome="Ótica Visão Clara Ltda ME",
         fantasia="Ótica Visão Clara", fone="(48) 3224-5612", ie="255.104.852",
         endereco="Rua Felipe Schmidt", numero="390", bairro="Centro",
         cidade="Florianópolis", uf="SC", cmun="4205407", cep="88010-001",
         catalog="otica", nfe=35, nfce=60, first=(402, 7110)),
    dict(id=3, cnpj="331829460001", nome="Ferragens Gaúcha & Filhos Ltda",
         fantasia="Ferragens Gaúcha", fone="(51) 3341-0987", ie="096/2318457",
         endereco="Avenida Assis Brasil", numero="2044", bairro="Passo d'Areia",
         cidade="Porto Alegre", uf="RS", cmun="4314902", cep="91010-004",
         catalog="ferragens", nfe=90, nfce=25, first=(12077, 3380)),
    dict(id=4, cnpj="12ABC34501DE", nome="Araucária Tecnologia e Serviços S.A.",
         fantasia="Araucária Tec", fone="(41) 3015-2200", ie="90712345-61",
         endereco="Rua XV de Novembro", numero="700", bairro="Centro",
         cidade="Curitiba", uf="PR", cmun="4106902", cep="80020-310",
         catalog="tecnologia", nfe=60, nfce=0, first=(1, 1)),
    dict(id=5, cnpj="078345120001", nome="Restaurante Sabor Mineiro Ltda",
         fantasia="Sabor Mineiro", fone="(31) 3273-4410", ie="062.307.904/0081",
         endereco="Rua da Bahia", numero="1148", bairro="Lourdes",
         cidade="Belo Horizonte", uf="MG", cmun="3106200", cep="30160-011",
         catalog="restaurante", nfe=12, nfce=180, first=(310, 48552)),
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


def digits(rng: random.Random, n: int) -> str:
    return "".join(rng.choice("0123456789") for _ in range(n))


def x(tag: str, value) -> str:
    return f"<{tag}>{escape(str(value))}</{tag}>"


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


def issue_times(rng: random.Random, today: dt.date, count: int, model: str):
    times = []
    while len(times) < count:
        day = today - dt.timedelta(days=rng.randrange(DAYS_BACK + 1))
        if model == "55" and day.weekday() == 6:
            continue  # wholesale invoices are not issued on Sundays
        start, end = (8, 18) if model == "55" else (8, 22)
        seconds = rng.randrange(start * 3600, end * 3600)
        times.append(dt.datetime.combine(day, dt.time()) + dt.timedelta(seconds=seconds))
    return sorted(times)


def build_items(rng: random.Random, company: dict, model: str):
    catalog = CATALOGS[company["catalog"]]
    items = []
    for n in range(1, rng.randint(1, 3) + 1):
        index = rng.randrange(len(catalog))
        name, ncm, unit, low, high = catalog[index]
        qty = rng.randint(1, 20 if model == "55" else 4)
        price = rng.randrange(low, high + 1, 10)
        items.append(dict(n=n, code=f"{company['id']}{index + 1:04d}", name=name, ncm=ncm,
                          unit=unit, qty=qty, price=price, total=qty * price,
                          tax=round(qty * price * 0.1845)))
    return items


def note_xml(company: dict, model: str, key: str, c_nf: str, n_nf: int, serie: int,
             issued: dt.datetime, received: dt.datetime, protocol: str, items: list,
             buyer, payment: str, rng: random.Random) -> str:
    emit_uf = company["uf"]
    total = sum(i["total"] for i in items)
    tax = sum(i["tax"] for i in items)
    interstate = buyer is not None and buyer[0] != "consumer" and buyer[7] != emit_uf
    cfop = "6102" if interstate else "5102"
    stamp = issued.strftime("%Y-%m-%dT%H:%M:%S") + BRT

    ide = [x("cUF", UF_CODE[emit_uf]), x("cNF", c_nf),
           x("natOp", "Venda de mercadoria adquirida de terceiros"), x("mod", model),
           x("serie", serie), x("nNF", n_nf), x("dhEmi", stamp)]
    if model == "55":
        ide.append(x("dhSaiEnt", stamp))
    ide += [x("tpNF", 1), x("idDest", 2 if interstate else 1), x("cMunFG", company["cmun"]),
            x("tpImp", 1 if model == "55" else 4), x("tpEmis", 1), x("cDV", key[-1]),
            x("tpAmb", 1), x("finNFe", 1), x("indFinal", 0 if model == "55" and buyer[0] == "cnpj" else 1),
            x("indPres", 1), x("indIntermed", 0), x("procEmi", 0), x("verProc", "Tavrel Demo 1.0")]

    emit = (f"<emit>{x('CNPJ', bare(fmt_cnpj(company['cnpj'])))}{x('xNome', company['nome'])}"
            f"{x('xFant', company['fantasia'])}<enderEmit>{x('xLgr', company['endereco'])}"
            f"{x('nro', company['numero'])}{x('xBairro', company['bairro'])}"
            f"{x('cMun', company['cmun'])}{x('xMun', company['cidade'])}{x('UF', emit_uf)}"
            f"{x('CEP', bare(company['cep']))}{x('cPais', 1058)}{x('xPais', 'Brasil')}"
            f"{x('fone', bare(company['fone']))}</enderEmit>{x('IE', bare(company['ie']))}"
            f"{x('CRT', 1)}</emit>")

    dest = ""
    if buyer is not None and buyer[0] == "consumer":
        dest = f"<dest>{x('CPF', bare(fmt_cpf(buyer[1])))}{x('indIEDest', 9)}</dest>"
    elif buyer is not None:
        kind, base, name, street, number, district, city, uf, cmun, cep, ie = buyer
        doc = x("CNPJ", bare(fmt_cnpj(base))) if kind == "cnpj" else x("CPF", bare(fmt_cpf(base)))
        dest = (f"<dest>{doc}{x('xNome', name)}<enderDest>{x('xLgr', street)}{x('nro', number)}"
                f"{x('xBairro', district)}{x('cMun', cmun)}{x('xMun', city)}{x('UF', uf)}"
                f"{x('CEP', cep)}{x('cPais', 1058)}{x('xPais', 'Brasil')}</enderDest>"
                + (f"{x('indIEDest', 1)}{x('IE', ie)}" if ie else x("indIEDest", 9))
                + "</dest>")

    det = []
    for i in items:
        qty = f"{i['qty']}.0000"
        unit_price = money(i["price"]) + "00000000"
        det.append(
            f'<det nItem="{i["n"]}"><prod>{x("cProd", i["code"])}{x("cEAN", "SEM GTIN")}'
            f'{x("xProd", i["name"])}{x("NCM", i["ncm"])}{x("CFOP", cfop)}{x("uCom", i["unit"])}'
            f'{x("qCom", qty)}{x("vUnCom", unit_price)}{x("vProd", money(i["total"]))}'
            f'{x("cEANTrib", "SEM GTIN")}{x("uTrib", i["unit"])}{x("qTrib", qty)}'
            f'{x("vUnTrib", unit_price)}{x("indTot", 1)}</prod>'
            f'<imposto>{x("vTotTrib", money(i["tax"]))}'
            f'<ICMS><ICMSSN102>{x("orig", 0)}{x("CSOSN", 102)}</ICMSSN102></ICMS>'
            f'<PIS><PISOutr>{x("CST", 99)}{x("vBC", "0.00")}{x("pPIS", "0.0000")}'
            f'{x("vPIS", "0.00")}</PISOutr></PIS>'
            f'<COFINS><COFINSOutr>{x("CST", 99)}{x("vBC", "0.00")}{x("pCOFINS", "0.0000")}'
            f'{x("vCOFINS", "0.00")}</COFINSOutr></COFINS></imposto></det>')

    zero = "0.00"
    tot = "".join(x(t, zero) for t in ("vBC", "vICMS", "vICMSDeson", "vFCP", "vBCST", "vST",
                                         "vFCPST", "vFCPSTRet"))
    tot += x("vProd", money(total))
    tot += "".join(x(t, zero) for t in ("vFrete", "vSeg", "vDesc", "vII", "vIPI", "vIPIDevol",
                                         "vPIS", "vCOFINS", "vOutro"))
    tot += x("vNF", money(total)) + x("vTotTrib", money(tax))

    freight = 9 if model == "65" else rng.choice((0, 1, 9))
    note = ("Documento emitido por ME ou EPP optante pelo Simples Nacional. "
            f"Valor aproximado dos tributos: R$ {money(tax, ',')} (18,45%). Fonte: IBPT.")
    infnfe = (f'<infNFe Id="NFe{key}" versao="4.00"><ide>{"".join(ide)}</ide>{emit}{dest}'
              f'{"".join(det)}<total><ICMSTot>{tot}</ICMSTot></total>'
              f'<transp>{x("modFrete", freight)}</transp>'
              f'<pag><detPag>{x("indPag", 0)}{x("tPag", payment)}{x("vPag", money(total))}'
              f'</detPag></pag><infAdic>{x("infCpl", note)}</infAdic></infNFe>')
    nfe = f"<NFe>{infnfe}</NFe>"
    dig_val = base64.b64encode(hashlib.sha1(nfe.encode("utf-8")).digest()).decode("ascii")
    prot = (f'<protNFe versao="4.00"><infProt>{x("tpAmb", 1)}'
            f'{x("verAplic", emit_uf + "-NFE-4.0.0")}{x("chNFe", key)}'
            f'{x("dhRecbto", received.strftime("%Y-%m-%dT%H:%M:%S") + BRT)}'
            f'{x("nProt", protocol)}{x("digVal", dig_val)}{x("cStat", 100)}'
            f'{x("xMotivo", "Autorizado o uso da NF-e")}</infProt></protNFe>')
    return (f'<?xml version="1.0" encoding="UTF-8"?>'
            f'<nfeProc versao="4.00" xmlns="{NS}">{nfe}{prot}</nfeProc>')


def build_notes(rng: random.Random, today: dt.date):
    notes = {"55": [], "65": []}
    for company in COMPANIES:
        for model, count, first in (("55", company["nfe"], company["first"][0]),
                                    ("65", company["nfce"], company["first"][1])):
            serie = 1
            for seq, issued in enumerate(issue_times(rng, today, count, model)):
                n_nf = first + seq
                c_nf = digits(rng, 8)
                while c_nf == f"{n_nf:08d}"[-8:]:
                    c_nf = digits(rng, 8)
                key43 = (UF_CODE[company["uf"]] + issued.strftime("%y%m")
                         + bare(fmt_cnpj(company["cnpj"])) + model + f"{serie:03d}"
                         + f"{n_nf:09d}" + "1" + c_nf)
                key = key43 + key_digit(key43)
                items = build_items(rng, company, model)
                if model == "55":
                    buyer = rng.choice(CUSTOMERS)
                    payment = rng.choice(("15", "15", "03", "17"))  # boleto, credit, PIX
                    delay = rng.randint(5, 900)
                else:
                    buyer = ("consumer", rng.choice(CONSUMER_CPFS)) if rng.random() < 0.3 else None
                    payment = rng.choice(("01", "03", "04", "17", "17"))
                    delay = rng.randint(1, 40)
                received = issued + dt.timedelta(seconds=delay)
                protocol = "1" + UF_CODE[company["uf"]] + issued.strftime("%y") + digits(rng, 10)
                receipt = "-" if rng.random() < 0.05 else UF_CODE[company["uf"]] + "1" + digits(rng, 12)
                kind = "CANCELADA" if rng.random() < 0.08 else "APROVADA"
                xml = note_xml(company, model, key, c_nf, n_nf, serie, issued, received,
                               protocol, items, buyer, payment, rng)
                notes[model].append(dict(
                    CNPJ=fmt_cnpj(company["cnpj"]), CHAVE=key,
                    VALOR=money(sum(i["total"] for i in items), ","), TIPO=kind,
                    DATA=issued.date().isoformat(), HORA=issued.strftime("%H:%M:%S"),
                    PROTOCOLO=protocol, NUMERO=f"{n_nf:06d}", RECIBO=receipt, XML=xml))
    for rows in notes.values():
        rows.sort(key=lambda r: (r["DATA"], r["HORA"], r["CHAVE"]))
    return notes["55"], notes["65"]


def build(today: dt.date):
    rng = random.Random(SEED)
    orvane, vinculo, cadastro = build_people()
    nfe, nfce = build_notes(rng, today)
    return dict(ORVANE=orvane, VINCULO=vinculo, CADASTRO=cadastro,
                DETALHE_NOTA=nfe, DETALHE_NOTA_NFCE=nfce)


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


def emit_sql(data: dict, today: dt.date, out) -> None:
    out.write(f"-- Tavrel demo data, gen_demo.py --today {today.isoformat()}\n")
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


def run_check(data: dict) -> int:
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

    keys = set()
    ns = {"n": NS}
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
            try:
                root = ET.fromstring(r["XML"].encode("utf-8"))
            except ET.ParseError as e:
                fail(f"XML of {key} does not parse: {e}")
                continue
            inf = root.find("n:NFe/n:infNFe", ns)
            get = lambda path: root.findtext(path, namespaces=ns)  # noqa: E731
            checks = {
                "Id": (inf.get("Id") if inf is not None else None, "NFe" + key),
                "chNFe": (get("n:protNFe/n:infProt/n:chNFe"), key),
                "nProt": (get("n:protNFe/n:infProt/n:nProt"), r["PROTOCOLO"]),
                "cStat": (get("n:protNFe/n:infProt/n:cStat"), "100"),
                "mod": (get("n:NFe/n:infNFe/n:ide/n:mod"), model),
                "nNF": (get("n:NFe/n:infNFe/n:ide/n:nNF"), str(int(r["NUMERO"]))),
                "cDV": (get("n:NFe/n:infNFe/n:ide/n:cDV"), key[-1]),
                "cNF": (get("n:NFe/n:infNFe/n:ide/n:cNF"), key[35:43]),
                "dhEmi": (get("n:NFe/n:infNFe/n:ide/n:dhEmi"), f"{r['DATA']}T{r['HORA']}{BRT}"),
                "emit": (get("n:NFe/n:infNFe/n:emit/n:CNPJ"), bare(r["CNPJ"])),
                "xNome": (get("n:NFe/n:infNFe/n:emit/n:xNome"), company["NOME_CLIENTE"]),
                "vNF": (get("n:NFe/n:infNFe/n:total/n:ICMSTot/n:vNF"), r["VALOR"].replace(",", ".")),
            }
            for name, (got, want) in checks.items():
                if got != want:
                    fail(f"{key}: XML {name} is {got!r}, expected {want!r}")
            items = sum(round(float(v.text) * 100)
                        for v in root.iterfind("n:NFe/n:infNFe/n:det/n:prod/n:vProd", ns))
            if money(items) != get("n:NFe/n:infNFe/n:total/n:ICMSTot/n:vProd"):
                fail(f"{key}: items do not add up to vProd")

    for e in errors[:50]:
        print("check:", e, file=sys.stderr)
    counts = ", ".join(f"{t} {len(rows)}" for t, rows in data.items())
    print(f"check: {counts}; {len(keys)} keys; {len(errors)} problem(s)", file=sys.stderr)
    return 1 if errors else 0


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(description="Print the Tavrel demo data as SQL.")
    parser.add_argument("--today", type=dt.date.fromisoformat, default=dt.date.today(),
                        help="reference date YYYY-MM-DD; notes cover the ~6 months before it")
    parser.add_argument("--check", action="store_true",
                        help="verify the generated data instead of printing it")
    args = parser.parse_args(argv)
    data = build(args.today)
    if args.check:
        return run_check(data)
    # UTF-8 and \n whatever the caller's locale, so the bytes never vary.
    out = io.TextIOWrapper(sys.stdout.buffer, encoding="utf-8", newline="\n")
    try:
        emit_sql(data, args.today, out)
        out.flush()
    except BrokenPipeError:  # the reader went away (piped into head, say)
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

// The reader of the client's EFD ICMS/IPI: a small file as the validation
// program leaves it (signature bytes after 9999 included), Latin-1 and
// UTF-8, line endings, malformed and hostile lines one at a time with the
// reading going on, the refusals, the findings' cap, lines straddling two
// reads, and the stop.
#include "Failure.h"
#include "SpedFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <utility>

using namespace Sped;

namespace {

const QByteArray kKey = "43251133182946000175550070000482131704182652";

QByteArray record(const QList<QByteArray> &fields)
{
    return '|' + fields.join('|') + '|';
}

QByteArray opening(const QByteArray &nome = "COMERCIO SAO JOAO LTDA", const QByteArray &inicio = "01112025",
    const QByteArray &fim = "30112025", const QByteArray &cnpj = "33182946000175")
{
    return record({ "0000", "017", "0", inicio, fim, nome, cnpj, "", "RS", "0961234567", "4314902", "", "", "A", "1" });
}

// Every field different from the others, so that two fields swapped show.
QList<QByteArray> c100Fields(const QByteArray &numero = "48213", const QByteArray &modelo = "55")
{
    return { "C100", "1", "0", "PART01", modelo, "00", "7", numero, kKey, "18112025", "19112025", "3690,01", "2",
        "1,01", "2,02", "3500,00", "9", "3,03", "4,04", "5,05", "3400,00", "612,00", "6,06", "7,07", "8,08", "9,09",
        "10,10", "11,11", "12,12" };
}

QByteArray c100(const QByteArray &numero = "48213", const QByteArray &modelo = "55")
{
    return record(c100Fields(numero, modelo));
}

QList<QByteArray> c190Fields(const QByteArray &cfop = "5102")
{
    return { "C190", "000", cfop, "18,00", "3690,01", "3400,00", "612,00", "6,06", "7,07", "1,50", "8,08", "" };
}

QByteArray c190(const QByteArray &cfop = "5102")
{
    return record(c190Fields(cfop));
}

QByteArray with(QList<QByteArray> fields, int at, const QByteArray &value)
{
    fields[at] = value;
    return record(fields);
}

const QByteArray kC170 = "|C170|1|000123|PRODUTO DE TESTE COM DESCRICAO LONGA||10,00000|UN|369,00|0,00|0|000|5102|"
                         "1000|340,00|18,00|61,20|0|0|0|0||||||01|369,00|1,65|||6,09|01|369,00|7,60|||28,04|3.1.01|";

// The lines and a right 9999 after them.
QByteArray efd(const QList<QByteArray> &body, const QByteArray &eol = "\n")
{
    QByteArray out;
    for (const QByteArray &l : body)
        out += l + eol;
    return out + "|9999|" + QByteArray::number(out.count('\n') + 1) + '|' + eol;
}

QString amount(const Amount &a)
{
    return a ? a->toPlainString(u',') : QStringLiteral("(vazio)");
}

QString listed(const QList<Finding> &findings)
{
    QStringList out;
    for (const Finding &f : findings)
        out << QStringLiteral("%1: %2").arg(f.line).arg(f.text);
    return out.join(u'\n');
}

} // namespace

class TestSpedFile : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    int m_files = 0;

    QString file(const QByteArray &content)
    {
        const QString path = m_dir.filePath(QStringLiteral("efd%1.txt").arg(++m_files));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    // The refusal of the file by the whole reading and by the reading of
    // its opening alone, which must refuse it alike; "" where one did not.
    static QStringList refusalsOf(const QString &path)
    {
        QStringList messages;
        for (int opening = 0; opening < 2; ++opening) {
            try {
                if (opening)
                    readOpening(path);
                else
                    read(path);
                messages << QString();
            } catch (const Failure &f) {
                messages << f.message();
            }
        }
        return messages;
    }

    // A body with a C100 and its C190 before and after the line under test.
    static QList<QByteArray> around(const QByteArray &line, bool beforeFirstC100)
    {
        QList<QByteArray> body { opening(), "|0001|0|", "|C001|0|" };
        if (beforeFirstC100)
            body << line;
        body << c100("1") << c190();
        if (!beforeFirstC100)
            body << line;
        return body << c100("2") << c190() << "|C990|7|";
    }

private slots:
    void wellFormed()
    {
        QByteArray signature("\x30\x82\x1f\x00\x06\x09\x2a\x86\x48\x86\xf7\x0d\x01\x07\x02\xa0\xff\xfe\n", 19);
        signature += "|C100|x|\n|C190|y|\n" + QByteArray(100000, '\xff') + QByteArray(3, '\0') + "|0000|";
        const QByteArray content = efd({ opening(), "|0001|0|",
                                       "|0150|PART01|FORNECEDOR EXEMPLO|1058|11222333000181||0961234567|4314902||"
                                       "RUA A|1||CENTRO|",
                                       "|C001|0|", c100(), kC170, kC170, c190("5102"), c190("5405"), c100("77", "65"),
                                       kC170, c190("5102"), "|C990|10|", "|9900|0000|1|", "|9990|3|" })
            + signature;
        const Reading r = read(file(content));
        QVERIFY2(r.findings.isEmpty(), qPrintable(listed(r.findings)));
        QVERIFY(r.complete);
        QVERIFY(!r.stopped);
        QCOMPARE(r.lines, 16);
        QCOMPARE(r.opening.line, 1);
        QCOMPARE(r.opening.cnpj, QStringLiteral("33182946000175"));
        QCOMPARE(r.opening.uf, QStringLiteral("RS"));
        QCOMPARE(r.opening.inicio, QDate(2025, 11, 1));
        QCOMPARE(r.opening.fim, QDate(2025, 11, 30));
        QCOMPARE(r.documents.size(), 2);

        const C100 &d = r.documents[0];
        const QList<QByteArray> f = c100Fields();
        QCOMPARE(d.line, 5);
        const std::pair<QString C100::*, int> texts[] = { { &C100::indOper, 1 }, { &C100::indEmit, 2 },
            { &C100::codPart, 3 }, { &C100::codMod, 4 }, { &C100::codSit, 5 }, { &C100::serie, 6 },
            { &C100::numero, 7 }, { &C100::chave, 8 }, { &C100::indPgto, 12 }, { &C100::indFrt, 16 } };
        for (const auto &[member, at] : texts)
            QCOMPARE(d.*member, QString::fromLatin1(f[at]));
        QCOMPARE(d.dataDocumento.value_or(QDate()), QDate(2025, 11, 18));
        QCOMPARE(d.dataEntradaSaida.value_or(QDate()), QDate(2025, 11, 19));
        const std::pair<Amount C100::*, int> amounts[] = { { &C100::documento, 11 }, { &C100::desconto, 13 },
            { &C100::abatimento, 14 }, { &C100::mercadorias, 15 }, { &C100::frete, 17 }, { &C100::seguro, 18 },
            { &C100::outras, 19 }, { &C100::baseIcms, 20 }, { &C100::icms, 21 }, { &C100::baseIcmsSt, 22 },
            { &C100::icmsSt, 23 }, { &C100::ipi, 24 }, { &C100::pis, 25 }, { &C100::cofins, 26 }, { &C100::pisSt, 27 },
            { &C100::cofinsSt, 28 } };
        for (const auto &[member, at] : amounts)
            QCOMPARE(amount(d.*member), QString::fromLatin1(f[at]));

        QCOMPARE(d.c190.size(), 2);
        const C190 &s = d.c190[0];
        QCOMPARE(s.line, 8);
        QCOMPARE(s.cst, QStringLiteral("000"));
        QCOMPARE(s.cfop, QStringLiteral("5102"));
        QCOMPARE(d.c190[1].cfop, QStringLiteral("5405"));
        const QList<QByteArray> g = c190Fields();
        const std::pair<Amount C190::*, int> sums[]
            = { { &C190::aliquota, 3 }, { &C190::operacao, 4 }, { &C190::baseIcms, 5 }, { &C190::icms, 6 },
                  { &C190::baseIcmsSt, 7 }, { &C190::icmsSt, 8 }, { &C190::reducao, 9 }, { &C190::ipi, 10 } };
        for (const auto &[member, at] : sums)
            QCOMPARE(amount(s.*member), QString::fromLatin1(g[at]));

        const C100 &nfce = r.documents[1];
        QCOMPARE(nfce.line, 10);
        QCOMPARE(nfce.codMod, QStringLiteral("65"));
        QCOMPARE(nfce.numero, QStringLiteral("77"));
        QCOMPARE(nfce.c190.size(), 1);
        QCOMPARE(nfce.c190[0].line, 12);
    }

    void emptyFieldsAreEmpty()
    {
        // A cancelled note: the layout leaves its dates and values empty.
        QList<QByteArray> f = c100Fields();
        for (int i = 9; i < f.size(); ++i)
            f[i] = "";
        f[5] = "02";
        const Reading r = read(file(efd({ opening(), record(f) })));
        QVERIFY2(r.findings.isEmpty(), qPrintable(listed(r.findings)));
        QCOMPARE(r.documents.size(), 1);
        QVERIFY(!r.documents[0].dataDocumento);
        QVERIFY(!r.documents[0].documento);
        QVERIFY(!r.documents[0].cofinsSt);
        QVERIFY(r.documents[0].indPgto.isEmpty());
    }

    void encodings_data()
    {
        QTest::addColumn<QByteArray>("nome");
        QTest::addColumn<QByteArray>("bom");
        const QString nome = QStringLiteral("COMÉRCIO SÃO JOÃO LTDA");
        QTest::newRow("Latin-1") << nome.toLatin1() << QByteArray();
        QTest::newRow("UTF-8") << nome.toUtf8() << QByteArray();
        QTest::newRow("UTF-8 with BOM") << nome.toUtf8() << QByteArray("\xEF\xBB\xBF");
    }

    void encodings()
    {
        QFETCH(QByteArray, nome);
        QFETCH(QByteArray, bom);
        const QString path = file(bom + efd({ opening(nome), c100(), with(c190Fields(), 11, nome) }));
        const Reading r = read(path);
        QVERIFY2(r.findings.isEmpty(), qPrintable(listed(r.findings)));
        QCOMPARE(r.opening.nome, QStringLiteral("COMÉRCIO SÃO JOÃO LTDA"));
        QCOMPARE(readOpening(path).nome, QStringLiteral("COMÉRCIO SÃO JOÃO LTDA"));
        QCOMPARE(r.documents.value(0).c190.size(), 1);
    }

    void lineEndings_data()
    {
        QTest::addColumn<QByteArray>("eol");
        QTest::addColumn<bool>("closing");
        QTest::newRow("LF") << QByteArray("\n") << true;
        QTest::newRow("CR LF") << QByteArray("\r\n") << true;
        QTest::newRow("LF, none after 9999") << QByteArray("\n") << false;
        QTest::newRow("CR LF, none after 9999") << QByteArray("\r\n") << false;
    }

    void lineEndings()
    {
        QFETCH(QByteArray, eol);
        QFETCH(bool, closing);
        QByteArray content = efd({ opening(), c100(), c190(), c100("2"), c190() }, eol);
        if (!closing)
            content.chop(eol.size());
        const Reading r = read(file(content));
        QVERIFY2(r.findings.isEmpty(), qPrintable(listed(r.findings)));
        QVERIFY(r.complete);
        QCOMPARE(r.lines, 6);
        QCOMPARE(r.opening.cnpj, QStringLiteral("33182946000175"));
        QCOMPARE(r.documents.size(), 2);
        QCOMPARE(amount(r.documents[1].cofinsSt), QStringLiteral("12,12"));
        QCOMPARE(r.documents[1].c190.value(0).cfop, QStringLiteral("5102"));
        QCOMPARE(amount(r.documents[1].c190.value(0).ipi), QStringLiteral("8,08"));
    }

    void malformedLines_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("beforeFirstC100");
        QTest::addColumn<QString>("finding"); // a part of its text; empty: none

        const QList<QByteArray> d = c100Fields("9");
        const QList<QByteArray> s = c190Fields();
        auto huge = [](qsizetype size) { return "|C170|" + QByteArray(size - 7, 'A') + '|'; };
        QTest::newRow("64 KiB line") << huge(MaxLineBytes) << false << QString();
        QTest::newRow("64 KiB and one byte") << huge(MaxLineBytes + 1) << false
                                             << QStringLiteral("Registro C170: linha de 65537 bytes, mais que os 65536 "
                                                               "aceitos; foi ignorada.");
        QTest::newRow("3 MiB line") << huge(3 * 1024 * 1024) << false
                                    << QStringLiteral("Registro C170: linha de 3145728 bytes");
        QTest::newRow("3 MiB of bytes") << QByteArray(3 * 1024 * 1024, '\x01') << false
                                        << QStringLiteral("Linha de 3145728 bytes");
        QTest::newRow("NUL") << QByteArray("|C170|1|AB\0CD|", 14) << false << QStringLiteral("caractere nulo");
        QTest::newRow("NUL in a C100") << QByteArray(c100("9")).replace("PART01", QByteArray("PA\0T01", 6)) << false
                                       << QStringLiteral("caractere nulo");
        QTest::newRow("no leading pipe") << QByteArray("C170|1|") << false
                                         << QStringLiteral("não começa e termina com \"|\"");
        QTest::newRow("no trailing pipe")
            << c100("9").chopped(1) << false << QStringLiteral("não começa e termina com \"|\"");
        QTest::newRow("lone pipe") << QByteArray("|") << false << QStringLiteral("não começa e termina com \"|\"");
        QTest::newRow("blank line") << QByteArray() << false << QStringLiteral("Linha em branco");
        QTest::newRow("C100, 28 fields") << record(
            d.mid(0, 28)) << false << QStringLiteral("Registro C100: o leiaute prevê 29 campos e a linha tem 28.");
        QTest::newRow("C100, 30 fields") << record(d + QList<QByteArray> { "" }) << false
                                         << QStringLiteral(
                                                "Registro C100: o leiaute prevê 29 campos e a linha tem 30.");
        QTest::newRow("C190, 11 fields") << record(
            s.mid(0, 11)) << false << QStringLiteral("Registro C190: o leiaute prevê 12 campos e a linha tem 11.");
        QTest::newRow("thousands mark")
            << with(d, 11, "1.234,56") << false
            << QStringLiteral("Registro C100: VL_DOC \"1.234,56\" não é um valor (use vírgula decimal, sem separador "
                              "de milhar). O documento e seus C190 não foram considerados.");
        QTest::newRow("21 decimals in a rate")
            << with(s, 3, "18,000000000000000000001") << false
            << QStringLiteral("Registro C190: ALIQ_ICMS \"18,000000000000000000001\" é um valor com casas decimais "
                              "demais. O registro não foi considerado.");
        QTest::newRow("decimal point") << with(d, 26, "1234.56") << false
                                       << QStringLiteral("Registro C100: VL_COFINS \"1234.56\" não é um valor");
        QTest::newRow("letter") << with(s, 4, "12a") << false
                                << QStringLiteral("Registro C190: VL_OPR \"12a\" não é um valor (use vírgula decimal, "
                                                  "sem separador de milhar). O registro não foi considerado.");
        QTest::newRow("comma without decimals")
            << with(s, 3, "18,") << false << QStringLiteral("Registro C190: ALIQ_ICMS \"18,\" não é um valor");
        QTest::newRow("blank around a value")
            << with(s, 10, " 8,08") << false << QStringLiteral("Registro C190: VL_IPI \" 8,08\" não é um valor");
        QTest::newRow("19 digits") << with(d, 15, "1234567890123456789,00") << false
                                   << QStringLiteral("Registro C100: VL_MERC \"1234567890123456789,00\" é um valor com "
                                                     "dígitos demais para ser conferido");
        QTest::newRow("31 February") << with(d, 9, "31022026") << false
                                     << QStringLiteral("Registro C100: DT_DOC \"31022026\" não é uma data válida no "
                                                       "formato ddmmaaaa. O documento e seus C190 não foram "
                                                       "considerados.");
        QTest::newRow("date with slashes")
            << with(d, 10, "19/11/25") << false << QStringLiteral("Registro C100: DT_E_S \"19/11/25\" não é uma data");
        // Its C190 belongs to the C100 left out, not to the one before it.
        QTest::newRow("bad C100 with its C190") << with(d, 11, "x") + '\n' + c190("6102") << false
                                                << QStringLiteral("Registro C100: VL_DOC \"x\" não é um valor");
        // A C100 refused for its form takes its C190 with it too.
        QTest::newRow("C100 without its last pipe, with its C190")
            << c100("9").chopped(1) + '\n' + c190("6102") << false << QStringLiteral("não começa e termina");
        QTest::newRow("C100 with a NUL, with its C190")
            << QByteArray(c100("9")).replace("PART01", QByteArray("PA\0T01", 6)) + '\n' + c190("6102") << false
            << QStringLiteral("caractere nulo");
        QTest::newRow("C100 of 3 MiB, with its C190") << with(d, 3, QByteArray(3 * 1024 * 1024, 'P')) + '\n'
                + c190("6102") << false << QStringLiteral("Registro C100: linha de 3145");
        QTest::newRow("C100 of 70 KB, with its C190") << with(d, 3, QByteArray(70000, 'P')) + '\n' + c190("6102")
                                                      << false << QStringLiteral("Registro C100: linha de 70");
        QTest::newRow("C190 before any C100")
            << c190() << true << QStringLiteral("Registro C190 sem um registro C100 antes dele");
        QTest::newRow("control characters quoted")
            << with(s, 6, "\x1b[2J") << false << QStringLiteral("VL_ICMS \"?[2J\" não é um valor");
        QTest::newRow("other records pass")
            << QByteArray("|D100|0|1|qualquer coisa|1.234,56|31022026|") << false << QString();
    }

    void malformedLines()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, beforeFirstC100);
        QFETCH(QString, finding);
        const Reading r = read(file(efd(around(line, beforeFirstC100))));
        if (finding.isEmpty()) {
            QVERIFY2(r.findings.isEmpty(), qPrintable(listed(r.findings)));
        } else {
            QCOMPARE(r.findings.size(), 1);
            QCOMPARE(r.findings[0].line, beforeFirstC100 ? 4 : 6);
            QVERIFY2(r.findings[0].text.contains(finding), qPrintable(listed(r.findings)));
            QVERIFY2(!r.findings[0].text.contains(QStringLiteral("Linha 4"))
                    && !r.findings[0].text.contains(QStringLiteral("Linha 6")),
                qPrintable(r.findings[0].text));
        }
        // The reading went on: both good documents, each with its own C190.
        QVERIFY(r.complete);
        QCOMPARE(r.documents.size(), 2);
        QCOMPARE(r.documents[0].numero, QStringLiteral("1"));
        QCOMPARE(r.documents[1].numero, QStringLiteral("2"));
        QCOMPARE(r.documents[0].c190.size(), 1);
        QCOMPARE(r.documents[1].c190.size(), 1);
        QCOMPARE(r.documents[1].c190[0].line, r.documents[1].line + 1);
    }

    void closing_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<qint64>("line");
        QTest::addColumn<QString>("finding");
        const QByteArray body = opening() + '\n' + c100() + '\n' + c190() + '\n';
        QTest::newRow("no 9999") << body << false << qint64(0)
                                 << QStringLiteral("O arquivo termina sem o registro 9999 (encerramento)");
        QTest::newRow("no 9999, no last newline")
            << body.chopped(1) << false << qint64(0) << QStringLiteral("sem o registro 9999");
        QTest::newRow("no 9999, last line ends in CR") << QByteArray(body).replace("\n", "\r\n").chopped(1) << false
                                                       << qint64(0) << QStringLiteral("sem o registro 9999");
        QTest::newRow("line count off") << body + "|9999|5|\n"
                                        << true << qint64(4)
                                        << QStringLiteral(
                                               "Registro 9999: QTD_LIN informa 5 linhas, mas o arquivo tem 4");
        QTest::newRow("line count smaller than the lines") << body + "|9999|3|\n"
                                                           << true << qint64(4)
                                                           << QStringLiteral("Registro 9999: QTD_LIN informa 3 "
                                                                             "linhas, mas o arquivo tem 4");
        QTest::newRow("line count not a number")
            << body + "|9999|4a|\n"
            << true << qint64(4) << QStringLiteral("Registro 9999: QTD_LIN \"4a\"");
        QTest::newRow("line count of 40,000 digits") << body + "|9999|" + QByteArray(40000, '9')
                + "|\n" << true << qint64(4) << QStringLiteral("Registro 9999: QTD_LIN \"9999999999");
        // What follows 9999 on its own line is the signature, not the layout's.
        QTest::newRow("signature on the 9999 line") << body + "|9999|4|" + QByteArray(200000, '\0') + "\n|C100|\n"
                                                    << true << qint64(0) << QString();
    }

    void closing()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, complete);
        QFETCH(qint64, line);
        QFETCH(QString, finding);
        const Reading r = read(file(content));
        QCOMPARE(r.complete, complete);
        QCOMPARE(r.documents.size(), 1);
        QCOMPARE(r.documents[0].c190.size(), 1);
        if (finding.isEmpty()) {
            QVERIFY2(r.findings.isEmpty(), qPrintable(listed(r.findings)));
        } else {
            QCOMPARE(r.findings.size(), 1);
            QCOMPARE(r.findings[0].line, line);
            QVERIFY2(r.findings[0].text.contains(finding), qPrintable(listed(r.findings)));
        }
    }

    void refusals_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message"); // the start of it
        const QString notEfd = QStringLiteral("O arquivo não é uma EFD ICMS/IPI: a primeira linha não é o registro "
                                              "0000.");
        QTest::newRow("C100 first") << efd({ c100(), opening() }) << notEfd;
        QTest::newRow("0000 with a blank") << efd({ "|0000 |006|" }) << notEfd;
        QTest::newRow("a picture") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) << notEfd;
        QTest::newRow("only a BOM") << QByteArray("\xEF\xBB\xBF") << notEfd;
        QTest::newRow("blank first line") << "\n" + efd({ opening() }) << notEfd;
        QTest::newRow("0000 of 100 KB") << efd({ opening() + QByteArray(100 * 1024, 'X') + '|' }) << notEfd;
        QTest::newRow("0000 of 3 MiB") << efd({ opening() + QByteArray(3 * 1024 * 1024, 'X') + '|' }) << notEfd;
        QTest::newRow("empty") << QByteArray() << QStringLiteral("Não foi possível abrir o arquivo SPED ");
        QTest::newRow("14 fields") << efd({ record({ "0000", "017", "0", "01112025", "30112025", "NOME",
            "33182946000175", "", "RS", "1", "4314902", "", "", "A" }) })
                                   << QStringLiteral(
                                          "O registro 0000 tem 14 campos; o leiaute da EFD ICMS/IPI prevê 15.");
        QTest::newRow("DT_INI 31 February")
            << efd({ opening("N", "31022025") })
            << QStringLiteral("O registro 0000 não tem uma data inicial (DT_INI) válida: "
                              "\"31022025\"");
        QTest::newRow("DT_FIN empty") << efd({ opening("N", "01112025", "") })
                                      << QStringLiteral("O registro 0000 não tem uma data final (DT_FIN) válida");
        QTest::newRow("DT_FIN before DT_INI") << efd({ opening("N", "30112025", "01112025") })
                                              << QStringLiteral("O período do registro 0000 termina "
                                                                "(DT_FIN 01/11/2025) antes de começar "
                                                                "(DT_INI 30/11/2025).");
        QTest::newRow("CNPJ empty") << efd({ opening("N", "01112025", "30112025", "") })
                                    << QStringLiteral("O registro 0000 não informa o CNPJ do contribuinte.");
        QTest::newRow("NUL in 0000") << efd({ QByteArray(opening()).replace("RS", QByteArray("R\0", 2)) })
                                     << QStringLiteral("O registro 0000 contém um caractere nulo");
    }

    void refusals()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        const QString path = file(content);
        for (const QString &refusal : refusalsOf(path)) {
            QVERIFY2(refusal.startsWith(message), qPrintable(refusal));
            if (content.isEmpty())
                QCOMPARE(refusal, message + path + QStringLiteral(": o arquivo está vazio."));
        }
    }

    void cannotOpen()
    {
        const QString path = m_dir.filePath(QStringLiteral("nao-existe.txt"));
        for (const QString &refusal : refusalsOf(path)) {
            QVERIFY2(refusal.startsWith(
                         QStringLiteral("Não foi possível abrir o arquivo SPED ") + path + QStringLiteral(": ")),
                qPrintable(refusal));
            QVERIFY(refusal.size() > path.size() + 40);
        }
    }

    void openingAlone()
    {
        // Only the first line is read: what follows may be anything.
        const QString path = file(opening("EMPRESA") + "\r\n" + QByteArray(5 * 1024 * 1024, '\0'));
        const Opening o = readOpening(path);
        QCOMPARE(o.line, 1);
        QCOMPARE(o.nome, QStringLiteral("EMPRESA"));
        QCOMPARE(o.cnpj, QStringLiteral("33182946000175"));
        QCOMPARE(o.inicio, QDate(2025, 11, 1));
        QCOMPARE(o.fim, QDate(2025, 11, 30));
        // The same record without a line ending at all.
        QCOMPARE(readOpening(file(opening("SO A ABERTURA"))).nome, QStringLiteral("SO A ABERTURA"));
    }

    void findingsCapped()
    {
        QList<QByteArray> body { opening() };
        for (int i = 0; i < 20000; ++i)
            body << "|C170|sem barra final";
        body << c100() << c190();
        const Reading r = read(file(efd(body)));
        QCOMPARE(r.findings.size(), MaxFindings + 1);
        QCOMPARE(r.findings[0].line, 2);
        QCOMPARE(r.findings[MaxFindings - 1].line, MaxFindings + 1);
        const Finding &last = r.findings.last();
        QCOMPARE(last.line, 0);
        QVERIFY2(last.text.contains(QStringLiteral("10.000")) && last.text.contains(QStringLiteral("omitidas")),
            qPrintable(last.text));
        QVERIFY(r.complete);
        QCOMPARE(r.documents.size(), 1);
        QCOMPARE(r.documents[0].line, 20002);
    }

    // A line cut by the end of a read: the reader must join its two parts.
    void chunkBoundary_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<qsizetype>("cut"); // bytes of the line in the first read
        QTest::addColumn<QString>("finding");
        const QByteArray doc = c100("500") + '\n';
        QTest::newRow("C100 at the start of a read") << doc << qsizetype(0) << QString();
        QTest::newRow("C100 after its first byte") << doc << qsizetype(1) << QString();
        QTest::newRow("C100 cut in its key") << doc << qsizetype(doc.indexOf(kKey) + 20) << QString();
        QTest::newRow("C100 cut before its newline") << doc << doc.size() - 1 << QString();
        const QByteArray crlf = c100("500") + "\r\n";
        QTest::newRow("C100 cut between CR and LF") << crlf << crlf.size() - 1 << QString();
        QTest::newRow("NUL before the cut")
            << QByteArray("|C170|1|A\0BCDEF|\n", 17) << qsizetype(12) << QStringLiteral("caractere nulo");
        QTest::newRow("NUL after the cut")
            << QByteArray("|C170|1|ABCDEF\0|\n", 17) << qsizetype(10) << QStringLiteral("caractere nulo");
        QTest::newRow("long line after the cut") << "|C170|" + QByteArray(MaxLineBytes, 'A')
                + "|\n" << qsizetype(3) << QStringLiteral("Registro C170: linha de 65543 bytes");
    }

    void chunkBoundary()
    {
        QFETCH(QByteArray, line);
        QFETCH(qsizetype, cut);
        QFETCH(QString, finding);
        QByteArray content = opening() + '\n';
        qint64 lines = 1;
        // C170 lines up to where the cut falls; the last one takes the rest.
        const qsizetype at = ChunkBytes - cut;
        while (content.size() < at) {
            const qsizetype left = at - content.size();
            const qsizetype size = left >= 600 ? 300 : left;
            QByteArray filler = "|C170|" + QByteArray(qMax<qsizetype>(size - 8, 0), 'F') + "|\n";
            content += filler;
            ++lines;
        }
        QCOMPARE(content.size(), at);
        content += line;
        const qint64 lineAt = ++lines;
        content += c190() + '\n';
        content += "|9999|" + QByteArray::number(lines + 2) + "|\n";

        const Reading r = read(file(content));
        QVERIFY(r.complete);
        if (finding.isEmpty()) {
            QVERIFY2(r.findings.isEmpty(), qPrintable(listed(r.findings)));
            QCOMPARE(r.documents.size(), 1);
            const C100 &d = r.documents[0];
            QCOMPARE(d.line, lineAt);
            QCOMPARE(d.numero, QStringLiteral("500"));
            QCOMPARE(d.chave, QString::fromLatin1(kKey));
            QCOMPARE(amount(d.documento), QStringLiteral("3690,01"));
            QCOMPARE(amount(d.cofinsSt), QStringLiteral("12,12"));
            QCOMPARE(d.c190.size(), 1);
        } else {
            QCOMPARE(r.findings.size(), 2); // and the C190 with no C100
            QCOMPARE(r.findings[0].line, lineAt);
            QVERIFY2(r.findings[0].text.contains(finding), qPrintable(listed(r.findings)));
        }
    }

    void progressAndStop()
    {
        QList<QByteArray> body { opening() };
        for (int i = 0; i < 20000; ++i)
            body << c100(QByteArray::number(i)) << kC170 << kC170 << kC170 << kC170 << c190();
        const QString path = file(efd(body));
        const qint64 size = QFile(path).size();
        QVERIFY(size > 8 * 1024 * 1024);

        QList<std::pair<qint64, qint64>> calls;
        const Reading all = read(path, nullptr, [&](qint64 done, qint64 total) { calls.append({ done, total }); });
        QVERIFY(all.complete);
        QCOMPARE(all.documents.size(), 20000);
        QVERIFY(calls.size() >= 2);
        for (qsizetype i = 1; i < calls.size(); ++i)
            QVERIFY(calls[i].first >= calls[i - 1].first);
        QCOMPARE(calls.last(), std::make_pair(size, size));

        std::atomic_bool stop { false };
        const Reading part = read(path, &stop, [&](qint64, qint64) { stop = true; });
        QVERIFY(part.stopped);
        QVERIFY(!part.complete);
        QVERIFY(part.findings.isEmpty()); // a stop is no fault of the file
        QVERIFY(part.documents.size() > 0);
        QVERIFY(part.documents.size() < all.documents.size());
        QCOMPARE(part.documents.last().numero, QString::number(part.documents.size() - 1));
        QCOMPARE(part.opening.cnpj, QStringLiteral("33182946000175"));
    }
};

QTEST_GUILESS_MAIN(TestSpedFile)
#include "tst_spedfile.moc"

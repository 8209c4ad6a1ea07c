// The NFC-e's QR code and urlChave against the note and the addresses the
// states publish (Danfe::qrCodeFindings), the roll's warning above a QR
// code that does not agree, and the roll's texts cut to their layout's
// lengths. The notes are the demo generator's, changed here.

#include "Danfe.h"
#include "NfceQrCode.h"
#include "NfeDocument.h"
#include "TestFiles.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <algorithm>

using ReportModel::Document;

namespace {

// A hash-shaped field: the CSC is the issuer's secret, so no hash is
// checked, only its form.
const QString Hash = QStringLiteral("0123456789ABCDEF0123456789ABCDEF01234567");

// The note's key with its 41st character changed.
QString otherKey(const QString &key)
{
    QString other = key;
    other[40] = other.at(40) == u'9' ? u'1' : u'9';
    return other;
}

// The texts of the roll in the order laid out.
QString allTexts(const Document &doc, const QString &separator = QStringLiteral(" "))
{
    QStringList texts;
    for (const ReportModel::Page &page : doc.pages)
        for (const ReportModel::Text &t : page.texts)
            texts << t.text;
    return texts.join(separator);
}

const ReportModel::Text *textNamed(const ReportModel::Page &page, const QString &text)
{
    for (const ReportModel::Text &t : page.texts)
        if (t.text == text)
            return &t;
    return nullptr;
}

// Where the QR code's modules are: the roll's only filled rectangles.
QRectF qrArea(const ReportModel::Page &page)
{
    QRectF area;
    for (const ReportModel::Rect &r : page.rects)
        if (r.fill.isValid())
            area = area.isNull() ? r.rect : area.united(r.rect);
    return area;
}

QByteArray withText(QByteArray xml, const QByteArray &tag, const QByteArray &text)
{
    const QByteArray open = '<' + tag + '>', close = "</" + tag + '>';
    const qsizetype from = xml.indexOf(open);
    const qsizetype to = from < 0 ? -1 : xml.indexOf(close, from);
    if (to < 0)
        return {};
    return xml.replace(from + open.size(), to - from - open.size(), text);
}

} // namespace

class TestQrCode : public QObject
{
    Q_OBJECT

private slots:
    // One row per way a QR code or urlChave may agree or not with its
    // note. qrCode and urlChave: "=" keeps the note's, "{key}" stands for
    // the note's key, "{other}" for another one. expected: a piece of the
    // one finding, or empty for none.
    void findings_data()
    {
        QTest::addColumn<QString>("sample");
        QTest::addColumn<QString>("qrCode");
        QTest::addColumn<QString>("urlChave");
        QTest::addColumn<QString>("tpEmis");
        QTest::addColumn<QString>("expected");
        const QString keep = QStringLiteral("=");
        const QString sp = QStringLiteral("https://www.nfce.fazenda.sp.gov.br/qrcode");
        const QString online = QStringLiteral("?p={key}|2|1|1|") + Hash;
        const QString foreign = QStringLiteral("QR Code aponta para endereço que não é o de consulta da UF 35 (SP) "
                                               "em produção: ");
        const QString none;
        const auto row = [](const char *name, const char *sample, const QString &qrCode, const QString &urlChave,
                             const QString &tpEmis, const QString &expected) {
            QTest::newRow(name) << QString::fromUtf8(sample) << qrCode << urlChave << tpEmis << expected;
        };

        for (const char *name : { "nfce-4.00", "nfce-anonima", "nfce-3.10", "nfce-homologacao" })
            QTest::addRow("%s como gerada", name) << QString::fromLatin1(name) << keep << keep << keep << none;
        row("NF-e não se confere", "nfe-4.00", QStringLiteral("lixo"), QStringLiteral("lixo"), keep, none);

        row("outra chave", "nfce-4.00", sp + QStringLiteral("?p={other}|2|1|1|") + Hash, keep, keep,
            QStringLiteral("QR Code de outra nota: a chave do QR Code ({other}) difere da chave da nota"));
        row("outra chave, versão 1", "nfce-3.10", QStringLiteral("{v1 other}"), keep, keep,
            QStringLiteral("QR Code de outra nota: a chave do QR Code ({other})"));
        row("outro ambiente", "nfce-4.00", sp + QStringLiteral("?p={key}|2|2|1|") + Hash, keep, keep,
            QStringLiteral("QR Code com ambiente 2 (homologação) em nota de ambiente 1 (produção)"));
        row("host estranho", "nfce-4.00", QStringLiteral("https://host.example/qrcode") + online, keep, keep,
            foreign + QStringLiteral("host.example"));
        row("sufixo parecido", "nfce-4.00",
            QStringLiteral("https://www.nfce.fazenda.sp.gov.br.evil.example/qrcode") + online, keep, keep,
            foreign + QStringLiteral("www.nfce.fazenda.sp.gov.br.evil.example"));
        row("host no caminho", "nfce-4.00",
            QStringLiteral("https://evil.example/www.nfce.fazenda.sp.gov.br/qrcode") + online, keep, keep,
            foreign + QStringLiteral("evil.example"));
        row("usuário antes do host", "nfce-4.00",
            QStringLiteral("https://www.nfce.fazenda.sp.gov.br@evil.example/qrcode") + online, keep, keep,
            foreign + QStringLiteral("evil.example (o que vem antes de \"@\" não é o endereço)"));
        row("barra invertida", "nfce-4.00",
            QStringLiteral("https://evil.example\\@www.nfce.fazenda.sp.gov.br/qrcode") + online, keep, keep,
            foreign + QStringLiteral("evil.example"));
        row("outro caminho", "nfce-4.00", QStringLiteral("https://www.nfce.fazenda.sp.gov.br/outra") + online, keep,
            keep, foreign + QStringLiteral("www.nfce.fazenda.sp.gov.br/outra"));
        row("host de homologação", "nfce-4.00",
            QStringLiteral("https://www.homologacao.nfce.fazenda.sp.gov.br/qrcode") + online, keep, keep,
            foreign + QStringLiteral("www.homologacao.nfce.fazenda.sp.gov.br"));
        row("outro esquema", "nfce-4.00",
            QStringLiteral("javascript:alert(1)//www.nfce.fazenda.sp.gov.br/qrcode") + online, keep, keep,
            foreign + QStringLiteral("javascript:alert(1)//www.nfce.fazenda.sp.gov.br/qrcode"));
        row("http, maiúsculas e barra final", "nfce-4.00",
            QStringLiteral("HTTP://WWW.NFCE.FAZENDA.SP.GOV.BR/qrcode/") + online, keep, keep, none);
        row("o outro endereço de SP", "nfce-4.00",
            QStringLiteral("https://www.nfce.fazenda.sp.gov.br/NFCeConsultaPublica/Paginas/ConsultaQRCode.aspx")
                + online,
            QStringLiteral("https://www.nfce.fazenda.sp.gov.br/NFCeConsultaPublica"), keep, none);
        row("barras codificadas", "nfce-4.00", sp + QStringLiteral("?p={key}%7C2%7C1%7C1%7C") + Hash, keep, keep, none);
        row("versão 3", "nfce-4.00", sp + QStringLiteral("?p={key}|3|1"), keep, keep, none);
        row("versão 2 off-line em contingência", "nfce-4.00",
            sp + QStringLiteral("?p={key}|2|1|14|115.21|") + QString(56, u'a') + QStringLiteral("|1|") + Hash, keep,
            QStringLiteral("9"), none);
        row("versão 3 off-line sem contingência", "nfce-4.00",
            sp + QStringLiteral("?p={key}|3|1|14|115.21|1|84137209588|QUJD"), keep, keep,
            QStringLiteral("QR Code da forma de contingência off-line em nota emitida com tpEmis 1"));
        row("on-line em contingência", "nfce-4.00", sp + online, keep, QStringLiteral("9"),
            QStringLiteral("QR Code da forma on-line em nota emitida em contingência off-line (tpEmis 9)"));
        row("versão 2 no leiaute 3.10", "nfce-3.10", sp + online, keep, keep,
            QStringLiteral("QR Code da versão 2, que o leiaute 3.10 não admite"));
        row("urlChave de outra UF", "nfce-4.00", keep, QStringLiteral("https://sat.sef.sc.gov.br/nfce/consulta"), keep,
            QStringLiteral("urlChave não é o endereço de consulta da UF 35 (SP) em produção: sat.sef.sc.gov.br"));
        row("urlChave de homologação em MG", "nfce-anonima", keep,
            QStringLiteral("https://hportalsped.fazenda.mg.gov.br/portalnfce"), keep,
            QStringLiteral("urlChave não é o endereço de consulta da UF 31 (MG) em produção: "
                           "hportalsped.fazenda.mg.gov.br"));
        const QString unreadable = QStringLiteral("QR Code ilegível: não está em nenhuma das formas publicadas");
        row("ilegível", "nfce-4.00", sp + QStringLiteral("?p=lixo"), keep, keep, unreadable);
        row("sem consulta", "nfce-4.00", sp, keep, keep, unreadable);
        row("sem QR Code", "nfce-4.00", QString(), keep, keep, QStringLiteral("NFC-e sem QR Code (infNFeSupl/qrCode)"));
        // A hostile value is shown cut to a line.
        row("host enorme", "nfce-4.00",
            QStringLiteral("https://") + QString(1 << 20, u'h') + QStringLiteral("/qrcode") + online, keep, keep,
            foreign + QString(80, u'h') + QStringLiteral("…"));
    }

    void findings()
    {
        QFETCH(QString, sample);
        QFETCH(QString, qrCode);
        QFETCH(QString, urlChave);
        QFETCH(QString, tpEmis);
        QFETCH(QString, expected);
        Danfe::NfeDocument doc = Danfe::parse(demoSample(sample));
        const QString other = otherKey(doc.chave);
        const auto filled = [&](QString text) {
            if (text == QLatin1String("{v1 other}"))
                return QString(doc.qrCode).replace(doc.chave, other);
            return text.replace(QLatin1String("{key}"), doc.chave).replace(QLatin1String("{other}"), other);
        };
        if (qrCode != QLatin1String("="))
            doc.qrCode = filled(qrCode);
        if (urlChave != QLatin1String("="))
            doc.urlChave = urlChave;
        if (tpEmis != QLatin1String("="))
            doc.emissaoTipo = tpEmis;
        const QStringList findings = Danfe::qrCodeFindings(doc);
        for (const QString &f : findings)
            QVERIFY2(f.size() < 300, qPrintable(f.left(300)));
        if (expected.isEmpty()) {
            QVERIFY2(findings.isEmpty(), qPrintable(findings.join(u'\n')));
            return;
        }
        QVERIFY2(findings.size() == 1 && findings.first().contains(filled(expected)), qPrintable(findings.join(u'\n')));
    }

    // The generator's addresses (scripts/gen_demo.py, NFCE_URLS) for each
    // of its UFs and environments are the program's too, or the demo's
    // genuine notes would read as changed.
    void generatorTable()
    {
        QProcess p;
        p.start(QStringLiteral("python3"),
            { QStringLiteral("-c"),
                QStringLiteral("import json, sys; sys.path.insert(0, '%1'); import gen_demo as g; "
                               "print(json.dumps({g.UF_CODE[uf]: {str(t): a for t, a in e.items()} "
                               "for uf, e in g.NFCE_URLS.items()}))")
                    .arg(QStringLiteral(TAVREL_SOURCE_DIR "/scripts")) });
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 0);
        const QJsonObject table = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
        QCOMPARE(table.size(), 5);
        const Danfe::NfeDocument base = Danfe::parse(demoSample(QStringLiteral("nfce-4.00")));
        int checked = 0;
        for (auto uf = table.begin(); uf != table.end(); ++uf) {
            const QJsonObject environments = uf.value().toObject();
            for (const char *tpAmb : { "1", "2" }) {
                const QJsonArray addresses = environments.value(QLatin1String(tpAmb)).toArray();
                QCOMPARE(addresses.size(), 2);
                Danfe::NfeDocument doc = base;
                doc.chave = uf.key() + base.chave.mid(2);
                doc.ambiente = QLatin1String(tpAmb);
                doc.qrCode = addresses.at(0).toString() + QStringLiteral("?p=") + doc.chave + QStringLiteral("|2|")
                    + doc.ambiente + QStringLiteral("|1|") + Hash;
                doc.urlChave = addresses.at(1).toString();
                const QStringList findings = Danfe::qrCodeFindings(doc);
                QVERIFY2(findings.isEmpty(), qPrintable(uf.key() + u' ' + findings.join(u'\n')));
                ++checked;
            }
        }
        QCOMPARE(checked, 10);
    }

    // The roll of a note whose QR code does not agree says so above the
    // code, the first finding with it, and goes on with the rest; a
    // genuine note's roll says nothing of the kind.
    void rollWarning_data()
    {
        QTest::addColumn<QString>("sample");
        QTest::addColumn<bool>("changed");
        QTest::newRow("nfce-4.00 como gerada") << "nfce-4.00" << false;
        QTest::newRow("nfce-3.10 como gerada") << "nfce-3.10" << false;
        QTest::newRow("nfce-4.00 com outra chave no QR Code") << "nfce-4.00" << true;
        QTest::newRow("nfce-3.10 com outra chave no QR Code") << "nfce-3.10" << true;
    }

    void rollWarning()
    {
        QFETCH(QString, sample);
        QFETCH(bool, changed);
        Danfe::NfeDocument doc = Danfe::parse(demoSample(sample));
        if (changed)
            doc.qrCode.replace(doc.chave, otherKey(doc.chave));
        const Document roll = Danfe::nfcePages(doc, {});
        QCOMPARE(roll.pages.size(), 1);
        const ReportModel::Page &page = roll.pages.first();
        const QRectF code = qrArea(page);
        QVERIFY(!code.isNull());
        const QString title = QStringLiteral("ATENÇÃO: o QR Code não confere com esta nota");
        const ReportModel::Text *warning = textNamed(page, title);
        QCOMPARE(warning != nullptr, changed);
        if (!changed)
            return;
        // The warning, then the finding whole, and then the code.
        QVERIFY(warning->box.bottom() <= code.top());
        QStringList between;
        for (const ReportModel::Text &t : page.texts)
            if (t.box.top() >= warning->box.top() && t.box.bottom() <= code.top())
                between << t.text;
        const QString finding = Danfe::qrCodeFindings(doc).value(0);
        QVERIFY(finding.contains(otherKey(doc.chave)));
        // The roll breaks a word too long for its width inside it.
        const auto bare = [](QString text) { return text.remove(u' '); };
        QVERIFY2(bare(between.join(QString())).startsWith(bare(title + finding)), qPrintable(between.join(u'\n')));
        // The rest of the roll is there: the issuer's messages under the code.
        QVERIFY(std::any_of(page.texts.begin(), page.texts.end(),
            [&](const ReportModel::Text &t) { return t.box.top() >= code.bottom(); }));
    }

    // A text of a megabyte where the layout allows 60 or 85 characters is
    // cut to them on the roll, ended with "…", the roll says why, and it
    // keeps its ordinary length.
    void hostileTexts_data()
    {
        QTest::addColumn<QByteArray>("tag");
        QTest::addColumn<int>("most");
        QTest::addColumn<QString>("why");
        for (const char *tag : { "xNome", "xFant", "xLgr", "nro", "xCpl", "xBairro", "xMun" })
            QTest::newRow(tag) << QByteArray(tag) << 60
                               << QStringLiteral("%1 (524288 de 60 caracteres)").arg(QLatin1String(tag));
        QTest::newRow("urlChave") << QByteArray("urlChave") << 85
                                  << QStringLiteral("ATENÇÃO: o QR Code não confere com esta nota urlChave não é o "
                                                    "endereço de consulta da UF 35 (SP) em produção: ")
                + QString(80, u'ω') + QStringLiteral("…");
    }

    void hostileTexts()
    {
        QFETCH(QByteArray, tag);
        QFETCH(int, most);
        QFETCH(QString, why);
        // The sample has no complement; one is put where the layout has it.
        const QByteArray base = demoSample(QStringLiteral("nfce-4.00")).replace("</nro>", "</nro><xCpl>Loja 2</xCpl>");
        const Document ordinary = Danfe::fromXml(base, {});
        const QString hostile(512 * 1024, u'ω'); // a megabyte of UTF-8
        const QByteArray xml = withText(base, tag, hostile.toUtf8());
        QVERIFY(!xml.isEmpty());
        const Document roll = Danfe::fromXml(xml, {});
        qInfo("rolo de %.0f mm; o da nota como gerada, %.0f mm", roll.paperMm.height(), ordinary.paperMm.height());
        QVERIFY2(
            roll.paperMm.height() < ordinary.paperMm.height() + 40, qPrintable(QString::number(roll.paperMm.height())));
        const QString texts = allTexts(roll, QString());
        QVERIFY2(texts.contains(QString(most, u'ω') + QStringLiteral("…")), qPrintable(texts.left(2000)));
        QVERIFY(!texts.contains(QString(most + 1, u'ω')));
        // Compared without blanks: the roll breaks a word too long for it.
        QVERIFY2(QString(texts).remove(u' ').contains(QString(why).remove(u' ')), qPrintable(texts.left(3000)));
    }
};

QTEST_MAIN(TestQrCode)
#include "tst_qrcode.moc"

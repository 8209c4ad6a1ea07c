// The NF-e's DANFE with as many duplicatas and volumes as the layout lets a
// note have: built from the demo generator's sample with them added, laid
// out, and read from the page model. Every text on its paper and clear of
// the others, every duplicata and volume once and in order.

#include "Danfe.h"
#include "TestFiles.h"

#include <QLocale>
#include <QSet>
#include <QTest>

#include <algorithm>

using ReportModel::Document;

namespace {

QString brl(double value) { return QLocale(QLocale::Portuguese, QLocale::Brazil).toString(value, 'f', 2); }

// Values of their own, so that each is told apart from the note's other
// texts: the instalment's number after the invoice's, as issuers number
// them, and amounts no total of the sample has.
QString duplicataNumber(int i) { return QStringLiteral("48213/%1").arg(i, 3, 10, QChar(u'0')); }
double duplicataValue(int i) { return 2000 + i * 13.07; }
int volumeQuantity(int i) { return 1000 + 37 * i; }

// The element `tag` and all its siblings of that name replaced by `with`.
QByteArray replaced(QByteArray xml, const QByteArray &tag, const QByteArray &with)
{
    const QByteArray open = '<' + tag + '>', close = "</" + tag + '>';
    const qsizetype from = xml.indexOf(open), to = xml.lastIndexOf(close);
    if (from < 0 || to < from)
        return {};
    return xml.replace(from, to + close.size() - from, with);
}

QByteArray note(int duplicatas, int volumes, bool issqn)
{
    QByteArray xml = demoSample(QStringLiteral("nfe-4.00"));
    QByteArray dups, vols;
    double total = 0;
    for (int i = 1; i <= duplicatas; ++i) {
        total += duplicataValue(i);
        dups += "<dup><nDup>" + duplicataNumber(i).toUtf8() + "</nDup><dVenc>2026-01-17</dVenc><vDup>" +
                QByteArray::number(duplicataValue(i), 'f', 2) + "</vDup></dup>";
    }
    const QByteArray sum = QByteArray::number(total, 'f', 2);
    xml = replaced(xml, "cobr",
                   "<cobr><fat><nFat>48213</nFat><vOrig>" + sum + "</vOrig><vDesc>0.00</vDesc><vLiq>" + sum +
                       "</vLiq></fat>" + dups + "</cobr>");
    for (int i = 1; i <= volumes; ++i)
        vols += "<vol><qVol>" + QByteArray::number(volumeQuantity(i)) +
                "</qVol><esp>CAIXA</esp><marca>FERRAGENS GAÚCHA</marca><nVol>V" + QByteArray::number(i) +
                "</nVol><pesoL>14.350</pesoL><pesoB>16.900</pesoB></vol>";
    xml = replaced(xml, "vol", vols);
    if (!issqn)
        xml = replaced(xml, "ISSQNtot", {});
    return xml;
}

// Where a text is drawn: on its page, top to bottom, left to right.
struct Place
{
    int page;
    qreal top, left;
    bool operator<(const Place &o) const
    {
        if (page != o.page)
            return page < o.page;
        if (qAbs(top - o.top) > 0.01)
            return top < o.top;
        return left < o.left;
    }
};

// The texts that equal one of `wanted` in the order drawn; each of them
// found exactly once gives `wanted` back.
QStringList inOrder(const Document &doc, const QStringList &wanted)
{
    const QSet<QString> known(wanted.cbegin(), wanted.cend());
    QList<std::pair<Place, QString>> found;
    for (int p = 0; p < doc.pageCount(); ++p)
        for (const ReportModel::Text &t : doc.page(p).texts)
            if (known.contains(t.text))
                found.append({Place{p, t.box.top(), t.box.left()}, t.text});
    std::stable_sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QStringList out;
    for (const auto &[place, text] : found)
        out << text;
    return out;
}

} // namespace

class TestDanfePages : public QObject
{
    Q_OBJECT

private slots:
    // MOC 7.0, leiaute 4.00: cobr/dup up to 120 times, transp/vol up to
    // 5000; the ISSQN block takes room at the first sheet's foot.
    void manyDuplicatasAndVolumes_data()
    {
        QTest::addColumn<int>("duplicatas");
        QTest::addColumn<int>("volumes");
        QTest::addColumn<bool>("issqn");
        for (int d : {60, 120})
            for (int v : {14, 20})
                for (bool issqn : {true, false})
                    QTest::addRow("%d duplicatas, %d volumes, %s ISSQN", d, v, issqn ? "com" : "sem")
                        << d << v << issqn;
    }

    void manyDuplicatasAndVolumes()
    {
        QFETCH(int, duplicatas);
        QFETCH(int, volumes);
        QFETCH(bool, issqn);
        const QByteArray xml = note(duplicatas, volumes, issqn);
        QVERIFY(!xml.isEmpty());
        QCOMPARE(xml.count("<dup>"), duplicatas);
        QCOMPARE(xml.count("<vol>"), volumes);
        QCOMPARE(xml.contains("<ISSQNtot>"), issqn);
        const Document doc = Danfe::fromXml(xml, {});
        QVERIFY(doc.pageCount() > 0);

        const QRectF paper(QPointF(0, 0), doc.paperPixels);
        int overlaps = 0, outside = 0;
        for (int p = 0; p < doc.pageCount(); ++p) {
            const ReportModel::Page page = doc.page(p);
            // The marks across the page lie over everything by design.
            QList<const ReportModel::Text *> level;
            for (const ReportModel::Text &t : page.texts) {
                if (t.box.width() < 0 || !paper.contains(t.box)) {
                    if (++outside <= 5)
                        qWarning("fora do papel, folha %d: %s (%g, %g)", p + 1, qPrintable(t.text), t.box.x(),
                                 t.box.y());
                }
                if (t.rotation == 0)
                    level << &t;
            }
            // A text's box is its font's ascent and descent over its
            // advance, stacked lines a line's spacing apart: two boxes that
            // share more than an edge have glyphs drawn over each other.
            for (qsizetype i = 0; i < level.size(); ++i)
                for (qsizetype j = i + 1; j < level.size(); ++j) {
                    const QRectF both = level[i]->box.intersected(level[j]->box);
                    if (both.width() > 0.01 && both.height() > 0.01 && ++overlaps <= 5)
                        qWarning("sobrepostos, folha %d: \"%s\" e \"%s\"", p + 1, qPrintable(level[i]->text),
                                 qPrintable(level[j]->text));
                }
        }
        QVERIFY2(outside == 0 && overlaps == 0,
                 qPrintable(QStringLiteral("%1 textos fora do papel, %2 pares sobrepostos").arg(outside).arg(overlaps)));

        QStringList numbers, values, quantities;
        for (int i = 1; i <= duplicatas; ++i) {
            numbers << duplicataNumber(i);
            values << brl(duplicataValue(i));
        }
        for (int i = 1; i <= volumes; ++i)
            quantities << QLocale(QLocale::Portuguese, QLocale::Brazil).toString(volumeQuantity(i));
        QCOMPARE(inOrder(doc, numbers), numbers);
        QCOMPARE(inOrder(doc, values), values);
        QCOMPARE(inOrder(doc, quantities), quantities);
    }
};

QTEST_MAIN(TestDanfePages)
#include "tst_danfepages.moc"

// The DANFE of notes from 1 KB to the 64 MB limit, most of each one text:
// a word with no blank in infCpl, a paragraph of short words in infCpl, a
// word in xProd, on both layouts. Prints the time to prepared pages, the
// time per character laid out (beyond the same note with the text empty),
// and the peak memory growth against the note's size (and what the text
// adds to the note without it, against the text's size); beside them the
// floor of the same run, one pass over the text's characters turning it
// into a QString and summing it. Each note is measured in a process of its
// own. Nothing asserted.

#include "BenchSupport.h"
#include "Danfe.h"
#include "DocumentCheck.h"
#include "NfeDocument.h"
#include "NfeSigner.h"
#include "TestFiles.h"

#include <QGuiApplication>

#include <QProcess>
#include <QTemporaryDir>
#include <libxml/parser.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace {

QByteArray withText(QByteArray xml, const QByteArray &tag, const QByteArray &text)
{
    const QByteArray open = '<' + tag + '>', close = "</" + tag + '>';
    const qsizetype from = xml.indexOf(open) + open.size();
    const qsizetype to = xml.indexOf(close, from);
    return xml.replace(from, to - from, text);
}

QByteArray text(qsizetype bytes, bool words)
{
    QByteArray t(bytes, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes; ++i)
        t[i] = words && i % 8 == 7 ? ' ' : char('a' + (i * 7 + i / 26) % 26);
    return t;
}

// The floor: one pass over the bytes, turning them into a QString and
// summing its characters (kept, so the pass is not optimised away).
qint64 passed = 0;
void textPass(const QByteArray &bytes)
{
    const QString s = QString::fromUtf8(bytes);
    for (QChar ch : s)
        passed += ch.unicode();
}

struct Case
{
    const char *sample, *tag;
    bool words;
    const char *what;
};

const Case cases[] = {
    { "nfe-4.00", "infCpl", false, "NF-e, uma palavra em infCpl" },
    { "nfe-4.00", "infCpl", true, "NF-e, palavras curtas em infCpl" },
    { "nfe-4.00", "xProd", false, "NF-e, uma palavra em xProd" },
    { "nfce-4.00", "infCpl", false, "NFC-e, uma palavra em infCpl" },
    { "nfce-4.00", "infCpl", true, "NFC-e, palavras curtas em infCpl" },
    { "nfce-4.00", "xProd", false, "NFC-e, uma palavra em xProd" },
};

// One note of one size, in a process of its own so that its peak memory
// is its own: prints the time to prepared pages (best of `runs`), the
// floor's time, the peak growth in kB, the XML's size and the text's.
int measureOne(const Case &c, qsizetype bytes, int runs)
{
    const QByteArray base = demoSample(QString::fromLatin1(c.sample));
    if (base.isEmpty())
        return 1;
    if (bytes < 0)
        bytes = Danfe::MaxDocumentBytes - base.size() - 64; // as large as a note may be
    const QByteArray t = text(bytes, c.words);
    const QByteArray xml = withText(base, c.tag, t);
    const long before = currentKb();
    resetPeak();
    long growth = 0;
    const double ms = bestOf(runs, [&] {
        const ReportModel::Document doc = Danfe::fromXml(xml, {});
        if (growth == 0)
            growth = peakKb() - before;
    });
    const double floor = bestOf(runs, [&] { textPass(t); });
    // Written without the locale's decimal comma, for the parent to read.
    std::printf("%s %s %ld %lld %lld\n", QByteArray::number(ms).constData(), QByteArray::number(floor).constData(),
        growth, (long long)xml.size(), (long long)t.size());
    return 0;
}

// A note grown to `bytes` by repeating its first item (numbered on):
// prints the time to prepared pages, the pages, the peak growth in kB, the
// XML's size and the floor's time over the whole XML.
int itemsOne(const char *name, qsizetype bytes)
{
    const QByteArray base = demoSample(QString::fromLatin1(name));
    const qsizetype from = base.indexOf("<det "), to = base.indexOf("</det>") + 6;
    if (from < 0 || to < from)
        return 1;
    const QByteArray item = base.mid(from, to - from);
    QByteArray xml = base.left(from);
    for (int n = 1; xml.size() + item.size() + (base.size() - to) < bytes; ++n) {
        QByteArray numbered = item;
        numbered.replace(QByteArray("nItem=\"1\""), "nItem=\"" + QByteArray::number(n) + '"');
        xml += numbered;
    }
    xml += base.mid(to);
    const long before = currentKb();
    resetPeak();
    qsizetype pages = 0;
    const double ms = bestOf(1, [&] { pages = Danfe::fromXml(xml, {}).pages.size(); });
    const long growth = peakKb() - before;
    const double floor = bestOf(1, [&] { textPass(xml); });
    std::printf("%s %lld %ld %lld %s\n", QByteArray::number(ms).constData(), (long long)pages, growth,
        (long long)xml.size(), QByteArray::number(floor).constData());
    return 0;
}

// The Conferência's check of one stored note of 64 MB made to cost it the
// most: its markup in many small pieces beside the text (`kind` 0: that
// many empty elements side by side; 1: texts of 9 MB in obsCont, under the
// reader's limit of 10 million). Prints the time, the peak growth in kB,
// the XML's size and the time to read the same XML into a tree with
// libxml2 and drop it (the floor: every check reads the tree).
int checkOne(int kind)
{
    QByteArray base = demoSample(QStringLiteral("nfe-4.00"));
    if (base.isEmpty())
        return 1;
    // Signed for real, then grown: the check reads the certificate and
    // digests the whole grown infNFe before it finds the digest differs,
    // the most a forger can make it do.
    QTemporaryDir dir;
    const QDateTime from(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC), to(QDate(2040, 1, 1), QTime(0, 0), Qt::UTC);
    const NfeSigner::Credential ca = NfeSigner::make(
        dir.filePath(QStringLiteral("ca")), NfeSigner::authority(QStringLiteral("AC BANCO"), from, to));
    const qsizetype key = base.indexOf("Id=\"NFe") + 7;
    const QString cnpj = QString::fromLatin1(base.mid(key + 6, 14));
    const NfeSigner::Credential leaf
        = NfeSigner::make(dir.filePath(QStringLiteral("leaf")), NfeSigner::eCnpj(cnpj, from, to), &ca);
    base = NfeSigner::sign(base, leaf);
    const qsizetype room = Danfe::MaxDocumentBytes - base.size() - 64;
    QByteArray beside;
    if (kind == 0) {
        beside = QByteArray("<a/>").repeated(room / 4);
    } else {
        const QByteArray one = "<obsCont xCampo=\"x\"><xTexto>" + QByteArray(9000000, 'x') + "</xTexto></obsCont>";
        beside = one.repeated(room / one.size());
    }
    QByteArray xml = base;
    xml.replace(QByteArray("<infCpl>"), beside + "<infCpl>");
    Conferencia::DocumentRow row;
    row.xml = xml;
    const qsizetype at = xml.indexOf("Id=\"NFe") + 7;
    row.chave = QString::fromLatin1(xml.mid(at, 44));
    row.numero = row.chave.mid(25, 9);
    row.tipo = QStringLiteral("APROVADA");
    row.data = QDate(2000 + row.chave.mid(2, 2).toInt(), row.chave.mid(4, 2).toInt(), 15);
    row.valor = QStringLiteral("100,00");
    Conferencia::DocumentContext context;
    context.companyCnpj = row.chave.mid(6, 14);
    context.expectedModel = QStringLiteral("55");
    const long before = currentKb();
    resetPeak();
    QStringList findings;
    const double ms = bestOf(1, [&] { findings = Conferencia::checkDocument(row, context).findings; });
    const long growth = peakKb() - before;
    const double floor = bestOf(1, [&] {
        xmlDocPtr doc = xmlReadMemory(xml.constData(), int(xml.size()), nullptr, nullptr, XML_PARSE_NONET);
        xmlFreeDoc(doc);
    });
    std::printf("%s %ld %lld %s\n", QByteArray::number(ms).constData(), growth, (long long)xml.size(),
        QByteArray::number(floor).constData());
    for (const QString &f : findings)
        std::printf("    %s\n", qPrintable(f));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc == 5 && std::strcmp(argv[1], "--one") == 0)
        return measureOne(cases[std::atoi(argv[2])], std::atoll(argv[3]), std::atoi(argv[4]));
    if (argc == 3 && std::strcmp(argv[1], "--check") == 0)
        return checkOne(std::atoi(argv[2]));
    if (argc == 4 && std::strcmp(argv[1], "--items") == 0)
        return itemsOne(argv[2], std::atoll(argv[3]));

    const auto measure = [](int k, qsizetype size, QList<QByteArray> &f) {
        QProcess one;
        one.start(QCoreApplication::applicationFilePath(),
            { QStringLiteral("--one"), QString::number(k), QString::number(size),
                QString::number(size >= 0 && size <= 1024 * 1024 ? 9 : 1) });
        one.waitForFinished(-1);
        f = one.readAllStandardOutput().trimmed().split(' ');
        if (one.exitCode() == 0 && f.size() >= 5)
            return true;
        std::fprintf(stderr, "%s: the measure of %lld bytes failed\n", cases[k].what, (long long)size);
        return false;
    };
    QList<QByteArray> f;
    // The NFC-e that took 15 s when a long word was measured prefix by
    // prefix.
    if (!measure(5, 3000, f))
        return 1;
    std::printf("NFC-e de %.1f KB com uma palavra de 3000 caracteres em xProd: %.2f ms (piso: %.4f ms)\n\n",
        f[3].toDouble() / 1024, f[0].toDouble(), f[1].toDouble());

    const qsizetype sizes[] = { 0, 1024, 64 * 1024, 1024 * 1024, 8 * 1024 * 1024, -1 };
    for (int k = 0; k < int(std::size(cases)); ++k) {
        double emptyMs = 0, first = 0;
        long emptyKb = 0;
        for (qsizetype size : sizes) {
            if (!measure(k, size, f))
                return 1;
            const double ms = f[0].toDouble(), floor = f[1].toDouble();
            const long growth = f[2].toLong();
            const double xmlBytes = f[3].toDouble(), textBytes = f[4].toDouble();
            if (size == 0) {
                emptyMs = ms;
                emptyKb = growth;
                std::printf("%s (a nota sem o texto: %.0f KB, %.2f ms, %ld KB de memória)\n", cases[k].what,
                    xmlBytes / 1024, ms, growth);
                std::printf("  %10s %10s %12s %11s %12s %8s %12s %14s\n", "texto", "ms", "ns/caractere", "x o de 1M",
                    "piso ns/car", "x piso", "memória/XML", "a mais/texto");
                continue;
            }
            // What the text adds to the note without it; below 1 MB that
            // is within the noise of a few milliseconds, so the ratio is to
            // the 1 MB figure.
            const double perChar = (ms - emptyMs) * 1e6 / textBytes;
            if (size == 1024 * 1024)
                first = perChar;
            char ratio[32] = "-";
            if (first > 0)
                std::snprintf(ratio, sizeof ratio, "%.2f", perChar / first);
            std::printf("  %9.0fK %10.1f %12.1f %11s %12.2f %8.0f %11.1fx %13.1fx\n", textBytes / 1024, ms, perChar,
                ratio, floor * 1e6 / textBytes, ms / std::max(floor, 1e-6), double(growth) * 1024 / xmlBytes,
                double(growth - emptyKb) * 1024 / textBytes);
        }
    }

    for (const char *name : { "nfe-4.00", "nfce-4.00" }) {
        std::printf("\n%s de itens repetidos\n  %10s %10s %8s %12s %12s %8s %12s\n", name[2] == 'c' ? "NFC-e" : "NF-e",
            "XML", "ms", "páginas", "ns/byte", "piso ns/byte", "x piso", "memória/XML");
        for (qsizetype size : { qsizetype(1024 * 1024), qsizetype(8 * 1024 * 1024), Danfe::MaxDocumentBytes }) {
            QProcess one;
            one.start(QCoreApplication::applicationFilePath(),
                { QStringLiteral("--items"), QString::fromLatin1(name), QString::number(size) });
            one.waitForFinished(-1);
            const QList<QByteArray> c = one.readAllStandardOutput().trimmed().split(' ');
            if (one.exitCode() != 0 || c.size() < 5) {
                std::fprintf(stderr, "the DANFE of %lld bytes of items failed\n", (long long)size);
                return 1;
            }
            const double ms = c[0].toDouble(), bytes = c[3].toDouble(), floor = c[4].toDouble();
            std::printf("  %9.0fK %10.1f %8lld %12.1f %12.2f %8.0f %11.1fx\n", bytes / 1024, ms, c[1].toLongLong(),
                ms * 1e6 / bytes, floor * 1e6 / bytes, ms / std::max(floor, 1e-6), c[2].toDouble() * 1024 / bytes);
        }
    }

    for (int kind = 0; kind < 2; ++kind) {
        QProcess one;
        one.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--check"), QString::number(kind) });
        one.waitForFinished(-1);
        QList<QByteArray> lines = one.readAllStandardOutput().split('\n');
        const QList<QByteArray> c = lines.takeFirst().trimmed().split(' ');
        if (one.exitCode() != 0 || c.size() < 4) {
            std::fprintf(stderr, "the check of a 64 MB note failed\n");
            return 1;
        }
        std::printf("%sConferência de uma nota de %.0f MB com %s: %.0f ms (ler a árvore: %.0f ms, %.1fx), "
                    "memória %.1fx o XML\n",
            kind == 0 ? "\n" : "", c[2].toDouble() / 1048576,
            kind == 0 ? "16 milhões de elementos vazios" : "textos de 9 MB em obsCont", c[0].toDouble(),
            c[3].toDouble(), c[0].toDouble() / std::max(c[3].toDouble(), 1e-6),
            c[1].toDouble() * 1024 / c[2].toDouble());
        std::printf("  a conferência diz:\n%s", lines.join('\n').constData());
    }
    return 0;
}

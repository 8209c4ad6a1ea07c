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
#include "NfeDocument.h"

#include <QGuiApplication>
#include <QProcess>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace {

QByteArray sample(const QString &name)
{
    QProcess gen;
    gen.start(QStringLiteral("python3"),
        { QStringLiteral(TAVREL_SOURCE_DIR "/scripts/gen_demo.py"), QStringLiteral("--sample"), name });
    gen.waitForFinished(120000);
    return gen.exitCode() == 0 ? gen.readAllStandardOutput() : QByteArray();
}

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
    const QByteArray base = sample(QString::fromLatin1(c.sample));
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
    qint64 sum = 0;
    const double floor = bestOf(runs, [&] {
        const QString s = QString::fromUtf8(t);
        for (QChar ch : s)
            sum += ch.unicode();
    });
    // Written without the locale's decimal comma, for the parent to read.
    std::printf("%s %s %ld %lld %lld %s\n", QByteArray::number(ms).constData(), QByteArray::number(floor).constData(),
        growth, (long long)xml.size(), (long long)t.size(), sum == 42 ? "!" : "");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc == 5 && std::strcmp(argv[1], "--one") == 0)
        return measureOne(cases[std::atoi(argv[2])], std::atoll(argv[3]), std::atoi(argv[4]));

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
    std::printf("NFC-e de %.1f KB com uma palavra de 3000 caracteres em xProd: %.2f ms\n\n", f[3].toDouble() / 1024,
        f[0].toDouble());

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
            const QByteArray ratio = first > 0 ? QByteArray::number(perChar / first, 'f', 2) : QByteArray("-");
            std::printf("  %9.0fK %10.1f %12.1f %11s %12.2f %8.0f %11.1fx %13.1fx\n", textBytes / 1024, ms, perChar,
                ratio.constData(), floor * 1e6 / textBytes, ms / std::max(floor, 1e-6),
                double(growth) * 1024 / xmlBytes, double(growth - emptyKb) * 1024 / textBytes);
        }
    }
    return 0;
}

// The check of a client's notes: the XML signature of 20,000 signed notes
// of about 8 KB on every core, against `xmlsec1 --verify` run once per file
// as a person would script it (timed over a sample of the same files and
// extrapolated), and the numbering check of 100,000 notes. Needs no
// database; nothing asserted.

#include "Conference.h"
#include "NfeDocument.h"
#include "NfeSigner.h"
#include "Numbering.h"
#include "Signature.h"
#include "TestFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRunnable>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <cstdio>
#include <vector>

namespace {

constexpr int Notes = 20000;
constexpr int Distinct = 500; // distinct signed documents, each used Notes / Distinct times
constexpr int ScriptSample = 200; // files given to xmlsec1, one process each
constexpr int NumberingNotes = 100000;
constexpr qsizetype BigNote = 64 * 1024 * 1024;
constexpr int Runs = 3;

struct Note
{
    QByteArray xml;
    QString cnpj;
    QDateTime issuedAt;
};

QDateTime at(int y, int m, int d)
{
    return QDateTime(QDate(y, m, d), QTime(0, 0), Qt::UTC);
}

// Every note given to `bad` once on every core; returns the seconds taken
// and the notes it called bad.
double onAll(const std::vector<const Note *> &notes, int threads, int &invalid,
    const std::function<bool(const Note &)> &bad)
{
    QThreadPool pool;
    pool.setMaxThreadCount(threads);
    std::atomic_int count = 0;
    std::atomic_size_t next = 0;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < threads; ++i) {
        pool.start(QRunnable::create([&] {
            // Work taken in small batches, so every thread stays busy to the end.
            constexpr size_t Batch = 32;
            for (size_t from = next.fetch_add(Batch); from < notes.size(); from = next.fetch_add(Batch)) {
                for (size_t j = from; j < std::min(from + Batch, notes.size()); ++j) {
                    if (bad(*notes[j]))
                        ++count;
                }
            }
        }));
    }
    pool.waitForDone();
    invalid = count;
    return t.nsecsElapsed() / 1e9;
}

double verifyAll(const std::vector<const Note *> &notes, const QString &rootsDir, int threads, int &invalid)
{
    return onAll(notes, threads, invalid, [&rootsDir](const Note &n) {
        return !Signature::verify(n.xml, n.cnpj, n.issuedAt, rootsDir).findings.isEmpty();
    });
}

// The check's streaming read of each note (no items, short values), with
// the layout's schema or without it; bad: a layout departure.
double readAll(const std::vector<const Note *> &notes, int threads, bool layout, int &departures)
{
    Danfe::ReadOptions options;
    options.items = false;
    options.textLimit = 256;
    options.layout = layout;
    return onAll(notes, threads, departures,
        [&options](const Note &n) { return !Danfe::read(n.xml, options).layout.isEmpty(); });
}

// A line of /proc/self/status, in kB.
qint64 memoryKb(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// Starts the peak memory (VmHWM) again from the present use.
void resetPeakMemory()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

// The key of a note: check digit modulo 11, weights 2..9 from the right.
QString keyOf(const QString &cnpj, int serie, qint64 number, const QDate &day)
{
    QString key = QStringLiteral("35%1%2%3%4%5%6%7")
                      .arg(day.toString(QStringLiteral("yyMM")), cnpj, QStringLiteral("55"))
                      .arg(serie, 3, 10, QLatin1Char('0'))
                      .arg(number, 9, 10, QLatin1Char('0'))
                      .arg(1)
                      .arg(qint64(number * 7919 % 100000000), 8, 10, QLatin1Char('0'));
    int total = 0, weight = 2;
    for (qsizetype i = key.size() - 1; i >= 0; --i) {
        total += (key.at(i).unicode() - 48) * weight;
        weight = weight == 9 ? 2 : weight + 1;
    }
    const int rest = total % 11;
    return key + QString::number(rest < 2 ? 0 : 11 - rest);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;

    // One client's notes, signed by its software with the company's e-CNPJ:
    // the generator's NF-e samples, each made distinct by its first item's
    // description.
    const QStringList samples { QStringLiteral("nfe-4.00"), QStringLiteral("nfe-3.10"), QStringLiteral("nfe-ibscbs"),
        QStringLiteral("nfe-sem-protocolo") };
    std::vector<Note> distinct;
    QList<Conferencia::DocumentRow> rows;
    QString caPath, companyCnpj;
    qint64 bytes = 0;
    NfeSigner::Credential ca, leaf;
    try {
        ca = NfeSigner::make(dir.filePath(QStringLiteral("ca")),
            NfeSigner::authority(QStringLiteral("AC TESTE RAIZ"), at(2010, 1, 1), at(2040, 1, 1)));
        caPath = ca.certificate;
        QDir().mkpath(dir.filePath(QStringLiteral("roots")));
        QFile::copy(ca.certificate, dir.filePath(QStringLiteral("roots/ca.pem")));
        for (const QString &name : samples) {
            const QByteArray plain = demoSample(name);
            if (plain.isEmpty()) {
                std::fprintf(stderr, "gen_demo.py --sample %s failed\n", qPrintable(name));
                return 1;
            }
            const Danfe::NfeDocument d = Danfe::parse(plain);
            if (companyCnpj.isEmpty()) {
                companyCnpj = d.emitente.cnpj;
                leaf = NfeSigner::make(dir.filePath(QStringLiteral("leaf")),
                    NfeSigner::eCnpj(companyCnpj, at(2015, 1, 1), at(2027, 12, 31)), &ca);
            }
            if (d.emitente.cnpj != companyCnpj) {
                std::fprintf(stderr, "sample %s is of another company\n", qPrintable(name));
                return 1;
            }
            const QDateTime issuedAt = QDateTime::fromString(d.emissao, Qt::ISODate);
            for (int v = 0; v < Distinct / int(samples.size()); ++v) {
                QByteArray xml = plain;
                xml.replace(xml.indexOf("<xProd>"), 7, "<xProd>" + QByteArray::number(v) + ' ');
                distinct.push_back({ NfeSigner::authorised(NfeSigner::sign(xml, leaf)), companyCnpj, issuedAt });
                bytes += distinct.back().xml.size();
                rows.append({ d.chave, d.numero, QStringLiteral("APROVADA"), issuedAt.date(), d.totais.nota,
                    d.protocolo.numero, distinct.back().xml });
            }
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "signing failed: %s\n", e.what());
        return 1;
    }
    for (const Note &n : distinct) {
        // Every note must read valid, or the figures would time something else.
        const QStringList findings = Signature::verify(n.xml, n.cnpj, n.issuedAt, {}).findings;
        if (!findings.isEmpty()) {
            std::fprintf(
                stderr, "a signed note does not read valid: %s\n", qPrintable(findings.join(QLatin1String("; "))));
            return 1;
        }
    }
    std::vector<const Note *> notes;
    QList<Conferencia::DocumentRow> documents;
    for (int i = 0; i < Notes; ++i) {
        notes.push_back(&distinct[size_t(i) % distinct.size()]);
        documents.append(rows.at(i % rows.size()));
    }
    std::printf("%d signed notes of one company (%zu distinct documents, %.1f KB on average), RSA 2048 SHA-1, "
                "one certificate\n",
        Notes, distinct.size(), bytes / 1024.0 / double(distinct.size()));

    const int cores = QThread::idealThreadCount();
    int invalid = 0;
    double best = 1e300, bestRoots = 1e300, bestOne = 1e300;
    for (int r = 0; r < Runs; ++r)
        best = std::min(best, verifyAll(notes, {}, cores, invalid));
    const int invalidNoRoots = invalid;
    for (int r = 0; r < Runs; ++r)
        bestRoots = std::min(bestRoots, verifyAll(notes, dir.filePath(QStringLiteral("roots")), cores, invalid));
    const int invalidRoots = invalid;
    const std::vector<const Note *> some(notes.begin(), notes.begin() + 2000);
    for (int r = 0; r < Runs; ++r)
        bestOne = std::min(bestOne, verifyAll(some, {}, 1, invalid) * (double(Notes) / double(some.size())));
    std::printf("Signature::verify, %d threads: %.2f s, %.0f notes/s (not valid: %d)\n", cores, best, Notes / best,
        invalidNoRoots);
    std::printf("Signature::verify with the roots folder (chain checked), %d threads: %.2f s, %.0f notes/s (not valid: "
                "%d)\n",
        cores, bestRoots, Notes / bestRoots, invalidRoots);
    std::printf(
        "Signature::verify, 1 thread (2,000 notes, extrapolated): %.2f s, %.0f notes/s\n", bestOne, Notes / bestOne);

    // The layout's cost: the same streaming read with the schema's
    // validation and without it, in the same run, several times.
    double bestPlain = 1e300, bestLayout = 1e300;
    int departures = 0, none = 0;
    for (int r = 0; r < Runs; ++r) {
        bestPlain = std::min(bestPlain, readAll(notes, cores, false, none));
        bestLayout = std::min(bestLayout, readAll(notes, cores, true, departures));
    }
    std::printf("Danfe::read as the check reads, %d threads: %.0f notes/s without the layout's schema, %.0f notes/s "
                "with it (%.2fx the time; departures: %d)\n",
        cores, Notes / bestPlain, Notes / bestLayout, bestLayout / bestPlain, departures);
    double onePlain = 1e300, oneLayout = 1e300;
    for (int r = 0; r < Runs; ++r) {
        onePlain = std::min(onePlain, readAll(some, 1, false, none));
        oneLayout = std::min(oneLayout, readAll(some, 1, true, departures));
    }
    std::printf("Danfe::read as the check reads, 1 thread (2,000 notes): %.0f notes/s without the schema, %.0f notes/s "
                "with it (%.2fx the time)\n",
        some.size() / onePlain, some.size() / oneLayout, oneLayout / onePlain);

    // The whole document check as the window runs it: key, key against the
    // row, XML against the row, and the signature.
    const Conferencia::DocumentContext context { companyCnpj, QStringLiteral("55"), {} };
    double bestCheck = 1e300;
    qsizetype withFindings = 0;
    QString example;
    for (int r = 0; r < Runs; ++r) {
        const std::atomic_bool stop = false;
        QElapsedTimer t;
        t.start();
        const QList<Conferencia::DocumentResult> results
            = Conferencia::checkDocuments(documents, context, stop, [](int) {});
        bestCheck = std::min(bestCheck, t.nsecsElapsed() / 1e9);
        withFindings = 0;
        for (const Conferencia::DocumentResult &d : results) {
            if (!d.findings.isEmpty() && withFindings++ == 0)
                example = d.findings.join(QLatin1String("; "));
        }
    }
    std::printf("Conferencia::checkDocuments (all cores): %.2f s, %.0f notes/s (notes with findings: %lld%s%s)\n",
        bestCheck, Notes / bestCheck, static_cast<long long>(withFindings), example.isEmpty() ? "" : ", e.g. ",
        qPrintable(example));

    // What a person would script: one xmlsec1 process per file, in turn.
    const QString files = dir.filePath(QStringLiteral("files"));
    QDir().mkpath(files);
    QStringList paths;
    for (int i = 0; i < ScriptSample; ++i) {
        const QString path = QStringLiteral("%1/%2.xml").arg(files).arg(i);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(notes[size_t(i)]->xml) < 0)
            return 1;
        paths << path;
    }
    int refused = 0;
    QElapsedTimer script;
    script.start();
    for (const QString &path : paths) {
        QProcess x;
        x.start(QStringLiteral("xmlsec1"),
            { QStringLiteral("--verify"), QStringLiteral("--enabled-reference-uris"), QStringLiteral("same-doc"),
                QStringLiteral("--id-attr:Id"), QStringLiteral("http://www.portalfiscal.inf.br/nfe:infNFe"),
                QStringLiteral("--trusted-pem"), caPath, path });
        if (!x.waitForStarted(10000)) {
            std::fprintf(stderr, "xmlsec1 not found: install the xmlsec1 package (scripts/install-deps.sh)\n");
            return 1;
        }
        x.waitForFinished(60000);
        if (x.exitStatus() != QProcess::NormalExit || x.exitCode() != 0)
            ++refused;
    }
    const double perFile = script.nsecsElapsed() / 1e9 / ScriptSample;
    const double scriptTotal = perFile * Notes;
    std::printf("xmlsec1 --verify once per file: %.1f ms a file over %d files (refused: %d), %.0f notes/s; "
                "%d notes: %.0f s extrapolated\n",
        perFile * 1000, ScriptSample, refused, 1 / perFile, Notes, scriptTotal);
    std::printf("ratio, script / Signature::verify: %.0fx on %d threads (%.0fx with the roots), %.0fx on 1 thread; "
                "script / checkDocuments: %.0fx (goal: 20x or more)\n",
        scriptTotal / best, cores, scriptTotal / bestRoots, scriptTotal / bestOne, scriptTotal / bestCheck);

    // A note of 64 MB (the generator's 990 items repeated): far beyond the
    // layout, read without copying its bytes; its tree is what it costs.
    try {
        QByteArray big = demoSample(QStringLiteral("nfe-long"));
        const qsizetype from = big.indexOf("<det "), to = big.lastIndexOf("</det>") + 6;
        const QByteArray items = big.mid(from, to - from);
        QByteArray more;
        while (more.size() < BigNote)
            more += items;
        big.insert(to, more);
        more.clear();
        const Danfe::NfeDocument d = Danfe::parse(demoSample(QStringLiteral("nfe-long")));
        const QByteArray signedBig = NfeSigner::sign(big, leaf);
        big.clear();
        // The signing's tree is freed, but glibc would keep it for reuse.
        malloc_trim(0);
        const qint64 rss = memoryKb("VmRSS:");
        resetPeakMemory();
        QElapsedTimer t;
        t.start();
        const Signature::Result r
            = Signature::verify(signedBig, d.emitente.cnpj, QDateTime::fromString(d.emissao, Qt::ISODate), {});
        const double ms = t.nsecsElapsed() / 1e6;
        std::printf("a signed note of %.1f MB: Signature::verify %.0f ms (%s), memory peak %.0f MB above the "
                    "document's own\n",
            signedBig.size() / 1048576.0, ms,
            r.findings.isEmpty() ? "valid" : qPrintable(r.findings.join(QLatin1String("; "))),
            (memoryKb("VmHWM:") - rss) / 1024.0);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "the large note could not be signed: %s\n", e.what());
        return 1;
    }

    // The numbering of 100,000 notes of one series: a few gaps, cancelled
    // numbers, duplicates and other statuses, as a period's statement gives them.
    const QString cnpj = QStringLiteral("33182946000175");
    QList<Conferencia::NoteRow> numbered;
    numbered.reserve(NumberingNotes + 200);
    QRandomGenerator rng(20240711);
    const QDate first(2026, 11, 1);
    for (qint64 n = 1; numbered.size() < NumberingNotes; ++n) {
        if (rng.bounded(1000) == 0)
            continue;
        const QDate day = first.addDays(int(n * 30 / NumberingNotes));
        Conferencia::NoteRow row { keyOf(cnpj, 1, n, day), QString::number(n), QStringLiteral("APROVADA"), day,
            QStringLiteral("%1,%2").arg(rng.bounded(1, 5000)).arg(rng.bounded(100), 2, 10, QLatin1Char('0')) };
        const int kind = rng.bounded(1000);
        if (kind < 5)
            row.tipo = QStringLiteral("CANCELADA");
        else if (kind < 7)
            row.tipo = QStringLiteral("DENEGADA");
        else if (kind < 9)
            numbered.append({ keyOf(cnpj, 1, n, day.addDays(1)), row.numero, row.tipo, row.data, row.valor });
        numbered.append(row);
    }
    const QHash<QString, qint64> lastBefore { { Conferencia::seriesKey(QStringLiteral("55"), QStringLiteral("001")),
        0 } };
    double bestNumbering = 1e300;
    qsizetype findings = 0;
    for (int r = 0; r < 5; ++r) {
        QElapsedTimer t;
        t.start();
        const Conferencia::NumberingResult result = Conferencia::checkNumbering(numbered, lastBefore);
        bestNumbering = std::min(bestNumbering, t.nsecsElapsed() / 1e6);
        findings = result.findings.size();
    }
    std::printf("Conferencia::checkNumbering of %lld notes: %.1f ms (best of 5; %lld findings; goal: under 1 s)\n",
        static_cast<long long>(numbered.size()), bestNumbering, static_cast<long long>(findings));
    return 0;
}

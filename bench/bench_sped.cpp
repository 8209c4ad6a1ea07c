// The client's EFD ICMS/IPI read by Sped::read: a file of N C100 (100,000
// unless given: about 400 MB), each with 15 C170 of about 250 bytes and 2
// C190, in Latin-1 and ending in a signature, made in a temporary folder;
// its speed in MB/s (10^6 bytes) and its peak memory growth, against the
// floor in the same run: one pass of QFile::read in the reader's chunk size
// with a memchr count of the line feeds. Best of three runs each, after one
// pass that brings the file into the page cache; nothing asserted.

#include "BenchSupport.h"
#include "SpedFile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Made
{
    // Both counts are filled by makeFile and serve as the reference for the run: bytes gives the
    // MB/s, and lines is what Sped::read must report at the end. The signature is in bytes but not
    // in lines.
    qint64 bytes = 0;
    qint64 lines = 0;
};

// Writes an amount held in whole cents with a decimal comma and two padded digits: 150007 becomes
// 1500,07. Amounts must not be negative, since the remainder would carry its own sign.
QByteArray money(qint64 cents)
{
    return QByteArray::number(cents / 100) + ',' + QByteArray::number(cents % 100).rightJustified(2, '0');
}

// Contents as an ERP writes them: varied numbers, Latin-1 descriptions.
Made makeFile(const QString &path, int documents)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    Made made;
    QByteArray out;
    // Each record goes through here so that made.lines stays right; the totals in C990 and 9999
    // are worked out from it.
    auto line = [&](const QByteArray &l) {
        out += l;
        out += "\r\n";
        ++made.lines;
    };
    auto flush = [&] {
        f.write(out);
        made.bytes += out.size();
        out.clear();
    };
    line(QByteArray("|0000|017|0|01112025|30112025|COM\xC9RCIO S\xC3O JO\xC3O LTDA|33182946000175||RS|0961234567|"
                    "4314902|||A|1|"));
    line("|0001|0|");
    // The address literal is cut after \xC1 because the next letter, C, is a hexadecimal digit and
    // would be read as part of the escape. With the two records above, these 50 make the 52 lines
    // that the C990 total takes off.
    for (int p = 0; p < 50; ++p)
        line("|0150|F" + QByteArray::number(p) + "|FORNECEDOR " + QByteArray::number(p)
            + " IND\xDASTRIA E COM\xC9RCIO LTDA|1058|" + QByteArray::number(11222333000100LL + p) + "||"
            + QByteArray::number(960000000 + p)
            + "|4314902||RUA DAS AC\xC1"
              "CIAS|"
            + QByteArray::number(100 + p) + "||CENTRO|");
    line("|C001|0|");
    for (int i = 0; i < documents; ++i) {
        const QByteArray numero = QByteArray::number(100000 + i);
        // 27 fixed digits, the number padded to nine, a 1 and seven digits that vary with i make
        // the 44 of a key.
        const QByteArray chave = "432511331829460001755500100" + numero.rightJustified(9, '0') + "1"
            + QByteArray::number(10000000 + i % 89999999).right(7);
        // Cents between 150000 and 1049999; document 1 gets 157919, written 1579,19. The LL
        // matters: as an int the product would overflow from i = 271182 on.
        const qint64 total = 150000 + (i * 7919LL) % 900000;
        const bool entrada = i % 3 == 0;
        line("|C100|" + QByteArray(entrada ? "0" : "1") + '|' + QByteArray(entrada ? "1" : "0") + "|F"
            + QByteArray::number(i % 50) + "|55|00|1|" + numero + '|' + chave + '|' + QByteArray::number(10 + i % 20)
            + "112025|" + QByteArray::number(10 + i % 20) + "112025|" + money(total) + "|1|0,00|0,00|" + money(total)
            + "|0|0,00|0,00|0,00|" + money(total) + '|' + money(total * 18 / 100) + "|0,00|0,00|0,00|"
            + money(total * 165 / 10000) + '|' + money(total * 76 / 1000) + "|0,00|0,00|");
        for (int k = 0; k < 15; ++k) {
            // The division drops the remainder, so the items may add up to a little less than the
            // document: 157919 gives 15 items of 10527, 14 cents short.
            const qint64 item = total / 15;
            line("|C170|" + QByteArray::number(k + 1) + "|PRD" + QByteArray::number(1000 + (i + k) % 5000)
                + "|PARAFUSO SEXTAVADO A\xC7O INOX M8X30 CAIXA C/ 100 UNIDADES REF " + QByteArray::number(k) + "|"
                + QByteArray::number(1 + k) + ",00000|CX|" + money(item) + "|0,00|0|000|5102||" + money(item)
                + "|18,00|" + money(item * 18 / 100) + "|0,00|0,00|0,00|0|50||" + money(item) + "|0,00|0,00|01|"
                + money(item) + "|1,6500|||" + money(item * 165 / 10000) + "|01|" + money(item) + "|7,6000|||"
                + money(item * 76 / 1000) + "|3.1.01.001|0,00|");
        }
        // The two C190 split the total without losing a cent, the second taking what the first
        // leaves: 157919 becomes 78959 and 78960. Nine percent of the total is 18% of the first
        // half.
        line("|C190|000|5102|18,00|" + money(total / 2) + '|' + money(total / 2) + '|' + money(total * 9 / 100)
            + "|0,00|0,00|0,00|0,00||");
        line("|C190|060|5405|0,00|" + money(total - total / 2) + "|0,00|0,00|0,00|0,00|0,00|0,00||");
        // Writing in pieces of about 8 MiB keeps the maker's own memory small however many
        // documents are asked for.
        if (out.size() > 8 * 1024 * 1024)
            flush();
    }
    // Block C from C001 to C990.
    line("|C990|" + QByteArray::number(made.lines - 52 + 1) + '|');
    line("|9001|0|");
    line("|9990|3|");
    // Counts itself, hence the + 1. With one document there are 71 lines up to its last C190, C990
    // declares 20 (C001, the 18 of the document and itself), and this record declares 75.
    line("|9999|" + QByteArray::number(made.lines + 1) + '|');
    // The signature the validation program appends.
    QByteArray signature(8192, '\0');
    // 131 is odd, so every run of 256 bytes holds each byte value once. The signature therefore
    // contains 32 line feeds, which the floor counts and the reader is expected to leave out.
    for (int i = 0; i < signature.size(); ++i)
        signature[i] = char((i * 131 + 7) % 256);
    out += signature;
    // Writes what is left below the 8 MiB mark and the signature, and completes made.bytes.
    flush();
    return made;
}

// The floor: the same reads, and the line feeds counted.
qint64 floorPass(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    QByteArray buffer(Sped::ChunkBytes, Qt::Uninitialized);
    qint64 lines = 0;
    for (;;) {
        const qint64 got = f.read(buffer.data(), Sped::ChunkBytes);
        // Zero is the end of the file and a negative value a read error; both end the pass.
        if (got <= 0)
            break;
        const char *p = buffer.constData();
        const char *const end = p + got;
        while ((p = static_cast<const char *>(std::memchr(p, '\n', std::size_t(end - p))))) {
            ++lines;
            ++p;
        }
    }
    return lines;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Text that is not a number gives 0 from atoi, which becomes one document.
    const int documents = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("efd.txt"));
    const Made made = makeFile(path, documents);
    const double mb = made.bytes / 1e6;
    floorPass(path); // into the page cache

    qint64 kept = 0, summaries = 0, findings = 0, lines = 0;
    // Negative means not measured yet: only the first run sets it, as later ones may start with
    // memory the allocator has kept.
    long growth = -1;
    const double read = bestOf(3, [&] {
        resetPeak();
        const long before = currentKb();
        const Sped::Reading r = Sped::read(path);
        if (growth < 0)
            growth = peakKb() - before;
        // The counts are taken inside the timed run because the reading is freed when it ends.
        kept = r.documents.size();
        summaries = 0;
        for (const Sped::C100 &d : r.documents)
            summaries += d.c190.size();
        findings = r.findings.size();
        lines = r.lines;
    });
    qint64 counted = 0;
    resetPeak();
    const long beforeFloor = currentKb();
    const double floor = bestOf(3, [&] { counted = floorPass(path); });
    const long floorGrowth = peakKb() - beforeFloor;

    std::printf("file %.1f MB: %d C100, %d C190, %d C170, %lld lines (chunk %lld KiB)\n", mb, documents, documents * 2,
        documents * 15, (long long)made.lines, (long long)(Sped::ChunkBytes / 1024));
    std::printf("Sped::read           %8.1f ms  %7.1f MB/s  (peak memory growth %ld MiB; kept %lld C100, %lld C190, "
                "%lld findings, %lld lines)\n",
        read, mb / (read / 1000), growth / 1024, (long long)kept, (long long)summaries, (long long)findings,
        (long long)lines);
    // The line feeds shown here exceed the file's lines by the 32 of the signature.
    std::printf("floor: read + memchr %8.1f ms  %7.1f MB/s  (peak memory growth %ld MiB; %lld line feeds)\n", floor,
        mb / (floor / 1000), floorGrowth / 1024, (long long)counted);
    std::printf("ratio read / floor   %.2f\n", read / floor);
    // A mismatch is only printed; the exit code stays 0.
    if (kept != documents || summaries != 2LL * documents || findings != 0 || lines != made.lines)
        std::printf("WARNING: the reading does not match the file made\n");
    return 0;
}

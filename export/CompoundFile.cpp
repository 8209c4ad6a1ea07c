#include "CompoundFile.h"

#include "DeviceWriter.h"

#include <QtEndian>

#include <cstring>

namespace {

constexpr qsizetype SectorSize = 512;
constexpr quint32 EntriesPerSector = SectorSize / 4;
constexpr quint32 HeaderDifatEntries = 109;
// A DIFAT sector's last entry links to the next DIFAT sector.
constexpr quint32 DifatEntriesPerSector = EntriesPerSector - 1;

constexpr quint32 DifSect = 0xFFFFFFFC;
constexpr quint32 FatSect = 0xFFFFFFFD;
constexpr quint32 EndOfChain = 0xFFFFFFFE;
constexpr quint32 FreeSect = 0xFFFFFFFF;
constexpr quint32 NoStream = 0xFFFFFFFF;

constexpr quint32 ceilDiv(quint64 a, quint64 b)
{
    return quint32((a + b - 1) / b);
}

void put16(QByteArray &b, qsizetype at, quint16 v)
{
    qToLittleEndian(v, b.data() + at);
}

void put32(QByteArray &b, qsizetype at, quint32 v)
{
    qToLittleEndian(v, b.data() + at);
}

// One 128-byte directory entry; an empty name gives the unused entry, whose
// fields are all zero but for the three links.
QByteArray directoryEntry(const QString &name, quint8 type, quint32 child, quint32 start, quint32 size)
{
    QByteArray e(128, '\0');
    put32(e, 68, NoStream);
    put32(e, 72, NoStream);
    put32(e, 76, child);
    if (name.isEmpty())
        return e;
    const qsizetype units = qMin<qsizetype>(name.size(), 31);
    for (qsizetype i = 0; i < units; ++i)
        put16(e, 2 * i, name.at(i).unicode());
    put16(e, 64, quint16(2 * (units + 1)));
    e[66] = char(type);
    e[67] = 1; // black: a tree of one node
    put32(e, 116, start);
    put32(e, 120, size);
    return e;
}

} // namespace

bool CompoundFile::write(QIODevice *device, const QString &streamName, const QByteArray &stream, QString *error)
{
    if (stream.size() < MinimumStreamSize || quint64(stream.size()) > 0x7FFFFFFFu) {
        *error = QStringLiteral("Tamanho de fluxo inválido para o arquivo: %1 bytes.").arg(stream.size());
        return false;
    }

    // Layout: the stream from sector 0, then one directory sector, then the
    // FAT, then the DIFAT sectors the header's 109 slots cannot hold. The
    // FAT also maps its own sectors and the DIFAT's, hence the fixed point.
    const quint32 streamSectors = ceilDiv(stream.size(), SectorSize);
    quint32 fatSectors = 0;
    quint32 difatSectors = 0;
    for (;;) {
        const quint32 total = streamSectors + 1 + fatSectors + difatSectors;
        const quint32 fat = ceilDiv(total, EntriesPerSector);
        const quint32 difat = fat > HeaderDifatEntries ? ceilDiv(fat - HeaderDifatEntries, DifatEntriesPerSector) : 0;
        if (fat == fatSectors && difat == difatSectors)
            break;
        fatSectors = fat;
        difatSectors = difat;
    }
    const quint32 directorySector = streamSectors;
    const quint32 firstFatSector = directorySector + 1;
    const quint32 firstDifatSector = firstFatSector + fatSectors;

    QByteArray header(SectorSize, '\0');
    static const unsigned char signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    memcpy(header.data(), signature, sizeof signature);
    put16(header, 24, 0x003E); // minor version
    put16(header, 26, 0x0003); // major version 3: 512-byte sectors
    put16(header, 28, 0xFFFE); // little-endian
    put16(header, 30, 9);      // sector size 2^9
    put16(header, 32, 6);      // mini sector size 2^6
    put32(header, 44, fatSectors);
    put32(header, 48, directorySector);
    put32(header, 56, MinimumStreamSize); // mini stream cutoff
    put32(header, 60, EndOfChain);        // no mini FAT
    put32(header, 68, difatSectors ? firstDifatSector : EndOfChain);
    put32(header, 72, difatSectors);
    for (quint32 i = 0; i < HeaderDifatEntries; ++i)
        put32(header, 76 + 4 * i, i < fatSectors ? firstFatSector + i : FreeSect);

    DeviceWriter out(device);
    out.write(header);
    out.write(stream);
    const qsizetype tail = qsizetype(streamSectors) * SectorSize - stream.size();
    out.write(QByteArray(tail, '\0'));

    QByteArray directory;
    directory += directoryEntry(QStringLiteral("Root Entry"), 5, 1, EndOfChain, 0);
    directory += directoryEntry(streamName, 2, NoStream, 0, quint32(stream.size()));
    directory += directoryEntry({}, 0, NoStream, 0, 0);
    directory += directoryEntry({}, 0, NoStream, 0, 0);
    out.write(directory);

    // The FAT, written a sector at a time so a large workbook needs no
    // second copy of its table in memory.
    const quint32 totalSectors = firstDifatSector + difatSectors;
    QByteArray sector(SectorSize, '\0');
    for (quint32 f = 0; f < fatSectors; ++f) {
        for (quint32 i = 0; i < EntriesPerSector; ++i) {
            const quint32 s = f * EntriesPerSector + i;
            quint32 v = FreeSect;
            if (s < streamSectors)
                v = s + 1 == streamSectors ? EndOfChain : s + 1;
            else if (s == directorySector)
                v = EndOfChain;
            else if (s < firstDifatSector)
                v = FatSect;
            else if (s < totalSectors)
                v = DifSect;
            put32(sector, 4 * i, v);
        }
        out.write(sector);
    }

    for (quint32 d = 0; d < difatSectors; ++d) {
        for (quint32 i = 0; i < DifatEntriesPerSector; ++i) {
            const quint32 fat = HeaderDifatEntries + d * DifatEntriesPerSector + i;
            put32(sector, 4 * i, fat < fatSectors ? firstFatSector + fat : FreeSect);
        }
        put32(sector, 4 * DifatEntriesPerSector, d + 1 < difatSectors ? firstDifatSector + d + 1 : EndOfChain);
        out.write(sector);
    }

    if (!out.finish()) {
        *error = out.errorString();
        return false;
    }
    return true;
}

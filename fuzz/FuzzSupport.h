#pragma once

#include "Failure.h"

#include <QByteArray>
#include <QDate>
#include <QString>

#include <cstddef>
#include <cstdint>

// What the fuzz targets share. Each target hands libFuzzer's bytes to one
// reader of the program; a Failure is the reader refusing the input as it
// should, so it is swallowed. Anything else escaping (another exception, a
// crash, a sanitizer report, a leak) is what the fuzzer is looking for.
namespace Fuzz {

// A copy, not QByteArray::fromRawData: the program always gets its bytes
// from Qt, which ends them with a '\0', and a reader relying on that is no
// finding.
inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
}

// The program's application object, made once for the process. Qt takes
// the options it knows out of the arguments it is given, so it gets its
// own and libFuzzer keeps its.
template<class Application> void startApplication(int argc, char **argv)
{
    static int qtArgc = 1;
    static char name[] = "tavrel-fuzz";
    static char *qtArgv[] = { argc > 0 ? argv[0] : name, nullptr };
    static Application app(qtArgc, qtArgv);
}

template<class Read> int refusing(Read read)
{
    try {
        read();
    } catch (const Failure &) {
    }
    return 0;
}

// The access key an NF-e names in infNFe's Id, or empty. The targets take
// the row's key, the issuer and the month of issue from it, as a stored
// note has them, so that a mutated note still reaches the checks behind
// the comparisons instead of stopping at the first difference.
inline QString keyIn(const QByteArray &xml)
{
    static const QByteArray marker = QByteArrayLiteral("Id=\"NFe");
    const qsizetype at = xml.indexOf(marker);
    if (at < 0)
        return {};
    return QString::fromLatin1(xml.mid(at + marker.size(), 44));
}

// The issuer's CNPJ and the month of issue, as the key carries them.
inline QString issuerInKey(const QString &key)
{
    return key.mid(6, 14);
}

inline QDate monthInKey(const QString &key)
{
    const QDate day(2000 + key.mid(2, 2).toInt(), key.mid(4, 2).toInt(), 15);
    return day.isValid() ? day : QDate(2026, 1, 15);
}

} // namespace Fuzz

// The XML-DSig check of a note, with the issuer and the moment of issue
// the key of the input names, as the document check would pass them.
#include "FuzzSupport.h"

#include "Signature.h"

#include <QDateTime>
#include <QTimeZone>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray xml = Fuzz::bytes(data, size);
    const QString key = Fuzz::keyIn(xml);
    const QDateTime issuedAt(Fuzz::monthInKey(key), QTime(12, 0), QTimeZone(-3 * 3600));
    // See fuzz_documentcheck.cpp: the demo authority's folder, when given.
    const QString roots = QString::fromLocal8Bit(std::getenv("TAVREL_FUZZ_ROOTS"));
    // verify() promises to throw nothing; a Failure is let pass here as in
    // every target, and any other exception is a finding.
    return Fuzz::refusing([&] { Signature::verify(xml, Fuzz::issuerInKey(key), issuedAt, roots); });
}

// The authenticity check of one stored document, as the conference runs it
// on every row: the key against the row, the XML against the row, and the
// signature.
#include "FuzzSupport.h"

#include "DocumentCheck.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Conferencia::DocumentRow row;
    row.xml = Fuzz::bytes(data, size);
    // The row says what the note claims to be, so that an input close to a
    // real note is compared all the way through; a key that is no key still
    // goes in, since a row may hold one.
    row.chave = Fuzz::keyIn(row.xml);
    row.numero = row.chave.mid(25, 9);
    row.tipo = QStringLiteral("APROVADA");
    row.data = Fuzz::monthInKey(row.chave);
    row.valor = QStringLiteral("100,00");
    row.protocolo = QStringLiteral("135260000000001");

    Conferencia::DocumentContext context;
    context.companyCnpj = Fuzz::issuerInKey(row.chave);
    context.expectedModel = row.chave.mid(20, 2) == u"65" ? QStringLiteral("65") : QStringLiteral("55");
    // The demo authority's folder (make-corpus.sh makes it) has the chain
    // checked too; without it the chain is left out, as for a user who
    // installed no roots.
    context.icpRootsDir = QString::fromLocal8Bit(std::getenv("TAVREL_FUZZ_ROOTS"));

    return Fuzz::refusing([&] { Conferencia::checkDocument(row, context); });
}

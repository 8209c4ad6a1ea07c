#pragma once

#include "PackedBlob.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

// The authenticity check of each stored document: its key, the key
// against its row, the XML against its row, and the XML-DSig signature.
namespace Conferencia {

struct DocumentRow
{
    QString chave;
    QString numero;
    QString tipo;
    QDate data;
    QString valor;
    QString protocolo;
    QByteArray xml; // empty when the row has none (shared, not copied)
    PackedBlob packedXml; // or the document as the search keeps it, unpacked only to be checked
    QByteArray document() const { return xml.isEmpty() && !packedXml.isEmpty() ? packedXml.unpack() : xml; }
};

struct DocumentContext
{
    QString companyCnpj;   // the chosen company, as CADASTRO holds it (masked or not)
    QString expectedModel; // "55" for DETALHE_NOTA, "65" for DETALHE_NOTA_NFCE
    QString icpRootsDir;   // security/icp_roots_dir; empty: the chain is not checked
};

struct DocumentResult
{
    QString chave;
    QString numero;
    QDate data;
    QStringList findings; // each worded for the accountant; empty: nothing found
    bool signatureChecked = false; // the signature could be verified at all
    bool chainChecked = false;     // the certificate chain was checked against the roots
    bool signatureValid = false;   // checked and sound: digest, signature, certificate CNPJ, validity, chain if checked
    bool protocolProven = false;   // the protocol carries the authority's signature, and it verifies
};

// Informational, not a finding: a document whose signature was verified
// (signatureChecked) but whose chain was not (chainChecked false) carries
// no text in findings; the window counts those in its summary with this
// text.
QString chainNotCheckedNote();

// Informational too: a document whose protocol carries no signature of the
// authority (protocolProven false, no finding about it) cannot show offline
// that the authority authorised it; the window says so once, with a count.
QString protocolNotProvenNote();

// True when the key has 44 characters and its modulo-11 check digit is
// right (letters of an alphanumeric CNPJ count as their code minus 48).
bool keyCheckDigitValid(const QString &chave);

DocumentResult checkDocument(const DocumentRow &row, const DocumentContext &context);

} // namespace Conferencia

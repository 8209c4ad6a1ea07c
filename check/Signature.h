#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

// The XML-DSig signature of an NF-e/NFC-e, verified with xmlsec (OpenSSL):
// the digest of the referenced infNFe after its transforms, the RSA
// signature over SignedInfo with the certificate the document carries, the
// certificate's CNPJ and its validity at the time of issue, and, when the
// user installed the ICP-Brasil roots, its chain.
namespace Signature {

enum class Chain { NotChecked, Trusted, Untrusted };
// The authority's signature of the protocol (protNFe/Signature over infProt).
enum class Proof { Absent, Valid, Invalid };

struct Result
{
    bool present = false;    // a Signature element was found
    bool digestValid = false; // the referenced infNFe is as signed
    bool signatureValid = false; // SignedInfo's RSA signature verifies with the carried certificate
    QString certificateCnpj; // the CNPJ in the certificate's subject, when readable
    QDateTime notBefore;
    QDateTime notAfter;
    Chain chain = Chain::NotChecked;
    Proof protocol = Proof::Absent; // Invalid comes with its finding
    QStringList findings; // worded for the accountant; empty: valid
};

// The document must be in the layout's envelope (NfeEnvelope.h), and its
// signature made with the layout's algorithms; otherwise the one finding
// says what is outside them and nothing is counted valid.
// issuerCnpj: the emitente's CNPJ (digits/letters only); issuedAt: dhEmi;
// both as read from the one infNFe the envelope places, which is the only
// element the signature may reference.
// rootsDir: a folder of PEM/DER roots, or empty. Never throws: a document
// xmlsec cannot read gives a finding. No entity is expanded and nothing is
// fetched from the network.
Result verify(const QByteArray &xml, const QString &issuerCnpj, const QDateTime &issuedAt, const QString &rootsDir);

// Starts libxml2 and xmlsec once for the process (verify does it itself);
// for other code of the program that uses xmlsec too. False when xmlsec
// could not be started.
bool initialize();

} // namespace Signature

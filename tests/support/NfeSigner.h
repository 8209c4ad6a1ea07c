#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// Certificates made with the openssl command, and notes signed with xmlsec
// the way an issuer's software signs them: an enveloped signature over
// infNFe (C14N 1.0, RSA-SHA1, SHA-1 digest) placed after it inside NFe,
// with the certificate in KeyInfo/X509Data. Every failure throws Failure.
namespace NfeSigner {

struct Request
{
    QString commonName; // e.g. "EMPRESA TESTE:12345678000195"
    QString altNameCnpj; // the ICP-Brasil otherName 2.16.76.1.3.3; empty: none
    QDateTime notBefore;
    QDateTime notAfter;
    bool authority = false; // may issue certificates
};

// An e-CNPJ as ICP-Brasil issues it: the CNPJ after the name in the CN and
// in the subject's alternative name.
Request eCnpj(const QString &cnpj, const QDateTime &notBefore, const QDateTime &notAfter);
// A certification authority of the given name.
Request authority(const QString &name, const QDateTime &notBefore, const QDateTime &notAfter);

struct Credential
{
    QString dir; // the folder holding its files (and, for an authority, its records)
    QString certificate; // PEM certificate
    QString key; // PEM private key, unencrypted
};

// Makes a key and its certificate in dir (created when missing), issued by
// issuer, or self-signed when issuer is null.
Credential make(const QString &dir, const Request &request, const Credential *issuer = nullptr);

// The note signed by signer; an existing Signature element of NFe (the
// demo generator's placeholder) is replaced where it stands, otherwise
// the signature becomes NFe's last child. carried: further PEM
// certificates (intermediates) written after the signer's in X509Data.
QByteArray sign(const QByteArray &xml, const Credential &signer, const QStringList &carried = {});

// The ways a signature may stray from the NF-e's own, so that tests can
// see how the program takes each one.
enum class Canonicalization { Inclusive, InclusiveWithComments, Exclusive, ExclusiveWithComments };
enum class SignatureMethod { RsaSha1, RsaSha256, HmacSha1 };
enum class Digest { Sha1, Sha256 };

struct Transform
{
    enum class Kind {
        Enveloped,
        InclusiveC14N,
        InclusiveC14NWithComments,
        ExclusiveC14N,
        ExclusiveC14NWithComments,
        XPath,
        Xslt,
    };
    Kind kind = Kind::Enveloped;
    // XPath: the expression; Xslt: the whole stylesheet; exclusive C14N:
    // the InclusiveNamespaces prefix list (empty: none).
    QByteArray text;
    // XPath: the (prefix, namespace URI) pairs the expression uses.
    QList<QPair<QByteArray, QByteArray>> namespaces;
};

enum class Placement {
    InNFe, // replaces NFe's Signature where it stands, else NFe's last child
    InNfeProc, // right after NFe in nfeProc (or replacing nfeProc's Signature); none left in NFe
};

// Every default is the NF-e's own choice: sign(xml, signer, SignOptions {})
// gives the same bytes as sign(xml, signer).
struct SignOptions
{
    Canonicalization canonicalization = Canonicalization::Inclusive;
    SignatureMethod signatureMethod = SignatureMethod::RsaSha1;
    QByteArray hmacSecret; // HmacSha1's key; signer is not used then
    Digest digest = Digest::Sha1;
    QList<Transform> transforms { Transform { Transform::Kind::Enveloped, {}, {} },
        Transform { Transform::Kind::InclusiveC14N, {}, {} } };
    QByteArray uri; // the Reference's URI; empty: "#" + infNFe's Id
    bool emptyUri = false; // URI="", the whole document (uri is ignored)
    // A second Reference with the same digest and transforms, e.g. "#ID..."
    // of infProt; the element bearing that Id is found anywhere in the
    // document. Empty: none.
    QByteArray secondUri;
    // X509Data's certificates, in this order; empty: the signer's then
    // carried (only carried for HMAC, and no KeyInfo when there is none).
    QStringList certificates;
    bool rootFirst = false; // X509Data's certificates written in reverse: the authorities' before the signer's
    Placement placement = Placement::InNFe;
};

QByteArray sign(
    const QByteArray &xml, const Credential &signer, const SignOptions &options, const QStringList &carried = {});

// The note as the authority authorised it: protNFe's digVal set to the
// signature's DigestValue (the demo generator's unsigned notes carry a
// placeholder there). A note without digVal is returned as it is.
QByteArray authorised(QByteArray xml);

// The protocol signed as the authority signs it: infProt gets the Id
// "ID" + nProt, and an enveloped signature over it (C14N 1.0, RSA-SHA1)
// with the authority's certificate becomes protNFe's last child.
QByteArray signProtocol(const QByteArray &xml, const Credential &authority);

} // namespace NfeSigner

#pragma once

#include <QByteArray>
#include <QDateTime>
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

} // namespace NfeSigner

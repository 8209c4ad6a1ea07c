#include "NfeSigner.h"

#include "Failure.h"
#include "Signature.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/valid.h>

#include <xmlsec/base64.h>
#include <xmlsec/crypto.h>
#include <xmlsec/templates.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlsec.h>
#include <xmlsec/xmltree.h>

#include <memory>
#include <mutex>

namespace NfeSigner {

namespace {

constexpr auto NfeNs = "http://www.portalfiscal.inf.br/nfe";

void openssl(const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), args);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw Failure(
            QStringLiteral("openssl %1: %2").arg(args.join(QLatin1Char(' ')), QString::fromLocal8Bit(p.readAll())));
}

void write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        throw Failure(QStringLiteral("Não foi possível gravar %1").arg(path));
}

QString opensslTime(const QDateTime &t)
{
    return t.toUTC().toString(QStringLiteral("yyyyMMddHHmmss")) + QLatin1Char('Z');
}

// What `openssl ca` needs to issue certificates from an authority's folder.
void prepareAuthority(const Credential &ca)
{
    write(ca.dir + QStringLiteral("/index.txt"), {});
    write(ca.dir + QStringLiteral("/index.txt.attr"), "unique_subject = no\n");
    write(ca.dir + QStringLiteral("/serial"),
        QByteArray::number(QRandomGenerator::global()->bounded(0x10000000, 0x7fffffff), 16) + '\n');
    const QByteArray dir = ca.dir.toUtf8();
    write(ca.dir + QStringLiteral("/ca.cnf"),
        "[ ca ]\ndefault_ca = this\n"
        "[ this ]\n"
        "database = "
            + dir
            + "/index.txt\n"
              "serial = "
            + dir
            + "/serial\n"
              "new_certs_dir = "
            + dir
            + "\n"
              "certificate = "
            + dir
            + "/cert.pem\n"
              "private_key = "
            + dir
            + "/key.pem\n"
              "default_md = sha256\n"
              "policy = anything\n"
              "preserve = yes\n"
              "email_in_dn = no\n"
              "copy_extensions = none\n"
              "[ anything ]\n"
              "commonName = supplied\n"
              "organizationName = optional\n"
              "countryName = optional\n");
}

QByteArray extensions(const Request &r)
{
    QByteArray ext = "[ ext ]\nsubjectKeyIdentifier = hash\n";
    if (r.authority) {
        ext += "basicConstraints = critical,CA:TRUE\nkeyUsage = critical,keyCertSign,cRLSign\n";
    } else {
        ext += "basicConstraints = critical,CA:FALSE\n"
               "keyUsage = critical,digitalSignature,nonRepudiation,keyEncipherment\n"
               "extendedKeyUsage = clientAuth,emailProtection\n"
               "authorityKeyIdentifier = keyid\n";
        if (!r.altNameCnpj.isEmpty())
            ext += "subjectAltName = otherName:2.16.76.1.3.3;OCTETSTRING:" + r.altNameCnpj.toLatin1() + "\n";
    }
    return ext;
}

struct DocFree
{
    void operator()(xmlDoc *d) const { xmlFreeDoc(d); }
};
struct KeyFree
{
    void operator()(xmlSecKey *k) const { xmlSecKeyDestroy(k); }
};
struct DsigFree
{
    void operator()(xmlSecDSigCtx *c) const { xmlSecDSigCtxDestroy(c); }
};

void startSigning()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (!Signature::initialize())
            throw Failure(QStringLiteral("xmlsec não iniciou"));
        // Issuers' software writes the signature on one line, base64 unbroken.
        xmlSecSetDefaultLineFeed(BAD_CAST "");
        xmlSecBase64SetDefaultLineSize(1 << 20);
    });
}

xmlNodePtr childNamed(xmlNodePtr parent, const char *name, const char *ns)
{
    for (xmlNodePtr c = parent ? parent->children : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && xmlStrEqual(c->name, BAD_CAST name) && c->ns
            && xmlStrEqual(c->ns->href, BAD_CAST ns))
            return c;
    return nullptr;
}

} // namespace

Request eCnpj(const QString &cnpj, const QDateTime &notBefore, const QDateTime &notAfter)
{
    return Request { QStringLiteral("EMPRESA TESTE:") + cnpj, cnpj, notBefore, notAfter, false };
}

Request authority(const QString &name, const QDateTime &notBefore, const QDateTime &notAfter)
{
    return Request { name, {}, notBefore, notAfter, true };
}

Credential make(const QString &dir, const Request &request, const Credential *issuer)
{
    if (!QDir().mkpath(dir))
        throw Failure(QStringLiteral("Não foi possível criar %1").arg(dir));
    Credential c { QDir(dir).absolutePath(), {}, {} };
    c.certificate = c.dir + QStringLiteral("/cert.pem");
    c.key = c.dir + QStringLiteral("/key.pem");
    const QString csr = c.dir + QStringLiteral("/request.csr");
    const QString ext = c.dir + QStringLiteral("/ext.cnf");
    openssl({ QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("RSA"),
        QStringLiteral("-pkeyopt"), QStringLiteral("rsa_keygen_bits:2048"), QStringLiteral("-out"), c.key });
    openssl({ QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-key"), c.key, QStringLiteral("-subj"),
        QStringLiteral("/C=BR/O=ICP-Brasil Teste/CN=") + request.commonName, QStringLiteral("-out"), csr });
    write(ext, extensions(request));
    if (request.authority)
        prepareAuthority(c);
    const Credential &signer = issuer ? *issuer : c;
    QStringList args { QStringLiteral("ca"), QStringLiteral("-batch"), QStringLiteral("-notext"),
        QStringLiteral("-config"), signer.dir + QStringLiteral("/ca.cnf"), QStringLiteral("-in"), csr,
        QStringLiteral("-out"), c.certificate, QStringLiteral("-startdate"), opensslTime(request.notBefore),
        QStringLiteral("-enddate"), opensslTime(request.notAfter), QStringLiteral("-extfile"), ext,
        QStringLiteral("-extensions"), QStringLiteral("ext") };
    if (!issuer)
        args << QStringLiteral("-selfsign") << QStringLiteral("-keyfile") << c.key;
    openssl(args);
    return c;
}

QByteArray sign(const QByteArray &xml, const Credential &signer, const QStringList &carried)
{
    startSigning();
    const std::unique_ptr<xmlDoc, DocFree> doc(
        xmlReadMemory(xml.constData(), int(xml.size()), nullptr, nullptr, XML_PARSE_NONET));
    if (!doc)
        throw Failure(QStringLiteral("XML a assinar malformado"));
    xmlNodePtr root = xmlDocGetRootElement(doc.get());
    xmlNodePtr nfe = root && xmlStrEqual(root->name, BAD_CAST "NFe") ? root : childNamed(root, "NFe", NfeNs);
    xmlNodePtr infNFe = childNamed(nfe, "infNFe", NfeNs);
    xmlAttrPtr id = infNFe ? xmlHasProp(infNFe, BAD_CAST "Id") : nullptr;
    if (!id)
        throw Failure(QStringLiteral("XML a assinar sem infNFe/@Id"));
    xmlChar *idValue = xmlGetProp(infNFe, BAD_CAST "Id");
    const QByteArray uri = "#" + QByteArray(reinterpret_cast<const char *>(idValue));
    xmlAddID(nullptr, doc.get(), idValue, id);
    xmlFree(idValue);

    xmlNodePtr sig = xmlSecTmplSignatureCreate(doc.get(), xmlSecTransformInclC14NId, xmlSecTransformRsaSha1Id, nullptr);
    if (!sig)
        throw Failure(QStringLiteral("xmlSecTmplSignatureCreate falhou"));
    if (xmlNodePtr old = childNamed(nfe, "Signature", reinterpret_cast<const char *>(xmlSecDSigNs))) {
        xmlAddPrevSibling(old, sig);
        xmlUnlinkNode(old);
        xmlFreeNode(old);
    } else {
        xmlAddChild(nfe, sig);
    }
    xmlNodePtr ref = xmlSecTmplSignatureAddReference(
        sig, xmlSecTransformSha1Id, nullptr, reinterpret_cast<const xmlChar *>(uri.constData()), nullptr);
    xmlNodePtr keyInfo = xmlSecTmplSignatureEnsureKeyInfo(sig, nullptr);
    xmlNodePtr x509 = keyInfo ? xmlSecTmplKeyInfoAddX509Data(keyInfo) : nullptr;
    if (!ref || !xmlSecTmplReferenceAddTransform(ref, xmlSecTransformEnvelopedId)
        || !xmlSecTmplReferenceAddTransform(ref, xmlSecTransformInclC14NId) || !x509
        || !xmlSecTmplX509DataAddCertificate(x509))
        throw Failure(QStringLiteral("O modelo da assinatura não pôde ser montado"));

    std::unique_ptr<xmlSecKey, KeyFree> key(xmlSecCryptoAppKeyLoad(
        signer.key.toLocal8Bit().constData(), xmlSecKeyDataFormatPem, nullptr, nullptr, nullptr));
    if (!key)
        throw Failure(QStringLiteral("Chave privada ilegível: %1").arg(signer.key));
    for (const QString &pem : QStringList { signer.certificate } + carried)
        if (xmlSecCryptoAppKeyCertLoad(key.get(), pem.toLocal8Bit().constData(), xmlSecKeyDataFormatPem) < 0)
            throw Failure(QStringLiteral("Certificado ilegível: %1").arg(pem));

    std::unique_ptr<xmlSecDSigCtx, DsigFree> dsig(xmlSecDSigCtxCreate(nullptr));
    if (!dsig)
        throw Failure(QStringLiteral("xmlSecDSigCtxCreate falhou"));
    dsig->signKey = key.release();
    if (xmlSecDSigCtxSign(dsig.get(), sig) < 0 || dsig->status != xmlSecDSigStatusSucceeded)
        throw Failure(QStringLiteral("xmlSecDSigCtxSign falhou"));

    xmlChar *out = nullptr;
    int size = 0;
    xmlDocDumpMemoryEnc(doc.get(), &out, &size, "UTF-8");
    if (!out)
        throw Failure(QStringLiteral("O XML assinado não pôde ser escrito"));
    QByteArray signedXml(reinterpret_cast<const char *>(out), size);
    xmlFree(out);
    return signedXml;
}

} // namespace NfeSigner

#include "NfeSigner.h"

#include "Failure.h"
#include "Signature.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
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

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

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

xmlNodePtr elementWithId(xmlNodePtr node, const xmlChar *value)
{
    for (; node; node = node->next) {
        if (node->type != XML_ELEMENT_NODE)
            continue;
        if (xmlAttrPtr a = xmlHasProp(node, BAD_CAST "Id")) {
            xmlChar *v = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(a));
            const bool same = xmlStrEqual(v, value);
            xmlFree(v);
            if (same)
                return node;
        }
        if (xmlNodePtr found = elementWithId(node->children, value))
            return found;
    }
    return nullptr;
}

// libxml2 knows no ID without a DTD, and xmlsec follows "#name" and
// "#xpointer(id('name'))" only to IDs it knows.
void registerId(xmlDocPtr doc, const QByteArray &uri)
{
    if (!uri.startsWith('#') || uri == "#xpointer(/)")
        return;
    QByteArray name = uri.mid(1);
    if (name.startsWith("xpointer(id(") && name.endsWith("))") && name.size() > 16)
        name = name.mid(13, name.size() - 16); // the quotes, either kind, go too
    const xmlChar *value = reinterpret_cast<const xmlChar *>(name.constData());
    if (xmlGetID(doc, value))
        return;
    xmlNodePtr element = elementWithId(xmlDocGetRootElement(doc), value);
    if (!element)
        throw Failure(QStringLiteral("Nenhum elemento com Id %1 para a referência %2")
                          .arg(QString::fromUtf8(name), QString::fromUtf8(uri)));
    xmlAddID(nullptr, doc, value, xmlHasProp(element, BAD_CAST "Id"));
}

xmlSecTransformId canonicalization(Canonicalization c)
{
    switch (c) {
    case Canonicalization::InclusiveWithComments:
        return xmlSecTransformInclC14NWithCommentsId;
    case Canonicalization::Exclusive:
        return xmlSecTransformExclC14NId;
    case Canonicalization::ExclusiveWithComments:
        return xmlSecTransformExclC14NWithCommentsId;
    case Canonicalization::Inclusive:
        break;
    }
    return xmlSecTransformInclC14NId;
}

xmlSecTransformId signatureMethod(SignatureMethod m)
{
    switch (m) {
    case SignatureMethod::RsaSha256:
        return xmlSecTransformRsaSha256Id;
    case SignatureMethod::HmacSha1:
        return xmlSecTransformHmacSha1Id;
    case SignatureMethod::RsaSha1:
        break;
    }
    return xmlSecTransformRsaSha1Id;
}

void addTransform(xmlNodePtr ref, const Transform &t)
{
    xmlSecTransformId id = xmlSecTransformEnvelopedId;
    switch (t.kind) {
    case Transform::Kind::Enveloped:
        break;
    case Transform::Kind::InclusiveC14N:
        id = xmlSecTransformInclC14NId;
        break;
    case Transform::Kind::InclusiveC14NWithComments:
        id = xmlSecTransformInclC14NWithCommentsId;
        break;
    case Transform::Kind::ExclusiveC14N:
        id = xmlSecTransformExclC14NId;
        break;
    case Transform::Kind::ExclusiveC14NWithComments:
        id = xmlSecTransformExclC14NWithCommentsId;
        break;
    case Transform::Kind::XPath:
        id = xmlSecTransformXPathId;
        break;
    case Transform::Kind::Xslt:
        id = xmlSecTransformXsltId;
        break;
    }
    xmlNodePtr node = xmlSecTmplReferenceAddTransform(ref, id);
    if (!node)
        throw Failure(QStringLiteral("O modelo da assinatura não pôde ser montado"));
    const xmlChar *text = reinterpret_cast<const xmlChar *>(t.text.constData());
    int done = 0;
    if (t.kind == Transform::Kind::XPath) {
        // Pairs of prefix and URI, then a null.
        std::vector<const xmlChar *> namespaces;
        for (const auto &[prefix, href] : t.namespaces) {
            namespaces.push_back(reinterpret_cast<const xmlChar *>(prefix.constData()));
            namespaces.push_back(reinterpret_cast<const xmlChar *>(href.constData()));
        }
        namespaces.push_back(nullptr);
        done = xmlSecTmplTransformAddXPath(node, text, namespaces.data());
    } else if (t.kind == Transform::Kind::Xslt) {
        done = xmlSecTmplTransformAddXsltStylesheet(node, text);
    } else if ((t.kind == Transform::Kind::ExclusiveC14N || t.kind == Transform::Kind::ExclusiveC14NWithComments)
        && !t.text.isEmpty()) {
        done = xmlSecTmplTransformAddC14NInclNamespaces(node, text);
    }
    if (done < 0)
        throw Failure(
            QStringLiteral("A transformação da referência não pôde ser montada: %1").arg(QString::fromUtf8(t.text)));
}

// Puts the new Signature where the placement says, dropping the old one.
void place(xmlNodePtr sig, xmlNodePtr root, xmlNodePtr nfe, Placement placement)
{
    const char *dsigNs = reinterpret_cast<const char *>(xmlSecDSigNs);
    xmlNodePtr parent = nfe;
    if (placement == Placement::InNfeProc) {
        if (root == nfe)
            throw Failure(QStringLiteral("XML a assinar sem nfeProc"));
        if (xmlNodePtr inNfe = childNamed(nfe, "Signature", dsigNs)) {
            xmlUnlinkNode(inNfe);
            xmlFreeNode(inNfe);
        }
        parent = root;
    }
    if (xmlNodePtr old = childNamed(parent, "Signature", dsigNs)) {
        xmlAddPrevSibling(old, sig);
        xmlUnlinkNode(old);
        xmlFreeNode(old);
    } else if (placement == Placement::InNfeProc) {
        xmlAddNextSibling(nfe, sig);
    } else {
        xmlAddChild(nfe, sig);
    }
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

namespace {

// Signs the template sig of doc with key and writes the document out.
QByteArray signedDocument(xmlDocPtr doc, xmlNodePtr sig, std::unique_ptr<xmlSecKey, KeyFree> key)
{
    std::unique_ptr<xmlSecDSigCtx, DsigFree> dsig(xmlSecDSigCtxCreate(nullptr));
    if (!dsig)
        throw Failure(QStringLiteral("xmlSecDSigCtxCreate falhou"));
    dsig->signKey = key.release();
    if (xmlSecDSigCtxSign(dsig.get(), sig) < 0 || dsig->status != xmlSecDSigStatusSucceeded)
        throw Failure(QStringLiteral("xmlSecDSigCtxSign falhou"));

    xmlChar *out = nullptr;
    int size = 0;
    xmlDocDumpMemoryEnc(doc, &out, &size, "UTF-8");
    if (!out)
        throw Failure(QStringLiteral("O XML assinado não pôde ser escrito"));
    QByteArray signedXml(reinterpret_cast<const char *>(out), size);
    xmlFree(out);
    return signedXml;
}

// The note as a tree to sign, xmlsec started.
std::unique_ptr<xmlDoc, DocFree> readToSign(const QByteArray &xml)
{
    startSigning();
    std::unique_ptr<xmlDoc, DocFree> doc(xmlReadMemory(xml.constData(), int(xml.size()), nullptr, nullptr, XML_PARSE_NONET));
    if (!doc)
        throw Failure(QStringLiteral("XML a assinar malformado"));
    return doc;
}

} // namespace

QByteArray sign(const QByteArray &xml, const Credential &signer, const QStringList &carried)
{
    return sign(xml, signer, SignOptions {}, carried);
}

QByteArray sign(const QByteArray &xml, const Credential &signer, const SignOptions &options, const QStringList &carried)
{
    const std::unique_ptr<xmlDoc, DocFree> doc = readToSign(xml);
    xmlNodePtr root = xmlDocGetRootElement(doc.get());
    xmlNodePtr nfe = root && xmlStrEqual(root->name, BAD_CAST "NFe") ? root : childNamed(root, "NFe", NfeNs);
    xmlNodePtr infNFe = childNamed(nfe, "infNFe", NfeNs);
    xmlAttrPtr id = infNFe ? xmlHasProp(infNFe, BAD_CAST "Id") : nullptr;
    if (!id)
        throw Failure(QStringLiteral("XML a assinar sem infNFe/@Id"));
    xmlChar *idValue = xmlGetProp(infNFe, BAD_CAST "Id");
    QByteArray uri = "#" + QByteArray(reinterpret_cast<const char *>(idValue));
    xmlAddID(nullptr, doc.get(), idValue, id);
    xmlFree(idValue);
    if (options.emptyUri)
        uri = QByteArray("");
    else if (!options.uri.isEmpty())
        uri = options.uri;
    registerId(doc.get(), uri);
    registerId(doc.get(), options.secondUri);

    const bool hmac = options.signatureMethod == SignatureMethod::HmacSha1;
    if (hmac && options.hmacSecret.isEmpty())
        throw Failure(QStringLiteral("HMAC sem segredo"));
    xmlNodePtr sig = xmlSecTmplSignatureCreate(
        doc.get(), canonicalization(options.canonicalization), signatureMethod(options.signatureMethod), nullptr);
    if (!sig)
        throw Failure(QStringLiteral("xmlSecTmplSignatureCreate falhou"));
    place(sig, root, nfe, options.placement);

    const xmlSecTransformId digestId
        = options.digest == Digest::Sha256 ? xmlSecTransformSha256Id : xmlSecTransformSha1Id;
    xmlNodePtr ref = xmlSecTmplSignatureAddReference(
        sig, digestId, nullptr, reinterpret_cast<const xmlChar *>(uri.constData()), nullptr);
    xmlNodePtr second = options.secondUri.isEmpty()
        ? nullptr
        : xmlSecTmplSignatureAddReference(
            sig, digestId, nullptr, reinterpret_cast<const xmlChar *>(options.secondUri.constData()), nullptr);
    if (!ref || (!options.secondUri.isEmpty() && !second))
        throw Failure(QStringLiteral("O modelo da assinatura não pôde ser montado"));
    for (xmlNodePtr r : { ref, second })
        if (r)
            for (const Transform &t : options.transforms)
                addTransform(r, t);

    QStringList pems = options.certificates;
    if (pems.isEmpty())
        pems = hmac ? carried : QStringList { signer.certificate } + carried;
    if (options.rootFirst)
        std::reverse(pems.begin(), pems.end());
    if (!pems.isEmpty()) {
        xmlNodePtr keyInfo = xmlSecTmplSignatureEnsureKeyInfo(sig, nullptr);
        xmlNodePtr x509 = keyInfo ? xmlSecTmplKeyInfoAddX509Data(keyInfo) : nullptr;
        if (!x509 || !xmlSecTmplX509DataAddCertificate(x509))
            throw Failure(QStringLiteral("O modelo da assinatura não pôde ser montado"));
    }

    std::unique_ptr<xmlSecKey, KeyFree> key(hmac ? xmlSecKeyReadMemory(xmlSecKeyDataHmacId,
                                                reinterpret_cast<const xmlSecByte *>(options.hmacSecret.constData()),
                                                static_cast<xmlSecSize>(options.hmacSecret.size()))
                                                 : xmlSecCryptoAppKeyLoad(signer.key.toLocal8Bit().constData(),
                                                     xmlSecKeyDataFormatPem, nullptr, nullptr, nullptr));
    if (!key)
        throw Failure(hmac ? QStringLiteral("A chave HMAC não pôde ser montada")
                           : QStringLiteral("Chave privada ilegível: %1").arg(signer.key));
    // xmlsec writes X509Data's certificates in the order the key got them.
    for (const QString &pem : pems)
        if (xmlSecCryptoAppKeyCertLoad(key.get(), pem.toLocal8Bit().constData(), xmlSecKeyDataFormatPem) < 0)
            throw Failure(QStringLiteral("Certificado ilegível: %1").arg(pem));

    return signedDocument(doc.get(), sig, std::move(key));
}

QByteArray authorised(QByteArray xml)
{
    // Either element may carry a prefix.
    const auto text = [&xml](const char *name, qsizetype &from, qsizetype &to) {
        const QRegularExpression open(QStringLiteral("<(\\w+:)?%1>").arg(QLatin1String(name)));
        const QString s = QString::fromLatin1(xml);
        const QRegularExpressionMatch m = open.match(s);
        if (!m.hasMatch())
            return false;
        from = m.capturedEnd();
        to = xml.indexOf("</", from);
        return to >= 0;
    };
    qsizetype d = 0, e = 0, v = 0, w = 0;
    if (!text("digVal", v, w))
        return xml; // no protocol to authorise it
    if (!text("DigestValue", d, e))
        throw Failure(QStringLiteral("Nota sem DigestValue"));
    const QByteArray digest = xml.mid(d, e - d);
    return xml.replace(v, w - v, digest);
}

QByteArray signProtocol(const QByteArray &xml, const Credential &authority)
{
    const std::unique_ptr<xmlDoc, DocFree> doc = readToSign(xml);
    xmlNodePtr root = xmlDocGetRootElement(doc.get());
    xmlNodePtr prot = childNamed(root, "protNFe", NfeNs);
    xmlNodePtr infProt = childNamed(prot, "infProt", NfeNs);
    xmlNodePtr nProt = childNamed(infProt, "nProt", NfeNs);
    if (!infProt || !nProt)
        throw Failure(QStringLiteral("XML sem protNFe/infProt/nProt"));
    xmlChar *number = xmlNodeGetContent(nProt);
    const QByteArray id = "ID" + QByteArray(reinterpret_cast<const char *>(number));
    xmlFree(number);
    xmlAttrPtr attr = xmlSetProp(infProt, BAD_CAST "Id", BAD_CAST id.constData());
    xmlAddID(nullptr, doc.get(), BAD_CAST id.constData(), attr);

    xmlNodePtr sig = xmlSecTmplSignatureCreate(doc.get(), xmlSecTransformInclC14NId, xmlSecTransformRsaSha1Id, nullptr);
    if (!sig || !xmlAddChild(prot, sig))
        throw Failure(QStringLiteral("O modelo da assinatura não pôde ser montado"));
    const QByteArray uri = "#" + id;
    xmlNodePtr ref = xmlSecTmplSignatureAddReference(
        sig, xmlSecTransformSha1Id, nullptr, reinterpret_cast<const xmlChar *>(uri.constData()), nullptr);
    if (!ref || !xmlSecTmplReferenceAddTransform(ref, xmlSecTransformEnvelopedId)
        || !xmlSecTmplReferenceAddTransform(ref, xmlSecTransformInclC14NId))
        throw Failure(QStringLiteral("O modelo da assinatura não pôde ser montado"));
    xmlNodePtr keyInfo = xmlSecTmplSignatureEnsureKeyInfo(sig, nullptr);
    xmlNodePtr x509 = keyInfo ? xmlSecTmplKeyInfoAddX509Data(keyInfo) : nullptr;
    if (!x509 || !xmlSecTmplX509DataAddCertificate(x509))
        throw Failure(QStringLiteral("O modelo da assinatura não pôde ser montado"));
    std::unique_ptr<xmlSecKey, KeyFree> key(xmlSecCryptoAppKeyLoad(
        authority.key.toLocal8Bit().constData(), xmlSecKeyDataFormatPem, nullptr, nullptr, nullptr));
    if (!key || xmlSecCryptoAppKeyCertLoad(key.get(), authority.certificate.toLocal8Bit().constData(),
                    xmlSecKeyDataFormatPem) < 0)
        throw Failure(QStringLiteral("Chave ou certificado ilegível: %1").arg(authority.key));
    return signedDocument(doc.get(), sig, std::move(key));
}

} // namespace NfeSigner

#include "Signature.h"

#include "NfeEnvelope.h"
#include "XmlLimits.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/valid.h>
#include <libxml/xmlerror.h>

#include <xmlsec/crypto.h>
#include <xmlsec/errors.h>
#include <xmlsec/keys.h>
#include <xmlsec/openssl/evp.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlsec.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace Signature {

namespace {

constexpr auto DsigNs = Danfe::DsigNamespace;
// ICP-Brasil's otherName for the CNPJ of the company that holds an e-CNPJ.
constexpr auto IcpCnpjOid = "2.16.76.1.3.3";

const QString AlteredText = QStringLiteral("Assinatura inválida: o documento foi alterado depois de assinado");
const QString MismatchText = QStringLiteral("Assinatura inválida: a assinatura não confere com o certificado");

// The algorithms of the NF-e's signature.
constexpr auto C14n = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
constexpr auto Enveloped = "http://www.w3.org/2000/09/xmldsig#enveloped-signature";
constexpr auto RsaSha1 = "http://www.w3.org/2000/09/xmldsig#rsa-sha1";
constexpr auto Sha1 = "http://www.w3.org/2000/09/xmldsig#sha1";
// Accepted, but outside the layout.
constexpr auto RsaSha256 = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256";
constexpr auto Sha256 = "http://www.w3.org/2001/04/xmlenc#sha256";

// --- process-wide start -------------------------------------------------

void quietXmlsec(const char *, int, const char *, const char *, const char *, int, const char *) { }

bool startOnce()
{
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] {
        xmlInitParser();
        if (xmlSecInit() < 0)
            return;
        // xmlsec would print every failed check on stderr; the findings say it.
        xmlSecErrorsSetCallback(quietXmlsec);
        if (xmlSecCheckVersion() != 1 || xmlSecCryptoAppInit(nullptr) < 0 || xmlSecCryptoInit() < 0)
            return;
        ready = true;
    });
    return ready;
}

// libxml2's handlers are per thread: silence them for this call only and
// give the thread's own back afterwards.
void quietGeneric(void *, const char *, ...) { }
void quietStructured(void *, xmlErrorPtr) { }

class QuietLibxml
{
public:
    QuietLibxml()
        : m_generic(xmlGenericError)
        , m_genericContext(xmlGenericErrorContext)
        , m_structured(xmlStructuredError)
        , m_structuredContext(xmlStructuredErrorContext)
    {
        xmlSetGenericErrorFunc(nullptr, quietGeneric);
        xmlSetStructuredErrorFunc(nullptr, quietStructured);
    }
    ~QuietLibxml()
    {
        xmlSetGenericErrorFunc(m_genericContext, m_generic);
        xmlSetStructuredErrorFunc(m_structuredContext, m_structured);
    }
    QuietLibxml(const QuietLibxml &) = delete;
    QuietLibxml &operator=(const QuietLibxml &) = delete;

private:
    xmlGenericErrorFunc m_generic;
    void *m_genericContext;
    xmlStructuredErrorFunc m_structured;
    void *m_structuredContext;
};

// --- owners of the C libraries' objects ------------------------------------

struct DocFree
{
    void operator()(xmlDoc *d) const { xmlFreeDoc(d); }
};
struct DsigFree
{
    void operator()(xmlSecDSigCtx *c) const { xmlSecDSigCtxDestroy(c); }
};
struct X509Free
{
    void operator()(X509 *x) const { X509_free(x); }
};
struct PkeyFree
{
    void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
struct StoreCtxFree
{
    void operator()(X509_STORE_CTX *c) const { X509_STORE_CTX_free(c); }
};
struct MdCtxFree
{
    void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); }
};
struct NamesFree
{
    void operator()(GENERAL_NAMES *n) const { GENERAL_NAMES_free(n); }
};
struct OutputFree
{
    void operator()(xmlOutputBuffer *b) const { xmlOutputBufferClose(b); }
};
struct XmlCharFree
{
    void operator()(xmlChar *c) const { xmlFree(c); }
};

using Doc = std::unique_ptr<xmlDoc, DocFree>;
using Certificate = std::unique_ptr<X509, X509Free>;
using XmlText = std::unique_ptr<xmlChar, XmlCharFree>;

// --- reading the document ---------------------------------------------------

// Limit: well formed, but past one of libxml2's safe limits (which one
// is read again from the error).
enum class ReadProblem { None, Malformed, Doctype, Limit, NoMemory };

ReadProblem problemOf(const xmlError &error)
{
    switch (XmlLimits::reachedBy(error)) {
    case XmlLimits::Reached::None:
        return ReadProblem::Malformed;
    case XmlLimits::Reached::NoMemory:
        return ReadProblem::NoMemory;
    default:
        return ReadProblem::Limit;
    }
}

void refuseDoctype(void *context, const xmlChar *, const xmlChar *, const xmlChar *)
{
    auto *parser = static_cast<xmlParserCtxtPtr>(context);
    *static_cast<bool *>(parser->_private) = true;
    xmlStopParser(parser);
}

// Each thread keeps its parser for a while: making one takes libxml2's
// process-wide lock, which many threads would queue on. It is given up
// after any document that did not read cleanly, and every so many
// documents, so nothing of one document's reading can outlive a doubt.
struct ThreadParser
{
    xmlParserCtxtPtr context = nullptr;
    int uses = 0;
    ThreadParser() = default;
    ThreadParser(const ThreadParser &) = delete;
    ThreadParser &operator=(const ThreadParser &) = delete;
    ~ThreadParser() { drop(); }
    void drop()
    {
        if (context)
            xmlFreeParserCtxt(context);
        context = nullptr;
    }
};

// Beyond this a note is far larger than the NF-e layout allows (990 items);
// its tree takes many times its size, so such documents are read one at a
// time, with names shared through a dictionary to keep the tree smaller.
constexpr qsizetype LargeDocument = 8 * 1024 * 1024;

// head: the document's first bytes, from which the parser tells the
// encoding (a byte-order mark, UTF-16); a reset without them would read
// the next document in the encoding of the last.
xmlParserCtxtPtr threadParser(ThreadParser &mine, bool large, const char *head, int headSize)
{
    constexpr int Reuses = 1000;
    if (mine.context
        && (mine.uses >= Reuses || xmlCtxtResetPush(mine.context, head, headSize, nullptr, nullptr) != 0))
        mine.drop();
    if (!mine.context) {
        mine.context = xmlCreatePushParserCtxt(nullptr, nullptr, head, headSize, nullptr);
        mine.uses = 0;
    }
    if (!mine.context)
        return nullptr;
    ++mine.uses;
    // A note of ordinary size shares no dictionary with its tree: freeing a
    // document that holds one takes the same process-wide lock.
    xmlCtxtUseOptions(mine.context,
        XML_PARSE_NONET | XML_PARSE_COMPACT | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | (large ? 0 : XML_PARSE_NODICT));
    mine.context->sax->internalSubset = refuseDoctype;
    mine.context->sax->externalSubset = nullptr;
    return mine.context;
}

// A push parser fed from the caller's bytes: libxml2 keeps only its window
// of the text, not a second copy of a large document. The DOCTYPE is
// refused as soon as it starts, before any declaration in it is read, so no
// entity is declared, expanded or fetched.
Doc readDocument(const QByteArray &xml, ReadProblem &problem, XmlLimits::Reached &limit)
{
    thread_local ThreadParser mine;
    problem = ReadProblem::Malformed;
    const bool large = xml.size() > LargeDocument;
    const int head = int(std::min<qsizetype>(4, xml.size()));
    xmlParserCtxtPtr parser = threadParser(mine, large, xml.constData(), head);
    if (!parser)
        return {};
    bool doctype = false;
    parser->_private = &doctype;

    constexpr qsizetype Window = 64 * 1024;
    const char *at = xml.constData() + head;
    qsizetype left = xml.size() - head;
    int failed = 0;
    do {
        const int n = int(std::min(left, Window));
        left -= n;
        failed = xmlParseChunk(parser, at, n, left == 0 ? 1 : 0);
        at += n;
    } while (left > 0 && failed == 0 && !doctype);

    Doc doc(parser->myDoc);
    parser->myDoc = nullptr;
    parser->_private = nullptr;
    const bool wellFormed = parser->wellFormed && failed == 0 && !doctype;
    // Read before the parser may be freed below.
    const ReadProblem stopped = wellFormed ? ReadProblem::None : problemOf(parser->lastError);
    limit = wellFormed ? XmlLimits::Reached::None : XmlLimits::reachedBy(parser->lastError);
    // After a large document the parser's dictionary is large too.
    if (!wellFormed || large)
        mine.drop();
    if (doctype) {
        problem = ReadProblem::Doctype;
        return {};
    }
    if (!wellFormed) {
        problem = stopped;
        return {};
    }
    if (!doc)
        return {};
    if (doc->intSubset || doc->extSubset) {
        problem = ReadProblem::Doctype;
        return {};
    }
    problem = ReadProblem::None;
    return doc;
}

bool named(const xmlNode *n, const char *name, const char *ns)
{
    return n && n->type == XML_ELEMENT_NODE && xmlStrEqual(n->name, BAD_CAST name) && n->ns
        && xmlStrEqual(n->ns->href, BAD_CAST ns);
}

xmlNodePtr child(const xmlNode *parent, const char *name, const char *ns)
{
    for (xmlNodePtr c = parent ? parent->children : nullptr; c; c = c->next)
        if (named(c, name, ns))
            return c;
    return nullptr;
}

QList<xmlNodePtr> children(const xmlNode *parent, const char *name, const char *ns)
{
    QList<xmlNodePtr> found;
    for (xmlNodePtr c = parent ? parent->children : nullptr; c; c = c->next)
        if (named(c, name, ns))
            found.append(c);
    return found;
}

QByteArray attribute(xmlNodePtr n, const char *name)
{
    XmlText v(xmlGetNoNsProp(n, BAD_CAST name));
    return v ? QByteArray(reinterpret_cast<const char *>(v.get())) : QByteArray();
}

QByteArray textOf(xmlNodePtr n)
{
    XmlText v(xmlNodeGetContent(n));
    return v ? QByteArray(reinterpret_cast<const char *>(v.get())) : QByteArray();
}

// Base64 as XML-DSig writes it: line breaks allowed, nothing else foreign.
QByteArray base64Of(xmlNodePtr n)
{
    QByteArray text = textOf(n);
    text.removeIf([](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; });
    auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? decoded.decoded : QByteArray();
}

// --- the document's envelope ----------------------------------------------------

// The elements the envelope's rules place, found by feeding them the tree
// in document order, as the notes' reader feeds them the text.
struct Placed
{
    Danfe::Envelope envelope;
    xmlNodePtr infNFe = nullptr;
    xmlNodePtr signature = nullptr;
    xmlNodePtr infProt = nullptr;
    xmlNodePtr protSignature = nullptr;
};

void enterNode(xmlNodePtr n, Placed &placed)
{
    if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
        if (n->content)
            placed.envelope.text(reinterpret_cast<const char *>(n->content));
        return;
    }
    if (n->type != XML_ELEMENT_NODE)
        return;
    const auto *ns = n->ns ? reinterpret_cast<const char *>(n->ns->href) : nullptr;
    const auto *prefix = n->ns ? reinterpret_cast<const char *>(n->ns->prefix) : nullptr;
    const Danfe::Envelope::Role role = placed.envelope.enter(ns, prefix, reinterpret_cast<const char *>(n->name));
    for (xmlAttrPtr a = n->properties; a; a = a->next) {
        XmlText value(xmlNodeListGetString(n->doc, a->children, 1));
        placed.envelope.attribute(a->ns ? reinterpret_cast<const char *>(a->ns->href) : nullptr,
            reinterpret_cast<const char *>(a->name), value ? reinterpret_cast<const char *>(value.get()) : "");
    }
    if (role == Danfe::Envelope::Role::InfNfe)
        placed.infNFe = n;
    else if (role == Danfe::Envelope::Role::Signature)
        placed.signature = n;
    else if (role == Danfe::Envelope::Role::InfProt)
        placed.infProt = n;
    else if (role == Danfe::Envelope::Role::ProtSignature)
        placed.protSignature = n;
}

// Without recursion: a document may nest as deep as the parser allows.
void walk(xmlNodePtr root, Placed &placed)
{
    xmlNodePtr n = root;
    enterNode(n, placed);
    for (;;) {
        if (n->type == XML_ELEMENT_NODE && n->children) {
            n = n->children;
            enterNode(n, placed);
            continue;
        }
        for (;;) {
            if (n->type == XML_ELEMENT_NODE)
                placed.envelope.leave();
            if (n == root)
                return;
            if (n->next) {
                n = n->next;
                enterNode(n, placed);
                break;
            }
            n = n->parent;
        }
    }
}

// --- the layout's algorithms ------------------------------------------------------

struct Algorithms
{
    QString departure; // the first thing outside the NF-e's signature; empty: none
    bool sha256 = false; // SHA-256 where the layout has SHA-1
};

QString outsideStandard(const QString &what)
{
    return QStringLiteral("Assinatura fora do padrão da NF-e: ") + what;
}

QList<xmlNodePtr> elementChildren(const xmlNode *parent)
{
    QList<xmlNodePtr> found;
    for (xmlNodePtr c = parent ? parent->children : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE)
            found.append(c);
    return found;
}

QString nameOf(const xmlNode *n)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(n->name)).left(60);
}

QString transformName(const QByteArray &algorithm)
{
    if (algorithm.contains("xpath") || algorithm.contains("xmldsig-filter2"))
        return QStringLiteral("transformação XPath");
    if (algorithm.contains("xslt"))
        return QStringLiteral("transformação XSLT");
    return QStringLiteral("transformação %1").arg(QString::fromUtf8(algorithm));
}

// Exactly what the NF-e's signature is made of: SignedInfo with C14N 1.0,
// RSA-SHA1 and one Reference whose transforms are enveloped-signature and
// then C14N 1.0, digested with SHA-1; then SignatureValue and KeyInfo.
// Anything else is refused before xmlsec sees it.
Algorithms checkAlgorithms(xmlNodePtr signature)
{
    Algorithms a;
    const auto refuse = [&a](const QString &what) {
        if (a.departure.isEmpty())
            a.departure = outsideStandard(what);
    };
    static const char *const parts[] = { "SignedInfo", "SignatureValue", "KeyInfo" };
    const QList<xmlNodePtr> children = elementChildren(signature);
    for (qsizetype i = 0; i < children.size(); ++i) {
        const bool expected = i < 3 && named(children[i], parts[i], DsigNs);
        if (!expected)
            refuse(QStringLiteral("elemento %1 na assinatura").arg(QString::fromUtf8(reinterpret_cast<const char *>(children[i]->name))));
    }
    const xmlNodePtr signedInfo = child(signature, "SignedInfo", DsigNs);
    QList<xmlNodePtr> references;
    for (xmlNodePtr c : elementChildren(signedInfo)) {
        const QByteArray algorithm = attribute(c, "Algorithm");
        if (named(c, "CanonicalizationMethod", DsigNs)) {
            if (algorithm != C14n)
                refuse(QStringLiteral("canonicalização %1").arg(QString::fromUtf8(algorithm)));
        } else if (named(c, "SignatureMethod", DsigNs)) {
            if (algorithm == RsaSha256)
                a.sha256 = true;
            else if (algorithm != RsaSha1)
                refuse(QStringLiteral("método de assinatura %1").arg(QString::fromUtf8(algorithm)));
            if (c->children && !elementChildren(c).isEmpty())
                refuse(QStringLiteral("parâmetros no método de assinatura"));
        } else if (named(c, "Reference", DsigNs)) {
            references.append(c);
        } else {
            refuse(QStringLiteral("elemento %1 em SignedInfo").arg(QString::fromUtf8(reinterpret_cast<const char *>(c->name))));
        }
    }
    if (references.size() > 1)
        refuse(QStringLiteral("mais de uma referência (Reference)"));
    for (xmlNodePtr reference : references) {
        const QList<xmlNodePtr> transforms = elementChildren(child(reference, "Transforms", DsigNs));
        QList<QByteArray> algorithms;
        for (xmlNodePtr t : transforms) {
            const QByteArray algorithm = attribute(t, "Algorithm");
            if (!named(t, "Transform", DsigNs) || (algorithm != Enveloped && algorithm != C14n))
                refuse(transformName(algorithm));
            else if (!elementChildren(t).isEmpty())
                refuse(QStringLiteral("parâmetros na transformação %1").arg(QString::fromUtf8(algorithm)));
            algorithms.append(algorithm);
        }
        if (algorithms != QList<QByteArray> { Enveloped, C14n })
            refuse(QStringLiteral("transformações diferentes de enveloped-signature seguida de C14N"));
        const QByteArray digest = attribute(child(reference, "DigestMethod", DsigNs), "Algorithm");
        if (digest == Sha256)
            a.sha256 = true;
        else if (digest != Sha1)
            refuse(QStringLiteral("método de resumo %1").arg(QString::fromUtf8(digest)));
    }
    // KeyInfo holds the signer's certificates and nothing else: a key, a
    // name or a retrieval method there would be one more thing to trust.
    for (xmlNodePtr c : elementChildren(child(signature, "KeyInfo", DsigNs))) {
        if (!named(c, "X509Data", DsigNs)) {
            refuse(QStringLiteral("conteúdo estranho em KeyInfo (%1)").arg(nameOf(c)));
            continue;
        }
        for (xmlNodePtr d : elementChildren(c))
            if (!named(d, "X509Certificate", DsigNs))
                refuse(QStringLiteral("conteúdo estranho em KeyInfo (%1)").arg(nameOf(d)));
    }
    return a;
}

// --- the certificate ----------------------------------------------------------

QString cnpjOnly(const QString &text)
{
    QString out;
    for (const QChar c : text)
        if (c.isLetterOrNumber() && c.unicode() < 128)
            out.append(c.toUpper());
    return out;
}

QString masked(const QString &cnpj)
{
    if (cnpj.size() != 14)
        return cnpj;
    return QStringLiteral("%1.%2.%3/%4-%5")
        .arg(cnpj.left(2), cnpj.mid(2, 3), cnpj.mid(5, 3), cnpj.mid(8, 4), cnpj.mid(12, 2));
}

QString asn1Text(const ASN1_STRING *s)
{
    if (!s)
        return {};
    unsigned char *utf8 = nullptr;
    const int n = ASN1_STRING_to_UTF8(&utf8, s);
    if (n < 0)
        return {};
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(utf8), n);
    OPENSSL_free(utf8);
    return text;
}

// The e-CNPJ's subject CN reads "NAME:CNPJ".
QString cnpjFromCommonName(X509 *cert)
{
    const X509_NAME *subject = X509_get_subject_name(cert);
    const int at = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    if (at < 0)
        return {};
    const QString cn = asn1Text(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at)));
    const int colon = cn.lastIndexOf(QLatin1Char(':'));
    if (colon < 0)
        return {};
    const QString cnpj = cnpjOnly(cn.mid(colon + 1));
    return cnpj.size() == 14 ? cnpj : QString();
}

QString cnpjFromAltName(X509 *cert)
{
    std::unique_ptr<GENERAL_NAMES, NamesFree> names(
        static_cast<GENERAL_NAMES *>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr)));
    if (!names)
        return {};
    for (int i = 0; i < sk_GENERAL_NAME_num(names.get()); ++i) {
        const GENERAL_NAME *name = sk_GENERAL_NAME_value(names.get(), i);
        if (name->type != GEN_OTHERNAME || !name->d.otherName || !name->d.otherName->value)
            continue;
        char oid[64];
        if (OBJ_obj2txt(oid, sizeof oid, name->d.otherName->type_id, 1) <= 0 || qstrcmp(oid, IcpCnpjOid) != 0)
            continue;
        const ASN1_TYPE *value = name->d.otherName->value;
        switch (value->type) {
        case V_ASN1_OCTET_STRING:
        case V_ASN1_PRINTABLESTRING:
        case V_ASN1_UTF8STRING:
        case V_ASN1_IA5STRING:
        case V_ASN1_VISIBLESTRING: {
            const ASN1_STRING *s = value->value.asn1_string;
            const QString cnpj = cnpjOnly(
                QString::fromLatin1(reinterpret_cast<const char *>(ASN1_STRING_get0_data(s)), ASN1_STRING_length(s)));
            if (cnpj.size() == 14)
                return cnpj;
            break;
        }
        default:
            break;
        }
    }
    return {};
}

QDateTime fromAsn1(const ASN1_TIME *t)
{
    struct tm parts = {};
    if (!t || ASN1_TIME_to_tm(t, &parts) != 1)
        return {};
    return QDateTime(QDate(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday),
        QTime(parts.tm_hour, parts.tm_min, parts.tm_sec), Qt::UTC);
}

// A certificate as decoded once: nothing read from it changes afterwards,
// so threads share it.
struct Decoded
{
    Certificate x509;
    std::unique_ptr<EVP_PKEY, PkeyFree> key;
    QString altNameCnpj;
    QString commonNameCnpj;
    QDateTime notBefore;
    QDateTime notAfter;
};
using DecodedPtr = std::shared_ptr<const Decoded>;

std::shared_ptr<Decoded> decode(const QByteArray &der)
{
    const auto *p = reinterpret_cast<const unsigned char *>(der.constData());
    Certificate x(d2i_X509(nullptr, &p, long(der.size())));
    if (!x)
        return {};
    auto d = std::make_shared<Decoded>();
    d->key.reset(X509_get_pubkey(x.get()));
    if (!d->key)
        return {};
    // Fills OpenSSL's own cache of the extensions now, before any sharing.
    X509_check_purpose(x.get(), -1, 0);
    d->altNameCnpj = cnpjFromAltName(x.get());
    d->commonNameCnpj = cnpjFromCommonName(x.get());
    d->notBefore = fromAsn1(X509_get0_notBefore(x.get()));
    d->notAfter = fromAsn1(X509_get0_notAfter(x.get()));
    d->x509 = std::move(x);
    return d;
}

// A company signs its notes with one certificate for a year or more, and
// decoding one costs OpenSSL 3 more than the rest of a note's check, under
// locks all threads share: each certificate is decoded once, and each
// thread remembers the few it met last without asking the others.
DecodedPtr decoded(const QByteArray &der)
{
    constexpr qsizetype Kept = 512;
    constexpr qsizetype KeptByThread = 16;
    thread_local QHash<QByteArray, DecodedPtr> mine;
    if (const auto it = mine.constFind(der); it != mine.constEnd())
        return *it;

    static std::shared_mutex lock;
    static QHash<QByteArray, DecodedPtr> shared;
    DecodedPtr d;
    {
        const std::shared_lock reading(lock);
        d = shared.value(der);
    }
    if (!d) {
        d = decode(der);
        if (!d)
            return {};
        const std::unique_lock writing(lock);
        if (shared.size() >= Kept)
            shared.clear();
        shared.insert(der, d);
    }
    if (mine.size() >= KeptByThread)
        mine.clear();
    mine.insert(der, d);
    return d;
}

// The certificates of KeyInfo/X509Data, in document order; those that do
// not decode are left out.
std::vector<DecodedPtr> carriedCertificates(xmlNodePtr signature)
{
    std::vector<DecodedPtr> certs;
    const xmlNodePtr keyInfo = child(signature, "KeyInfo", DsigNs);
    std::vector<QByteArray> seen;
    for (xmlNodePtr data : children(keyInfo, "X509Data", DsigNs)) {
        for (xmlNodePtr node : children(data, "X509Certificate", DsigNs)) {
            // The same certificate twice is one certificate: the signer is
            // found among them pair by pair.
            const QByteArray der = base64Of(node);
            if (der.isEmpty() || std::find(seen.begin(), seen.end(), der) != seen.end())
                continue;
            seen.push_back(der);
            if (DecodedPtr d = decoded(der))
                certs.push_back(std::move(d));
        }
    }
    return certs;
}

// The signer's certificate: the one that issued none of the others (the
// rest are its intermediates); the first when that does not single one out.
size_t leafIndex(const std::vector<DecodedPtr> &certs)
{
    for (size_t i = 0; i < certs.size(); ++i) {
        bool issuedAnother = false;
        for (size_t j = 0; j < certs.size() && !issuedAnother; ++j)
            issuedAnother = j != i && X509_check_issued(certs[i]->x509.get(), certs[j]->x509.get()) == X509_V_OK;
        if (!issuedAnother)
            return i;
    }
    return 0;
}

// --- the roots ------------------------------------------------------------------

// The certificates of a roots folder as read from it; never changed after.
struct Roots
{
    std::vector<Certificate> certs;
};

void addCertificates(std::vector<Certificate> &certs, const QByteArray &bytes)
{
    const auto add = [&certs](X509 *x) {
        X509_check_purpose(x, -1, 0); // OpenSSL's cache filled before sharing
        certs.emplace_back(x);
    };
    if (bytes.contains("-----BEGIN")) {
        BIO *bio = BIO_new_mem_buf(bytes.constData(), int(bytes.size()));
        if (!bio)
            return;
        while (X509 *x = PEM_read_bio_X509_AUX(bio, nullptr, nullptr, nullptr))
            add(x);
        BIO_free(bio);
        return;
    }
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    if (X509 *x = d2i_X509(nullptr, &p, long(bytes.size())))
        add(x);
}

constexpr auto RootsRecheck = std::chrono::seconds(3);

// The roots of a folder, read once for every thread; the folder is looked
// at again at most every few seconds, so roots the user adds are taken
// without restarting.
std::shared_ptr<const Roots> sharedRoots(const QString &dir)
{
    struct Entry
    {
        QString stamp;
        std::shared_ptr<const Roots> roots;
        std::chrono::steady_clock::time_point seen;
    };
    static std::mutex lock;
    static QHash<QString, Entry> cache;

    const std::lock_guard guard(lock);
    const auto now = std::chrono::steady_clock::now();
    Entry &entry = cache[dir];
    if (entry.roots && now - entry.seen < RootsRecheck)
        return entry.roots;
    const QFileInfoList files = QDir(dir).entryInfoList(QDir::Files | QDir::Readable, QDir::Name);
    QString stamp;
    for (const QFileInfo &f : files)
        stamp += QStringLiteral("%1|%2|%3\n").arg(f.fileName()).arg(f.size()).arg(f.lastModified().toMSecsSinceEpoch());
    entry.seen = now;
    if (entry.roots && stamp == entry.stamp)
        return entry.roots;
    auto roots = std::make_shared<Roots>();
    for (const QFileInfo &f : files) {
        QFile file(f.absoluteFilePath());
        if (file.open(QIODevice::ReadOnly))
            addCertificates(roots->certs, file.readAll());
    }
    entry.stamp = stamp;
    entry.roots = roots;
    return entry.roots;
}

// Each thread checks chains in a store of its own over the shared
// certificates: OpenSSL locks a store for every lookup in it.
X509_STORE *rootsStore(const QString &dir)
{
    struct Mine
    {
        std::shared_ptr<const Roots> roots;
        std::shared_ptr<X509_STORE> store;
        std::chrono::steady_clock::time_point seen;
    };
    thread_local QHash<QString, Mine> mine;
    Mine &m = mine[dir];
    const auto now = std::chrono::steady_clock::now();
    if (!m.roots || now - m.seen >= RootsRecheck) {
        m.seen = now;
        std::shared_ptr<const Roots> roots = sharedRoots(dir);
        if (roots != m.roots) {
            m.roots = roots;
            m.store.reset(X509_STORE_new(), X509_STORE_free);
            if (m.store)
                for (const Certificate &c : roots->certs)
                    X509_STORE_add_cert(m.store.get(), c.get());
        }
    }
    return m.roots && !m.roots->certs.empty() ? m.store.get() : nullptr;
}

// The signer's own validity is reported on its own; the chain tells only
// who issued the certificate.
int chainCallback(int ok, X509_STORE_CTX *context)
{
    if (!ok && X509_STORE_CTX_get_error_depth(context) == 0) {
        const int error = X509_STORE_CTX_get_error(context);
        if (error == X509_V_ERR_CERT_HAS_EXPIRED || error == X509_V_ERR_CERT_NOT_YET_VALID)
            return 1;
    }
    return ok;
}

Chain checkChain(X509_STORE *roots, const std::vector<DecodedPtr> &certs, size_t leaf, const QDateTime &issuedAt)
{
    std::unique_ptr<X509_STORE_CTX, StoreCtxFree> context(X509_STORE_CTX_new());
    STACK_OF(X509) *others = sk_X509_new_null();
    if (!context || !others) {
        sk_X509_free(others);
        return Chain::Untrusted;
    }
    for (size_t i = 0; i < certs.size(); ++i)
        if (i != leaf)
            sk_X509_push(others, certs[i]->x509.get());
    bool trusted = false;
    if (X509_STORE_CTX_init(context.get(), roots, certs[leaf]->x509.get(), others) == 1) {
        X509_VERIFY_PARAM *param = X509_STORE_CTX_get0_param(context.get());
        // Installed intermediates count as anchors too: the user chose them.
        X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_PARTIAL_CHAIN);
        if (issuedAt.isValid())
            X509_VERIFY_PARAM_set_time(param, time_t(issuedAt.toSecsSinceEpoch()));
        X509_STORE_CTX_set_verify_cb(context.get(), chainCallback);
        trusted = X509_verify_cert(context.get()) == 1;
    }
    sk_X509_free(others);
    return trusted ? Chain::Trusted : Chain::Untrusted;
}

// --- SignedInfo on its own ---------------------------------------------------------

int insideSubtree(void *root, xmlNodePtr node, xmlNodePtr parent)
{
    xmlNodePtr n = node && node->type != XML_NAMESPACE_DECL ? node : parent;
    for (; n; n = n->parent)
        if (n == root)
            return 1;
    return 0;
}

// xmlsec stops at a reference that fails; whether SignedInfo itself still
// matches the certificate is then told by canonicalizing it and checking
// its RSA signature directly.
bool signedInfoMatches(xmlDocPtr doc, xmlNodePtr signature, EVP_PKEY *key)
{
    const xmlNodePtr signedInfo = child(signature, "SignedInfo", DsigNs);
    const xmlNodePtr value = child(signature, "SignatureValue", DsigNs);
    if (!signedInfo || !value)
        return false;
    // Only the layout's canonicalization reaches here (checkAlgorithms).
    const QByteArray method = attribute(child(signedInfo, "SignatureMethod", DsigNs), "Algorithm");
    const EVP_MD *md = nullptr;
    if (method == RsaSha1)
        md = EVP_sha1();
    else if (method == RsaSha256)
        md = EVP_sha256();
    else
        return false;

    std::unique_ptr<xmlOutputBuffer, OutputFree> out(xmlAllocOutputBuffer(nullptr));
    if (!out || xmlC14NExecute(doc, insideSubtree, signedInfo, XML_C14N_1_0, nullptr, 0, out.get()) < 0)
        return false;
    const auto *data = xmlOutputBufferGetContent(out.get());
    const size_t size = xmlOutputBufferGetSize(out.get());
    const QByteArray sig = base64Of(value);
    if (sig.isEmpty())
        return false;
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> verifier(EVP_MD_CTX_new());
    return verifier && EVP_DigestVerifyInit(verifier.get(), nullptr, md, nullptr, key) == 1
        && EVP_DigestVerify(
               verifier.get(), reinterpret_cast<const unsigned char *>(sig.constData()), size_t(sig.size()), data, size)
        == 1;
}

// --- the signature with xmlsec -----------------------------------------------------------

struct DsigOutcome
{
    bool read = false; // xmlsec processed the signature to the end
    bool digest = false;
    bool signature = false;
};

bool enableOnly(xmlSecDSigCtxPtr dsig)
{
    // Only what an NF-e uses: no XPath, XSLT or remote references.
    const xmlSecTransformId reference[] = { xmlSecTransformEnvelopedId, xmlSecTransformInclC14NId,
        xmlSecTransformSha1Id, xmlSecTransformSha256Id };
    const xmlSecTransformId signature[]
        = { xmlSecTransformInclC14NId, xmlSecTransformRsaSha1Id, xmlSecTransformRsaSha256Id };
    for (const xmlSecTransformId id : reference)
        if (xmlSecDSigCtxEnableReferenceTransform(dsig, id) < 0)
            return false;
    for (const xmlSecTransformId id : signature)
        if (xmlSecDSigCtxEnableSignatureTransform(dsig, id) < 0)
            return false;
    dsig->enabledReferenceUris = xmlSecTransformUriTypeSameDocument;
    return true;
}

// The key is made from the carried certificate here, so xmlsec never
// decides whom to trust: it has no keys manager at all.
DsigOutcome verifyWithXmlsec(xmlDocPtr doc, xmlNodePtr signature, EVP_PKEY *pkey)
{
    DsigOutcome outcome;
    std::unique_ptr<xmlSecDSigCtx, DsigFree> dsig(xmlSecDSigCtxCreate(nullptr));
    if (!dsig || !enableOnly(dsig.get()))
        return outcome;
    xmlSecKeyPtr key = xmlSecKeyCreate();
    if (!key)
        return outcome;
    EVP_PKEY_up_ref(pkey);
    xmlSecKeyDataPtr value = xmlSecOpenSSLEvpKeyAdopt(pkey);
    if (!value) {
        EVP_PKEY_free(pkey);
        xmlSecKeyDestroy(key);
        return outcome;
    }
    if (xmlSecKeySetValue(key, value) < 0) {
        xmlSecKeyDataDestroy(value);
        xmlSecKeyDestroy(key);
        return outcome;
    }
    dsig->signKey = key; // the context owns it now

    // An error (not a mismatch) is a signature xmlsec could not follow: an
    // algorithm or transform outside the NF-e's, or a malformed element.
    if (xmlSecDSigCtxVerify(dsig.get(), signature) < 0)
        return outcome;
    xmlSecPtrListPtr refs = &dsig->signedInfoReferences;
    const xmlSecSize count = xmlSecPtrListGetSize(refs);
    bool digest = count == 1;
    for (xmlSecSize i = 0; i < count; ++i) {
        const auto *ref = static_cast<xmlSecDSigReferenceCtxPtr>(xmlSecPtrListGetItem(refs, i));
        digest = digest && ref && ref->status == xmlSecDSigStatusSucceeded;
    }
    outcome.read = true;
    outcome.digest = digest;
    if (dsig->status == xmlSecDSigStatusSucceeded)
        outcome.signature = digest;
    else if (!digest)
        outcome.signature = signedInfoMatches(doc, signature, pkey);
    return outcome;
}

// Only the signed element's Id is an ID, and the signature's one reference
// must name it: a signature over something else proves nothing about it.
bool refersTo(xmlDocPtr document, xmlNodePtr signature, xmlNodePtr element)
{
    xmlAttrPtr id = xmlHasProp(element, BAD_CAST "Id");
    const QByteArray idValue = attribute(element, "Id");
    const QList<xmlNodePtr> references = children(child(signature, "SignedInfo", DsigNs), "Reference", DsigNs);
    return id && !idValue.isEmpty() && references.size() == 1 && attribute(references.first(), "URI") == "#" + idValue
        && xmlAddID(nullptr, document, BAD_CAST idValue.constData(), id);
}

// The issuer's signature over infNFe.
void checkIssuer(Result &r, xmlDocPtr document, const Placed &placed, const QString &issuerCnpj,
    const QDateTime &issuedAt, const QString &rootsDir)
{
    const xmlNodePtr infNFe = placed.infNFe;
    const xmlNodePtr signature = placed.signature;
    if (!signature) {
        r.findings << QStringLiteral("Documento sem assinatura digital");
        return;
    }
    r.present = true;

    const Algorithms algorithms = checkAlgorithms(signature);
    if (!algorithms.departure.isEmpty()) {
        r.findings << algorithms.departure;
        return;
    }

    if (!refersTo(document, signature, infNFe)) {
        r.findings << QStringLiteral("Assinatura inválida: a assinatura não se refere ao infNFe desta nota");
        return;
    }

    const std::vector<DecodedPtr> certs = carriedCertificates(signature);
    if (certs.empty()) {
        r.findings << QStringLiteral("Assinatura inválida: o certificado do documento não pôde ser lido");
        return;
    }
    const size_t leaf = leafIndex(certs);
    const Decoded &signer = *certs[leaf];

    const DsigOutcome outcome = verifyWithXmlsec(document, signature, signer.key.get());
    r.digestValid = outcome.digest;
    r.signatureValid = outcome.signature;
    if (!outcome.read)
        r.findings << QStringLiteral("Assinatura inválida: a assinatura não pôde ser lida (algoritmo ou estrutura "
                                     "fora do padrão da NF-e)");
    else {
        if (!outcome.digest)
            r.findings << AlteredText;
        if (!outcome.signature)
            r.findings << MismatchText;
    }
    if (algorithms.sha256)
        r.findings << QStringLiteral("Assinatura com SHA-256: conferida, mas fora do leiaute da NF-e, que usa RSA-SHA1");

    const QString &fromAltName = signer.altNameCnpj;
    const QString &fromName = signer.commonNameCnpj;
    r.certificateCnpj = fromAltName.isEmpty() ? fromName : fromAltName;
    const QString issuer = cnpjOnly(issuerCnpj);
    if (r.certificateCnpj.isEmpty())
        r.findings << QStringLiteral("Certificado sem o CNPJ do titular");
    else if (!issuer.isEmpty()) {
        // Both places must name the issuer when both are filled in.
        for (const QString &cnpj : { fromAltName, fromName }) {
            if (!cnpj.isEmpty() && cnpj != issuer) {
                r.findings << QStringLiteral("Certificado de outro CNPJ (%1)").arg(masked(cnpj));
                break;
            }
        }
    }

    r.notBefore = signer.notBefore;
    r.notAfter = signer.notAfter;
    if (issuedAt.isValid()) {
        if (r.notAfter.isValid() && issuedAt > r.notAfter)
            r.findings << QStringLiteral("Certificado vencido na data de emissão");
        else if (r.notBefore.isValid() && issuedAt < r.notBefore)
            r.findings << QStringLiteral("Certificado ainda não válido na data de emissão");
    }

    if (!rootsDir.isEmpty()) {
        if (X509_STORE *roots = rootsStore(rootsDir)) {
            r.chain = checkChain(roots, certs, leaf, issuedAt);
            if (r.chain == Chain::Untrusted)
                r.findings << QStringLiteral("Certificado não emitido pela ICP-Brasil");
        }
    }
    }

// The authority's signature over infProt, when the protocol carries one:
// without it nothing offline tells an invented or rewritten protocol from
// the authority's own.
void checkProtocol(Result &r, xmlDocPtr document, const Placed &placed, const QString &issuerCnpj,
    const QDateTime &issuedAt, const QString &rootsDir)
{
    const xmlNodePtr signature = placed.protSignature;
    if (!signature || !placed.infProt)
        return;
    r.protocol = Proof::Invalid;
    const Algorithms algorithms = checkAlgorithms(signature);
    if (!algorithms.departure.isEmpty()) {
        r.findings << QStringLiteral("Protocolo de autorização com assinatura fora do padrão: ") + algorithms.departure;
        return;
    }
    if (!refersTo(document, signature, placed.infProt)) {
        r.findings << QStringLiteral("Protocolo de autorização com assinatura que não se refere ao seu infProt");
        return;
    }
    const std::vector<DecodedPtr> certs = carriedCertificates(signature);
    if (certs.empty()) {
        r.findings << QStringLiteral("Protocolo de autorização com assinatura sem certificado legível");
        return;
    }
    const size_t leaf = leafIndex(certs);
    const DsigOutcome outcome = verifyWithXmlsec(document, signature, certs[leaf]->key.get());
    if (!outcome.read || !outcome.digest || !outcome.signature) {
        r.findings << QStringLiteral(
            "Protocolo de autorização com assinatura inválida: o protocolo não é o que a SEFAZ assinou");
        return;
    }
    // The issuer's own e-CNPJ chains to the same roots: a protocol it
    // signed itself proves nothing.
    const QString issuer = cnpjOnly(issuerCnpj);
    const Decoded &signer = *certs[leaf];
    if (!issuer.isEmpty() && (signer.altNameCnpj == issuer || signer.commonNameCnpj == issuer)) {
        r.findings << QStringLiteral("Protocolo de autorização assinado pelo próprio emitente, não pela SEFAZ");
        return;
    }
    if (!rootsDir.isEmpty()) {
        if (X509_STORE *roots = rootsStore(rootsDir)) {
            if (checkChain(roots, certs, leaf, issuedAt) == Chain::Untrusted) {
                r.findings << QStringLiteral("Protocolo de autorização assinado por certificado não emitido pela ICP-Brasil");
                return;
            }
        }
    }
    r.protocol = Proof::Valid;
}

Result check(const QByteArray &xml, const QString &issuerCnpj, const QDateTime &issuedAt, const QString &rootsDir)
{
    Result r;
    if (!startOnce()) {
        r.findings << QStringLiteral("Assinatura não verificada: a biblioteca xmlsec não pôde ser iniciada");
        return r;
    }
    const QuietLibxml quiet;
    static std::mutex oneLarge;
    std::unique_lock<std::mutex> largeTurn(oneLarge, std::defer_lock);
    if (xml.size() > LargeDocument)
        largeTurn.lock();
    if (const QString own = XmlLimits::beyondOwnLimits(xml); !own.isEmpty()) {
        r.findings << QStringLiteral("Documento excede o limite de leitura (%1): a assinatura não pôde ser verificada")
                          .arg(own);
        return r;
    }
    ReadProblem problem = ReadProblem::None;
    XmlLimits::Reached limit = XmlLimits::Reached::None;
    const Doc doc = readDocument(xml, problem, limit);
    if (problem == ReadProblem::Doctype) {
        r.findings << QStringLiteral("XML com declaração DOCTYPE (DTD) recusado: a assinatura não foi verificada");
        return r;
    }
    if (problem == ReadProblem::Limit) {
        r.findings << QStringLiteral("Documento excede o limite de leitura (%1): a assinatura não pôde ser verificada")
                          .arg(XmlLimits::describe(limit));
        return r;
    }
    if (problem == ReadProblem::NoMemory) {
        r.findings << QStringLiteral("Assinatura não verificada: falta memória para ler o documento");
        return r;
    }
    if (!doc) {
        r.findings << QStringLiteral("XML malformado: a assinatura não pôde ser verificada");
        return r;
    }

    // Only the one infNFe and the one Signature of the layout's envelope
    // are looked at, and nothing else may stand beside them: a second
    // infNFe with the same Id would be what a reader shows, while the
    // signature vouches for the other.
    Placed placed;
    walk(xmlDocGetRootElement(doc.get()), placed);
    if (!placed.envelope.isNfe() || !placed.infNFe) {
        if (const QString structure = placed.envelope.finding(); !structure.isEmpty())
            r.findings << structure;
        else
            r.findings << QStringLiteral("XML sem o grupo infNFe: a assinatura não pôde ser verificada");
        return r;
    }
    if (const QString structure = placed.envelope.finding(); !structure.isEmpty()) {
        r.findings << structure;
        return r;
    }
    checkIssuer(r, doc.get(), placed, issuerCnpj, issuedAt, rootsDir);
    checkProtocol(r, doc.get(), placed, issuerCnpj, issuedAt, rootsDir);
    return r;
}

} // namespace

bool initialize()
{
    return startOnce();
}

Result verify(const QByteArray &xml, const QString &issuerCnpj, const QDateTime &issuedAt, const QString &rootsDir)
{
    try {
        return check(xml, issuerCnpj, issuedAt, rootsDir);
    } catch (...) {
        Result r;
        r.findings << QStringLiteral("Assinatura não verificada: falta memória para ler o documento");
        return r;
    }
}

} // namespace Signature

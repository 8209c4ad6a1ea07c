#include "NfeLayout.h"

#include <QFile>
#include <QHash>

#include <libxml/parser.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlschemas.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

static void initSchemaResources()
{
    Q_INIT_RESOURCE(nfe_schemas);
}

namespace Danfe::Layout {

namespace {

// --- the schemas, compiled once ---------------------------------------------

// The packages' files are read from the resources under this scheme, so an
// include or import among them resolves to the file beside it and nothing
// is ever looked for on disk or on the network.
constexpr char Scheme[] = "tavrel-nfe-schema:/";

int matchScheme(const char *uri)
{
    return uri && std::strncmp(uri, Scheme, sizeof Scheme - 1) == 0;
}

struct Resource
{
    QByteArray bytes;
    qsizetype at = 0;
};

void *openResource(const char *uri)
{
    QFile f(QStringLiteral(":/nfe-schema/") + QString::fromUtf8(uri + sizeof Scheme - 1));
    if (!f.open(QIODevice::ReadOnly))
        return nullptr;
    return new Resource { f.readAll() };
}

int readResource(void *context, char *buffer, int length)
{
    auto *r = static_cast<Resource *>(context);
    const int n = int(std::min<qsizetype>(length, r->bytes.size() - r->at));
    std::memcpy(buffer, r->bytes.constData() + r->at, size_t(n));
    r->at += n;
    return n;
}

int closeResource(void *context)
{
    delete static_cast<Resource *>(context);
    return 0;
}

void quietSchemaParse(void *, xmlErrorPtr) { }

struct Schemas
{
    xmlSchemaPtr v400 = nullptr;
    xmlSchemaPtr v310 = nullptr;
};

xmlSchemaPtr compile(const char *file)
{
    const std::string url = std::string(Scheme) + file;
    xmlSchemaParserCtxtPtr parser = xmlSchemaNewParserCtxt(url.c_str());
    if (!parser)
        return nullptr;
    xmlSchemaSetParserStructuredErrors(parser, quietSchemaParse, nullptr);
    xmlSchemaPtr schema = xmlSchemaParse(parser);
    xmlSchemaFreeParserCtxt(parser);
    return schema;
}

const Schemas &schemas()
{
    static std::once_flag once;
    static Schemas s;
    std::call_once(once, [] {
        initSchemaResources();
        xmlInitParser();
        xmlRegisterInputCallbacks(matchScheme, openResource, readResource, closeResource);
        s.v400 = compile("tavrel-nfe_v4.00.xsd");
        s.v310 = compile("tavrel-nfe_v3.10.xsd");
    });
    return s;
}

// A validation context costs a few allocations; each thread keeps one per
// version, since libxml2's contexts are not to be shared between threads.
xmlSchemaValidCtxtPtr threadContext(const QByteArray &version)
{
    struct Mine
    {
        xmlSchemaValidCtxtPtr v400 = nullptr;
        xmlSchemaValidCtxtPtr v310 = nullptr;
        ~Mine()
        {
            if (v400)
                xmlSchemaFreeValidCtxt(v400);
            if (v310)
                xmlSchemaFreeValidCtxt(v310);
        }
    };
    thread_local Mine mine;
    const Schemas &s = schemas();
    if (version == "4.00") {
        if (!mine.v400 && s.v400)
            mine.v400 = xmlSchemaNewValidCtxt(s.v400);
        return mine.v400;
    }
    if (version == "3.10") {
        if (!mine.v310 && s.v310)
            mine.v310 = xmlSchemaNewValidCtxt(s.v310);
        return mine.v310;
    }
    return nullptr;
}

// The longest text a field of the layout holds is infCpl's 5,000
// characters (up to four bytes each); the validator gathers a field's text
// by appending to it, which costs more the longer the text, so a text past
// this is named without being gathered.
constexpr qsizetype MostTextBytes = 20000;

QByteArray copied(const xmlChar *s)
{
    return s ? QByteArray(reinterpret_cast<const char *>(s)) : QByteArray();
}

// What lies between `open` and the next `close` in the message, or empty.
QByteArray between(const QByteArray &message, const QByteArray &open, char close, qsizetype from = 0)
{
    const qsizetype a = message.indexOf(open, from);
    if (a < 0)
        return {};
    const qsizetype start = a + open.size();
    const qsizetype b = message.indexOf(close, start);
    return b < 0 ? QByteArray() : message.mid(start, b - start);
}

// "{http://www.portalfiscal.inf.br/nfe}vNF" -> "vNF"
QString localOf(const QByteArray &qualified)
{
    const qsizetype brace = qualified.lastIndexOf('}');
    return QString::fromUtf8(brace < 0 ? qualified : qualified.mid(brace + 1)).trimmed();
}

// A value of the document as a finding shows it: short, on one line.
QString shown(const QByteArray &value)
{
    constexpr qsizetype Most = 40;
    QString s = QString::fromUtf8(value.left(Most * 4));
    for (QChar &c : s)
        if (c.unicode() < 0x20)
            c = u'␣';
    if (s.size() > Most)
        s = s.left(Most) + u'…';
    return u'"' + s + u'"';
}

// The element's versao attribute, as written.
QByteArray versionOf(int nbAttributes, const xmlChar **attributes)
{
    for (int i = 0; i < nbAttributes; ++i) {
        const xmlChar **a = attributes + 5 * i;
        if (!a[2] && std::strcmp(reinterpret_cast<const char *>(a[0]), "versao") == 0)
            return QByteArray(reinterpret_cast<const char *>(a[3]), a[4] - a[3]);
    }
    return {};
}

} // namespace

struct Check::State
{
    QByteArray version;
    xmlSchemaValidCtxtPtr context = nullptr;
    xmlSchemaSAXPlugPtr plug = nullptr;
    xmlSAXHandler userSax {}; // empty: the plug only validates
    xmlSAXHandlerPtr sax = nullptr;
    void *saxData = nullptr;
    bool started = false;
    bool done = false;
    bool stopAfterEvent = false;
    int depth = 0;
    qsizetype textBytes = 0;

    // NFe's start, held until its infNFe tells the version.
    struct Held
    {
        QByteArray localname, prefix, uri;
        std::vector<QByteArray> namespaces; // prefix, URI pairs
        std::vector<QByteArray> attributes; // localname, prefix, URI, value for each
        int nbAttributes = 0;
    };
    bool holding = false;
    Held held;
    std::vector<const xmlChar *> heldNamespaces, heldAttributes;

    // The path being validated, with each level's last child, for the words.
    // The parser's own names (they live as long as it does; the held
    // NFe's are this state's copies), turned into text only for a finding.
    struct Level
    {
        const xmlChar *localname;
        const xmlChar *prefix;
        const xmlChar *uri;
        const xmlChar *lastChild = nullptr;
    };
    std::vector<Level> path;
    const xmlChar *current = nullptr; // the element whose start or end is being fed

    static QString name(const xmlChar *n)
    {
        return n ? QString::fromUtf8(reinterpret_cast<const char *>(n)) : QString();
    }

    QString finding;

    ~State() { unplug(); }

    // A check that stops inside the subtree first closes what is open: the
    // validator frees what it keeps for an element (its identity
    // constraints among it) only when the element ends.
    void unplug()
    {
        if (!plug)
            return;
        closing = true;
        while (!path.empty()) {
            const Level &l = path.back();
            sax->endElementNs(saxData, l.localname, l.prefix, l.uri);
            path.pop_back();
        }
        xmlSchemaSAXUnplug(plug);
        plug = nullptr;
    }
    bool closing = false;

    QString prefixText() const
    {
        return QStringLiteral("Fora do leiaute %1: ").arg(QString::fromLatin1(version));
    }

    void found(const QString &words)
    {
        if (finding.isEmpty())
            finding = prefixText() + words;
        stopAfterEvent = true;
    }

    static void onError(void *self, xmlErrorPtr error)
    {
        auto *s = static_cast<State *>(self);
        if (!error || !s->finding.isEmpty() || s->closing)
            return;
        s->describe(*error);
    }

    bool ending = false; // an end is being fed: the path still holds the element

    // The element the error is about is the path's last during its end.
    QString parentName() const
    {
        const size_t up = ending ? 2 : 1;
        return path.size() < up ? QString() : name(path[path.size() - up].localname);
    }

    void describe(const xmlError &error)
    {
        const QByteArray message(error.message ? error.message : "");
        QString element = localOf(between(message, "Element '", '\''));
        if (element.isEmpty())
            element = name(current);
        const QByteArray attribute = between(message, "attribute '", '\'');
        const QString parent = parentName();

        if (message.contains("This element is not expected")) {
            if (!path.empty() && name(path.back().lastChild) == element)
                found(QStringLiteral("%1 repetido em %2").arg(element, parent));
            else if (const QByteArray expected = between(message, "Expected is ( ", ' '); !expected.isEmpty())
                found(QStringLiteral("%1 em %2 onde o leiaute pede %3").arg(element, parent, localOf(expected)));
            else
                found(QStringLiteral("%1 não previsto em %2").arg(element, parent));
            return;
        }
        if (message.contains("Missing child")) {
            QByteArray expected = between(message, "Expected is ( ", ' ');
            if (expected.isEmpty())
                expected = between(message, "Expected is one of ( ", ',');
            found(QStringLiteral("falta %1 em %2").arg(localOf(expected), element));
            return;
        }
        if (message.contains("Duplicate key-sequence")) {
            const QByteArray key = between(message, "key-sequence [", ']');
            QString field = localOf(between(message, "identity-constraint '", '\''));
            if (field.startsWith(u"pk_"))
                field = field.mid(3);
            found(QStringLiteral("%1 repetido em %2 (%3 %4), que o leiaute exige único")
                      .arg(element, parent, field, shown(key).remove(u'\'')));
            return;
        }
        if (message.contains("Character content other than whitespace")) {
            found(QStringLiteral("texto solto em %1").arg(element));
            return;
        }
        if (!attribute.isEmpty() && message.contains("is not allowed")) {
            found(QStringLiteral("atributo %1 não previsto em %2").arg(QString::fromUtf8(attribute), element));
            return;
        }
        if (!attribute.isEmpty() && message.contains("required but missing")) {
            found(QStringLiteral("falta o atributo %1 em %2").arg(QString::fromUtf8(attribute), element));
            return;
        }
        QByteArray value = between(message, "The value '", '\'');
        if (value.isEmpty())
            value = between(message, "': '", '\'');
        if (message.contains("[facet") || message.contains("is not a valid value") || message.contains("fixed value")) {
            const QString where = attribute.isEmpty()
                ? QStringLiteral("%1 em %2").arg(element, parent)
                : QStringLiteral("atributo %1 de %2").arg(QString::fromUtf8(attribute), element);
            found(QStringLiteral("%1 com valor %2 fora do formato do leiaute").arg(where, shown(value)));
            return;
        }
        found(QStringLiteral("%1 em %2 não confere com o leiaute").arg(element, parent));
    }

    bool begin(const QByteArray &forVersion)
    {
        version = forVersion;
        started = true;
        if (!available()) {
            finding = QStringLiteral("Leiaute não conferido: os esquemas da NF-e não puderam ser carregados");
            done = true;
            return false;
        }
        context = threadContext(version);
        if (!context) {
            finding = QStringLiteral("Leiaute %1 da NF-e não conferido: são conferidos os leiautes 3.10 e 4.00")
                          .arg(version.isEmpty() ? QStringLiteral("(sem versão)") : QString::fromUtf8(version.left(20)));
            done = true;
            return false;
        }
        xmlSchemaSetValidStructuredErrors(context, &State::onError, this);
        std::memset(&userSax, 0, sizeof userSax);
        userSax.initialized = XML_SAX2_MAGIC;
        sax = &userSax;
        saxData = nullptr;
        plug = xmlSchemaSAXPlug(context, &sax, &saxData);
        if (!plug) {
            finding = QStringLiteral("Leiaute não conferido: a validação não pôde ser iniciada");
            done = true;
            return false;
        }
        return true;
    }

    void afterEvent()
    {
        if (stopAfterEvent) {
            unplug();
            done = true;
        }
    }

    void forwardStart(const xmlChar *localname, const xmlChar *prefix, const xmlChar *uri, int nbNamespaces,
        const xmlChar **namespaces, int nbAttributes, int nbDefaulted, const xmlChar **attributes)
    {
        current = localname;
        textBytes = 0;
        sax->startElementNs(saxData, localname, prefix, uri, nbNamespaces, namespaces, nbAttributes, nbDefaulted,
            attributes);
        path.push_back({ localname, prefix, uri });
        afterEvent();
    }

    void hold(const xmlChar *localname, const xmlChar *prefix, const xmlChar *uri, int nbNamespaces,
        const xmlChar **namespaces, int nbAttributes, const xmlChar **attributes)
    {
        holding = true;
        held.localname = copied(localname);
        held.prefix = copied(prefix);
        held.uri = copied(uri);
        for (int i = 0; i < 2 * nbNamespaces; ++i)
            held.namespaces.push_back(copied(namespaces[i]));
        held.nbAttributes = nbAttributes;
        for (int i = 0; i < nbAttributes; ++i) {
            const xmlChar **a = attributes + 5 * i;
            held.attributes.push_back(copied(a[0]));
            held.attributes.push_back(copied(a[1]));
            held.attributes.push_back(copied(a[2]));
            held.attributes.push_back(QByteArray(reinterpret_cast<const char *>(a[3]), a[4] - a[3]));
        }
    }

    static const xmlChar *raw(const QByteArray &b, bool nullWhenEmpty)
    {
        return nullWhenEmpty && b.isNull() ? nullptr : reinterpret_cast<const xmlChar *>(b.constData());
    }

    // The held start, fed now that the version is known; its texts stay
    // here until the end, since the validator keeps pointers to them.
    void release()
    {
        holding = false;
        for (const QByteArray &n : held.namespaces)
            heldNamespaces.push_back(raw(n, true));
        for (int i = 0; i < held.nbAttributes; ++i) {
            const QByteArray *a = &held.attributes[size_t(4 * i)];
            heldAttributes.push_back(raw(a[0], false));
            heldAttributes.push_back(raw(a[1], true));
            heldAttributes.push_back(raw(a[2], true));
            heldAttributes.push_back(raw(a[3], false));
            heldAttributes.push_back(raw(a[3], false) + a[3].size());
        }
        forwardStart(raw(held.localname, false), raw(held.prefix, true), raw(held.uri, true),
            int(held.namespaces.size() / 2), heldNamespaces.data(), held.nbAttributes, 0, heldAttributes.data());
    }
};

Check::Check()
    : d(std::make_unique<State>())
{
}

Check::~Check() = default;

bool Check::running() const
{
    return (d->started || d->holding) && !d->done;
}

QString Check::finding() const
{
    return d->finding;
}

void Check::start(Root root, const xmlChar *localname, const xmlChar *prefix, const xmlChar *uri, int nbNamespaces,
    const xmlChar **namespaces, int nbAttributes, int nbDefaulted, const xmlChar **attributes)
{
    State &s = *d;
    if (s.done)
        return;
    if (!s.started && !s.holding) {
        s.depth = 1;
        if (root == Root::Nfe) {
            s.hold(localname, prefix, uri, nbNamespaces, namespaces, nbAttributes, attributes);
            return;
        }
        const QByteArray version = versionOf(nbAttributes, attributes);
        if (s.begin(version))
            s.forwardStart(localname, prefix, uri, nbNamespaces, namespaces, nbAttributes, nbDefaulted, attributes);
        return;
    }
    ++s.depth;
    if (s.holding) {
        // NFe's first child: its version is the note's layout. An NFe
        // that does not begin with infNFe is named by the envelope.
        if (std::strcmp(reinterpret_cast<const char *>(localname), "infNFe") != 0) {
            s.holding = false;
            s.done = true;
            return;
        }
        const QByteArray version = versionOf(nbAttributes, attributes);
        if (version.isEmpty()) {
            s.holding = false;
            s.done = true;
            s.finding = QStringLiteral("Fora do leiaute: infNFe sem o atributo versao");
            return;
        }
        if (!s.begin(version))
            return;
        s.release();
        if (s.done)
            return;
    }
    s.forwardStart(localname, prefix, uri, nbNamespaces, namespaces, nbAttributes, nbDefaulted, attributes);
}

void Check::end(const xmlChar *localname, const xmlChar *prefix, const xmlChar *uri)
{
    State &s = *d;
    if (s.done || (!s.started && !s.holding))
        return;
    if (s.holding) {
        // An NFe with no child at all: the envelope names it.
        s.holding = false;
        s.done = true;
        return;
    }
    s.current = localname;
    s.textBytes = 0;
    s.ending = true;
    s.sax->endElementNs(s.saxData, localname, prefix, uri);
    s.ending = false;
    s.path.pop_back();
    if (!s.path.empty())
        s.path.back().lastChild = localname;
    s.afterEvent();
    if (--s.depth == 0 && !s.done) {
        s.unplug();
        s.done = true;
    }
}

void Check::text(const xmlChar *characters, int length)
{
    State &s = *d;
    if (s.done || !s.started)
        return;
    s.textBytes += length;
    if (s.textBytes > MostTextBytes) {
        s.found(QStringLiteral("%1 com mais de %2 bytes de texto, além do que o leiaute admite")
                    .arg(State::name(s.path.empty() ? s.current : s.path.back().localname))
                    .arg(MostTextBytes));
        s.afterEvent();
        return;
    }
    s.sax->characters(s.saxData, characters, length);
    s.afterEvent();
}

void Check::stop()
{
    d->unplug();
    d->holding = false;
    d->done = true;
}

bool available()
{
    const Schemas &s = schemas();
    return s.v400 && s.v310;
}

} // namespace Danfe::Layout

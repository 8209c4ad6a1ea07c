/*
 * Tells which size limit an XML document passes, before parsing and after a parser error. One half
 * maps a libxml2 error to a limit by its code and message and puts that limit into Portuguese
 * words. The other half walks the raw bytes once from '<' to '<', keeping running counts of
 * elements, depth, namespace declarations and distinct certificates, and returns at the first
 * count that goes over. It builds no tree and checks no well-formedness.
 */
#include "XmlLimits.h"

#include <QStringDecoder>

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace XmlLimits {

Reached reachedBy(const xmlError &error)
{
    const char *message = error.message ? error.message : "";
    const auto says = [message](const char *words) { return std::strstr(message, words) != nullptr; };
    // A text node that grows too large is reported with the out-of-memory code, so the message has
    // to be read before memory is blamed.
    if (error.code == XML_ERR_NO_MEMORY)
        return says("huge text node") ? Reached::TextSize : Reached::NoMemory;
    if (error.code == XML_ERR_INTERNAL_ERROR && says("Excessive depth"))
        return Reached::Depth;
    if (says("CData section too big"))
        return Reached::TextSize;
    if (says("Huge input lookup") || says("AttValue length too long") || says("Comment too big")
        || (says("PI ") && says("too big")))
        return Reached::TokenSize;
    return Reached::None;
}

QString describe(Reached reached)
{
    switch (reached) {
    case Reached::Depth:
        return QStringLiteral("profundidade de %1 elementos").arg(xmlParserMaxDepth);
    case Reached::TextSize:
        return QStringLiteral("texto de mais de %1 caracteres").arg(XML_MAX_TEXT_LENGTH);
    case Reached::TokenSize:
        return QStringLiteral("atributo, comentário ou marca de mais de %1 caracteres").arg(XML_MAX_LOOKUP_LIMIT);
    case Reached::None:
    case Reached::NoMemory:
        break;
    }
    return {};
}

namespace {

// Where `what` ends after `from`, or the end of the text.
const char *after(const char *from, const char *end, const char *what)
{
    const size_t n = std::strlen(what);
    for (const char *at = from; at < end;) {
        at = static_cast<const char *>(std::memchr(at, what[0], size_t(end - at)));
        if (!at || size_t(end - at) < n)
            return end;
        if (std::memcmp(at, what, n) == 0)
            return at + n;
        ++at;
    }
    return end;
}

// Returns either xml itself or transcoded, so both must outlive the reference. UTF-16 is
// recognised by its byte order mark or by a '<' paired with a zero byte.
const QByteArray &asUtf8(const QByteArray &xml, QByteArray &transcoded)
{
    // The length is given as 2 because a zero byte would otherwise end the pattern early.
    const auto starts = [&xml](const char *bytes) { return xml.startsWith(QByteArrayView(bytes, 2)); };
    const bool little = starts("\xFF\xFE") || starts("<\0");
    const bool big = starts("\xFE\xFF") || starts("\0<");
    if (!little && !big)
        return xml;
    QStringDecoder decode(little ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
    transcoded = QString(decode(xml)).toUtf8();
    return transcoded;
}

bool blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool startsWith(const char *at, const char *end, const char *what)
{
    const size_t n = std::strlen(what);
    return size_t(end - at) >= n && std::memcmp(at, what, n) == 0;
}

} // namespace

QString beyondOwnLimits(const QByteArray &stored, qsizetype mostElements)
{
    // The pass reads markup as ASCII: a note saved as UTF-16 is read in
    // UTF-8 for it.
    QByteArray transcoded;
    const QByteArray &xml = asUtf8(stored, transcoded);
    const char *at = xml.constData();
    const char *const end = at + xml.size();
    qsizetype elements = 0;
    int depth = 0;
    int namespaces = 0;
    std::vector<QByteArray> certificates; // distinct, whitespace left out
    while ((at = static_cast<const char *>(std::memchr(at, '<', size_t(end - at))))) {
        ++at;
        // Comments and CDATA sections are tested before the general '!' case: they may hold '<'
        // and '>' as plain text, so only their own terminator ends them.
        if (startsWith(at, end, "!--")) {
            at = after(at + 3, end, "-->");
        } else if (startsWith(at, end, "![CDATA[")) {
            at = after(at + 8, end, "]]>");
        } else if (at < end && *at == '/') {
            --depth;
            at = after(at, end, ">");
        } else if (at < end && (*at == '?' || *at == '!')) {
            at = after(at, end, ">");
        } else {
            // A negative mostElements turns this limit off while the count goes on.
            if (++elements > mostElements && mostElements >= 0)
                return QStringLiteral("mais de %1 elementos").arg(mostElements);
            // libxml2 takes a longer name for no name at all, as if the
            // text were not XML.
            const char *name = at;
            while (at < end && *at != '>' && *at != '/' && !blank(*at))
                ++at;
            if (at - name > XML_MAX_NAME_LENGTH)
                return QStringLiteral("nome de elemento de mais de %1 caracteres").arg(XML_MAX_NAME_LENGTH);
            const QByteArrayView tag(name, at - name);
            // Drops a namespace prefix: "ds:X509Certificate" is sliced from 3, and a name without
            // a colon from 0, since lastIndexOf gives -1.
            const bool certificate = tag.sliced(tag.lastIndexOf(':') + 1) == "X509Certificate";
            // The tag's attributes: an '=' outside the quoted values each,
            // its name the word before it.
            int attributes = 0;
            char quote = 0;
            // A '>' or '=' inside a quoted value is part of the value, so it neither ends the tag
            // nor counts as an attribute.
            for (; at < end && (quote || *at != '>'); ++at) {
                if (quote) {
                    if (*at == quote)
                        quote = 0;
                } else if (*at == '"' || *at == '\'') {
                    quote = *at;
                } else if (*at == '=') {
                    if (++attributes > MostAttributes)
                        return QStringLiteral("elemento com mais de %1 atributos").arg(MostAttributes);
                    // Walks back from the '=' over blanks to the name's end, then to the blank or
                    // quote before it. In xmlns:ds = "x" this yields xmlns:ds.
                    const char *e = at;
                    while (e > name && blank(e[-1]))
                        --e;
                    const char *b = e;
                    while (b > name && !blank(b[-1]) && b[-1] != '"' && b[-1] != '\'')
                        --b;
                    const QByteArrayView attribute(b, e - b);
                    // Unlike attributes, which start from zero at each tag, namespaces adds up
                    // over the whole document; the 17th declaration stops the pass.
                    if ((attribute == "xmlns" || attribute.startsWith("xmlns:")) && ++namespaces > MostNamespaces)
                        return QStringLiteral("mais de %1 declarações de namespace").arg(MostNamespaces);
                }
            }
            if (at >= end)
                break;
            // Here at stands on the closing '>', so a '/' just before it marks an empty element.
            // It has no end tag to lower depth again, so it must not raise it.
            if (at[-1] == '/')
                continue; // empty: opens no level
            if (++depth > MostDepth)
                return QStringLiteral("profundidade de %1 elementos").arg(MostDepth);
            if (certificate) {
                // The certificate is the text up to the next '<'. Without its whitespace, the same
                // certificate wrapped at another line length still counts once. The list is
                // searched linearly, which stays cheap because the 11th distinct entry ends the
                // pass.
                const char *close = static_cast<const char *>(std::memchr(at, '<', size_t(end - at)));
                QByteArray der(at + 1, (close ? close : end) - at - 1);
                der.removeIf([](char c) { return blank(c); });
                if (std::find(certificates.begin(), certificates.end(), der) == certificates.end()) {
                    certificates.push_back(std::move(der));
                    if (qsizetype(certificates.size()) > MostCertificates)
                        return QStringLiteral("mais de %1 certificados X509Certificate").arg(MostCertificates);
                }
            }
        }
        if (at >= end)
            break;
    }
    return {};
}

} // namespace XmlLimits

#include "XmlLimits.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <cstring>

namespace XmlLimits {

Reached reachedBy(const xmlError &error)
{
    const char *message = error.message ? error.message : "";
    const auto says = [message](const char *words) { return std::strstr(message, words) != nullptr; };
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

bool startsWith(const char *at, const char *end, const char *what)
{
    const size_t n = std::strlen(what);
    return size_t(end - at) >= n && std::memcmp(at, what, n) == 0;
}

} // namespace

QString beyondOwnLimits(const QByteArray &xml, qsizetype mostElements)
{
    const char *at = xml.constData();
    const char *const end = at + xml.size();
    qsizetype elements = 0;
    while ((at = static_cast<const char *>(std::memchr(at, '<', size_t(end - at))))) {
        ++at;
        if (startsWith(at, end, "!--")) {
            at = after(at + 3, end, "-->");
        } else if (startsWith(at, end, "![CDATA[")) {
            at = after(at + 8, end, "]]>");
        } else if (at < end && (*at == '?' || *at == '!' || *at == '/')) {
            at = after(at, end, ">");
        } else {
            if (++elements > mostElements && mostElements >= 0)
                return QStringLiteral("mais de %1 elementos").arg(mostElements);
            // libxml2 takes a longer name for no name at all, as if the
            // text were not XML.
            const char *name = at;
            while (at < end && *at != '>' && *at != '/' && *at != ' ' && *at != '\t' && *at != '\r' && *at != '\n')
                ++at;
            if (at - name > XML_MAX_NAME_LENGTH)
                return QStringLiteral("nome de elemento de mais de %1 caracteres").arg(XML_MAX_NAME_LENGTH);
            // The tag's attributes: an '=' outside the quoted values each.
            int attributes = 0;
            char quote = 0;
            for (; at < end && (quote || *at != '>'); ++at) {
                if (quote) {
                    if (*at == quote)
                        quote = 0;
                } else if (*at == '"' || *at == '\'') {
                    quote = *at;
                } else if (*at == '=' && ++attributes > MostAttributes) {
                    return QStringLiteral("elemento com mais de %1 atributos").arg(MostAttributes);
                }
            }
        }
        if (at >= end)
            break;
    }
    return {};
}

} // namespace XmlLimits

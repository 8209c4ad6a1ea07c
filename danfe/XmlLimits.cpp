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

} // namespace XmlLimits

#include "XmlLimits.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <cstring>

namespace XmlLimits {

Reached reachedBy(const xmlError &error)
{
    const char *message = error.message ? error.message : "";
    if (error.code == XML_ERR_INTERNAL_ERROR && std::strstr(message, "Excessive depth"))
        return Reached::Depth;
    if (error.code == XML_ERR_NO_MEMORY)
        return std::strstr(message, "huge text node") ? Reached::TextSize : Reached::NoMemory;
    return Reached::None;
}

QString describe(Reached reached)
{
    switch (reached) {
    case Reached::Depth:
        return QStringLiteral("profundidade de %1 elementos").arg(xmlParserMaxDepth);
    case Reached::TextSize:
        return QStringLiteral("texto de mais de %1 caracteres").arg(XML_MAX_TEXT_LENGTH);
    case Reached::None:
    case Reached::NoMemory:
        break;
    }
    return {};
}

} // namespace XmlLimits

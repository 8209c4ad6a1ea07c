#pragma once

#include <QString>

#include <libxml/xmlerror.h>

// libxml2's safe limits stay on (XML_PARSE_HUGE is never passed): a
// hostile note cannot nest without end or hold one endless text,
// attribute or comment. A document that reaches one is still well formed, so it is
// named for the limit, never called malformed.
namespace XmlLimits {

// TokenSize: one piece of markup (an attribute's value, a comment, a tag)
// longer than the parser looks ahead for.
enum class Reached { None, Depth, TextSize, TokenSize, NoMemory };

// What stopped the parser, told by its error: the limits are reported
// with codes that real errors share, so their messages tell them apart.
Reached reachedBy(const xmlError &error);

// The limit in words, e.g. "profundidade de 256 elementos"; empty for
// None and NoMemory.
QString describe(Reached reached);

} // namespace XmlLimits

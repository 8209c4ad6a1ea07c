#pragma once

#include <QString>

#include <libxml/xmlerror.h>

// libxml2's safe limits stay on (XML_PARSE_HUGE is never passed): a
// hostile note cannot nest without end or hold one endless text, attribute
// or comment. A document that reaches one is still well formed, so it is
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

// Limits of our own, looked for in one pass over the bytes before libxml2
// reads them, for what its limits leave open or misname: it takes a name
// longer than it reads for a syntax error; it compares a tag's attributes
// pair by pair, so one tag of many thousands holds it for hours; and a tree
// of many millions of elements takes gigabytes, and its signature's digest
// long seconds. An NF-e has a few attributes a tag and well under a million
// elements.
constexpr int MostAttributes = 256;
constexpr qsizetype MostElements = 1000000;
// Each namespace declaration is searched again at every element below it
// when a signature is canonicalised, and by libxml2's own reader; a real
// note declares at most three. The push parser does not apply libxml2's
// depth limit, so it is applied here for every reader. A note carries its
// signer's certificate, perhaps with its chain; the same certificate
// repeated counts once.
constexpr int MostNamespaces = 16;
constexpr int MostDepth = 256;
constexpr qsizetype MostCertificates = 10;

// The first of our limits the document passes, in words (e.g. "mais de
// 1000000 elementos", "mais de 16 declarações de namespace"); empty when
// it keeps to them. The count of elements
// matters to a reader that builds the tree; one that streams passes
// mostElements = -1 for none. Counts as a reader would, skipping
// comments, CDATA sections and declarations; on text that is not XML it
// may count wrong, which the parser then refuses.
QString beyondOwnLimits(const QByteArray &xml, qsizetype mostElements = MostElements);

} // namespace XmlLimits

#pragma once

#include <QString>

#include <libxml/tree.h>

#include <memory>

// The published layout of the NF-e (the schemas of layouts 4.00 and 3.10,
// shipped as the program's resources) applied to a stored note while it is
// streamed: the issuer's NFe and the authority's protNFe are each checked
// against the schema of their own version, so a repeated field, a second
// group or a value outside its type ("+3690.01", " 3690.01 ", "3690.014")
// is named before anything of it is believed.
//
// The schemas are compiled once for the process and shared; each thread
// validates with contexts of its own.
namespace Danfe::Layout {

// What an element is checked as.
enum class Root { Nfe, ProtNfe };

// One element's subtree checked against its layout, fed the SAX2 events of
// the reader in document order, from the element's own start to its end.
// Stops at the first departure, so what follows costs nothing.
class Check
{
public:
    Check();
    ~Check();
    Check(const Check &) = delete;
    Check &operator=(const Check &) = delete;

    // The element's start: for NFe the version is that of its infNFe,
    // which comes next, so NFe's start is held until then.
    void start(Root root, const xmlChar *localname, const xmlChar *prefix, const xmlChar *uri, int nbNamespaces,
        const xmlChar **namespaces, int nbAttributes, int nbDefaulted, const xmlChar **attributes);
    void end(const xmlChar *localname, const xmlChar *prefix, const xmlChar *uri);
    void text(const xmlChar *characters, int length);

    // The document ended, or its reading stopped: what is still open is
    // closed. Called while the reader's parser still lives, since the
    // validator keeps the parser's names of the open elements.
    void stop();

    bool running() const;
    // The first departure, worded for the accountant, e.g. "Fora do
    // leiaute 4.00: vNF repetido em ICMSTot"; empty when the subtree
    // keeps to its layout or was never started.
    QString finding() const;

private:
    struct State;
    std::unique_ptr<State> d;
};

// False when the schemas could not be compiled (a broken build); every
// check then says so in its finding.
bool available();

} // namespace Danfe::Layout

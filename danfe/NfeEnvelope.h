#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QSet>
#include <QString>

#include <vector>

// The shape of a stored NF-e that its signature can vouch for: nfeProc
// holding one NFe and then one protNFe, or a bare NFe, in the NF-e's
// namespace; NFe holding one infNFe, at most one infNFeSupl and one
// Signature, in that order; protNFe holding one infProt and, at most, the
// authority's own Signature. Anything else around the signed infNFe could
// show a reader facts the signature does not cover (a second infNFe with
// the same Id, loose fields, an element of another namespace), so it is a
// finding, and the document is read no further.
//
// The streaming reader of the notes and the signature's walk of its tree
// feed the same rules, element by element in document order, so both
// judge a document alike. What is missing (no infNFe, no Signature, no
// protNFe) is not judged here: each reader words it itself.
namespace Danfe {

inline constexpr char NfeNamespace[] = "http://www.portalfiscal.inf.br/nfe";
inline constexpr char DsigNamespace[] = "http://www.w3.org/2000/09/xmldsig#";

class Envelope
{
public:
    // What an element is to the layout.
    enum class Role {
        Outside,       // the root of a document that is no NF-e
        Proc,          // nfeProc, the root
        Nfe,           // the NFe (the root, or nfeProc's)
        InfNfe,        // the one signed infNFe
        Supl,          // infNFeSupl (QR code), not signed
        Signature,     // the NFe's Signature
        ProtNfe,       // nfeProc's protNFe
        InfProt,       // its infProt
        ProtSignature, // the authority's signature of the protocol
        Content,       // anything inside one of the above
        Stray,         // outside the layout (a finding), or inside such an element
    };

    // ns: the element's namespace URI, or null; prefix may be null.
    Role enter(const char *ns, const char *prefix, const char *name);
    // Each attribute of the element just entered.
    void attribute(const char *ns, const char *name, QByteArrayView value);
    // Characters directly inside the current element.
    void text(QByteArrayView characters);
    void leave();

    bool isNfe() const { return m_isNfe; } // the root is nfeProc or NFe of the NF-e's namespace
    const QString &root() const { return m_root; } // the root's local name
    bool hasInfNfe() const { return m_hasInfNfe; }
    bool hasProtocol() const { return m_hasProtocol; }

    // The departure from the layout, worded for the accountant, once the
    // whole document was fed; empty when there is none. A Signature at the
    // nfeProc level, with none in NFe, has its own words.
    QString finding() const;

private:
    struct Level
    {
        Role role;
        int last = 0; // order of the last child taken, for the layout's sequence
    };
    void stray(const QString &why);
    Role child(Level &parent, const char *ns, const char *prefix, const char *name);

    std::vector<Level> m_levels;
    QString m_root;
    bool m_isNfe = false;
    bool m_hasInfNfe = false;
    bool m_hasSignature = false;
    bool m_hasProtocol = false;
    bool m_signatureInProc = false;
    int m_nfeElements = 0;
    int m_infNfeElements = 0;
    bool m_xmlId = false;
    QByteArray m_repeatedId;
    QSet<QByteArray> m_ids;
    QString m_firstStray;
};

} // namespace Danfe

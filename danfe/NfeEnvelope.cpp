/*
 * Judges the envelope of a stored note as its elements stream past. Each enter() derives the
 * element's role from its parent's role and pushes it as a level, so a level must be closed by
 * leave() before its next sibling is entered. Attributes and text add their own observations on
 * the way, kept in flags, counters and the first stray's words. Nothing stops the walk: finding()
 * ranks what was gathered, and its answer holds only once the whole document was fed.
 */
#include "NfeEnvelope.h"

#include <cstring>

namespace Danfe {

namespace {

constexpr char XmlNamespace[] = "http://www.w3.org/XML/1998/namespace";

// A null on either side is unequal, even to another null, so an element without a namespace never
// passes for one of the layout's.
bool same(const char *a, const char *b)
{
    return a && b && std::strcmp(a, b) == 0;
}

QString qualified(const char *prefix, const char *name)
{
    const QString local = QString::fromUtf8(name);
    return prefix && *prefix ? QString::fromUtf8(prefix) + u':' + local : local;
}

QString outsideLayout(const QString &what)
{
    return QStringLiteral("Documento com estrutura fora do leiaute da NF-e (possível adulteração): ") + what;
}

// The layout's children of each group, in their order; 0: not one of them.
int orderIn(Envelope::Role group, const char *ns, const char *name)
{
    const bool nfe = same(ns, NfeNamespace);
    const bool dsig = same(ns, DsigNamespace);
    switch (group) {
    case Envelope::Role::Proc:
        return nfe && same(name, "NFe") ? 1 : nfe && same(name, "protNFe") ? 2 : 0;
    case Envelope::Role::Nfe:
        return nfe && same(name, "infNFe") ? 1 : nfe && same(name, "infNFeSupl") ? 2 : dsig && same(name, "Signature") ? 3 : 0;
    case Envelope::Role::ProtNfe:
        return nfe && same(name, "infProt") ? 1 : dsig && same(name, "Signature") ? 2 : 0;
    case Envelope::Role::Supl:
        return nfe && same(name, "qrCode") ? 1 : nfe && same(name, "urlChave") ? 2 : 0;
    default:
        return 0;
    }
}

QString groupName(Envelope::Role group)
{
    switch (group) {
    case Envelope::Role::Proc:
        return QStringLiteral("nfeProc");
    case Envelope::Role::Nfe:
        return QStringLiteral("NFe");
    case Envelope::Role::ProtNfe:
        return QStringLiteral("protNFe");
    case Envelope::Role::Supl:
        return QStringLiteral("infNFeSupl");
    default:
        return {};
    }
}

} // namespace

// Keeps the first departure in document order; later ones are dropped.
void Envelope::stray(const QString &why)
{
    if (m_firstStray.isEmpty())
        m_firstStray = why;
}

Envelope::Role Envelope::enter(const char *ns, const char *prefix, const char *name)
{
    // Counted wherever they stand: only one of each may exist at all.
    if (same(name, "NFe"))
        ++m_nfeElements;
    else if (same(name, "infNFe"))
        ++m_infNfeElements;
    // The two counts above go by local name alone, whereas a Signature counts as one only in its
    // own namespace.
    const bool signature = same(ns, DsigNamespace) && same(name, "Signature");

    Role role = Role::Outside;
    if (m_levels.empty()) {
        m_root = QString::fromUtf8(name);
        m_isNfe = same(ns, NfeNamespace) && (same(name, "nfeProc") || same(name, "NFe"));
        role = !m_isNfe ? Role::Outside : same(name, "nfeProc") ? Role::Proc : Role::Nfe;
    } else {
        role = child(m_levels.back(), ns, prefix, name);
    }
    // Content alone is tested: below a Stray element the departure is already recorded, and
    // Outside belongs to a document that is not judged.
    if (role == Role::Content && (same(name, "NFe") || same(name, "infNFe")))
        stray(QStringLiteral("elemento %1 fora do lugar").arg(qualified(prefix, name)));
    if (role == Role::Content && signature)
        stray(QStringLiteral("segunda assinatura (Signature)"));
    // Pushed only after child() has finished with its reference to the parent level, which a
    // reallocating vector would invalidate.
    m_levels.push_back({ role });
    return role;
}

Envelope::Role Envelope::child(Level &parent, const char *ns, const char *prefix, const char *name)
{
    switch (parent.role) {
    // Both roles pass down to the whole subtree, so one misplaced element yields one finding, not
    // one for each descendant.
    case Role::Outside:
    case Role::Stray:
        return parent.role;
    case Role::InfNfe:
    case Role::Signature:
    case Role::InfProt:
    case Role::ProtSignature:
    case Role::Content:
        return Role::Content;
    case Role::Proc:
        // Flagged instead of reported as a stray, because the wording depends on whether NFe holds
        // a Signature too, and that is known only at the end.
        if (same(ns, DsigNamespace) && same(name, "Signature")) {
            m_signatureInProc = true;
            return Role::Stray;
        }
        [[fallthrough]];
    case Role::Nfe:
    case Role::ProtNfe:
    case Role::Supl:
        break;
    }
    const int order = orderIn(parent.role, ns, name);
    const QString group = groupName(parent.role);
    if (order == 0) {
        stray(QStringLiteral("elemento %1 no grupo %2").arg(qualified(prefix, name), group));
        return Role::Stray;
    }
    // An equal order is a repetition, a lower one a step back. In NFe, infNFe then Signature goes
    // 1, 3 and passes without infNFeSupl; an infNFeSupl after that is 2 against 3, out of order.
    if (order == parent.last) {
        stray(QStringLiteral("segundo elemento %1 no grupo %2").arg(qualified(prefix, name), group));
        return Role::Stray;
    }
    if (order < parent.last) {
        stray(QStringLiteral("elemento %1 fora da ordem do leiaute no grupo %2").arg(qualified(prefix, name), group));
        return Role::Stray;
    }
    // Moves only for an accepted child, so a refused one does not change how its later siblings
    // are judged.
    parent.last = order;
    switch (parent.role) {
    case Role::Proc:
        if (order == 1)
            return Role::Nfe;
        m_hasProtocol = true;
        return Role::ProtNfe;
    case Role::Nfe:
        if (order == 1) {
            m_hasInfNfe = true;
            return Role::InfNfe;
        }
        if (order == 2)
            return Role::Supl;
        m_hasSignature = true;
        return Role::Signature;
    case Role::ProtNfe:
        return order == 1 ? Role::InfProt : Role::ProtSignature;
    default:
        return Role::Content;
    }
}

void Envelope::attribute(const char *ns, const char *name, QByteArrayView value)
{
    // Ids are what a signature's reference points at: one element each.
    if (same(ns, XmlNamespace) && same(name, "id")) {
        m_xmlId = true;
        return;
    }
    if (!same(name, "Id"))
        return;
    // Blanks around the value are dropped first, so " NFe1" and "NFe1" count as the same Id. The
    // set needs its own copy, since the argument is only a view.
    const QByteArray id = value.trimmed().toByteArray();
    if (m_ids.contains(id)) {
        if (m_repeatedId.isEmpty())
            m_repeatedId = id;
    } else {
        m_ids.insert(id);
    }
}

void Envelope::text(QByteArrayView characters)
{
    if (m_levels.empty())
        return;
    const Role role = m_levels.back().role;
    // These four groups hold elements only; elsewhere text is a field's value or already lies
    // outside the layout.
    if (role != Role::Proc && role != Role::Nfe && role != Role::ProtNfe && role != Role::Supl)
        return;
    for (const char c : characters) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
            stray(QStringLiteral("texto solto no grupo %1").arg(groupName(role)));
            return;
        }
    }
}

// Uncovers the parent with its last order intact, which the next sibling is compared with.
void Envelope::leave()
{
    if (!m_levels.empty())
        m_levels.pop_back();
}

QString Envelope::finding() const
{
    // Empty here means not judged rather than in order; isNfe() tells the two apart.
    if (!m_isNfe)
        return {};
    // The plainest sign of a forged copy comes first.
    if (m_infNfeElements > 1)
        return outsideLayout(QStringLiteral("segundo elemento infNFe"));
    if (m_nfeElements > 1)
        return outsideLayout(QStringLiteral("segundo elemento NFe"));
    if (!m_repeatedId.isEmpty())
        return outsideLayout(QStringLiteral("atributo Id \"%1\" repetido").arg(QString::fromUtf8(m_repeatedId)));
    if (m_xmlId)
        return outsideLayout(QStringLiteral("atributo xml:id, que o leiaute não tem"));
    if (m_signatureInProc && m_hasSignature)
        return outsideLayout(QStringLiteral("segunda assinatura (Signature)"));
    if (!m_firstStray.isEmpty())
        return outsideLayout(m_firstStray);
    // Comes last, so any other departure takes precedence over a signature that is merely
    // misplaced.
    if (m_signatureInProc)
        return QStringLiteral("Assinatura fora do lugar: está no grupo nfeProc, e não dentro da NFe, como pede o leiaute "
                              "da NF-e; o documento não foi verificado");
    return {};
}

} // namespace Danfe

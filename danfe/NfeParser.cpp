/*
 * Reads a stored NF-e or NFC-e from its XML bytes into an NfeDocument, in one streaming pass. Each
 * element's start is placed either by the envelope's rules or by the group it sits in, and pushes
 * one frame on a stack; text gathers while a field frame is on top, and the element's end pops the
 * frame and stores what was gathered. Repeating groups are built in a scratch member and appended
 * to the document when they close. read() reports trouble through the outcome and findings of its
 * Reading, while parse() turns these into a thrown Failure and also requires the groups a note
 * cannot do without.
 */
#include "NfeDocument.h"

#include "Failure.h"
#include "NfeEnvelope.h"
#include "NfeLayout.h"
#include "XmlLimits.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <cstddef>
#include <cstring>
#include <mutex>
#include <vector>

namespace Danfe {

namespace {

// An element whose text goes straight into a member of the target.
template<typename T> struct Field
{
    // Compared byte for byte with the element's local name, so the case must match the layout:
    // "vBC" matches, "vbc" does not.
    const char *name;
    // A pointer to member rather than an address, so one table serves every object of the type:
    // PartyFields fills both emitente and destinatario.
    QString T::*member;
};

// The issue date has two spellings, dhEmi and dEmi, kept in separate members so that one does not
// overwrite the other.
constexpr Field<NfeDocument> IdeFields[] = {
    { "natOp", &NfeDocument::naturezaOperacao },
    { "mod", &NfeDocument::modelo },
    { "serie", &NfeDocument::serie },
    { "nNF", &NfeDocument::numero },
    { "dhEmi", &NfeDocument::emissao },
    { "dEmi", &NfeDocument::dataEmissao },
    { "dhSaiEnt", &NfeDocument::saidaEntrada },
    { "tpNF", &NfeDocument::tipo },
    { "tpAmb", &NfeDocument::ambiente },
    { "tpEmis", &NfeDocument::emissaoTipo },
};

// CNPJ, CPF and idEstrangeiro go to members of their own, so which one is filled tells the kind of
// identification the party gave.
constexpr Field<Party> PartyFields[] = {
    { "CNPJ", &Party::cnpj },
    { "CPF", &Party::cpf },
    { "idEstrangeiro", &Party::idEstrangeiro },
    { "xNome", &Party::nome },
    { "xFant", &Party::fantasia },
    { "IE", &Party::ie },
    { "IEST", &Party::iest },
    { "IM", &Party::im },
    { "email", &Party::email },
    { "CRT", &Party::crt },
};

constexpr Field<Address> AddressFields[] = {
    { "xLgr", &Address::logradouro },
    { "nro", &Address::numero },
    { "xCpl", &Address::complemento },
    { "xBairro", &Address::bairro },
    { "xMun", &Address::municipio },
    { "UF", &Address::uf },
    { "CEP", &Address::cep },
    { "fone", &Address::fone },
};

// Only direct children of prod are looked up here. The vProd of a line and the vProd of the totals
// share a tag but meet different tables, since the open group selects the table.
constexpr Field<Item> ProductFields[] = {
    { "cProd", &Item::codigo },
    { "xProd", &Item::descricao },
    { "NCM", &Item::ncm },
    { "CEST", &Item::cest },
    { "CFOP", &Item::cfop },
    { "uCom", &Item::unidade },
    { "qCom", &Item::quantidade },
    { "vUnCom", &Item::valorUnitario },
    { "vProd", &Item::valorTotal },
    { "vDesc", &Item::desconto },
    { "vFrete", &Item::frete },
    { "vSeg", &Item::seguro },
    { "vOutro", &Item::outras },
};

// One table for whichever situation group stands under ICMS. A situation that lacks some of these
// tags leaves their members as the fresh Item had them.
constexpr Field<Item> IcmsFields[] = {
    { "vBC", &Item::baseIcms },
    { "pICMS", &Item::aliquotaIcms },
    { "vICMS", &Item::valorIcms },
    { "vBCST", &Item::baseIcmsSt },
    { "vICMSST", &Item::icmsSt },
    { "vFCPST", &Item::fcpSt },
    { "vICMSDeson", &Item::icmsDesonerado },
    { "vFCP", &Item::fcp },
    { "pFCP", &Item::aliquotaFcp },
    { "indDeduzDeson", &Item::deduzDesoneracao },
};

constexpr Field<Item> IpiFields[] = {
    { "pIPI", &Item::aliquotaIpi },
    { "vIPI", &Item::valorIpi },
};

// Tags differ from those of a line in places: ICMS-ST is vST here but vICMSST in IcmsFields. Check
// both tables when adding a tax.
constexpr Field<Totals> IcmsTotalFields[] = {
    { "vBC", &Totals::baseIcms },
    { "vICMS", &Totals::icms },
    { "vICMSDeson", &Totals::icmsDesonerado },
    { "vFCP", &Totals::fcp },
    { "vBCST", &Totals::baseIcmsSt },
    { "vST", &Totals::icmsSt },
    { "vFCPST", &Totals::fcpSt },
    { "vProd", &Totals::produtos },
    { "vFrete", &Totals::frete },
    { "vSeg", &Totals::seguro },
    { "vDesc", &Totals::desconto },
    { "vII", &Totals::ii },
    { "vIPI", &Totals::ipi },
    { "vIPIDevol", &Totals::ipiDevolvido },
    { "vPIS", &Totals::pis },
    { "vCOFINS", &Totals::cofins },
    { "vOutro", &Totals::outras },
    { "vNF", &Totals::nota },
    { "vTotTrib", &Totals::tributos },
    { "vICMSUFDest", &Totals::icmsUfDestino },
    { "vICMSUFRemet", &Totals::icmsUfRemetente },
    { "vFCPUFDest", &Totals::fcpUfDestino },
};

// vBC is also a tag of ICMSTot. It lands in Issqn::base because this table is consulted only while
// ISSQNtot is the open group.
constexpr Field<Issqn> IssqnFields[] = {
    { "vServ", &Issqn::servicos },
    { "vBC", &Issqn::base },
    { "vISS", &Issqn::iss },
};

// Carrier and vehicle fill the same Transport object and both have a UF, so they need separate
// tables: here UF goes to uf, in VehicleFields to placaUf. Merged into one, the first match would
// take both.
constexpr Field<Transport> CarrierFields[] = {
    { "CNPJ", &Transport::cnpj },
    { "CPF", &Transport::cpf },
    { "xNome", &Transport::nome },
    { "IE", &Transport::ie },
    { "xEnder", &Transport::endereco },
    { "xMun", &Transport::municipio },
    { "UF", &Transport::uf },
};

constexpr Field<Transport> VehicleFields[] = {
    { "placa", &Transport::placa },
    { "UF", &Transport::placaUf },
    { "RNTC", &Transport::rntc },
};

constexpr Field<Volume> VolumeFields[] = {
    { "qVol", &Volume::quantidade },
    { "esp", &Volume::especie },
    { "marca", &Volume::marca },
    { "nVol", &Volume::numeracao },
    { "pesoL", &Volume::pesoLiquido },
    { "pesoB", &Volume::pesoBruto },
};

constexpr Field<Fatura> InvoiceFields[] = {
    { "nFat", &Fatura::numero },
    { "vOrig", &Fatura::original },
    { "vDesc", &Fatura::desconto },
    { "vLiq", &Fatura::liquido },
};

constexpr Field<Duplicata> InstalmentFields[] = {
    { "nDup", &Duplicata::numero },
    { "dVenc", &Duplicata::vencimento },
    { "vDup", &Duplicata::valor },
};

constexpr Field<Payment> PaymentFields[] = {
    { "tPag", &Payment::forma },
    { "xPag", &Payment::descricao },
    { "vPag", &Payment::valor },
};

constexpr Field<NfeDocument> ExtraFields[] = {
    { "infAdFisco", &NfeDocument::informacoesFisco },
    { "infCpl", &NfeDocument::informacoesComplementares },
};

constexpr Field<NfeDocument> SupplementFields[] = {
    { "qrCode", &NfeDocument::qrCode },
    { "urlChave", &NfeDocument::urlChave },
};

// These are the children of infProt. digVal is the digest the authority recorded, kept apart from
// the note's own DigestValue, which childOf stores in NfeDocument::digestValue, so that the two
// can be compared.
constexpr Field<Protocol> ProtocolFields[] = {
    { "chNFe", &Protocol::chave },
    { "dhRecbto", &Protocol::recebimento },
    { "nProt", &Protocol::numero },
    { "cStat", &Protocol::status },
    { "xMotivo", &Protocol::motivo },
    { "tpAmb", &Protocol::ambiente },
    { "digVal", &Protocol::digestValue },
};

// Both arguments must be non-null and null-terminated, as strcmp requires; callers check a
// namespace for null before passing it.
bool same(const char *a, const char *b)
{
    return std::strcmp(a, b) == 0;
}

// Finds the member for a tag by a linear search and returns its address inside target, or null for
// a tag not in the table. The address is written to when the element ends, so target must stay in
// place until then; the scratch groups are members of Reader for that reason.
template<typename T, std::size_t N> QString *fieldOf(T &target, const Field<T> (&fields)[N], const char *name)
{
    for (const Field<T> &f : fields) {
        if (same(name, f.name))
            return &(target.*f.member);
    }
    return nullptr;
}

// Returns the trimmed value of an attribute that has no namespace, or an empty string when there
// is none by that name.
QString attributeOf(const xmlChar **attributes, int count, const char *name)
{
    // Each attribute: local name, prefix, URI, value start, value end.
    for (int i = 0; i < count; ++i) {
        // libxml2 passes attributes as one flat array of five pointers each, so attribute 2 starts
        // at index 10. The value is not null-terminated: its length is the end pointer minus the
        // start pointer.
        const xmlChar **a = attributes + 5 * i;
        if (!a[2] && same(reinterpret_cast<const char *>(a[0]), name))
            return QString::fromUtf8(reinterpret_cast<const char *>(a[3]), int(a[4] - a[3])).trimmed();
    }
    return {};
}

// The groups of the layout the reader knows; each takes the children it
// knows and steps over the rest, so the time is that of reading the text.
enum class Group : quint8 {
    // The element and its whole subtree are ignored, since childOf answers Skip for any child of a
    // Skip.
    Skip,
    // A leaf whose text is gathered in m_text and stored in the frame's target when it ends.
    Field,
    Envelope, // nfeProc, NFe, protNFe: their children are placed by the envelope
    InfNfe,
    Ide,
    Party,
    Address,
    Det,
    Prod,
    Imposto,
    Icms,
    IcmsSituation,
    Ipi,
    IpiTrib,
    Ii,
    ImpostoDevol,
    IpiDevol,
    Total,
    IcmsTotal,
    Issqn,
    Reform,
    ReformIbs,
    // A group from which a single child is read, named by the frame itself, so the three tax
    // groups of this shape need no Group of their own.
    ReformOne,
    Transport,
    Carrier,
    Vehicle,
    Volume,
    Billing,
    Invoice,
    Instalment,
    Payments,
    PaymentDetail,
    Extra,
    Supplement,
    InfProt,
    // The issuer's signature, for the digest the protocol must repeat.
    Signature,
    SignedInfo,
    Reference,
};

// One entry of the stack of open elements. The default is Skip, so an element nobody recognises
// still gets a frame and every end pops the frame its own start pushed.
struct Frame
{
    Group group = Group::Skip;
    QString *target = nullptr;   // Field: where the text goes; ReformOne: the wanted child's
    const char *wanted = nullptr; // ReformOne: the one child read
    Party *party = nullptr;       // Party
};

// A SAX pass of libxml2 over the stored bytes, fed in slices: texts come
// in pieces and only what the note needs is kept, so a document of
// hundreds of megabytes costs no second copy. Every element goes through
// the envelope's rules first; the content read is that of the one infNFe
// and the one infProt they place.
class Reader
{
public:
    // Keeps references to the reading and to its document, so the reading must outlive this
    // object.
    Reader(Reading &reading, const ReadOptions &options)
        : m_reading(reading)
        , m_doc(reading.doc)
        , m_options(options)
    {
    }

    // Meant for one call per Reader: the frames, the flags and the layout checks are not reset
    // between runs. The results go into the Reading given to the constructor.
    void run(const QByteArray &xml)
    {
        static std::once_flag once;
        // libxml2's global set-up should be complete before several threads parse, and call_once
        // makes concurrent first readers wait for it.
        std::call_once(once, [] { xmlInitParser(); });

        xmlSAXHandler sax;
        // Callbacks left null are simply not called. As libxml2's own element handlers are not
        // installed, no tree is built.
        std::memset(&sax, 0, sizeof sax);
        // libxml2 uses the namespace-aware element callbacks and serror only when this mark is
        // set; without it onStart and onEnd would not be called.
        sax.initialized = XML_SAX2_MAGIC;
        sax.startElementNs = &Reader::onStart;
        sax.endElementNs = &Reader::onEnd;
        sax.characters = &Reader::onText;
        // A CDATA section counts as ordinary text, so a qrCode wrapped in one is read like any
        // other field.
        sax.cdataBlock = &Reader::onText;
        // Either callback means the document has a DOCTYPE, and onDtd ends the parse there.
        sax.internalSubset = &Reader::onDtd;
        sax.externalSubset = &Reader::onDtd;
        sax.serror = &Reader::onError; // the messages stay out of the terminal

        // The first bytes tell the encoding.
        const int head = int(std::min<qsizetype>(4, xml.size()));
        // Creation only queues these bytes; parsing starts with xmlParseChunk. By the time a
        // callback such as onDtd needs m_ctxt it has therefore been assigned.
        m_ctxt = xmlCreatePushParserCtxt(&sax, this, xml.constData(), head, nullptr);
        if (!m_ctxt) {
            m_reading.outcome = Reading::Outcome::Malformed;
            return;
        }
        // The push constructor takes no options, so they are set before the first chunk. NONET
        // forbids network access. XML_PARSE_HUGE is not among them, so libxml2's built-in limits
        // stay in force and are reported below as a Limit outcome.
        xmlCtxtUseOptions(m_ctxt, XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR);
        constexpr qsizetype slice = 64 * 1024;
        bool ok = true;
        // Continues after the head in slices of 64 KiB. For 150000 bytes they start at 4, 65540
        // and 131076, and the last is cut to the 18924 bytes left. An error or a DOCTYPE ends the
        // loop early.
        for (qsizetype at = head; ok && at < xml.size() && !m_dtd; at += slice)
            ok = xmlParseChunk(m_ctxt, xml.constData() + at, int(std::min(slice, xml.size() - at)), 0) == 0;
        // The terminating call makes libxml2 notice an unfinished document, such as one cut off
        // before its root closes. Empty input reaches it too and ends as Malformed.
        if (ok && !m_dtd)
            xmlParseChunk(m_ctxt, nullptr, 0, 1);
        // The order of these tests matters. A DOCTYPE stops the parser before the root, which
        // would otherwise count as Malformed, and reaching a limit also leaves the document not
        // well formed, so the more exact cause is tested first.
        if (m_dtd) {
            m_reading.outcome = Reading::Outcome::Doctype;
        } else if (const QString limit = XmlLimits::describe(XmlLimits::reachedBy(m_ctxt->lastError));
                   !limit.isEmpty()) {
            m_reading.outcome = Reading::Outcome::Limit;
            m_reading.limit = limit;
        } else if (!m_ctxt->wellFormed || !m_sawRoot) {
            m_reading.outcome = Reading::Outcome::Malformed;
            const xmlError &e = m_ctxt->lastError;
            // The position comes from the error itself when it has one, else from where the
            // parser's input stands, else it is 0.
            m_reading.errorLine = e.line > 0 ? e.line : (m_ctxt->input ? m_ctxt->input->line : 0);
            m_reading.errorColumn = e.int2 > 0 ? e.int2 : (m_ctxt->input ? m_ctxt->input->col : 0);
        }
        // Both checks are closed on every outcome, and their findings are read further down, after
        // the parser has been freed.
        m_nfeLayout.stop();
        m_protLayout.stop();
        xmlFreeParserCtxt(m_ctxt);
        m_ctxt = nullptr;

        // What the envelope saw is copied even when the parse failed, so a caller must look at
        // outcome before relying on these values.
        m_reading.root = m_envelope.root();
        m_reading.isNfe = m_envelope.isNfe();
        m_reading.hasInfNfe = m_envelope.hasInfNfe();
        m_doc.protocolo.present = m_envelope.hasProtocol();
        m_reading.structure = m_envelope.finding();
        // A document that was not read to its end would depart from the layout merely by being cut
        // short, so the finding is taken only after a complete read.
        if (m_options.layout && m_reading.outcome == Reading::Outcome::Read) {
            m_reading.layout = m_nfeLayout.finding();
            // The note's own departure comes first; the protocol's is reported only when the NFe
            // has none.
            if (m_reading.layout.isEmpty())
                m_reading.layout = m_protLayout.finding();
        }
    }

private:
    static Reader *self(void *ctx) { return static_cast<Reader *>(ctx); }

    // Needs at least one open frame, since it looks at the top of the stack; onStart tests for an
    // empty stack first.
    bool inSignature() const
    {
        const Group g = m_frames.back().group;
        return g == Group::Signature || g == Group::SignedInfo || g == Group::Reference;
    }

    // The layout checks under way: NFe's, or protNFe's, never both at once.
    template<typename F> void forEachLayout(F &&f)
    {
        if (m_nfeLayout.running())
            f(m_nfeLayout);
        if (m_protLayout.running())
            f(m_protLayout);
    }

    // Order counts here. The envelope must enter the element before its attributes are handed
    // over, and its role decides both which layout check starts and, at the outer levels, which
    // frame is pushed.
    static void onStart(void *ctx, const xmlChar *localname, const xmlChar *prefix, const xmlChar *uri,
        int nbNamespaces, const xmlChar **namespaces, int nbAttributes, int nbDefaulted, const xmlChar **attributes)
    {
        Reader *r = self(ctx);
        r->m_sawRoot = true;
        const char *name = reinterpret_cast<const char *>(localname);
        const char *ns = reinterpret_cast<const char *>(uri);
        const Envelope::Role role = r->m_envelope.enter(ns, reinterpret_cast<const char *>(prefix), name);
        // The element that opens a check is passed to start() once, with its own Root; what comes
        // inside it goes to the running check through the last branch.
        if (r->m_options.layout) {
            if (role == Envelope::Role::Nfe && !r->m_nfeLayout.running())
                r->m_nfeLayout.start(Layout::Root::Nfe, localname, prefix, uri, nbNamespaces, namespaces, nbAttributes,
                    nbDefaulted, attributes);
            else if (role == Envelope::Role::ProtNfe && !r->m_protLayout.running())
                r->m_protLayout.start(Layout::Root::ProtNfe, localname, prefix, uri, nbNamespaces, namespaces,
                    nbAttributes, nbDefaulted, attributes);
            else
                r->forEachLayout([&](Layout::Check &c) {
                    c.start(Layout::Root::Nfe, localname, prefix, uri, nbNamespaces, namespaces, nbAttributes,
                        nbDefaulted, attributes);
                });
        }
        // Every attribute goes to the envelope, including those of elements whose content is
        // skipped.
        for (int i = 0; i < nbAttributes; ++i) {
            const xmlChar **a = attributes + 5 * i;
            r->m_envelope.attribute(reinterpret_cast<const char *>(a[2]), reinterpret_cast<const char *>(a[0]),
                QByteArrayView(reinterpret_cast<const char *>(a[3]), a[4] - a[3]));
        }
        Frame next;
        // At the root and below an envelope element the envelope's role decides. Deeper down the
        // parent group does, and only for the expected namespace: the signature's inside
        // Signature, the NF-e's elsewhere. An element of another namespace keeps the default Skip,
        // and so does all below it.
        if (r->m_frames.empty() || r->m_frames.back().group == Group::Envelope)
            next = r->placed(role, attributes, nbAttributes);
        else if (ns && same(ns, r->inSignature() ? DsigNamespace : NfeNamespace))
            next = r->childOf(r->m_frames.back(), name, attributes, nbAttributes);
        // Drops text left by an earlier field, so each field starts empty.
        if (next.group == Group::Field)
            r->m_text.clear();
        // Pushed only after childOf has returned, because it holds a reference to the top frame
        // and growing the vector could move that frame.
        r->m_frames.push_back(next);
    }

    static void onEnd(void *ctx, const xmlChar *localname, const xmlChar *prefix, const xmlChar *uri)
    {
        Reader *r = self(ctx);
        r->m_envelope.leave();
        r->forEachLayout([&](Layout::Check &c) { c.end(localname, prefix, uri); });
        if (r->m_frames.empty())
            return;
        // Copied before the pop, which destroys the original.
        const Frame frame = r->m_frames.back();
        r->m_frames.pop_back();
        r->ended(frame);
    }

    static void onText(void *ctx, const xmlChar *text, int len)
    {
        Reader *r = self(ctx);
        r->m_envelope.text(QByteArrayView(reinterpret_cast<const char *>(text), len));
        r->forEachLayout([&](Layout::Check &c) { c.text(text, len); });
        // Only text directly inside a field is kept. Line breaks between elements, and text of an
        // element nested in a field, find another group on top and are dropped.
        if (r->m_frames.empty() || r->m_frames.back().group != Group::Field)
            return;
        qsizetype take = len;
        // The limit is in bytes and spans all pieces of a field; zero or less means no limit. With
        // a limit of 10 and 8 bytes held, a piece of 5 adds 2 and later pieces add nothing.
        if (r->m_options.textLimit > 0)
            take = std::min<qsizetype>(take, std::max<qsizetype>(0, r->m_options.textLimit - r->m_text.size()));
        r->m_text.append(reinterpret_cast<const char *>(text), take);
    }

    static void onDtd(void *ctx, const xmlChar *, const xmlChar *, const xmlChar *)
    {
        Reader *r = self(ctx);
        // The flag is needed besides the stop: run() uses it to leave its loop and to tell this
        // case from malformed XML.
        r->m_dtd = true;
        xmlStopParser(r->m_ctxt);
    }

    static void onError(void *, xmlErrorPtr) { }

    // Accepts the null that fieldOf returns for an unknown tag and turns it into a Skip, so
    // lookups can be passed straight in.
    static Frame field(QString *target) { return target ? Frame { Group::Field, target } : Frame {}; }
    static Frame group(Group g) { return Frame { g }; }

    // A child of nfeProc, NFe or protNFe, as the envelope placed it.
    Frame placed(Envelope::Role role, const xmlChar **attributes, int count)
    {
        switch (role) {
        case Envelope::Role::Proc:
        case Envelope::Role::Nfe:
        case Envelope::Role::ProtNfe:
            return group(Group::Envelope);
        case Envelope::Role::InfNfe:
            m_doc.versao = attributeOf(attributes, count, "versao");
            // The Id is kept whole in the reading, while chave drops the "NFe" in front: 47
            // characters become the 44 of the access key.
            m_reading.id = attributeOf(attributes, count, "Id");
            m_doc.chave = m_reading.id.startsWith(u"NFe") ? m_reading.id.mid(3) : m_reading.id;
            return group(Group::InfNfe);
        case Envelope::Role::Supl:
            return group(Group::Supplement);
        case Envelope::Role::InfProt:
            return group(Group::InfProt);
        case Envelope::Role::Signature:
            return group(Group::Signature);
        case Envelope::Role::ProtSignature:
            // Records only that the element is present in the protocol; its content is skipped.
            m_doc.protocolo.signedByAuthority = true;
            return {};
        default:
            return {};
        }
    }

    // Chooses the frame for a child from its parent's group, preparing the scratch object when a
    // repeating group opens. Adding a group takes a Group value, a case here for its parent and
    // one for its own children, and a case in ended() if it must be stored on closing.
    Frame childOf(const Frame &parent, const char *name, const xmlChar **attributes, int count)
    {
        NfeDocument &d = m_doc;
        switch (parent.group) {
        case Group::InfNfe:
            if (same(name, "ide")) {
                m_reading.hasIde = true;
                return group(Group::Ide);
            }
            if (same(name, "emit")) {
                m_reading.hasEmit = true;
                return Frame { Group::Party, nullptr, nullptr, &d.emitente };
            }
            if (same(name, "dest"))
                return Frame { Group::Party, nullptr, nullptr, &d.destinatario };
            // Without the items option each det is skipped whole, and itens stays empty.
            if (same(name, "det") && m_options.items) {
                // A fresh Item for each det: the previous one was moved into the list, and a tag
                // missing here must not show the value of the line before.
                m_item = Item();
                m_item.numero = attributeOf(attributes, count, "nItem");
                return group(Group::Det);
            }
            if (same(name, "total"))
                return group(Group::Total);
            if (same(name, "transp"))
                return group(Group::Transport);
            if (same(name, "cobr"))
                return group(Group::Billing);
            if (same(name, "pag")) {
                // Reset for each pag, so payments written directly in a repeated pag give one
                // entry each and do not mix.
                m_direct = Payment();
                m_hasDirect = false;
                return group(Group::Payments);
            }
            if (same(name, "infAdic"))
                return group(Group::Extra);
            return {};
        case Group::Ide:
            return field(fieldOf(d, IdeFields, name));
        case Group::Party:
            if (same(name, "enderEmit") || same(name, "enderDest")) {
                // Points into the party this frame belongs to, so the same Address group serves
                // both issuer and recipient.
                m_address = &parent.party->endereco;
                return group(Group::Address);
            }
            return field(fieldOf(*parent.party, PartyFields, name));
        case Group::Address:
            return field(fieldOf(*m_address, AddressFields, name));
        case Group::Det:
            if (same(name, "prod"))
                return group(Group::Prod);
            if (same(name, "imposto"))
                return group(Group::Imposto);
            if (same(name, "infAdProd"))
                return field(&m_item.informacoes);
            if (same(name, "impostoDevol"))
                return group(Group::ImpostoDevol);
            return {};
        case Group::Prod:
            return field(fieldOf(m_item, ProductFields, name));
        case Group::Imposto:
            if (same(name, "ICMS"))
                return group(Group::Icms);
            if (same(name, "IPI"))
                return group(Group::Ipi);
            if (same(name, "II"))
                return group(Group::Ii);
            return {};
        case Group::Ii:
            return same(name, "vII") ? field(&m_item.ii) : Frame {};
        case Group::ImpostoDevol:
            return same(name, "IPI") ? group(Group::IpiDevol) : Frame {};
        case Group::IpiDevol:
            return same(name, "vIPIDevol") ? field(&m_item.ipiDevolvido) : Frame {};
        case Group::Icms:
            // One child names the situation: ICMS00, ICMS20, ..., ICMSSN102, ...
            m_origin.clear();
            // Cleared together with the origin, so that a situation code from an earlier group
            // cannot end up in this one's cst.
            m_situation.clear();
            return group(Group::IcmsSituation);
        case Group::IcmsSituation:
            if (same(name, "orig"))
                return field(&m_origin);
            if (same(name, "CST") || same(name, "CSOSN"))
                return field(&m_situation);
            // The remaining tags, such as vBC and pICMS, go to the item itself; orig and the code
            // wait in scratch strings until the group closes.
            return field(fieldOf(m_item, IcmsFields, name));
        case Group::Ipi:
            return same(name, "IPITrib") ? group(Group::IpiTrib) : Frame {};
        case Group::IpiTrib:
            return field(fieldOf(m_item, IpiFields, name));
        case Group::Total:
            if (same(name, "ICMSTot")) {
                m_reading.hasIcmsTotal = true;
                return group(Group::IcmsTotal);
            }
            if (same(name, "ISSQNtot")) {
                d.issqn.present = true;
                return group(Group::Issqn);
            }
            if (same(name, "IBSCBSTot")) {
                d.totais.hasIbsCbs = true;
                return group(Group::Reform);
            }
            if (same(name, "vNFTot"))
                return field(&d.totais.notaComIbsCbs);
            return {};
        case Group::IcmsTotal:
            return field(fieldOf(d.totais, IcmsTotalFields, name));
        case Group::Issqn:
            return field(fieldOf(d.issqn, IssqnFields, name));
        case Group::Reform:
            if (same(name, "vBCIBSCBS"))
                return field(&d.totais.baseIbsCbs);
            if (same(name, "gIBS"))
                return group(Group::ReformIbs);
            // The frame carries both the tag wanted and where it goes: under gCBS only a direct
            // child vCBS is read, into totais.cbs. gIBSUF and gIBSMun below work alike.
            if (same(name, "gCBS"))
                return Frame { Group::ReformOne, &d.totais.cbs, "vCBS" };
            return {};
        case Group::ReformIbs:
            if (same(name, "vIBS"))
                return field(&d.totais.ibs);
            if (same(name, "gIBSUF"))
                return Frame { Group::ReformOne, &d.totais.ibsUf, "vIBSUF" };
            if (same(name, "gIBSMun"))
                return Frame { Group::ReformOne, &d.totais.ibsMun, "vIBSMun" };
            return {};
        case Group::ReformOne:
            return same(name, parent.wanted) ? field(parent.target) : Frame {};
        case Group::Transport:
            if (same(name, "modFrete"))
                return field(&d.transporte.modalidade);
            if (same(name, "transporta"))
                return group(Group::Carrier);
            if (same(name, "veicTransp"))
                return group(Group::Vehicle);
            if (same(name, "vol")) {
                m_volume = Volume();
                return group(Group::Volume);
            }
            return {};
        case Group::Carrier:
            return field(fieldOf(d.transporte, CarrierFields, name));
        case Group::Vehicle:
            return field(fieldOf(d.transporte, VehicleFields, name));
        case Group::Volume:
            return field(fieldOf(m_volume, VolumeFields, name));
        case Group::Billing:
            if (same(name, "fat"))
                return group(Group::Invoice);
            if (same(name, "dup")) {
                m_instalment = Duplicata();
                return group(Group::Instalment);
            }
            return {};
        case Group::Invoice:
            return field(fieldOf(d.fatura, InvoiceFields, name));
        case Group::Instalment:
            return field(fieldOf(m_instalment, InstalmentFields, name));
        // Layout 4.00 lists detPag inside one pag; layout 3.10 repeats pag
        // with tPag and vPag directly in it.
        case Group::Payments:
            if (same(name, "detPag")) {
                m_payment = Payment();
                return group(Group::PaymentDetail);
            }
            if (same(name, "vTroco"))
                return field(&d.troco);
            if (QString *direct = fieldOf(m_direct, PaymentFields, name)) {
                // Set as soon as a known tag opens directly in pag. A pag holding only detPag
                // leaves it false and adds no empty payment of its own.
                m_hasDirect = true;
                return field(direct);
            }
            return {};
        case Group::PaymentDetail:
            return field(fieldOf(m_payment, PaymentFields, name));
        case Group::Extra:
            return field(fieldOf(d, ExtraFields, name));
        case Group::Supplement:
            return field(fieldOf(d, SupplementFields, name));
        case Group::InfProt:
            return field(fieldOf(d.protocolo, ProtocolFields, name));
        case Group::Signature:
            return same(name, "SignedInfo") ? group(Group::SignedInfo) : Frame {};
        case Group::SignedInfo:
            // The NF-e's signature has one Reference; a second is named by
            // the layout and the signature check, and never read.
            if (!same(name, "Reference") || m_sawReference)
                return {};
            m_sawReference = true;
            return group(Group::Reference);
        case Group::Reference:
            return same(name, "DigestValue") ? field(&d.digestValue) : Frame {};
        // An element inside a field is skipped, and the field's own text goes on after it.
        // Children of an envelope element go to placed() instead.
        case Group::Skip:
        case Group::Field:
        case Group::Envelope:
            return {};
        }
        return {};
    }

    // Stores what an element gathered, once it has closed. A repeating group cut off by a parse
    // error is therefore not in the lists.
    void ended(const Frame &frame)
    {
        switch (frame.group) {
        // Text is decoded only now, when all pieces are joined, since a multi-byte character may
        // be split between two. If a field repeats, the last value stays.
        case Group::Field:
            *frame.target = QString::fromUtf8(m_text).trimmed();
            m_text.clear();
            break;
        case Group::Det:
            m_doc.itens.append(std::move(m_item));
            break;
        case Group::IcmsSituation:
            if (!m_situation.isEmpty())
                m_item.cst = m_origin + m_situation;
            break;
        case Group::Volume:
            m_doc.transporte.volumes.append(std::move(m_volume));
            break;
        case Group::Instalment:
            m_doc.fatura.duplicatas.append(std::move(m_instalment));
            break;
        case Group::PaymentDetail:
            m_doc.pagamentos.append(std::move(m_payment));
            break;
        case Group::Payments:
            // Adds the payment read from tPag and vPag directly in pag; entries of detPag have
            // already been added as each closed.
            if (m_hasDirect)
                m_doc.pagamentos.append(std::move(m_direct));
            break;
        default:
            break;
        }
    }

    Reading &m_reading;
    // The same object as m_reading.doc, held for short; writing to one is writing to the other.
    NfeDocument &m_doc;
    const ReadOptions m_options;
    Envelope m_envelope;
    Layout::Check m_nfeLayout;
    Layout::Check m_protLayout;
    xmlParserCtxtPtr m_ctxt = nullptr;
    // Innermost element last. Skipped elements have frames too, so its depth follows that of the
    // document.
    std::vector<Frame> m_frames;
    QByteArray m_text;
    bool m_dtd = false;
    bool m_sawRoot = false;
    bool m_sawReference = false;

    // The groups being read that repeat.
    Item m_item;
    QString m_origin, m_situation;
    // Valid while an Address group is open; set from the party's frame just before that group is
    // pushed.
    Address *m_address = nullptr;
    Volume m_volume;
    Duplicata m_instalment;
    Payment m_payment;
    Payment m_direct;
    bool m_hasDirect = false;
};

// Marked noreturn, so the cases of parse() that call it need no break.
[[noreturn]] void refuse(const QString &warning)
{
    throw Failure(warning);
}

// True for empty input as well. Only the four whitespace characters of XML count, so any other
// byte makes the document not blank.
bool isBlank(const QByteArray &xml)
{
    for (const char c : xml) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            return false;
    }
    return true;
}

QString notAnNfe()
{
    return QStringLiteral("O documento não é uma NF-e nem uma NFC-e.");
}

QString missing(const QString &group)
{
    return QStringLiteral("O XML da nota está incompleto: falta o grupo %1.").arg(group);
}

// Checks what a note must have, and the first failure decides the message. infNFe comes first
// because version and key are its attributes, and ide comes before the model, which is read from
// it.
void validate(const Reading &r)
{
    const NfeDocument &doc = r.doc;
    if (!r.hasInfNfe)
        refuse(notAnNfe());
    // A missing version fails here too and is shown as "(sem versão)".
    if (doc.versao != u"4.00" && doc.versao != u"3.10")
        refuse(QStringLiteral("A nota está no leiaute %1 da NF-e; são lidos os leiautes 3.10 e 4.00.")
                   .arg(doc.versao.isEmpty() ? QStringLiteral("(sem versão)") : doc.versao));
    if (!r.hasIde)
        refuse(missing(QStringLiteral("ide (identificação da nota)")));
    if (doc.modelo != u"55" && doc.modelo != u"65")
        refuse(notAnNfe());
    // The length is tested separately because keyCharactersValid looks only at characters and
    // accepts an empty key.
    if (doc.chave.size() != 44 || !keyCharactersValid(doc.chave))
        refuse(QStringLiteral("A chave de acesso do XML da nota (atributo Id de infNFe) não é válida."));
    if (!r.hasEmit)
        refuse(missing(QStringLiteral("emit (emitente)")));
    if (doc.itens.isEmpty())
        refuse(missing(QStringLiteral("det (produtos e serviços)")));
    if (!r.hasIcmsTotal)
        refuse(missing(QStringLiteral("total/ICMSTot (totais da nota)")));
}

} // namespace

// Throws no Failure for a bad document: the caller must look at outcome, and then at structure and
// layout, before using doc.
Reading read(const QByteArray &xml, const ReadOptions &options)
{
    Reading reading;
    // Streamed: no tree, so no count of elements to keep to.
    if (const QString limit = XmlLimits::beyondOwnLimits(xml, -1); !limit.isEmpty()) {
        reading.outcome = Reading::Outcome::Limit;
        reading.limit = limit;
        return reading;
    }
    Reader(reading, options).run(xml);
    return reading;
}

// The strict way in: returns a complete note or throws a Failure with a message for the user. The
// cheap tests of size and blankness come before any parsing.
NfeDocument parse(const QByteArray &xml)
{
    // The message states the limit as text, so it must be changed together with MaxDocumentBytes.
    if (xml.size() > MaxDocumentBytes)
        refuse(QStringLiteral("O XML da nota passa do limite de 64 MB e não foi lido."));
    if (isBlank(xml))
        refuse(QStringLiteral("XML da nota vazio."));
    Reading r = read(xml);
    // Each outcome but Read ends in a refusal, so the checks below see only documents parsed to
    // the end.
    switch (r.outcome) {
    case Reading::Outcome::Doctype:
        refuse(QStringLiteral("O XML da nota traz uma declaração DOCTYPE (DTD) e foi recusado: uma NF-e não usa DTD."));
    case Reading::Outcome::Malformed:
        refuse(QStringLiteral("O XML da nota não está bem formado (linha %1, coluna %2).")
                   .arg(r.errorLine)
                   .arg(r.errorColumn));
    case Reading::Outcome::Limit:
        refuse(QStringLiteral("O XML da nota excede o limite de leitura (%1) e não foi lido.").arg(r.limit));
    case Reading::Outcome::Read:
        break;
    }
    if (!r.isNfe)
        refuse(notAnNfe());
    // Never a DANFE of what the signature may not cover.
    if (!r.structure.isEmpty())
        refuse(r.structure);
    validate(r);
    // A departure from the layout does not refuse the note; its wording travels with the document
    // for the caller to show.
    r.doc.layout = r.layout;
    // A member of a local is not moved implicitly on return, so without std::move the whole
    // document would be copied.
    return std::move(r.doc);
}

// Checks the characters of an access key, not its length or check digit.
bool keyCharactersValid(QStringView chave)
{
    for (qsizetype i = 0; i < chave.size(); ++i) {
        const QChar c = chave[i];
        // Compared with the ASCII range because QChar::isDigit would also accept digits of other
        // scripts.
        const bool digit = c >= u'0' && c <= u'9';
        // Counting from 0, the CNPJ takes positions 6 to 19 of the key. Its first twelve, 6 to 17,
        // may be capital letters; the last two are check digits and must be numeric. An "A" at 17
        // passes, at 18 it fails, and a lowercase letter fails anywhere.
        const bool cnpjLetter = i >= 6 && i < 18 && c >= u'A' && c <= u'Z';
        if (!digit && !cnpjLetter)
            return false;
    }
    return true;
}

} // namespace Danfe

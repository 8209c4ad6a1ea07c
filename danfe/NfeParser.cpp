#include "NfeDocument.h"

#include "Failure.h"

#include <QBuffer>
#include <QXmlStreamReader>

#include <cstddef>

namespace Danfe {

namespace {

constexpr QStringView NfeNamespace = u"http://www.portalfiscal.inf.br/nfe";

// An element whose text goes straight into a member of the target.
template<typename T> struct Field
{
    QStringView name;
    QString T::*member;
};

constexpr Field<NfeDocument> IdeFields[] = {
    { u"natOp", &NfeDocument::naturezaOperacao },
    { u"mod", &NfeDocument::modelo },
    { u"serie", &NfeDocument::serie },
    { u"nNF", &NfeDocument::numero },
    { u"dhEmi", &NfeDocument::emissao },
    { u"dhSaiEnt", &NfeDocument::saidaEntrada },
    { u"tpNF", &NfeDocument::tipo },
    { u"tpAmb", &NfeDocument::ambiente },
    { u"tpEmis", &NfeDocument::emissaoTipo },
};

constexpr Field<Party> PartyFields[] = {
    { u"CNPJ", &Party::cnpj },
    { u"CPF", &Party::cpf },
    { u"idEstrangeiro", &Party::idEstrangeiro },
    { u"xNome", &Party::nome },
    { u"xFant", &Party::fantasia },
    { u"IE", &Party::ie },
    { u"IEST", &Party::iest },
    { u"IM", &Party::im },
    { u"email", &Party::email },
    { u"CRT", &Party::crt },
};

constexpr Field<Address> AddressFields[] = {
    { u"xLgr", &Address::logradouro },
    { u"nro", &Address::numero },
    { u"xCpl", &Address::complemento },
    { u"xBairro", &Address::bairro },
    { u"xMun", &Address::municipio },
    { u"UF", &Address::uf },
    { u"CEP", &Address::cep },
    { u"fone", &Address::fone },
};

constexpr Field<Item> ProductFields[] = {
    { u"cProd", &Item::codigo },
    { u"xProd", &Item::descricao },
    { u"NCM", &Item::ncm },
    { u"CEST", &Item::cest },
    { u"CFOP", &Item::cfop },
    { u"uCom", &Item::unidade },
    { u"qCom", &Item::quantidade },
    { u"vUnCom", &Item::valorUnitario },
    { u"vProd", &Item::valorTotal },
    { u"vDesc", &Item::desconto },
};

constexpr Field<Item> IcmsFields[] = {
    { u"vBC", &Item::baseIcms },
    { u"pICMS", &Item::aliquotaIcms },
    { u"vICMS", &Item::valorIcms },
};

constexpr Field<Item> IpiFields[] = {
    { u"pIPI", &Item::aliquotaIpi },
    { u"vIPI", &Item::valorIpi },
};

constexpr Field<Totals> IcmsTotalFields[] = {
    { u"vBC", &Totals::baseIcms },
    { u"vICMS", &Totals::icms },
    { u"vICMSDeson", &Totals::icmsDesonerado },
    { u"vFCP", &Totals::fcp },
    { u"vBCST", &Totals::baseIcmsSt },
    { u"vST", &Totals::icmsSt },
    { u"vFCPST", &Totals::fcpSt },
    { u"vProd", &Totals::produtos },
    { u"vFrete", &Totals::frete },
    { u"vSeg", &Totals::seguro },
    { u"vDesc", &Totals::desconto },
    { u"vII", &Totals::ii },
    { u"vIPI", &Totals::ipi },
    { u"vIPIDevol", &Totals::ipiDevolvido },
    { u"vPIS", &Totals::pis },
    { u"vCOFINS", &Totals::cofins },
    { u"vOutro", &Totals::outras },
    { u"vNF", &Totals::nota },
    { u"vTotTrib", &Totals::tributos },
    { u"vICMSUFDest", &Totals::icmsUfDestino },
    { u"vICMSUFRemet", &Totals::icmsUfRemetente },
    { u"vFCPUFDest", &Totals::fcpUfDestino },
};

constexpr Field<Issqn> IssqnFields[] = {
    { u"vServ", &Issqn::servicos },
    { u"vBC", &Issqn::base },
    { u"vISS", &Issqn::iss },
};

constexpr Field<Transport> CarrierFields[] = {
    { u"CNPJ", &Transport::cnpj },
    { u"CPF", &Transport::cpf },
    { u"xNome", &Transport::nome },
    { u"IE", &Transport::ie },
    { u"xEnder", &Transport::endereco },
    { u"xMun", &Transport::municipio },
    { u"UF", &Transport::uf },
};

constexpr Field<Transport> VehicleFields[] = {
    { u"placa", &Transport::placa },
    { u"UF", &Transport::placaUf },
    { u"RNTC", &Transport::rntc },
};

constexpr Field<Volume> VolumeFields[] = {
    { u"qVol", &Volume::quantidade },
    { u"esp", &Volume::especie },
    { u"marca", &Volume::marca },
    { u"nVol", &Volume::numeracao },
    { u"pesoL", &Volume::pesoLiquido },
    { u"pesoB", &Volume::pesoBruto },
};

constexpr Field<Fatura> InvoiceFields[] = {
    { u"nFat", &Fatura::numero },
    { u"vOrig", &Fatura::original },
    { u"vDesc", &Fatura::desconto },
    { u"vLiq", &Fatura::liquido },
};

constexpr Field<Duplicata> InstalmentFields[] = {
    { u"nDup", &Duplicata::numero },
    { u"dVenc", &Duplicata::vencimento },
    { u"vDup", &Duplicata::valor },
};

constexpr Field<Payment> PaymentFields[] = {
    { u"tPag", &Payment::forma },
    { u"xPag", &Payment::descricao },
    { u"vPag", &Payment::valor },
};

constexpr Field<NfeDocument> ExtraFields[] = {
    { u"infAdFisco", &NfeDocument::informacoesFisco },
    { u"infCpl", &NfeDocument::informacoesComplementares },
};

constexpr Field<NfeDocument> SupplementFields[] = {
    { u"qrCode", &NfeDocument::qrCode },
    { u"urlChave", &NfeDocument::urlChave },
};

constexpr Field<Protocol> ProtocolFields[] = {
    { u"chNFe", &Protocol::chave },
    { u"dhRecbto", &Protocol::recebimento },
    { u"nProt", &Protocol::numero },
    { u"cStat", &Protocol::status },
    { u"xMotivo", &Protocol::motivo },
};

[[noreturn]] void refuse(const QString &warning)
{
    throw Failure(warning);
}

bool isBlank(const QByteArray &xml)
{
    for (const char c : xml) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            return false;
    }
    return true;
}

// The 44 characters of an access key (the alphanumeric CNPJ brings letters).
bool isKey(const QString &key)
{
    if (key.size() != 44)
        return false;
    for (const QChar c : key) {
        if (!(c >= u'0' && c <= u'9') && !(c >= u'A' && c <= u'Z'))
            return false;
    }
    return true;
}

// One pass over the document: each group's reader takes the children it
// knows and steps over the rest, so the time is that of reading the text.
class Reader
{
public:
    explicit Reader(const QByteArray &xml)
    {
        m_buffer.setData(xml); // shares the bytes; the reader pulls them in pieces
        m_buffer.open(QIODevice::ReadOnly);
        m_xml.setDevice(&m_buffer);
    }

    NfeDocument read()
    {
        readProlog();
        if (!inNfeNamespace())
            refuse(notAnNfe());
        if (is(u"nfeProc"))
            readProc();
        else if (is(u"NFe"))
            readNfe();
        else
            refuse(notAnNfe());
        // What follows the root must still be well formed.
        while (!m_xml.atEnd())
            m_xml.readNext();
        if (m_xml.hasError())
            refuse(malformed());
        validate();
        return std::move(m_doc);
    }

private:
    static QString notAnNfe() { return QStringLiteral("O documento não é uma NF-e nem uma NFC-e."); }

    QString malformed() const
    {
        return QStringLiteral("O XML da nota não está bem formado (linha %1, coluna %2).")
            .arg(m_xml.lineNumber())
            .arg(m_xml.columnNumber());
    }

    static QString missing(const QString &group)
    {
        return QStringLiteral("O XML da nota está incompleto: falta o grupo %1.").arg(group);
    }

    // Up to the root element. A DTD is refused before anything in it is
    // used, so no entity is ever declared, let alone expanded.
    void readProlog()
    {
        while (!m_xml.atEnd()) {
            const auto token = m_xml.readNext();
            if (token == QXmlStreamReader::DTD)
                refuse(QStringLiteral("O XML da nota traz uma declaração DOCTYPE (DTD) e foi recusado: uma NF-e não "
                                      "usa DTD."));
            if (token == QXmlStreamReader::StartElement)
                return;
        }
        refuse(malformed());
    }

    bool inNfeNamespace() const
    {
        const QStringView uri = m_xml.namespaceUri();
        return uri.isEmpty() || uri == NfeNamespace;
    }

    bool is(QStringView name) const { return m_xml.name() == name; }

    // The next child of the current element that belongs to the NF-e; the
    // signature, and anything else of another namespace, is stepped over.
    bool nextChild()
    {
        while (m_xml.readNextStartElement()) {
            if (inNfeNamespace())
                return true;
            m_xml.skipCurrentElement();
        }
        return false;
    }

    QString text() { return m_xml.readElementText(QXmlStreamReader::SkipChildElements).trimmed(); }

    void skip() { m_xml.skipCurrentElement(); }

    template<typename T, std::size_t N> bool field(T &target, const Field<T> (&fields)[N])
    {
        const QStringView name = m_xml.name();
        for (const Field<T> &f : fields) {
            if (name == f.name) {
                target.*f.member = text();
                return true;
            }
        }
        return false;
    }

    template<typename T, std::size_t N> void readFields(T &target, const Field<T> (&fields)[N])
    {
        while (nextChild()) {
            if (!field(target, fields))
                skip();
        }
    }

    void readProc()
    {
        while (nextChild()) {
            if (is(u"NFe") && !m_sawInfNfe)
                readNfe();
            else if (is(u"protNFe"))
                readProtocol();
            else
                skip();
        }
    }

    void readNfe()
    {
        while (nextChild()) {
            if (is(u"infNFe") && !m_sawInfNfe)
                readInfNfe();
            else if (is(u"infNFeSupl"))
                readFields(m_doc, SupplementFields);
            else
                skip();
        }
    }

    void readInfNfe()
    {
        m_sawInfNfe = true;
        const QXmlStreamAttributes attributes = m_xml.attributes();
        m_doc.versao = attributes.value(QLatin1String("versao")).trimmed().toString();
        const QString id = attributes.value(QLatin1String("Id")).trimmed().toString();
        m_doc.chave = id.startsWith(u"NFe") ? id.mid(3) : id;
        while (nextChild()) {
            if (is(u"ide")) {
                m_sawIde = true;
                readFields(m_doc, IdeFields);
            } else if (is(u"emit")) {
                m_sawEmit = true;
                readParty(m_doc.emitente);
            } else if (is(u"dest")) {
                readParty(m_doc.destinatario);
            } else if (is(u"det")) {
                readItem();
            } else if (is(u"total")) {
                readTotal();
            } else if (is(u"transp")) {
                readTransport();
            } else if (is(u"cobr")) {
                readBilling();
            } else if (is(u"pag")) {
                readPayments();
            } else if (is(u"infAdic")) {
                readFields(m_doc, ExtraFields);
            } else {
                skip();
            }
        }
    }

    void readParty(Party &party)
    {
        while (nextChild()) {
            if (is(u"enderEmit") || is(u"enderDest"))
                readFields(party.endereco, AddressFields);
            else if (!field(party, PartyFields))
                skip();
        }
    }

    void readItem()
    {
        Item item;
        item.numero = m_xml.attributes().value(QLatin1String("nItem")).trimmed().toString();
        while (nextChild()) {
            if (is(u"prod"))
                readFields(item, ProductFields);
            else if (is(u"imposto"))
                readTaxes(item);
            else if (is(u"infAdProd"))
                item.informacoes = text();
            else
                skip();
        }
        m_doc.itens.append(std::move(item));
    }

    void readTaxes(Item &item)
    {
        while (nextChild()) {
            if (is(u"ICMS")) {
                // One child names the situation: ICMS00, ICMS20, ..., ICMSSN102, ...
                while (nextChild())
                    readIcms(item);
            } else if (is(u"IPI")) {
                while (nextChild()) {
                    if (is(u"IPITrib"))
                        readFields(item, IpiFields);
                    else
                        skip();
                }
            } else {
                skip();
            }
        }
    }

    void readIcms(Item &item)
    {
        QString origin;
        QString situation;
        while (nextChild()) {
            if (is(u"orig"))
                origin = text();
            else if (is(u"CST") || is(u"CSOSN"))
                situation = text();
            else if (!field(item, IcmsFields))
                skip();
        }
        if (!situation.isEmpty())
            item.cst = origin + situation;
    }

    void readTotal()
    {
        Totals &totals = m_doc.totais;
        while (nextChild()) {
            if (is(u"ICMSTot")) {
                m_sawIcmsTotal = true;
                readFields(totals, IcmsTotalFields);
            } else if (is(u"ISSQNtot")) {
                m_doc.issqn.present = true;
                readFields(m_doc.issqn, IssqnFields);
            } else if (is(u"IBSCBSTot")) {
                totals.hasIbsCbs = true;
                readReform(totals);
            } else if (is(u"vNFTot")) {
                totals.notaComIbsCbs = text();
            } else {
                skip();
            }
        }
    }

    void readReform(Totals &totals)
    {
        while (nextChild()) {
            if (is(u"vBCIBSCBS")) {
                totals.baseIbsCbs = text();
            } else if (is(u"gIBS")) {
                while (nextChild()) {
                    if (is(u"vIBS"))
                        totals.ibs = text();
                    else if (is(u"gIBSUF"))
                        readOne(u"vIBSUF", totals.ibsUf);
                    else if (is(u"gIBSMun"))
                        readOne(u"vIBSMun", totals.ibsMun);
                    else
                        skip();
                }
            } else if (is(u"gCBS")) {
                readOne(u"vCBS", totals.cbs);
            } else {
                skip();
            }
        }
    }

    // The one child of the current group that is wanted.
    void readOne(QStringView name, QString &target)
    {
        while (nextChild()) {
            if (is(name))
                target = text();
            else
                skip();
        }
    }

    void readTransport()
    {
        Transport &transport = m_doc.transporte;
        while (nextChild()) {
            if (is(u"modFrete")) {
                transport.modalidade = text();
            } else if (is(u"transporta")) {
                readFields(transport, CarrierFields);
            } else if (is(u"veicTransp")) {
                readFields(transport, VehicleFields);
            } else if (is(u"vol")) {
                Volume volume;
                readFields(volume, VolumeFields);
                transport.volumes.append(std::move(volume));
            } else {
                skip();
            }
        }
    }

    void readBilling()
    {
        while (nextChild()) {
            if (is(u"fat")) {
                readFields(m_doc.fatura, InvoiceFields);
            } else if (is(u"dup")) {
                Duplicata instalment;
                readFields(instalment, InstalmentFields);
                m_doc.fatura.duplicatas.append(std::move(instalment));
            } else {
                skip();
            }
        }
    }

    // Layout 4.00 lists detPag inside one pag; layout 3.10 repeats pag with
    // tPag and vPag directly in it.
    void readPayments()
    {
        Payment direct;
        bool hasDirect = false;
        while (nextChild()) {
            if (is(u"detPag")) {
                Payment payment;
                readFields(payment, PaymentFields);
                m_doc.pagamentos.append(std::move(payment));
            } else if (is(u"vTroco")) {
                m_doc.troco = text();
            } else if (field(direct, PaymentFields)) {
                hasDirect = true;
            } else {
                skip();
            }
        }
        if (hasDirect)
            m_doc.pagamentos.append(std::move(direct));
    }

    void readProtocol()
    {
        m_doc.protocolo.present = true;
        while (nextChild()) {
            if (is(u"infProt"))
                readFields(m_doc.protocolo, ProtocolFields);
            else
                skip();
        }
    }

    void validate() const
    {
        if (!m_sawInfNfe)
            refuse(notAnNfe());
        if (m_doc.versao != u"4.00" && m_doc.versao != u"3.10")
            refuse(QStringLiteral("A nota está no leiaute %1 da NF-e; são lidos os leiautes 3.10 e 4.00.")
                       .arg(m_doc.versao.isEmpty() ? QStringLiteral("(sem versão)") : m_doc.versao));
        if (!m_sawIde)
            refuse(missing(QStringLiteral("ide (identificação da nota)")));
        if (m_doc.modelo != u"55" && m_doc.modelo != u"65")
            refuse(notAnNfe());
        if (!isKey(m_doc.chave))
            refuse(QStringLiteral("A chave de acesso do XML da nota (atributo Id de infNFe) não é válida."));
        if (!m_sawEmit)
            refuse(missing(QStringLiteral("emit (emitente)")));
        if (m_doc.itens.isEmpty())
            refuse(missing(QStringLiteral("det (produtos e serviços)")));
        if (!m_sawIcmsTotal)
            refuse(missing(QStringLiteral("total/ICMSTot (totais da nota)")));
    }

    QBuffer m_buffer;
    QXmlStreamReader m_xml;
    NfeDocument m_doc;
    bool m_sawInfNfe = false;
    bool m_sawIde = false;
    bool m_sawEmit = false;
    bool m_sawIcmsTotal = false;
};

} // namespace

NfeDocument parse(const QByteArray &xml)
{
    if (xml.size() > MaxDocumentBytes)
        refuse(QStringLiteral("O XML da nota passa do limite de 64 MB e não foi lido."));
    if (isBlank(xml))
        refuse(QStringLiteral("XML da nota vazio."));
    return Reader(xml).read();
}

} // namespace Danfe

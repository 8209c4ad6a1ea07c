// The note reader against the documents the demo generator writes to the
// national schema, the same documents written other legal ways, and input
// that is empty, broken, hostile or not a note at all.
#include "Decimal.h"
#include "Failure.h"
#include "NfeDocument.h"
#include "TestFiles.h"

#include <QHash>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <initializer_list>
#include <utility>

using Danfe::NfeDocument;

namespace {

// Every value the reader gives, under the member's name; lists by index,
// their last element also as [last], and their sizes as .count.
using Flat = QMap<QString, QString>;

// Turns the document into path and text pairs, such as "emitente.endereco.uf" and "RS", so that a
// test can name any field in a plain string. samples() looks up single paths, and writings()
// compares two whole maps. A member not listed here is seen by neither, so a new member of
// NfeDocument needs its entry too.
Flat flatten(const NfeDocument &d)
{
    Flat f;
    // Builds each key as prefix plus name, so a nested prefix has to end in its own dot. Inserting
    // a key twice keeps the later value, hence no two calls may produce the same path. The names
    // go through QLatin1String and must stay plain ASCII.
    const auto add = [&f](const QString &prefix, std::initializer_list<std::pair<const char *, QString>> values) {
        for (const auto &[name, value] : values)
            f.insert(prefix + QLatin1String(name), value);
    };
    const auto flag = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
    // Calls `each` with a ready prefix and the index. A list of three gives the prefixes [0].,
    // [1]., [2]. and [last]., four calls in all; an empty list gives its .count of 0 and no
    // element paths.
    const auto indexes = [&f](const QString &list, qsizetype size, const auto &each) {
        f.insert(list + QStringLiteral(".count"), QString::number(size));
        for (qsizetype i = 0; i < size; ++i) {
            each(QStringLiteral("%1[%2].").arg(list).arg(i), i);
            // The last element is written a second time under [last], so an expectation can reach
            // the end of a list without knowing its length, as the note of 990 items does.
            if (i == size - 1)
                each(list + QStringLiteral("[last]."), i);
        }
    };
    // The note's own fields get an empty prefix and stand at the top level. The last two are
    // answers of member functions, not stored texts, and become "true" or "false" like the other
    // flags.
    add({},
        { { "versao", d.versao }, { "chave", d.chave }, { "modelo", d.modelo }, { "serie", d.serie },
            { "numero", d.numero }, { "naturezaOperacao", d.naturezaOperacao }, { "emissao", d.emissao },
            { "saidaEntrada", d.saidaEntrada }, { "tipo", d.tipo }, { "ambiente", d.ambiente },
            { "emissaoTipo", d.emissaoTipo }, { "troco", d.troco }, { "informacoesFisco", d.informacoesFisco },
            { "informacoesComplementares", d.informacoesComplementares }, { "qrCode", d.qrCode },
            { "urlChave", d.urlChave }, { "isNfce", flag(d.isNfce()) }, { "homologacao", flag(d.homologacao()) } });
    // Issuer and recipient are the same type, so one body gives both the same set of paths. The
    // pairs hold pointers into `d`, which outlives the loop, and no party is copied.
    for (const auto &[prefix, party] : { std::pair { QStringLiteral("emitente."), &d.emitente },
             std::pair { QStringLiteral("destinatario."), &d.destinatario } }) {
        const Danfe::Party &p = *party;
        add(prefix,
            { { "cnpj", p.cnpj }, { "cpf", p.cpf }, { "idEstrangeiro", p.idEstrangeiro }, { "nome", p.nome },
                { "fantasia", p.fantasia }, { "ie", p.ie }, { "iest", p.iest }, { "im", p.im }, { "email", p.email },
                { "crt", p.crt } });
        const Danfe::Address &a = p.endereco;
        // The address goes one level deeper: the prefix "emitente." becomes "emitente.endereco.",
        // which keeps the address's numero apart from any other numero.
        add(prefix + QStringLiteral("endereco."),
            { { "logradouro", a.logradouro }, { "numero", a.numero }, { "complemento", a.complemento },
                { "bairro", a.bairro }, { "municipio", a.municipio }, { "uf", a.uf }, { "cep", a.cep },
                { "fone", a.fone } });
    }
    // The prefix `p` arrives complete, such as "itens[0].", and `i` is the true index even on the
    // extra call for [last].
    indexes(QStringLiteral("itens"), d.itens.size(), [&](const QString &p, qsizetype i) {
        const Danfe::Item &it = d.itens.at(i);
        add(p,
            { { "numero", it.numero }, { "codigo", it.codigo }, { "descricao", it.descricao }, { "ncm", it.ncm },
                { "cest", it.cest }, { "cst", it.cst }, { "cfop", it.cfop }, { "unidade", it.unidade },
                { "quantidade", it.quantidade }, { "valorUnitario", it.valorUnitario }, { "valorTotal", it.valorTotal },
                { "desconto", it.desconto }, { "baseIcms", it.baseIcms }, { "valorIcms", it.valorIcms },
                { "aliquotaIcms", it.aliquotaIcms }, { "valorIpi", it.valorIpi }, { "aliquotaIpi", it.aliquotaIpi },
                { "informacoes", it.informacoes } });
    });
    const Danfe::Totals &t = d.totais;
    // An amount the note leaves out stays an empty text, while one it states as zero is "0.00";
    // the expectations rely on that difference. hasIbsCbs is a flag of its own for the same
    // reason: the nfe-ibscbs sample has it true with ibsMun at "0.00".
    add(QStringLiteral("totais."),
        { { "baseIcms", t.baseIcms }, { "icms", t.icms }, { "icmsDesonerado", t.icmsDesonerado }, { "fcp", t.fcp },
            { "baseIcmsSt", t.baseIcmsSt }, { "icmsSt", t.icmsSt }, { "fcpSt", t.fcpSt }, { "produtos", t.produtos },
            { "frete", t.frete }, { "seguro", t.seguro }, { "desconto", t.desconto }, { "ii", t.ii }, { "ipi", t.ipi },
            { "pis", t.pis }, { "cofins", t.cofins }, { "outras", t.outras }, { "nota", t.nota },
            { "tributos", t.tributos }, { "icmsUfDestino", t.icmsUfDestino }, { "icmsUfRemetente", t.icmsUfRemetente },
            { "fcpUfDestino", t.fcpUfDestino }, { "ipiDevolvido", t.ipiDevolvido }, { "hasIbsCbs", flag(t.hasIbsCbs) },
            { "baseIbsCbs", t.baseIbsCbs }, { "ibsUf", t.ibsUf }, { "ibsMun", t.ibsMun }, { "ibs", t.ibs },
            { "cbs", t.cbs }, { "notaComIbsCbs", t.notaComIbsCbs } });
    // `present` tells a note without the ISSQN group from one whose amounts are merely zero.
    add(QStringLiteral("issqn."),
        { { "present", flag(d.issqn.present) }, { "servicos", d.issqn.servicos }, { "base", d.issqn.base },
            { "iss", d.issqn.iss } });
    const Danfe::Transport &tr = d.transporte;
    add(QStringLiteral("transporte."),
        { { "modalidade", tr.modalidade }, { "cnpj", tr.cnpj }, { "cpf", tr.cpf }, { "nome", tr.nome }, { "ie", tr.ie },
            { "endereco", tr.endereco }, { "municipio", tr.municipio }, { "uf", tr.uf }, { "placa", tr.placa },
            { "placaUf", tr.placaUf }, { "rntc", tr.rntc } });
    // The list's name carries its parent's prefix, so the paths read "transporte.volumes[0].marca"
    // and the size is "transporte.volumes.count".
    indexes(QStringLiteral("transporte.volumes"), tr.volumes.size(), [&](const QString &p, qsizetype i) {
        const Danfe::Volume &v = tr.volumes.at(i);
        add(p,
            { { "quantidade", v.quantidade }, { "especie", v.especie }, { "marca", v.marca },
                { "numeracao", v.numeracao }, { "pesoLiquido", v.pesoLiquido }, { "pesoBruto", v.pesoBruto } });
    });
    add(QStringLiteral("fatura."),
        { { "numero", d.fatura.numero }, { "original", d.fatura.original }, { "desconto", d.fatura.desconto },
            { "liquido", d.fatura.liquido } });
    // Same scheme as the volumes: the instalments hang under "fatura." although the fields of the
    // invoice itself are added separately above.
    indexes(QStringLiteral("fatura.duplicatas"), d.fatura.duplicatas.size(), [&](const QString &p, qsizetype i) {
        const Danfe::Duplicata &dup = d.fatura.duplicatas.at(i);
        add(p, { { "numero", dup.numero }, { "vencimento", dup.vencimento }, { "valor", dup.valor } });
    });
    indexes(QStringLiteral("pagamentos"), d.pagamentos.size(), [&](const QString &p, qsizetype i) {
        const Danfe::Payment &pay = d.pagamentos.at(i);
        add(p, { { "forma", pay.forma }, { "descricao", pay.descricao }, { "valor", pay.valor } });
    });
    const Danfe::Protocol &pr = d.protocolo;
    // With no protocol in the XML these paths still exist, with present as "false" and the texts
    // empty, so a test can ask for their absence by value.
    add(QStringLiteral("protocolo."),
        { { "present", flag(pr.present) }, { "numero", pr.numero }, { "recebimento", pr.recebimento },
            { "status", pr.status }, { "motivo", pr.motivo }, { "chave", pr.chave } });
    return f;
}

// The warning parse() gives, or an empty text when it reads the document.
QString refusal(const QByteArray &xml)
{
    // The document read is thrown away, as only the refusal matters. Just Failure is caught: an
    // exception of another type passes on to the caller and is not mistaken for a proper warning.
    try {
        Danfe::parse(xml);
    } catch (const Failure &f) {
        // An empty message would look the same as a document that was read, so it gets a text of
        // its own, which matches no warning expected in badInput_data().
        return f.message().isEmpty() ? QStringLiteral("(aviso vazio)") : f.message();
    }
    return {};
}

// Replaces every occurrence, not only the first, so `from` has to be long enough to hit nothing
// else. The array is taken by value and changed in place, which leaves the caller's sample as it
// was.
QByteArray replaced(QByteArray xml, const QByteArray &from, const QByteArray &to)
{
    // A missing text ends the whole run. Otherwise a change in the demo generator would hand the
    // test an unaltered note, and the case would no longer check what its name says.
    if (!xml.contains(from))
        qFatal("the sample has no %s", from.constData());
    return xml.replace(from, to);
}

// The regular expression counterpart of replaced(), for elements whose content is not spelled out.
// The bytes are decoded as UTF-8 and encoded again, so the input has to be UTF-8.
QByteArray removed(const QByteArray &xml, const QString &pattern)
{
    QString text = QString::fromUtf8(xml);
    // The dot has to match line breaks too, or an element written over several lines would not be
    // found. The `.*` in the patterns is greedy: "<det nItem=.*</det>" runs from the first item to
    // the end of the last one and takes them all in one match.
    const QRegularExpression re(pattern, QRegularExpression::DotMatchesEverythingOption);
    if (!re.match(text).hasMatch())
        qFatal("nothing matches %s", qPrintable(pattern));
    return text.remove(re).toUtf8();
}

// The NF-e's XML namespace, in one place for the notes built here and for the replacements in the
// samples. A namespace is compared as a text and never fetched, so a single character more or less
// makes another one.
const QByteArray Nfe = "http://www.portalfiscal.inf.br/nfe";

// The smallest note the reader takes: the required groups and nothing else.
QByteArray smallNote(const QByteArray &version, const QByteArray &extra)
{
    // The root is a bare NFe, without the nfeProc envelope or a protocol. The 44 digits of Id
    // agree with the groups: CNPJ 12345678000195, model 65, series 001, number 000000001. No XML
    // declaration is written, so the bytes count as UTF-8. `extra` lands after the totals, still
    // inside infNFe.
    return "<NFe xmlns=\"" + Nfe + "\"><infNFe versao=\"" + version
        + "\" Id=\"NFe35260212345678000195650010000000011000000010\">"
          "<ide><mod>65</mod><serie>1</serie><nNF>1</nNF><dhEmi>2026-02-01T10:00:00-03:00</dhEmi>"
          "<tpNF>1</tpNF><tpAmb>1</tpAmb></ide>"
          "<emit><CNPJ>12345678000195</CNPJ><xNome>Loja</xNome><CRT>1</CRT></emit>"
          "<det nItem=\"1\"><prod><cProd>1</cProd><xProd>Pão</xProd><qCom>1.0000</qCom>"
          "<vUnCom>10.00</vUnCom><vProd>10.00</vProd></prod></det>"
          "<total><ICMSTot><vProd>10.00</vProd><vNF>10.00</vNF></ICMSTot></total>"
        + extra + "</infNFe></NFe>";
}

} // namespace

// Qt Test finds the private slots through the meta-object and runs each as a test. A slot ending
// in _data supplies the rows for the one of the same name, which then runs once per row.
class TestDanfeParse : public QObject
{
    Q_OBJECT
private slots:
    // Each row pairs a sample's name with lines of the form path=value, using the paths flatten()
    // makes. A line that ends at the equals sign demands an empty field. Numbers are expected with
    // the decimals the XML has, so "17.0000" is not "17".
    void samples_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("expected");
        // Shared by the 4.00 and 3.10 rows, which have the same issuer. In the XML its ampersand
        // has to be written as an entity, and the expected name holds the plain character.
        const QString ferragens = QStringLiteral("emitente.nome=Ferragens Gaúcha & Filhos Ltda");
        // The widest row. Its amounts tie together: goods 3144.90 less discount 16.47 plus freight
        // 120.00 plus IPI 91.58 plus services 350.00 give the note's 3690.01. The last item is the
        // service, with NCM 00, no CST and no ICMS; its 350.00 appears under issqn and not in
        // totais.produtos.
        QTest::newRow("nfe-4.00")
            << "nfe-4.00"
            << QStringList { "versao=4.00", "chave=43251133182946000175550010000482131704182652", "modelo=55",
                   "serie=1", "numero=48213", "emissao=2025-11-18T14:32:05-03:00",
                   "saidaEntrada=2025-11-18T14:32:05-03:00", "tipo=1", "ambiente=1", "emissaoTipo=1",
                   "naturezaOperacao=Venda de mercadoria adquirida de terceiros", "isNfce=false",
                   "emitente.cnpj=33182946000175", ferragens, "emitente.fantasia=Ferragens Gaúcha",
                   "emitente.ie=0962318457", "emitente.iest=9058316002", "emitente.im=09876543", "emitente.crt=3",
                   "emitente.endereco.bairro=Passo d'Areia", "emitente.endereco.cep=91010004",
                   "emitente.endereco.fone=5133410987", "destinatario.cnpj=19384022000120",
                   "destinatario.nome=Construtora Horizonte Sul Ltda", "destinatario.ie=0962345678",
                   "destinatario.email=compras@horizontesul.com.br",
                   "destinatario.endereco.logradouro=Rua dos Andradas", "destinatario.endereco.numero=1001",
                   "destinatario.endereco.complemento=Sala 1204", "destinatario.endereco.bairro=Centro Histórico",
                   "destinatario.endereco.municipio=Porto Alegre", "destinatario.endereco.uf=RS",
                   "destinatario.endereco.cep=90020007", "destinatario.endereco.fone=5132217700", "itens.count=5",
                   "itens[0].numero=1", "itens[0].codigo=30005", "itens[0].descricao=Cimento CP II 50kg",
                   "itens[0].ncm=25232910", "itens[0].cfop=5102", "itens[0].unidade=SC", "itens[0].quantidade=40.0000",
                   "itens[0].valorUnitario=38.9000", "itens[0].valorTotal=1556.00", "itens[0].cst=000",
                   "itens[0].baseIcms=1616.00", "itens[0].aliquotaIcms=17.0000", "itens[0].valorIcms=274.72",
                   "itens[0].valorIpi=", "itens[0].desconto=",
                   "itens[0].informacoes=Entrega paletizada; validade de 90 dias a partir da fabricação.",
                   "itens[1].desconto=16.47", "itens[1].valorUnitario=27.4500000000", "itens[1].aliquotaIpi=6.5000",
                   "itens[1].valorIpi=21.41", "itens[3].descricao=Kit chaves \"L\" & soquetes 40 peças",
                   "itens[last].numero=5", "itens[last].codigo=39001",
                   "itens[last].descricao=Montagem e instalação de equipamentos", "itens[last].ncm=00",
                   "itens[last].cfop=5933", "itens[last].valorTotal=350.00",
                   "itens[last].cst=", "itens[last].valorIcms=", "itens[last].informacoes=", "totais.baseIcms=3248.43",
                   "totais.icms=552.24", "totais.produtos=3144.90", "totais.frete=120.00", "totais.desconto=16.47",
                   "totais.ipi=91.58", "totais.pis=51.62", "totais.cofins=237.76", "totais.nota=3690.01",
                   "totais.tributos=644.80", "totais.fcp=0.00", "totais.ipiDevolvido=0.00",
                   "totais.icmsUfDestino=", "totais.hasIbsCbs=false", "totais.ibs=", "issqn.present=true",
                   "issqn.servicos=350.00", "issqn.base=350.00", "issqn.iss=17.50", "transporte.modalidade=0",
                   "transporte.cnpj=91238450000172", "transporte.nome=Transportes Serra Gaúcha Ltda",
                   "transporte.ie=0290456123", "transporte.endereco=Rodovia BR-116, km 146",
                   "transporte.municipio=Caxias do Sul", "transporte.uf=RS", "transporte.placa=IST4E21",
                   "transporte.placaUf=RS", "transporte.rntc=04381265", "transporte.volumes.count=2",
                   "transporte.volumes[0].quantidade=40", "transporte.volumes[0].especie=SACO",
                   "transporte.volumes[0].marca=FERRAGENS GAÚCHA", "transporte.volumes[0].numeracao=1-40",
                   "transporte.volumes[0].pesoLiquido=2000.000", "transporte.volumes[0].pesoBruto=2010.000",
                   "transporte.volumes[last].numeracao=41-43", "transporte.volumes[last].pesoBruto=16.900",
                   "fatura.numero=48213", "fatura.original=3690.01", "fatura.desconto=0.00", "fatura.liquido=3690.01",
                   "fatura.duplicatas.count=3", "fatura.duplicatas[0].numero=001",
                   "fatura.duplicatas[0].vencimento=2025-12-18", "fatura.duplicatas[0].valor=1230.00",
                   "fatura.duplicatas[last].numero=003", "fatura.duplicatas[last].vencimento=2026-02-16",
                   "fatura.duplicatas[last].valor=1230.01", "pagamentos.count=1", "pagamentos[0].forma=15",
                   "pagamentos[0].valor=3690.01",
                   "troco=", "informacoesFisco=Base de cálculo do ICMS conforme o art. 13 da Lei Complementar 87/1996.",
                   "informacoesComplementares=Pedido de compra 4471-B. Entregar no almoxarifado da obra, de segunda a "
                   "sexta, das 8h às 17h; descarga por conta do destinatário. Valor aproximado dos tributos: R$ 644,80 "
                   "(18,45%). Fonte: IBPT.",
                   "qrCode=", "urlChave=", "protocolo.present=true", "protocolo.numero=143253749248213",
                   "protocolo.recebimento=2025-11-18T14:32:46-03:00", "protocolo.status=100",
                   "protocolo.motivo=Autorizado o uso da NF-e",
                   "protocolo.chave=43251133182946000175550010000482131704182652" };
        // The older layout. Here fcp and ipiDevolvido are expected empty, where the 4.00 row has
        // "0.00", and there are no payments at all. The total again includes the service: 1588.90
        // less 16.47, plus 60.00 freight, 91.58 IPI and 350.00 services is 2074.01.
        QTest::newRow("nfe-3.10")
            << "nfe-3.10"
            << QStringList { "versao=3.10", "chave=43180833182946000175550010000318771518360249", "modelo=55",
                   "numero=31877", "emissao=2018-08-21T10:05:47-03:00", ferragens, "emitente.iest=9058316002",
                   "destinatario.cnpj=38720915000144", "destinatario.nome=Hospital Santa Luzia S.A.",
                   "destinatario.endereco.uf=PR", "destinatario.email=", "itens.count=4", "itens[0].codigo=30002",
                   "itens[0].quantidade=12.0000", "itens[0].valorUnitario=27.4500000000", "itens[0].valorTotal=329.40",
                   "itens[0].desconto=16.47", "itens[0].cfop=6102", "itens[0].cst=000", "itens[0].aliquotaIcms=12.0000",
                   "itens[0].valorIcms=41.15", "itens[0].valorIpi=21.41", "itens[last].codigo=39001",
                   "itens[last].valorTotal=350.00", "itens[last].cfop=6933", "totais.produtos=1588.90",
                   "totais.icms=195.89", "totais.ipi=91.58", "totais.nota=2074.01",
                   "totais.fcp=", "totais.ipiDevolvido=", "totais.hasIbsCbs=false", "issqn.present=true",
                   "issqn.iss=17.50", "transporte.modalidade=1", "transporte.nome=TransCuritiba Logística S.A.",
                   "transporte.placa=BCK2955", "transporte.placaUf=PR", "transporte.volumes.count=2",
                   "fatura.duplicatas.count=2", "fatura.duplicatas[last].vencimento=2018-10-16",
                   "fatura.duplicatas[last].valor=1037.01", "pagamentos.count=0",
                   "informacoesFisco=ICMS interestadual de 12% (Resolução do Senado Federal 22/1989).",
                   "protocolo.numero=143182314031877", "protocolo.recebimento=2018-08-21T10:06:28-03:00" };
        // The sample with the IBS and CBS totals. State and municipal parts add up to ibs, 1.46
        // plus 0.00, and notaComIbsCbs equals nota at 1958.90, so the new taxes are not added on
        // top. It also covers a note with no ISSQN, carrier, volumes or invoice, whose fields must
        // be empty and not zero.
        QTest::newRow("nfe-ibscbs") << "nfe-ibscbs"
                                    << QStringList { "chave=43260333182946000175550010000501021361905487",
                                           "emissao=2026-03-02T09:12:40-03:00",
                                           "destinatario.nome=Supermercados Bom Preço Ltda", "itens.count=3",
                                           "itens[0].descricao=Parafuso sextavado 1/4\" c/ 100",
                                           "itens[0].valorIcms=95.70", "itens[last].desconto=21.00",
                                           "itens[last].valorIpi=21.00", "totais.nota=1958.90", "totais.hasIbsCbs=true",
                                           "totais.baseIbsCbs=1460.96", "totais.ibsUf=1.46", "totais.ibsMun=0.00",
                                           "totais.ibs=1.46", "totais.cbs=13.15", "totais.notaComIbsCbs=1958.90",
                                           "issqn.present=false", "issqn.servicos=", "transporte.modalidade=9",
                                           "transporte.nome=", "transporte.volumes.count=0",
                                           "fatura.numero=", "fatura.duplicatas.count=0", "pagamentos.count=1",
                                           "pagamentos[0].forma=17", "pagamentos[0].valor=1958.90" };
        // Environment 2 is what makes homologacao() true. The issuer has crt 1, the Simples
        // Nacional, so cst is four digits, the origin 0 followed by the code 102, where the crt 3
        // samples have three. The recipient has a CPF, and its cnpj must stay empty.
        QTest::newRow("nfe-homologacao")
            << "nfe-homologacao"
            << QStringList { "chave=35260212345678000195550010000090011182736456", "ambiente=2", "homologacao=true",
                   "emitente.nome=Comércio de Alimentos São Jorge Ltda", "emitente.crt=1",
                   "emitente.iest=", "destinatario.cpf=26801357417",
                   "destinatario.cnpj=", "destinatario.nome=NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL",
                   "itens.count=3", "itens[0].cst=0102", "itens[0].baseIcms=", "itens[last].valorTotal=381.60",
                   "totais.nota=762.60", "pagamentos[0].forma=03", "protocolo.numero=135266300809001" };
        // Checks both ends of a note of 990 items. Indexes start at 0 and item numbers at 1, so
        // itens[9] is the one whose text says "linha 10". The last line's value is 60 times
        // 228.90, or 13734.00.
        QTest::newRow("nfe-long")
            << "nfe-long"
            << QStringList { "chave=43251233182946000175550010000491201835102749", "itens.count=990",
                   "itens[0].numero=1", "itens[0].codigo=3010001",
                   "itens[0].descricao=Parafuso sextavado 1/4\" c/ 100 com acabamento galvanizado a fogo, embalagem "
                   "reforçada para transporte e rastreio do lote",
                   "itens[0].valorTotal=2586.00", "itens[last].numero=990", "itens[last].codigo=3060990",
                   "itens[last].descricao=Furadeira de impacto 650W ref. 0990", "itens[last].quantidade=60.0000",
                   "itens[last].valorUnitario=228.9000000000", "itens[last].valorTotal=13734.00",
                   "itens[last].valorIcms=2335.74", "itens[last].valorIpi=686.70",
                   "itens[last].informacoes=Pedido 7781, linha 990.", "itens[9].informacoes=Pedido 7781, linha 10.",
                   "totais.produtos=3181005.50", "totais.nota=3344528.39", "fatura.duplicatas.count=3",
                   "fatura.duplicatas[last].valor=1114842.81" };
        QTest::newRow("nfe-100") << "nfe-100"
                                 << QStringList { "chave=43251233182946000175550010000492331409627151",
                                        "itens.count=100", "itens[last].numero=100", "itens[last].codigo=3040100",
                                        "totais.produtos=310206.70", "totais.nota=326831.02" };
        // A note not yet authorised still has to be read: present is false and the protocol's key
        // is empty, not filled in from the note's own key.
        QTest::newRow("nfe-sem-protocolo")
            << "nfe-sem-protocolo"
            << QStringList { "chave=43260133182946000175550010000503771941027366", "numero=50377", "itens.count=4",
                   "totais.nota=3340.01", "transporte.placa=", "transporte.volumes.count=2", "protocolo.present=false",
                   "protocolo.numero=", "protocolo.chave=" };
        // Two payments and change: 30.00 plus 90.00 is 120.00, and less the note's 115.21 leaves
        // the 4.79 in troco. Quantities may be fractions, as in 1.2350 kg at 6.99, which rounds to
        // 8.63.
        QTest::newRow("nfce-4.00")
            << "nfce-4.00"
            << QStringList { "chave=35260212345678000195650010000904171620394182", "modelo=65", "isNfce=true",
                   "numero=90417", "emissao=2026-02-14T19:42:11-03:00", "saidaEntrada=", "emitente.cnpj=12345678000195",
                   "destinatario.cpf=84137209588", "destinatario.nome=Marcos Vinícius Tavares",
                   "destinatario.endereco.logradouro=", "itens.count=5", "itens[0].codigo=10002",
                   "itens[0].descricao=Feijão carioca 1kg", "itens[0].quantidade=2.0000", "itens[0].valorUnitario=8.79",
                   "itens[0].valorTotal=17.58", "itens[2].desconto=2.87", "itens[last].descricao=Banana prata",
                   "itens[last].unidade=KG", "itens[last].quantidade=1.2350", "itens[last].valorUnitario=6.99",
                   "itens[last].valorTotal=8.63", "totais.produtos=118.08", "totais.desconto=2.87",
                   "totais.nota=115.21", "totais.tributos=21.78", "pagamentos.count=2", "pagamentos[0].forma=04",
                   "pagamentos[0].valor=30.00", "pagamentos[1].forma=01", "pagamentos[1].valor=90.00", "troco=4.79",
                   "qrCode=https://www.nfce.fazenda.sp.gov.br/"
                   "qrcode?p=35260212345678000195650010000904171620394182|2|1|"
                   "1|DCB0F801C987D7F85AE8B13F65161AF1FA9975BB",
                   "urlChave=https://www.nfce.fazenda.sp.gov.br/consulta", "transporte.modalidade=9",
                   "protocolo.numero=135263292090417", "protocolo.recebimento=2026-02-14T19:42:52-03:00" };
        // A consumer who gave no name or document: all three recipient fields are expected empty,
        // and the note must be read all the same.
        QTest::newRow("nfce-anonima")
            << "nfce-anonima"
            << QStringList { "chave=31260207834512000100650010000612881277491300", "modelo=65",
                   "emitente.nome=Restaurante Sabor Mineiro Ltda", "emitente.endereco.municipio=Belo Horizonte",
                   "destinatario.cpf=", "destinatario.cnpj=", "destinatario.nome=", "itens.count=3",
                   "itens[last].descricao=Suco natural de laranja 500ml", "itens[last].quantidade=2.0000",
                   "totais.nota=61.60", "pagamentos.count=1", "pagamentos[0].forma=17", "troco=",
                   "qrCode=https://portalsped.fazenda.mg.gov.br/portalnfce/sistema/"
                   "qrcode.xhtml?p=3126020783451200010065"
                   "0010000612881277491300|2|1|1|9CF20B5B590AE53D50422F01ED81BA572C11585C",
                   "urlChave=https://portalsped.fazenda.mg.gov.br/portalnfce", "protocolo.numero=131262901761288" };
    }
    void samples()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, expected);
        const NfeDocument doc = Danfe::parse(demoSample(name));
        // Flattened once for all the expected lines; `doc` itself is kept for the item checks
        // further down.
        const Flat flat = flatten(doc);
        for (const QString &line : expected) {
            // Splits at the first equals sign only. No path contains one, but a value may: the QR
            // code's address has "?p=" in it and must stay whole. For "homologacao=true" the split
            // is at 11.
            const qsizetype at = line.indexOf(u'=');
            const QString path = line.left(at);
            const QString want = line.mid(at + 1);
            // QMap::value() gives an empty text for an unknown key, so a misspelt path with an
            // empty expectation would pass unnoticed. Asking for the key first rules that out.
            QVERIFY2(flat.contains(path), qPrintable(QStringLiteral("no field %1").arg(path)));
            QVERIFY2(flat.value(path) == want,
                qPrintable(QStringLiteral("%1 is \"%2\", expected \"%3\"").arg(path, flat.value(path), want)));
        }
        // Every item read whole, in order, and the goods add up to the total:
        // an item lost or cut anywhere in a long note shows here.
        Decimal goods(0, 2);
        // Runs over all items, not just those the row names, and adds up the goods as it goes. In
        // the 990-item sample, most lines are checked only here.
        for (qsizetype i = 0; i < doc.itens.size(); ++i) {
            const Danfe::Item &item = doc.itens.at(i);
            // Ties position to number: index 0 must be item "1". A lost, repeated or swapped item
            // breaks the match at the first place it shows.
            QCOMPARE(item.numero, QString::number(i + 1));
            // Fields each item must have, goods or service. CST and the tax amounts are left out
            // because a service has none.
            QVERIFY2(!item.codigo.isEmpty() && !item.descricao.isEmpty() && !item.quantidade.isEmpty()
                    && !item.valorUnitario.isEmpty() && !item.unidade.isEmpty() && !item.cfop.isEmpty(),
                qPrintable(item.numero));
            // The parse can fail, so its result is tested before it is dereferenced, and the
            // message then shows the text that was no number.
            const auto value = Decimal::parse(item.valorTotal);
            QVERIFY2(value, qPrintable(item.valorTotal));
            // In nfe-4.00 the five items come to 3494.90; without the service of 350.00 they give
            // the 3144.90 the note states for its products.
            if (item.ncm != u"00") // services add up to ISSQN's total instead
                goods += *value;
        }
        // Compared as texts, so the number of decimals counts as well: "3144.9" would not equal
        // "3144.90". Summing in Decimal keeps 990 values free of binary rounding.
        QCOMPARE(goods.toPlainString(), doc.totais.produtos);
        // Works in both directions. With a protocol, its key has to be the note's; without one,
        // its key is empty, differs from the note's, and present has to be false.
        QCOMPARE(doc.protocolo.present, doc.protocolo.chave == doc.chave);
    }

    // The same note written in other ways the XML rules allow reads the same.
    // The published layout holds no false alarm for notes that keep to it:
    // every sample and every note of the demo data, of both layouts and
    // both models, reads with no layout departure.
    void demoNotesKeepToTheLayout()
    {
        QList<QByteArray> notes = demoNotes();
        // Includes two samples that samples_data() has no row for, nfce-3.10 and nfce-homologacao.
        for (const char *name : { "nfe-4.00", "nfe-3.10", "nfe-ibscbs", "nfe-homologacao", "nfe-long", "nfe-100",
                 "nfe-sem-protocolo", "nfce-4.00", "nfce-3.10", "nfce-homologacao", "nfce-anonima" })
            notes << demoSample(QString::fromLatin1(name));
        // Guards against a pass over next to nothing. Eleven of the notes are the samples just
        // added, so the demo data has to supply at least 590.
        QVERIFY(notes.size() > 600);
        QStringList departures;
        for (const QByteArray &xml : std::as_const(notes)) {
            // read() reports through an outcome and a layout text, where parse() returns the
            // document or throws. The layout text names a departure without stopping the reading.
            const Danfe::Reading r = Danfe::read(xml);
            // Has to come before the layout check: a note that was not read could have an empty
            // layout text and would then count as conforming.
            QCOMPARE(r.outcome, Danfe::Reading::Outcome::Read);
            // Departures are gathered, each led by its note's key, and compared after the loop, so
            // one departing note does not keep the others from being read.
            if (!r.layout.isEmpty())
                departures << r.doc.chave + u' ' + r.layout;
        }
        QCOMPARE(departures, QStringList {});
    }

    // Four samples in four writings make 16 rows. The writing's name is both the row's label and
    // what writings() branches on. Its last branch is a plain else, so a new name without a branch
    // of its own would be run as CRLF with a BOM.
    void writings_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("writing");
        for (const char *name : { "nfe-4.00", "nfe-3.10", "nfce-4.00", "nfe-sem-protocolo" }) {
            for (const char *writing : { "prefixo nfe:", "indentado", "ISO-8859-1", "CRLF e BOM" })
                QTest::addRow("%s %s", name, writing) << QString::fromLatin1(name) << QString::fromLatin1(writing);
        }
    }
    void writings()
    {
        QFETCH(QString, name);
        QFETCH(QString, writing);
        const QByteArray original = demoSample(name);
        QByteArray other;
        if (writing == u"prefixo nfe:") {
            // The signature keeps its own namespace, so it goes first.
            QString text = QString::fromUtf8(removed(original, QStringLiteral("<Signature .*</Signature>")));
            // Puts the prefix on start and end tags alike: "<ide>" becomes "<nfe:ide>" and
            // "</ide>" becomes "</nfe:ide>". The XML declaration is left alone because a question
            // mark, not a letter, follows its bracket. Attributes keep their names, since without
            // a prefix they are in no namespace.
            text.replace(QRegularExpression(QStringLiteral("<(/?)([A-Za-z])")), QStringLiteral("<\\1nfe:\\2"));
            // Binds the new prefix to the namespace. Without this step every name would use an
            // undeclared prefix and the document would not be well formed.
            other = replaced(text.toUtf8(), "xmlns=\"" + Nfe + "\"", "xmlns:nfe=\"" + Nfe + "\"");
        } else if (writing == u"indentado") {
            // Whitespace goes only between two tags that touch, never into a text. None of it may
            // turn up in a field. The copy is needed because replace() changes the array it is
            // called on.
            other = QByteArray(original).replace("><", ">\n    \t<");
        } else if (writing == u"ISO-8859-1") {
            // Bytes and declaration have to change together: an accented letter is a single byte
            // in Latin-1 and not valid UTF-8. toLatin1() puts a question mark for a character
            // outside that set, so these samples may hold no such character or the comparison
            // fails.
            other = replaced(QString::fromUtf8(original).toLatin1(), "encoding=\"UTF-8\"", "encoding=\"ISO-8859-1\"");
        } else {
            // The byte order mark has to be the very first thing, ahead of the XML declaration.
            other = "\xEF\xBB\xBF" + QByteArray(original).replace("><", ">\r\n<");
        }
        // If a branch changed nothing, the comparison below would hold trivially.
        QVERIFY(other != original);
        const Flat want = flatten(Danfe::parse(original));
        const Flat got = flatten(Danfe::parse(other));
        // Walks the paths of the original. A list that came out longer or shorter still shows,
        // through its .count. The signature taken out for the prefixed writing makes no
        // difference, as flatten() has no field for it.
        for (auto it = want.cbegin(); it != want.cend(); ++it)
            QVERIFY2(got.value(it.key()) == it.value(),
                qPrintable(
                    QStringLiteral("%1 is \"%2\", expected \"%3\"").arg(it.key(), got.value(it.key()), it.value())));
    }

    // Texts exactly as written: entities and character references resolved,
    // CDATA kept, only the ends trimmed; missing optional groups stay empty;
    // the older layout's payments each in their own pag.
    void smallNotes()
    {
        // Two pag groups side by side, the second with a card group that has a CNPJ of its own.
        // The infCpl mixes a named entity, a numeric reference (233 is é), and a CDATA section,
        // with line breaks and spaces at both ends.
        const NfeDocument doc = Danfe::parse(smallNote("3.10",
            "<pag><tPag>01</tPag><vPag>6.00</vPag></pag><pag><tPag>03</tPag><vPag>4.00</vPag><card><CNPJ>"
            "11222333000181</CNPJ></card></pag><infAdic><infCpl>\n  Troca em 7 dias &amp; garantia &#233; "
            "<![CDATA[<total> & mais]]>  \n</infCpl></infAdic><!-- fim -->"));
        QCOMPARE(doc.versao, QStringLiteral("3.10"));
        QCOMPARE(doc.chave, QStringLiteral("35260212345678000195650010000000011000000010"));
        QCOMPARE(doc.itens.size(), 1);
        QCOMPARE(doc.itens.first().descricao, QStringLiteral("Pão"));
        // Only the outer whitespace goes. The space between "é" and the CDATA section stays, and
        // the markup inside that section arrives as plain text, with its ampersand unchanged.
        QCOMPARE(doc.informacoesComplementares, QStringLiteral("Troca em 7 dias & garantia é <total> & mais"));
        // One entry per pag, in document order, each with its own form and value.
        QCOMPARE(doc.pagamentos.size(), 2);
        QCOMPARE(doc.pagamentos.at(0).forma, QStringLiteral("01"));
        QCOMPARE(doc.pagamentos.at(0).valor, QStringLiteral("6.00"));
        QCOMPARE(doc.pagamentos.at(1).forma, QStringLiteral("03"));
        QCOMPARE(doc.pagamentos.at(1).valor, QStringLiteral("4.00"));
        const Flat flat = flatten(doc);
        // One field or more from each group the small note lacks. The issuer is there but has no
        // address, so the address's fields must be empty as well.
        for (const char *empty : { "destinatario.nome", "destinatario.cpf", "transporte.modalidade", "fatura.numero",
                 "totais.icms", "itens[0].cst", "qrCode", "troco", "protocolo.numero", "informacoesFisco",
                 "emitente.endereco.municipio" })
            QVERIFY2(flat.value(QLatin1String(empty)).isEmpty(), empty);
        // The lists are empty, yet their counts are still written, so "0" is expected here and not
        // an empty text.
        QCOMPARE(flat.value(QStringLiteral("fatura.duplicatas.count")), QStringLiteral("0"));
        QCOMPARE(flat.value(QStringLiteral("transporte.volumes.count")), QStringLiteral("0"));
        QCOMPARE(flat.value(QStringLiteral("protocolo.present")), QStringLiteral("false"));
        QCOMPARE(flat.value(QStringLiteral("issqn.present")), QStringLiteral("false"));
        QCOMPARE(flat.value(QStringLiteral("totais.hasIbsCbs")), QStringLiteral("false"));

        // Elements of other namespaces are not the note's, even with its names.
        const NfeDocument foreign = Danfe::parse(smallNote("4.00",
            "<infAdic><infCpl>próprio</infCpl></infAdic>"
            "<x:infAdic xmlns:x=\"urn:outro\"><x:infCpl>alheio</x:infCpl></x:infAdic>"));
        // Both groups sit in the same infNFe and share their local names, so only the namespace
        // tells them apart. The foreign one comes second, where a reader going by name alone would
        // overwrite or extend the first.
        QCOMPARE(foreign.informacoesComplementares, QStringLiteral("próprio"));

        // A second note in the same envelope is no note the signature can
        // vouch for: nothing of either is printed.
        const QByteArray second = QByteArray(smallNote("4.00", {}))
                                      .replace("000000010\"", "000000029\"")
                                      .replace("</infNFe>", "</infNFe><infNFeSupl><qrCode>outra</qrCode></infNFeSupl>");
        // `second` is the same note with a key ending in 29 instead of 10 and a QR code of its
        // own. The reader must refuse the pair as a whole, not return the first note or mix in the
        // second one's supplement.
        QCOMPARE(refusal("<nfeProc versao=\"4.00\" xmlns=\"" + Nfe + "\">" + smallNote("4.00", {}) + second + "</nfeProc>"),
            QStringLiteral("Documento com estrutura fora do leiaute da NF-e (possível adulteração): segundo elemento infNFe"));
    }

    void badInput_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("warning");
        // Most rows alter one thing in this sample, which samples() shows to be readable, so the
        // refusal comes from that one change.
        const QByteArray nfe = demoSample(QStringLiteral("nfe-4.00"));
        const QString notNfe = QStringLiteral("O documento não é uma NF-e nem uma NFC-e.");
        // Cut off before the line number, which differs from row to row; badInput() compares only
        // the start of the warning.
        const QString malformed = QStringLiteral("O XML da nota não está bem formado (linha ");
        const QString dtd = QStringLiteral("O XML da nota traz uma declaração DOCTYPE (DTD) e foi recusado");
        // Entities nested ten deep, each made of ten of the one before. Under a kilobyte of XML
        // would grow to 10^10 times "lol", some 30 GB, if it were expanded.
        QByteArray laughs = "<?xml version=\"1.0\"?><!DOCTYPE nfeProc [<!ENTITY l0 \"lol\">";
        for (int i = 1; i <= 10; ++i) // 10^10 copies when expanded
            laughs += "<!ENTITY l" + QByteArray::number(i) + " \""
                + QByteArray("&l" + QByteArray::number(i - 1) + ";").repeated(10) + "\">";
        // The body refers to the outermost entity. The expected warning is the one for the
        // DOCTYPE, not for bad form, so the declaration alone has to be enough for the refusal.
        laughs += "]><nfeProc xmlns=\"" + Nfe + "\">&l10;</nfeProc>";

        QTest::newRow("vazio") << QByteArray() << QStringLiteral("XML da nota vazio.");
        // Not an empty array, but it gets the same warning: whitespace alone counts as no
        // document.
        QTest::newRow("só espaços") << QByteArray(" \r\n\t \n") << QStringLiteral("XML da nota vazio.");
        QTest::newRow("não é XML") << QByteArray("Nota fiscal 123, valor 10,00") << malformed;
        QTest::newRow("mal formado") << QByteArray("<nfeProc xmlns=\"" + Nfe + "\"><NFe></nfeProc>") << malformed;
        // What was read before the cut must not come back as a shorter note.
        QTest::newRow("cortado no meio") << nfe.left(nfe.size() / 2) << malformed;
        // The harder cut: the whole note and the protocol's data come before it, and just the
        // closing tags are gone. Having all the fields is not enough; the document has to end
        // properly.
        QTest::newRow("cortado no protocolo") << nfe.left(nfe.indexOf("</protNFe>")) << malformed;
        // XML allows a single root element, so a second one after the end is bad form even though
        // the note before it is complete.
        QTest::newRow("lixo após a nota") << nfe + "<NFe/>" << malformed;
        // Without a DTD only XML's five predefined entities exist, so &sala; has no meaning. It
        // has to be refused, not dropped from the address without a word.
        QTest::newRow("entidade não declarada") << replaced(nfe, "Sala 1204", "Sala &sala;") << malformed;
        QTest::newRow("bomba de entidades") << laughs << dtd;
        // The entity would pull a local file into natOp. The refusal has to come from the
        // declaration, before the incomplete note around it matters.
        QTest::newRow("entidade externa")
            << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE nfeProc [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                          "<nfeProc xmlns=\""
                   + Nfe
                   + "\"><NFe><infNFe versao=\"4.00\"><ide><natOp>&x;</natOp>"
                     "</ide></infNFe></NFe></nfeProc>")
            << dtd;
        // The pattern ends in a space so that it matches the start tag alone. The DOCTYPE then
        // stands between the XML declaration and the root, where XML wants it.
        QTest::newRow("DTD externa") << replaced(
            nfe, "<nfeProc ", "<!DOCTYPE nfeProc SYSTEM \"http://127.0.0.1:9/nfe.dtd\"><nfeProc ")
                                     << dtd;
        // This DOCTYPE declares nothing and the note is otherwise good, which shows that its mere
        // presence is refused, whatever it contains.
        QTest::newRow("DTD inofensiva numa nota boa")
            << replaced(nfe, "<nfeProc ", "<!DOCTYPE nfeProc><nfeProc ") << dtd;
        QTest::newRow("outro documento") << QByteArray("<html><body>nota</body></html>") << notNfe;
        // Well formed and built much like a note, but with another document's namespace and
        // element names.
        QTest::newRow("CT-e") << QByteArray("<cteProc xmlns=\"http://www.portalfiscal.inf.br/cte\" versao=\"4.00\">"
                                            "<CTe><infCte/></CTe></cteProc>")
                              << notNfe;
        // An authorised note always carries the NF-e's namespace.
        QTest::newRow("sem namespace") << replaced(nfe, " xmlns=\"" + Nfe + "\"", "") << notNfe;
        // The right namespace with a tail added: a comparison by prefix would let it through, so
        // it has to be equality.
        QTest::newRow("namespace errado")
            << replaced(nfe, "xmlns=\"" + Nfe + "\"", "xmlns=\"" + Nfe + "/outra\"") << notNfe;
        // Namespace and structure are right, and the model alone makes it another kind of
        // document; the samples that are read have 55 or 65.
        QTest::newRow("modelo 57") << replaced(nfe, "<mod>55</mod>", "<mod>57</mod>") << notNfe;
        // Without infNFe there is no note to call incomplete, so this gets the general warning,
        // unlike the rows below, which each name the missing group.
        QTest::newRow("sem infNFe") << removed(nfe, QStringLiteral("<infNFe .*</infNFe>")) << notNfe;
        // The greedy pattern removes all five items at once. Taking out just one would leave a
        // note that still has the group.
        QTest::newRow("sem det") << removed(nfe, QStringLiteral("<det nItem=.*</det>"))
                                 << QStringLiteral(
                                        "O XML da nota está incompleto: falta o grupo det (produtos e serviços).");
        QTest::newRow("sem ide") << removed(nfe, QStringLiteral("<ide>.*</ide>"))
                                 << QStringLiteral(
                                        "O XML da nota está incompleto: falta o grupo ide (identificação da nota).");
        QTest::newRow("sem emit") << removed(nfe, QStringLiteral("<emit>.*</emit>"))
                                  << QStringLiteral("O XML da nota está incompleto: falta o grupo emit (emitente).");
        QTest::newRow("sem ICMSTot")
            << removed(nfe, QStringLiteral("<ICMSTot>.*</ICMSTot>"))
            << QStringLiteral("O XML da nota está incompleto: falta o grupo total/ICMSTot (totais da nota).");
        // The Id is part of the text to find, so that only the versao of infNFe changes and a
        // versao on another element stays. It also fixes the order of the two attributes as the
        // demo generator writes them.
        QTest::newRow("leiaute 2.00") << replaced(nfe,
            "<infNFe Id=\"NFe43251133182946000175550010000482131704182652\" versao=\"4.00\"",
            "<infNFe Id=\"NFe43251133182946000175550010000482131704182652\" versao=\"2.00\"")
                                      << QStringLiteral(
                                             "A nota está no leiaute 2.00 da NF-e; são lidos os leiautes 3.10 e 4.00.");
        // The text to find holds 43 of the key's 44 digits and no closing quote, so the last digit
        // stays behind: the key becomes 4325112, seven digits long.
        QTest::newRow("chave curta") << replaced(
            nfe, "Id=\"NFe4325113318294600017555001000048213170418265", "Id=\"NFe432511")
                                     << QStringLiteral(
                                            "A chave de acesso do XML da nota (atributo Id de infNFe) não é válida.");
    }
    void badInput()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QString, warning);
        const QString got = refusal(xml);
        // A document that was read gives an empty text, which starts with none of the warnings, so
        // wrongly accepting one fails here as well.
        QVERIFY2(got.startsWith(warning), qPrintable(QStringLiteral("\"%1\", expected \"%2\"").arg(got, warning)));
        // A passwd file usually begins with "root:". Seeing it in a warning would mean the
        // external entity had been opened and its content quoted.
        QVERIFY2(!got.contains(QLatin1String("root:")), qPrintable(got));
    }

    // The limit is on the bytes, checked before any reading: a note padded
    // to the largest size is read, one byte more is refused. One buffer only.
    void sizeLimit()
    {
        QByteArray xml;
        // Reserves the final size up front, so the appends below neither reallocate nor hold two
        // buffers of this size at once.
        xml.reserve(Danfe::MaxDocumentBytes + 1);
        xml.append(demoSample(QStringLiteral("nfce-4.00")));
        // Spaces after the root element are legal XML, so the padding changes the size and nothing
        // the reader gives back.
        xml.append(Danfe::MaxDocumentBytes - xml.size(), ' ');
        QCOMPARE(xml.size(), Danfe::MaxDocumentBytes);
        QCOMPARE(Danfe::parse(xml).chave, QStringLiteral("35260212345678000195650010000904171620394182"));
        xml.append(' ');
        // Also pins the constant: the first refused size is exactly 64 MiB, 67108864 bytes, so
        // MaxDocumentBytes is one less.
        QCOMPARE(xml.size(), qsizetype(64 * 1024 * 1024));
        QCOMPARE(refusal(xml), QStringLiteral("O XML da nota passa do limite de 64 MB e não foi lido."));
    }
};

// Runs on a QCoreApplication, without a display. Reading notes needs no fonts or painting, and a
// test here that did would need another main macro.
QTEST_GUILESS_MAIN(TestDanfeParse)
#include "tst_danfeparse.moc"

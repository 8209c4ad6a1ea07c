#include "NfceQrCode.h"

#include <QRegularExpression>

#include <algorithm>
#include <optional>

namespace Danfe {

namespace {

enum class Env { Producao, Homologacao, Ambos };
enum class Kind { QrCode, Chave };

struct Published
{
    const char *cUf;
    Env env;
    Kind kind;
    const char *address; // host and path, without the scheme
};

constexpr Env P = Env::Producao, H = Env::Homologacao, A = Env::Ambos;
constexpr Kind Q = Kind::QrCode, C = Kind::Chave;

// The consultation addresses of the NFC-e each state publishes, for the QR
// code (the address before "?") and for the key (urlChave, the "consulte
// pela chave de acesso em" of the DANFE), by environment. Source: Portal da
// NFC-e of ENCAT, "QR Code" (nfce.encat.org/desenvolvedor/qrcode) and
// "Consulte sua nota" (nfce.encat.org/consumidor/consulte-sua-nota), as the
// states republish them on their own portals, e.g. SEFAZ-SP
// (portal.fazenda.sp.gov.br/servicos/nfce/Paginas/WebServices.aspx, both
// forms of its QR code and consultation addresses), SEFA-PR
// (sped.fazenda.pr.gov.br/NFCe/Pagina/Web-Services-NFC-e, one QR code
// address for both environments) and SEFAZ-ES (sefaz.es.gov.br/url-dos-web-services).
// An address a state published and later moved from stays (MG's portalsped
// before nfce.fazenda.mg.gov.br, PR's dfeportal of the 3.10 layout, PB's
// receita before sefaz): the notes of that time carry it.
constexpr Published kPublished[] = {
    { "11", A, Q, "www.nfce.sefin.ro.gov.br/consultanfce/consulta.jsp" },
    { "11", A, C, "www.sefin.ro.gov.br/nfce/consulta" },
    { "11", A, C, "www.nfce.sefin.ro.gov.br" },
    { "12", P, Q, "www.sefaznet.ac.gov.br/nfce/qrcode" },
    { "12", H, Q, "hml.sefaznet.ac.gov.br/nfce/qrcode" },
    { "12", H, Q, "www.hml.sefaznet.ac.gov.br/nfce/qrcode" },
    { "12", A, C, "www.sefaznet.ac.gov.br/nfce/consulta" },
    { "12", H, C, "hml.sefaznet.ac.gov.br/nfce/consulta" },
    { "13", P, Q, "sistemas.sefaz.am.gov.br/nfceweb/consultarNFCe.jsp" },
    { "13", H, Q, "homnfce.sefaz.am.gov.br/nfceweb/consultarNFCe.jsp" },
    { "13", A, C, "www.sefaz.am.gov.br/nfce/consulta" },
    { "13", P, C, "sistemas.sefaz.am.gov.br/nfceweb/formConsulta.do" },
    { "13", H, C, "homnfce.sefaz.am.gov.br/nfceweb/formConsulta.do" },
    { "14", P, Q, "www.sefaz.rr.gov.br/nfce/servlet/qrcode" },
    { "14", H, Q, "200.174.88.103:8080/nfce/servlet/qrcode" },
    { "14", A, C, "www.sefaz.rr.gov.br/nfce/consulta" },
    { "15", P, Q, "appnfc.sefa.pa.gov.br/portal/view/consultas/nfce/nfceForm.seam" },
    { "15", H, Q, "appnfc.sefa.pa.gov.br/portal-homologacao/view/consultas/nfce/nfceForm.seam" },
    { "15", A, C, "www.sefa.pa.gov.br/nfce/consulta" },
    { "16", P, Q, "www.sefaz.ap.gov.br/nfce/nfcep.php" },
    { "16", P, Q, "www.sefaz.ap.gov.br/nfce/nfce.php" },
    { "16", H, Q, "www.sefaz.ap.gov.br/nfcehml/nfce.php" },
    { "16", A, C, "www.sefaz.ap.gov.br/nfce/consulta" },
    { "17", P, Q, "www.sefaz.to.gov.br/nfce/qrcode" },
    { "17", H, Q, "homologacao.sefaz.to.gov.br/nfce/qrcode" },
    { "17", A, C, "www.sefaz.to.gov.br/nfce/consulta" },
    { "17", P, C, "www.sefaz.to.gov.br/nfce/consulta.jsf" },
    { "17", H, C, "homologacao.sefaz.to.gov.br/nfce/consulta.jsf" },
    { "21", P, Q, "www.nfce.sefaz.ma.gov.br/portal/consultarNFCe.jsp" },
    { "21", H, Q, "www.hom.nfce.sefaz.ma.gov.br/portal/consultarNFCe.jsp" },
    { "21", A, C, "www.sefaz.ma.gov.br/nfce/consulta" },
    { "22", P, Q, "webas.sefaz.pi.gov.br/nfceweb/consultarNFCe.jsf" },
    { "22", H, Q, "webas.sefaz.pi.gov.br/nfceweb-homologacao/consultarNFCe.jsf" },
    { "22", A, C, "www.sefaz.pi.gov.br/nfce/consulta" },
    { "23", P, Q, "nfce.sefaz.ce.gov.br/pages/ShowNFCe.html" },
    { "23", H, Q, "nfceh.sefaz.ce.gov.br/pages/ShowNFCe.html" },
    { "23", A, C, "www.sefaz.ce.gov.br/nfce/consulta" },
    { "24", P, Q, "nfce.set.rn.gov.br/consultarNFCe.aspx" },
    { "24", H, Q, "hom.nfce.set.rn.gov.br/consultarNFCe.aspx" },
    { "24", A, C, "www.set.rn.gov.br/nfce/consulta" },
    { "25", P, Q, "www.sefaz.pb.gov.br/nfce" },
    { "25", P, Q, "www.receita.pb.gov.br/nfce" },
    { "25", H, Q, "www.sefaz.pb.gov.br/nfcehom" },
    { "25", H, Q, "www.receita.pb.gov.br/nfcehom" },
    { "25", P, C, "www.sefaz.pb.gov.br/nfce/consulta" },
    { "25", P, C, "www.receita.pb.gov.br/nfce/consulta" },
    { "25", H, C, "www.sefaz.pb.gov.br/nfcehom" },
    { "25", H, C, "www.receita.pb.gov.br/nfcehom" },
    { "26", P, Q, "nfce.sefaz.pe.gov.br/nfce-web/consultarNFCe" },
    { "26", H, Q, "nfcehomolog.sefaz.pe.gov.br/nfce-web/consultarNFCe" },
    { "26", A, C, "nfce.sefaz.pe.gov.br/nfce/consulta" },
    { "27", A, Q, "nfce.sefaz.al.gov.br/QRCode/consultarNFCe.jsp" },
    { "27", A, C, "www.sefaz.al.gov.br/nfce/consulta" },
    { "28", P, Q, "www.nfce.se.gov.br/nfce/qrcode" },
    { "28", H, Q, "www.hom.nfe.se.gov.br/nfce/qrcode" },
    { "28", P, C, "www.nfce.se.gov.br/nfce/consulta" },
    { "28", H, C, "www.hom.nfe.se.gov.br/nfce/consulta" },
    { "29", P, Q, "nfe.sefaz.ba.gov.br/servicos/nfce/modulos/geral/NFCEC_consulta_chave_acesso.aspx" },
    { "29", H, Q, "hnfe.sefaz.ba.gov.br/servicos/nfce/modulos/geral/NFCEC_consulta_chave_acesso.aspx" },
    { "29", H, Q, "hnfe.sefaz.ba.gov.br/servicos/nfce/qrcode.aspx" },
    { "29", P, C, "www.sefaz.ba.gov.br/nfce/consulta" },
    { "29", H, C, "hinternet.sefaz.ba.gov.br/nfce/consulta" },
    { "31", P, Q, "portalsped.fazenda.mg.gov.br/portalnfce/sistema/qrcode.xhtml" },
    { "31", P, Q, "nfce.fazenda.mg.gov.br/portalnfce/sistema/qrcode.xhtml" },
    { "31", H, Q, "hportalsped.fazenda.mg.gov.br/portalnfce/sistema/qrcode.xhtml" },
    { "31", H, Q, "hnfce.fazenda.mg.gov.br/portalnfce/sistema/qrcode.xhtml" },
    { "31", P, C, "portalsped.fazenda.mg.gov.br/portalnfce" },
    { "31", P, C, "nfce.fazenda.mg.gov.br/portalnfce" },
    { "31", H, C, "hportalsped.fazenda.mg.gov.br/portalnfce" },
    { "31", H, C, "hnfce.fazenda.mg.gov.br/portalnfce" },
    { "32", P, Q, "app.sefaz.es.gov.br/ConsultaNFCe/qrcode.aspx" },
    { "32", H, Q, "homologacao.sefaz.es.gov.br/ConsultaNFCe/qrcode.aspx" },
    { "32", A, C, "www.sefaz.es.gov.br/nfce/consulta" },
    { "33", A, Q, "www4.fazenda.rj.gov.br/consultaNFCe/QRCode" },
    { "33", A, C, "www.fazenda.rj.gov.br/nfce/consulta" },
    { "33", A, C, "www.nfce.fazenda.rj.gov.br/consulta" },
    { "33", A, C, "nfce.fazenda.rj.gov.br/consulta" },
    { "35", P, Q, "www.nfce.fazenda.sp.gov.br/qrcode" },
    { "35", P, Q, "www.nfce.fazenda.sp.gov.br/NFCeConsultaPublica/Paginas/ConsultaQRCode.aspx" },
    { "35", H, Q, "www.homologacao.nfce.fazenda.sp.gov.br/qrcode" },
    { "35", H, Q, "www.homologacao.nfce.fazenda.sp.gov.br/NFCeConsultaPublica/Paginas/ConsultaQRCode.aspx" },
    { "35", P, C, "www.nfce.fazenda.sp.gov.br/consulta" },
    { "35", P, C, "www.nfce.fazenda.sp.gov.br/NFCeConsultaPublica" },
    { "35", H, C, "www.homologacao.nfce.fazenda.sp.gov.br/consulta" },
    { "35", H, C, "www.homologacao.nfce.fazenda.sp.gov.br/NFCeConsultaPublica" },
    { "41", A, Q, "www.fazenda.pr.gov.br/nfce/qrcode" },
    { "41", A, Q, "www.dfeportal.fazenda.pr.gov.br/dfe-portal/rest/servico/consultaNFCe" },
    { "41", A, C, "www.fazenda.pr.gov.br/nfce/consulta" },
    { "42", P, Q, "sat.sef.sc.gov.br/nfce/consulta" },
    { "42", H, Q, "hom.sat.sef.sc.gov.br/nfce/consulta" },
    { "42", P, C, "sat.sef.sc.gov.br/nfce/consulta" },
    { "42", H, C, "hom.sat.sef.sc.gov.br/nfce/consulta" },
    { "43", A, Q, "www.sefaz.rs.gov.br/NFCE/NFCE-COM.aspx" },
    { "43", A, C, "www.sefaz.rs.gov.br/nfce/consulta" },
    { "50", A, Q, "www.dfe.ms.gov.br/nfce/qrcode" },
    { "50", A, C, "www.dfe.ms.gov.br/nfce/consulta" },
    { "51", P, Q, "www.sefaz.mt.gov.br/nfce/consultanfce" },
    { "51", H, Q, "homologacao.sefaz.mt.gov.br/nfce/consultanfce" },
    { "51", P, C, "www.sefaz.mt.gov.br/nfce/consultanfce" },
    { "51", H, C, "homologacao.sefaz.mt.gov.br/nfce/consultanfce" },
    { "52", P, Q, "nfe.sefaz.go.gov.br/nfeweb/sites/nfce/danfeNFCe" },
    { "52", H, Q, "homolog.sefaz.go.gov.br/nfeweb/sites/nfce/danfeNFCe" },
    { "52", A, C, "www.sefaz.go.gov.br/nfce/consulta" },
    { "53", A, Q, "dec.fazenda.df.gov.br/ConsultarNFCe.aspx" },
    { "53", A, C, "www.fazenda.df.gov.br/nfce/consulta" },
};

// The UFs by their IBGE code, the key's first two digits (cUF).
struct Uf
{
    const char *code;
    const char *sigla;
};
constexpr Uf kUfs[] = {
    { "11", "RO" },
    { "12", "AC" },
    { "13", "AM" },
    { "14", "RR" },
    { "15", "PA" },
    { "16", "AP" },
    { "17", "TO" },
    { "21", "MA" },
    { "22", "PI" },
    { "23", "CE" },
    { "24", "RN" },
    { "25", "PB" },
    { "26", "PE" },
    { "27", "AL" },
    { "28", "SE" },
    { "29", "BA" },
    { "31", "MG" },
    { "32", "ES" },
    { "33", "RJ" },
    { "35", "SP" },
    { "41", "PR" },
    { "42", "SC" },
    { "43", "RS" },
    { "50", "MS" },
    { "51", "MT" },
    { "52", "GO" },
    { "53", "DF" },
};

QString siglaOf(QStringView code)
{
    for (const Uf &uf : kUfs)
        if (code == QLatin1String(uf.code))
            return QLatin1String(uf.sigla);
    return {};
}

// Of a hostile value, never more than a line of the roll or of a message.
constexpr qsizetype Shown = 80;

QString shown(QStringView value)
{
    const QStringView head = value.left(2 * Shown);
    QString text = head.toString().simplified();
    if (head.size() == value.size() && text.size() <= Shown)
        return text;
    qsizetype at = std::min(Shown, text.size());
    if (at > 0 && text.at(at - 1).isHighSurrogate())
        --at;
    return text.left(at) + QStringLiteral("…");
}

QString environment(QStringView ambiente)
{
    if (ambiente == QLatin1String("1"))
        return QStringLiteral("produção");
    if (ambiente == QLatin1String("2"))
        return QStringLiteral("homologação");
    return {};
}

// "2 (homologação)", or the value as written when it is no environment.
QString environmentNamed(QStringView ambiente)
{
    const QString name = environment(ambiente);
    return name.isEmpty() ? shown(ambiente) : ambiente.toString() + QStringLiteral(" (") + name + u')';
}

// An address cut as a browser reads it: the scheme, the host (with its
// port) after any user name, the path; the query is not kept.
struct WebAddress
{
    QString scheme; // lower case; empty when written without one
    QString host; // lower case
    QString path; // without the slashes that end it
    bool userinfo = false; // something@ before the host
};

bool isSchemeCharacter(QChar c, bool first)
{
    const char16_t u = c.unicode();
    const char16_t lower = u | 0x20;
    if (lower >= u'a' && lower <= u'z')
        return true;
    return !first && ((u >= u'0' && u <= u'9') || u == u'+' || u == u'-' || u == u'.');
}

WebAddress parseAddress(QStringView text)
{
    WebAddress a;
    qsizetype i = 0;
    while (i < text.size() && isSchemeCharacter(text.at(i), i == 0))
        ++i;
    QStringView rest = text;
    if (i > 0 && text.mid(i).startsWith(u"://")) {
        a.scheme = text.left(i).toString().toLower();
        rest = text.mid(i + 3);
    }
    // A backslash ends the host too: browsers read it as a slash.
    qsizetype hostEnd = 0;
    while (hostEnd < rest.size() && !QStringView(u"/?#\\").contains(rest.at(hostEnd)))
        ++hostEnd;
    QStringView host = rest.left(hostEnd);
    if (const qsizetype at = host.lastIndexOf(u'@'); at >= 0) {
        a.userinfo = true;
        host = host.mid(at + 1);
    }
    a.host = host.toString().toLower();
    qsizetype pathEnd = hostEnd;
    while (pathEnd < rest.size() && rest.at(pathEnd) != u'?' && rest.at(pathEnd) != u'#')
        ++pathEnd;
    QStringView path = rest.mid(hostEnd, pathEnd - hostEnd);
    while (path.endsWith(u'/'))
        path.chop(1);
    a.path = path.toString();
    return a;
}

bool inEnvironment(Env env, QStringView ambiente)
{
    if (env == Env::Ambos || environment(ambiente).isEmpty())
        return true;
    return (env == Env::Producao) == (ambiente == QLatin1String("1"));
}

// Whether the address is one the UF publishes for the environment, and if
// not, what to show of it.
QString unpublished(QStringView written, QStringView cUf, QStringView ambiente, Kind kind, bool needsScheme)
{
    const QStringView value = written.trimmed();
    const WebAddress a = parseAddress(value);
    // Either scheme for a published host: states moved from http to https
    // and answer on both, older notes still carry http, and the
    // published lists write some addresses with no scheme at all. Any
    // other scheme is not a consultation address.
    const bool schemeKnown = a.scheme == QLatin1String("http") || a.scheme == QLatin1String("https")
        || (a.scheme.isEmpty() && !needsScheme);
    bool hostKnown = false;
    for (const Published &p : kPublished) {
        if (p.kind != kind || cUf != QLatin1String(p.cUf) || !inEnvironment(p.env, ambiente))
            continue;
        const WebAddress published = parseAddress(QString::fromLatin1(p.address));
        if (published.host != a.host)
            continue;
        hostKnown = true;
        // The states' own lists write one path in different cases
        // (NFCE/NFCE-COM.aspx, nfce/consulta); their servers take either.
        if (schemeKnown && !a.userinfo && published.path.compare(a.path, Qt::CaseInsensitive) == 0)
            return {};
    }
    const QStringView beforeQuery = value.left(value.indexOf(u'?') < 0 ? value.size() : value.indexOf(u'?'));
    if (a.userinfo)
        return shown(a.host) + QStringLiteral(" (o que vem antes de \"@\" não é o endereço)");
    if (!schemeKnown || a.host.isEmpty())
        return shown(beforeQuery);
    return shown(hostKnown ? a.host + a.path : a.host);
}

// One of the QR code's published forms, read from the text after "?".
struct Form
{
    int version = 0;
    bool offline = false;
    QString key;
    QString ambiente;
};

// The forms and their fields as the 4.00 layout's schema gives them
// (leiauteNFe_v4.00.xsd, infNFeSupl/qrCode, PL_010): version 1 of NT
// 2015.002, the query of the layout 3.10 (chNFe=...&nVersao=100&tpAmb=...
// &cHashQRCode=...); version 2, "p=KEY|2|TPAMB|CSC_ID|HASH" online and
// "p=KEY|2|TPAMB|DAY|VNF|DIGVAL|CSC_ID|HASH" in offline contingency
// (tpEmis 9); version 3 of NT 2025.001, "p=KEY|3|TPAMB" online and
// "p=KEY|3|TPAMB|DAY|VNF|TPIDDEST|IDDEST|SIGNATURE" offline.
std::optional<Form> readForm(QStringView query)
{
    const QString key = QStringLiteral("([0-9]{6}[0-9A-Z]{12}[0-9]{26})");
    const QString value = QStringLiteral("(?:0|0\\.[0-9]{2}|[1-9][0-9]{0,12}(?:\\.[0-9]{2})?)");
    const QString day = QStringLiteral("(?:0[1-9]|[12][0-9]|3[01])");
    const QString csc = QStringLiteral("(?:0|[1-9][0-9]{0,5})");
    struct Pattern
    {
        int version;
        bool offline;
        QRegularExpression re;
    };
    static const QList<Pattern> patterns {
        { 1, false,
            QRegularExpression(QStringLiteral("^chNFe=") + key + QStringLiteral("&nVersao=[0-9]{3}&tpAmb=([12])")
                + QStringLiteral("(?:&cDest=(?:[A-Za-z0-9.:+,/()-]{5,20})?)?&dhEmi=[A-Fa-f0-9]{50}")
                + QStringLiteral("&vNF=") + value + QStringLiteral("&vICMS=") + value
                + QStringLiteral("&digVal=[A-Fa-f0-9]{56}&cIdToken=[0-9]{6}&cHashQRCode=[A-Fa-f0-9]{40}$")) },
        { 2, false,
            QRegularExpression(QStringLiteral("^p=") + key + QStringLiteral("\\|2\\|([12])\\|") + csc
                + QStringLiteral("\\|[A-Fa-f0-9]{40}$")) },
        { 2, true,
            QRegularExpression(QStringLiteral("^p=") + key + QStringLiteral("\\|2\\|([12])\\|") + day
                + QStringLiteral("\\|") + value + QStringLiteral("\\|[A-Fa-f0-9]{56}\\|") + csc
                + QStringLiteral("\\|[A-Fa-f0-9]{40}$")) },
        { 3, false, QRegularExpression(QStringLiteral("^p=") + key + QStringLiteral("\\|3\\|([12])$")) },
        { 3, true,
            QRegularExpression(QStringLiteral("^p=") + key + QStringLiteral("\\|3\\|([12])\\|") + day
                + QStringLiteral("\\|") + value
                + QStringLiteral("\\|[123]?\\|(?:[0-9]{3,14})?\\|[A-Za-z0-9+/]+={0,2}$")) },
    };
    // The bars of the second and third versions, percent-encoded, are what
    // a browser sends for them.
    QString text = query.toString();
    if (text.startsWith(QLatin1String("p=")))
        text.replace(QLatin1String("%7C"), QLatin1String("|"), Qt::CaseInsensitive);
    for (const Pattern &p : patterns) {
        const QRegularExpressionMatch m = p.re.match(text);
        if (m.hasMatch())
            return Form { p.version, p.offline, m.captured(1), m.captured(2) };
    }
    return std::nullopt;
}

} // namespace

QStringList qrCodeFindings(const NfeDocument &doc)
{
    if (!doc.isNfce())
        return {};
    QStringList findings;
    const bool layout400 = doc.versao == QLatin1String("4.00");
    const QStringView cUf = QStringView(doc.chave).left(2);
    const QString sigla = siglaOf(cUf);
    QString where = QStringLiteral("UF %1 (%2)").arg(cUf.toString(), sigla);
    if (const QString env = environment(doc.ambiente); !env.isEmpty())
        where += QStringLiteral(" em ") + env;
    if (sigla.isEmpty())
        findings << QStringLiteral("A chave da nota não começa pelo código de uma UF (%1): os endereços do QR Code "
                                   "e da urlChave não foram conferidos")
                        .arg(shown(cUf));

    const QStringView qr = QStringView(doc.qrCode).trimmed();
    if (qr.isEmpty()) {
        if (layout400)
            findings << QStringLiteral("NFC-e sem QR Code (infNFeSupl/qrCode), que o leiaute 4.00 exige");
    } else {
        const qsizetype question = qr.indexOf(u'?');
        const std::optional<Form> form = question < 0 ? std::nullopt : readForm(qr.mid(question + 1));
        if (!form) {
            findings << QStringLiteral("QR Code ilegível: não está em nenhuma das formas publicadas (versões 1, 2 e "
                                       "3 do QR Code da NFC-e): %1")
                            .arg(shown(qr));
        } else {
            if (form->key != doc.chave)
                findings << QStringLiteral("QR Code de outra nota: a chave do QR Code (%1) difere da chave da nota")
                                .arg(form->key);
            if (form->ambiente != doc.ambiente)
                findings << QStringLiteral("QR Code com ambiente %1 em nota de ambiente %2")
                                .arg(environmentNamed(form->ambiente), environmentNamed(doc.ambiente));
            // The 3.10 layout's schema admits only the first version.
            if (doc.versao == QLatin1String("3.10") && form->version > 1)
                findings << QStringLiteral("QR Code da versão %1, que o leiaute 3.10 não admite").arg(form->version);
            const bool contingency = doc.emissaoTipo == QLatin1String("9");
            if (form->offline && !contingency)
                findings << QStringLiteral("QR Code da forma de contingência off-line em nota emitida com tpEmis %1")
                                .arg(shown(doc.emissaoTipo));
            if (form->version > 1 && !form->offline && contingency)
                findings << QStringLiteral(
                    "QR Code da forma on-line em nota emitida em contingência off-line (tpEmis 9)");
        }
        if (!sigla.isEmpty()) {
            if (const QString other = unpublished(qr, cUf, doc.ambiente, Kind::QrCode, true); !other.isEmpty())
                findings << QStringLiteral("QR Code aponta para endereço que não é o de consulta da %1: %2")
                                .arg(where, other);
        }
    }

    const QStringView urlChave = QStringView(doc.urlChave).trimmed();
    if (urlChave.isEmpty()) {
        if (layout400)
            findings << QStringLiteral("NFC-e sem urlChave (o endereço da consulta pela chave de acesso), que o "
                                       "leiaute 4.00 exige");
    } else if (!sigla.isEmpty()) {
        if (const QString other = unpublished(urlChave, cUf, doc.ambiente, Kind::Chave, false); !other.isEmpty())
            findings << QStringLiteral("urlChave não é o endereço de consulta da %1: %2").arg(where, other);
    }
    return findings;
}

} // namespace Danfe

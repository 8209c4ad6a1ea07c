#include "SpedCheck.h"

#include "Numbering.h"
#include "Parallel.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_map>
#include <vector>

namespace Conferencia {

namespace SpedKind {
QString arquivo() { return QStringLiteral("Arquivo"); }
QString naoEscriturada() { return QStringLiteral("Não escriturada"); }
QString semNota() { return QStringLiteral("Sem nota no banco"); }
QString situacao() { return QStringLiteral("Situação divergente"); }
QString chaveDuplicada() { return QStringLiteral("Chave duplicada"); }
QString chaveInvalida() { return QStringLiteral("Chave inválida"); }
QString chaveDivergente() { return QStringLiteral("Chave divergente"); }
QString serieNumero() { return QStringLiteral("Série/número divergente"); }
QString data() { return QStringLiteral("Data divergente"); }
QString valor() { return QStringLiteral("Valor divergente"); }
QString c190() { return QStringLiteral("C190 divergente"); }
QString xml() { return QStringLiteral("XML não conferido"); }
QString operacao() { return QStringLiteral("Operação divergente"); }
QString campos() { return QStringLiteral("Campos fora da regra"); }
QString periodo() { return QStringLiteral("Período divergente"); }
QString apuracao() { return QStringLiteral("Apuração divergente"); }
} // namespace SpedKind

namespace {

const QString Aprovada = QStringLiteral("APROVADA");
const QString Cancelada = QStringLiteral("CANCELADA");
const QString Denegada = QStringLiteral("DENEGADA");

// The situations of a C100 (Guia Prático EFD-ICMS/IPI 3.1.8, C100 campo
// 06, tabela 4.1.2, and the exceções 1 to 4 of C100).
struct Situation
{
    const char *code;
    const char *name;      // as a finding names it: "escriturada como …"
    const char *stored;    // the stored status it books, or null for none
    bool values;           // booked with its values and C190
    bool valuesOptional;   // 06, 07, 08: values validated only where filled
};

constexpr Situation Situations[] = {
    { "00", "regular", "APROVADA", true, false },
    { "01", "regular", "APROVADA", true, false },
    { "02", "cancelada", "CANCELADA", false, false },
    { "03", "cancelada", "CANCELADA", false, false },
    { "04", "denegada", "DENEGADA", false, false },
    { "05", "numeração inutilizada", nullptr, false, false },
    { "06", "complementar", "APROVADA", true, true },
    { "07", "complementar", "APROVADA", true, true },
    { "08", "regime especial", "APROVADA", true, true },
};

const Situation *situationOf(const QString &codSit)
{
    for (const Situation &s : Situations)
        if (codSit == QLatin1String(s.code))
            return &s;
    return nullptr;
}

bool bookedWithValues(const QString &codSit)
{
    const Situation *s = situationOf(codSit);
    return s && s->values;
}

// Guia Prático 3.1.8, C100 campo 06: "Os valores '04' e '05' somente são
// possíveis para NF-e ou NFC-e até 31/12/2022"; from the Ajustes SINIEF
// 34/2021 and 38/2021 (01/12/2021) booking a denied or voided document is
// no longer required.
const QDate LastDeniedOrVoided(2022, 12, 31);
const QDate DeniedOptionalFrom(2021, 12, 1);

QString statusName(const QString &tipo)
{
    if (tipo == Aprovada)
        return QStringLiteral("Autorizada");
    if (tipo == Cancelada)
        return QStringLiteral("Cancelada");
    if (tipo == Denegada)
        return QStringLiteral("Denegada");
    return {};
}

// Series and numbers as the file and the key write them, blanks around
// allowed.
std::optional<qint64> numberOf(QStringView text)
{
    return digitsValue(text.trimmed());
}

QString shown(const Sped::Amount &a)
{
    return a ? Fiscal::money(a->rescaled(2)) : QStringLiteral("vazio");
}

// When a field left empty is not compared.
enum class Blank {
    Zero,      // an empty field books zero
    Dispensed, // Guia 3.1.8, C100 campos 26 e 27: whoever files the EFD-Contribuições leaves them empty
    Credit,    // Guia 3.1.8, C100: on an entry, tax values only where the buyer takes the credit
};

struct ValuePair
{
    const char *field;
    Sped::Amount Sped::C100::*booked;
    Fiscal::Total total;
    bool nfce; // the Guia has the field filled for an NFC-e too (exceção 9 leaves the rest empty)
    Blank blank;
};

constexpr ValuePair ValuePairs[] = {
    { "VL_DOC", &Sped::C100::documento, Fiscal::Nota, true, Blank::Zero },
    { "VL_DESC", &Sped::C100::desconto, Fiscal::Desconto, true, Blank::Zero },
    { "VL_MERC", &Sped::C100::mercadorias, Fiscal::Produtos, true, Blank::Zero },
    { "VL_FRT", &Sped::C100::frete, Fiscal::Frete, true, Blank::Zero },
    { "VL_SEG", &Sped::C100::seguro, Fiscal::Seguro, true, Blank::Zero },
    { "VL_OUT_DA", &Sped::C100::outras, Fiscal::Outras, true, Blank::Zero },
    { "VL_BC_ICMS", &Sped::C100::baseIcms, Fiscal::BaseIcms, true, Blank::Credit },
    { "VL_ICMS", &Sped::C100::icms, Fiscal::Icms, true, Blank::Credit },
    { "VL_BC_ICMS_ST", &Sped::C100::baseIcmsSt, Fiscal::BaseIcmsSt, false, Blank::Credit },
    { "VL_ICMS_ST", &Sped::C100::icmsSt, Fiscal::IcmsSt, false, Blank::Credit },
    { "VL_IPI", &Sped::C100::ipi, Fiscal::Ipi, false, Blank::Credit },
    { "VL_PIS", &Sped::C100::pis, Fiscal::Pis, false, Blank::Dispensed },
    { "VL_COFINS", &Sped::C100::cofins, Fiscal::Cofins, false, Blank::Dispensed },
};

// The fields of a C100 the Guia leaves empty for the situations booked
// without values (exceção 1: only REG, IND_OPER, IND_EMIT, COD_MOD,
// COD_SIT, SER, NUM_DOC and CHV_NFE are filled; no child records).
QStringList filledBeyondExceptions(const Sped::C100 &d)
{
    QStringList filled;
    const auto text = [&filled](const QString &v, const char *name) {
        if (!v.trimmed().isEmpty())
            filled << QLatin1String(name);
    };
    text(d.codPart, "COD_PART");
    if (d.dataDocumento)
        filled << QStringLiteral("DT_DOC");
    if (d.dataEntradaSaida)
        filled << QStringLiteral("DT_E_S");
    text(d.indPgto, "IND_PGTO");
    text(d.indFrt, "IND_FRT");
    const std::pair<const char *, Sped::Amount Sped::C100::*> amounts[] = {
        { "VL_DOC", &Sped::C100::documento }, { "VL_DESC", &Sped::C100::desconto },
        { "VL_ABAT_NT", &Sped::C100::abatimento }, { "VL_MERC", &Sped::C100::mercadorias },
        { "VL_FRT", &Sped::C100::frete }, { "VL_SEG", &Sped::C100::seguro }, { "VL_OUT_DA", &Sped::C100::outras },
        { "VL_BC_ICMS", &Sped::C100::baseIcms }, { "VL_ICMS", &Sped::C100::icms },
        { "VL_BC_ICMS_ST", &Sped::C100::baseIcmsSt }, { "VL_ICMS_ST", &Sped::C100::icmsSt },
        { "VL_IPI", &Sped::C100::ipi }, { "VL_PIS", &Sped::C100::pis }, { "VL_COFINS", &Sped::C100::cofins },
        { "VL_PIS_ST", &Sped::C100::pisSt }, { "VL_COFINS_ST", &Sped::C100::cofinsSt },
    };
    for (const auto &[name, member] : amounts)
        if (d.*member)
            filled << QLatin1String(name);
    return filled;
}

struct C190Pair
{
    const char *field;
    Sped::Amount Sped::C190::*booked;
    Decimal Fiscal::Sums::*computed;
};

constexpr C190Pair C190Pairs[] = {
    { "VL_OPR", &Sped::C190::operacao, &Fiscal::Sums::operacao },
    { "VL_BC_ICMS", &Sped::C190::baseIcms, &Fiscal::Sums::baseIcms },
    { "VL_ICMS", &Sped::C190::icms, &Fiscal::Sums::icms },
    { "VL_BC_ICMS_ST", &Sped::C190::baseIcmsSt, &Fiscal::Sums::baseIcmsSt },
    { "VL_ICMS_ST", &Sped::C190::icmsSt, &Fiscal::Sums::icmsSt },
    { "VL_IPI", &Sped::C190::ipi, &Fiscal::Sums::ipi },
};

// An empty field books zero; anything else is compared to the cent.
bool sameCents(const Sped::Amount &booked, const Decimal &computed)
{
    return booked.value_or(Decimal()).rescaled(2) == computed.rescaled(2);
}

struct Stored
{
    QString modelo;
    const DocumentRow *row;
    const Fiscal::NoteFacts *facts;
    bool matched = false;
    qint64 bookedAt = 0; // the line of the first C100 with its key
};

const Fiscal::NoteFacts &factsAt(const std::vector<Fiscal::NoteFacts> &facts, size_t i)
{
    return facts[i];
}

const Fiscal::NoteFacts &factsAt(const std::vector<std::optional<Fiscal::NoteFacts>> &facts, size_t i)
{
    return *facts[i];
}

// The keys booked that no stored note has. A well-formed key is packed in
// four words (its 32 digits at four bits in the first two, the 12
// characters an alphanumeric CNPJ may hold at six in the other two) in an
// open-addressed table, about 60 bytes a key; anything else is kept as it is.
class KeySet
{
public:
    // The line the key was booked at before, or 0 after noting this one.
    qint64 firstOrInsert(const QString &key, qint64 line)
    {
        Packed p;
        if (!pack(key, p)) {
            auto [at, fresh] = m_odd.try_emplace(key, line);
            return fresh ? 0 : at->second;
        }
        if ((m_used + 1) * 10 > m_table.size() * 7)
            grow();
        Entry &e = slot(p);
        if (e.line != 0)
            return e.line;
        e = Entry { p, line };
        ++m_used;
        return 0;
    }

private:
    using Packed = std::array<quint64, 4>;
    struct Entry
    {
        Packed key {};
        qint64 line = 0; // 0: free
    };

    static bool pack(const QString &key, Packed &p)
    {
        if (key.size() != 44)
            return false;
        p = {};
        int digit = 0;
        for (qsizetype i = 0; i < 44; ++i) {
            const char16_t c = key[i].unicode();
            if (i >= 6 && i < 18) {
                int code;
                if (c >= u'0' && c <= u'9')
                    code = c - u'0';
                else if (c >= u'A' && c <= u'Z')
                    code = 10 + (c - u'A');
                else
                    return false;
                // Ten of them in the third word, the last two in the fourth.
                const qsizetype k = i - 6;
                p[k < 10 ? 2 : 3] |= quint64(code) << (6 * (k < 10 ? k : k - 10));
            } else {
                if (c < u'0' || c > u'9')
                    return false;
                p[size_t(digit / 16)] |= quint64(c - u'0') << (4 * (digit % 16));
                ++digit;
            }
        }
        return true;
    }

    Entry &slot(const Packed &p)
    {
        const size_t mask = m_table.size() - 1;
        size_t at = size_t((p[0] * 0x9E3779B97F4A7C15ULL) ^ (p[1] * 0xC2B2AE3D27D4EB4FULL) ^ p[2] ^ (p[3] << 32)) & mask;
        while (m_table[at].line != 0 && m_table[at].key != p)
            at = (at + 1) & mask;
        return m_table[at];
    }

    void grow()
    {
        std::vector<Entry> old = std::move(m_table);
        m_table.assign(old.empty() ? 1024 : old.size() * 2, Entry {});
        for (const Entry &e : old)
            if (e.line != 0)
                slot(e.key) = e;
    }

    std::vector<Entry> m_table;
    size_t m_used = 0;
    std::unordered_map<QString, qint64> m_odd;
};

class Crossing
{
public:
    Crossing(const Sped::Opening &opening, SpedResult &result, const SpedRules &rules)
        : m_opening(opening)
        , m_result(result)
        , m_rules(rules)
    {
    }

    // facts: one per row, as NoteFacts or as the optional readFacts gives
    // (every one present), so that no second copy of them is made.
    template<typename Facts> void addStored(const QString &modelo, const QList<DocumentRow> &rows, const Facts &facts)
    {
        SpedModelSummary &summary = model(modelo);
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const DocumentRow &row = rows[i];
            ++summary.noBanco;
            const Fiscal::NoteFacts &f = factsAt(facts, size_t(i));
            if (row.tipo == Aprovada && f.usable() && f.totals[Fiscal::Nota])
                summary.totalBanco += *f.totals[Fiscal::Nota];
            const int at = int(m_stored.size());
            m_stored.push_back(Stored { modelo, &row, &f });
            const QString key = row.chave.trimmed().toUpper();
            if (!key.isEmpty() && !m_byKey.contains(key))
                m_byKey.insert(key, at);
            const std::optional<qint64> serie = numberOf(QStringView(key).mid(22, 3));
            const std::optional<qint64> numero = numberOf(row.numero);
            if (serie && numero)
                m_byNumber.insert(numberKey(modelo, *serie, *numero), at);
        }
    }

    // One document of the file, in file order, as soon as it is read.
    void document(const Sped::C100 &doc)
    {
        if (doc.indEmit == u"0" && doc.dataDocumento) {
            const QDate day = *doc.dataDocumento;
            m_inside = m_inside || (day >= m_opening.inicio && day <= m_opening.fim);
            m_first = m_first ? std::min(*m_first, day) : day;
            m_last = m_last ? std::max(*m_last, day) : day;
        }
        // Guia Prático 3.1.8, E110 campo 02: VL_TOT_DEBITOS is the sum of
        // the VL_ICMS of the summaries of the outgoing documents that debit
        // the period (not COD_SIT 01 or 07, not CFOP 5605; CFOP 1605 counts).
        if (doc.codSit != u"01" && doc.codSit != u"07")
            for (const Sped::C190 &r : doc.c190) {
                const QString cfop = r.cfop.trimmed();
                if ((doc.indOper == u"1" && cfop != u"5605") || cfop == u"1605")
                    m_result.apuracao.arquivo += r.icms.value_or(Decimal());
            }
        crossDocument(doc);
    }

    // The file read to its end: what no document booked, the assessment,
    // and the reader's own findings first.
    void finish(const Sped::Reading &file)
    {
        if (periodMissed()) {
            m_result.findings.clear();
            m_leftOut = 0;
            addPeriodMissed();
        } else {
            unbooked();
        }
        crossApuracao(file);
        QList<SpedFinding> all;
        all.reserve(file.findings.size() + m_result.findings.size() + 1);
        for (const Sped::Finding &f : file.findings)
            all.append(SpedFinding { QString(), f.line, QString(), QString(), SpedKind::arquivo(), f.text });
        all.append(std::move(m_result.findings));
        m_result.findings = std::move(all);
        if (m_leftOut > 0)
            m_result.findings.append(SpedFinding { QString(), 0, QString(), QString(), SpedKind::arquivo(),
                QStringLiteral("Mais %1 achados além dos %2 mostrados foram omitidos.")
                    .arg(m_leftOut)
                    .arg(Sped::MaxFindings) });
    }

private:
    void unbooked()
    {
        const bool deniedBooked = m_opening.inicio < DeniedOptionalFrom;
        for (const Stored &s : m_stored) {
            if (s.matched)
                continue;
            if (s.row->tipo == Aprovada)
                add(s.modelo, 0, s.row->chave, s.row->numero, SpedKind::naoEscriturada(),
                    QStringLiteral("Nota autorizada não escriturada"));
            else if (s.row->tipo == Cancelada)
                add(s.modelo, 0, s.row->chave, s.row->numero, SpedKind::naoEscriturada(),
                    QStringLiteral("Nota cancelada não escriturada (a EFD a registra com COD_SIT 02)"));
            else if (s.row->tipo == Denegada && deniedBooked)
                add(s.modelo, 0, s.row->chave, s.row->numero, SpedKind::naoEscriturada(),
                    QStringLiteral("Nota denegada não escriturada (nesse período a EFD a registra com COD_SIT 04)"));
        }
    }

private:
    static QString numberKey(const QString &modelo, qint64 serie, qint64 numero)
    {
        return modelo + u'/' + QString::number(serie) + u'/' + QString::number(numero);
    }

    SpedModelSummary &model(const QString &modelo)
    {
        for (SpedModelSummary &m : m_result.models)
            if (m.modelo == modelo)
                return m;
        m_result.models.append(SpedModelSummary { modelo, 0, 0, 0, {}, {} });
        return m_result.models.last();
    }

    // At most as many findings as the reader keeps; the last says how many
    // more there were.
    void add(const QString &modelo, qint64 line, const QString &chave, const QString &numero, const QString &kind,
        const QString &text)
    {
        if (m_result.findings.size() < Sped::MaxFindings)
            m_result.findings.append(SpedFinding { modelo, line, chave, numero, kind, text });
        else
            ++m_leftOut;
    }

    // The file's period and the dates of the documents it books do not
    // meet: one finding, instead of every note called unbooked and every
    // document called without its note.
    bool periodMissed() const { return m_first && !m_inside; }

    void addPeriodMissed()
    {
        const Sped::Opening &o = m_opening;
        const std::optional<QDate> &first = m_first, &last = m_last;
        add(QString(), o.line, QString(), QString(), SpedKind::periodo(),
            QStringLiteral("O período do arquivo (registro 0000: %1 a %2) não alcança as datas dos documentos "
                           "escriturados (%3 a %4): o arquivo não foi cruzado com as notas desse período")
                .arg(o.inicio.toString(QStringLiteral("dd/MM/yyyy")), o.fim.toString(QStringLiteral("dd/MM/yyyy")),
                    first->toString(QStringLiteral("dd/MM/yyyy")), last->toString(QStringLiteral("dd/MM/yyyy"))));
    }

    // The file's debits (the C190 summed as the documents came) against
    // its E110 and against the stored notes.
    void crossApuracao(const Sped::Reading &file)
    {
        SpedApuracao &a = m_result.apuracao;
        a.arquivo += file.outrosDebitos;
        for (const Stored &s : m_stored)
            if (s.row->tipo == Aprovada && s.facts->usable() && s.facts->tipo == u"1" && s.facts->totals[Fiscal::Icms])
                a.banco += *s.facts->totals[Fiscal::Icms];
        a.presente = !file.apuracoes.isEmpty();
        if (!a.presente)
            return;
        qint64 line = 0;
        for (const Sped::Apuracao &e : file.apuracoes) {
            a.debitos += e.debitos.value_or(Decimal());
            line = line ? line : e.line;
        }
        if (a.debitos.rescaled(2) != a.arquivo.rescaled(2))
            add(QString(), line, QString(), QString(), SpedKind::apuracao(),
                QStringLiteral("Débitos da apuração (E110: %1) diferem da soma das saídas escrituradas (%2)")
                    .arg(Fiscal::money(a.debitos), Fiscal::money(a.arquivo)));
        if (a.debitos.rescaled(2) != a.banco.rescaled(2))
            add(QString(), line, QString(), QString(), SpedKind::apuracao(),
                QStringLiteral("Débitos da apuração (E110: %1) diferem do ICMS das notas de saída autorizadas do "
                               "banco (%2)")
                    .arg(Fiscal::money(a.debitos), Fiscal::money(a.banco)));
    }

    void crossDocument(const Sped::C100 &doc)
    {
        if (doc.indEmit == u"1") {
            ++m_result.terceiros;
            return;
        }
        auto here = [&](const QString &kind, const QString &text, qint64 line = 0) {
            add(doc.codMod, line ? line : doc.line, doc.chave, doc.numero, kind, text);
        };
        if (doc.indEmit != u"0") {
            here(SpedKind::arquivo(),
                QStringLiteral("IND_EMIT \"%1\" não é 0 nem 1: documento não conferido").arg(doc.indEmit));
            return;
        }
        if (doc.codMod != u"55" && doc.codMod != u"65") {
            ++m_result.outrosModelos;
            return;
        }
        SpedModelSummary &summary = model(doc.codMod);
        ++summary.noArquivo;
        if (bookedWithValues(doc.codSit) && doc.documento)
            summary.totalArquivo += *doc.documento;

        const Situation *situation = situationOf(doc.codSit);
        if (!situation) {
            here(SpedKind::situacao(),
                QStringLiteral("COD_SIT \"%1\" não existe na tabela 4.1.2: documento não conferido").arg(doc.codSit));
            return;
        }
        checkFields(doc, *situation, here);
        const bool voided = doc.codSit == u"05";

        const QString key = doc.chave.trimmed().toUpper();
        if (!key.isEmpty()) {
            // A key of a stored note keeps its first line there; any other
            // in a compact set: a file of millions costs little.
            const int storedAt = m_byKey.value(key, -1);
            const qint64 first = storedAt >= 0 ? m_stored[size_t(storedAt)].bookedAt : m_otherKeys.firstOrInsert(key, doc.line);
            if (first > 0) {
                here(SpedKind::chaveDuplicada(),
                    QStringLiteral("Chave escriturada duas vezes (primeira vez na linha %1)").arg(first));
                return;
            }
            if (storedAt >= 0)
                m_stored[size_t(storedAt)].bookedAt = doc.line;
        }
        const bool keyValid = key.size() == 44 && keyCheckDigitValid(key);
        // Guia 3.1.8, C100 campo 09: the key is required in every situation
        // but a voided numbering (05), which has none.
        if (key.isEmpty() && !voided)
            here(SpedKind::chaveInvalida(), QStringLiteral("Documento escriturado sem chave (CHV_NFE vazio)"));
        else if (!key.isEmpty() && !keyValid)
            here(SpedKind::chaveInvalida(), QStringLiteral("Chave com dígito verificador inválido"));
        else if (keyValid)
            compareWithKey(doc, key, here);

        int at = keyValid ? m_byKey.value(key, -1) : -1;
        if (at < 0 || m_stored[size_t(at)].matched) {
            // A key mistyped in the bookkeeping, or a voided numbering
            // without one: the note of the same model, series and number
            // is the one meant.
            at = -1;
            const std::optional<qint64> serie = numberOf(doc.serie), numero = numberOf(doc.numero);
            if (serie && numero) {
                const int candidate = m_byNumber.value(numberKey(doc.codMod, *serie, *numero), -1);
                if (candidate >= 0 && !m_stored[size_t(candidate)].matched) {
                    at = candidate;
                    if (!key.isEmpty())
                        here(SpedKind::chaveDivergente(),
                            QStringLiteral("Chave difere da nota %1 série %2 do banco (%3)")
                                .arg(doc.numero, doc.serie, m_stored[size_t(at)].row->chave));
                }
            }
        }
        if (at < 0) {
            // A voided number has no note.
            if (!voided)
                here(SpedKind::semNota(), QStringLiteral("Escriturada sem nota no banco"));
            return;
        }
        Stored &stored = m_stored[size_t(at)];
        stored.matched = true;
        ++model(stored.modelo).emAmbos;

        // Every stored status against every situation: each pair is the
        // Guia's or has its finding.
        const QString status = statusName(stored.row->tipo);
        if (status.isEmpty()) {
            here(SpedKind::situacao(), QStringLiteral("Nota com situação \"%1\" no banco: COD_SIT %2 não conferido")
                                           .arg(stored.row->tipo.left(40), doc.codSit));
            return;
        }
        if (!situation->stored || stored.row->tipo != QLatin1String(situation->stored)) {
            here(SpedKind::situacao(), QStringLiteral("%1, escriturada como %2 (COD_SIT %3)")
                                           .arg(status, QString::fromUtf8(situation->name), doc.codSit));
            return;
        }
        if (!situation->values)
            return;
        const Fiscal::NoteFacts &facts = *stored.facts;
        if (!facts.usable()) {
            here(SpedKind::xml(), QStringLiteral("Valores não conferidos: %1").arg(facts.problem));
            return;
        }
        // Guia 3.1.8, C100 campo 02: IND_OPER 0 is an entry, 1 an exit; an
        // own entry is booked with IND_OPER 0.
        if ((facts.tipo == u"0" || facts.tipo == u"1") && doc.indOper != facts.tipo)
            here(SpedKind::operacao(),
                QStringLiteral("IND_OPER %1 (%2) escriturado para nota de %3 (tpNF %4)")
                    .arg(doc.indOper, doc.indOper == u"0" ? QStringLiteral("entrada") : QStringLiteral("saída"),
                        facts.tipo == u"0" ? QStringLiteral("entrada") : QStringLiteral("saída"), facts.tipo));
        compareDate(doc, facts, here);
        compareValues(doc, *situation, facts, here);
        compareC190(doc, facts, here);
    }

    // Guia 3.1.8, C100 exceções 1 and 2: a cancelled (02, 03), denied (04)
    // or voided (05) document keeps only its identification, the voided
    // one without its key, and has no C190; 04 and 05 only up to 2022.
    template<typename Here> void checkFields(const Sped::C100 &doc, const Situation &situation, Here &here)
    {
        if (situation.values)
            return;
        if ((doc.codSit == u"04" || doc.codSit == u"05") && m_opening.inicio > LastDeniedOrVoided)
            here(SpedKind::campos(),
                QStringLiteral("COD_SIT %1 só é admitido até 31/12/2022; depois, o documento %2 não é escriturado")
                    .arg(doc.codSit, doc.codSit == u"04" ? QStringLiteral("denegado") : QStringLiteral("inutilizado")));
        if (doc.codSit == u"05" && !doc.chave.trimmed().isEmpty())
            here(SpedKind::campos(), QStringLiteral("COD_SIT 05 com CHV_NFE preenchida: a numeração inutilizada não tem chave"));
        const QStringList filled = filledBeyondExceptions(doc);
        if (!filled.isEmpty())
            here(SpedKind::campos(), QStringLiteral("COD_SIT %1 com campos que devem ficar vazios: %2")
                                         .arg(doc.codSit, filled.join(QStringLiteral(", "))));
        if (!doc.c190.isEmpty())
            here(SpedKind::campos(),
                QStringLiteral("COD_SIT %1 com registros C190, que essa situação não admite").arg(doc.codSit),
                doc.c190.constFirst().line);
    }

    template<typename Here> void compareWithKey(const Sped::C100 &doc, const QString &key, Here &here)
    {
        if (doc.codMod != key.mid(20, 2))
            here(SpedKind::serieNumero(),
                QStringLiteral("COD_MOD escriturado (%1) difere do modelo da chave (%2)").arg(doc.codMod, key.mid(20, 2)));
        if (numberOf(doc.serie) != numberOf(QStringView(key).mid(22, 3)))
            here(SpedKind::serieNumero(),
                QStringLiteral("SER escriturada (%1) difere da série da chave (%2)").arg(doc.serie, key.mid(22, 3)));
        if (numberOf(doc.numero) != numberOf(QStringView(key).mid(25, 9)))
            here(SpedKind::serieNumero(), QStringLiteral("NUM_DOC escriturado (%1) difere do número da chave (%2)")
                                              .arg(doc.numero, key.mid(25, 9)));
    }

    template<typename Here> void compareDate(const Sped::C100 &doc, const Fiscal::NoteFacts &facts, Here &here)
    {
        if (!facts.emissao.isValid())
            return;
        const QString issued = facts.emissao.toString(QStringLiteral("dd/MM/yyyy"));
        if (!doc.dataDocumento)
            here(SpedKind::data(), QStringLiteral("DT_DOC vazia; emissão no XML em %1").arg(issued));
        else if (*doc.dataDocumento != facts.emissao)
            here(SpedKind::data(), QStringLiteral("DT_DOC escriturada (%1) difere da emissão no XML (%2)")
                                       .arg(doc.dataDocumento->toString(QStringLiteral("dd/MM/yyyy")), issued));
    }

    // An entry takes the ICMS credit when its C100 books the ICMS (Guia
    // 3.1.8, C100: for entries, tax values only where the buyer has the right
    // to the credit).
    static bool withoutCredit(const Sped::C100 &doc)
    {
        return doc.indOper == u"0" && (!doc.icms || doc.icms->rescaled(2) == Decimal());
    }

    template<typename Here>
    void compareValues(const Sped::C100 &doc, const Situation &situation, const Fiscal::NoteFacts &facts, Here &here)
    {
        const bool nfce = doc.codMod == u"65";
        for (const ValuePair &p : ValuePairs) {
            if (nfce && !p.nfce)
                continue;
            const Sped::Amount &filled = doc.*p.booked;
            const bool optional = situation.valuesOptional || p.blank == Blank::Dispensed
                || (p.blank == Blank::Credit && doc.indOper == u"0");
            if (!filled && optional)
                continue;
            const std::optional<Decimal> &xml = facts.totals[size_t(p.total)];
            const char *element = Fiscal::TotalNames[size_t(p.total)];
            if (!xml) {
                here(SpedKind::xml(),
                    QStringLiteral("%1 não conferido: %2 do XML não é um valor").arg(QLatin1String(p.field), QLatin1String(element)));
                continue;
            }
            const Sped::Amount &booked = doc.*p.booked;
            if (p.total == Fiscal::Icms && m_rules.fcpInIcms) {
                if (!sameCents(booked, *xml + facts.fcp))
                    here(SpedKind::valor(), QStringLiteral("%1 escriturado (%2) difere do XML com o FCP (%3)")
                                                .arg(QLatin1String(p.field), shown(booked), Fiscal::money(*xml + facts.fcp)));
                continue;
            }
            // The IPI returned (vIPIDevol) is booked among the other expenses.
            if (p.total == Fiscal::Outras && facts.ipiDevolvido != Decimal() && sameCents(booked, *xml + facts.ipiDevolvido))
                continue;
            if (!sameCents(booked, *xml))
                here(SpedKind::valor(), QStringLiteral("%1 escriturado (%2) difere do XML (%3)")
                                            .arg(QLatin1String(p.field), shown(booked), Fiscal::money(*xml)));
        }
    }

    // The note's combinations as the EFD books them: a Simples Nacional item
    // (origin plus CSOSN in the note) under its CSOSN alone, the three
    // characters of CST_ICMS (Guia 3.1.8, C170 campo 10: the issuer in the
    // Simples Nacional books its exits with the CSOSN of table B); on an
    // entry without the credit, no rate (the C190 carries none).
    // Where the state has it, the FCP inside the ICMS: its rate added to
    // the ICMS rate and its value to the ICMS.
    static QList<Fiscal::Combination> asBooked(
        const QList<Fiscal::Combination> &combinations, bool noCredit, bool fcpInIcms)
    {
        std::map<Fiscal::Key, Fiscal::Combination> out;
        for (Fiscal::Combination c : combinations) {
            if (c.key.cst.size() == 4)
                c.key.cst = c.key.cst.right(3);
            if (fcpInIcms) {
                c.key.aliquota = (c.key.aliquota + c.aliquotaFcp).rescaled(2);
                c.sums.icms += c.sums.fcp;
            }
            if (noCredit) {
                c.key.aliquota = Decimal(0, 2);
                c.sums.baseIcms = c.sums.icms = c.sums.baseIcmsSt = c.sums.icmsSt = c.sums.ipi = Decimal();
            }
            auto [at, fresh] = out.try_emplace(c.key, c);
            if (!fresh) {
                at->second.items += c.items;
                at->second.sums += c.sums;
            }
        }
        QList<Fiscal::Combination> list;
        for (auto &[key, c] : out)
            list.append(c);
        return list;
    }

    template<typename Here> void compareC190(const Sped::C100 &doc, const Fiscal::NoteFacts &facts, Here &here)
    {
        const bool noCredit = withoutCredit(doc);
        std::map<Fiscal::Key, const Sped::C190 *> booked;
        Decimal operations;
        for (const Sped::C190 &r : doc.c190) {
            operations += r.operacao.value_or(Decimal());
            const Fiscal::Key key { r.cfop.trimmed(), r.cst.trimmed(),
                noCredit ? Decimal(0, 2) : r.aliquota.value_or(Decimal()).rescaled(2) };
            auto [at, fresh] = booked.try_emplace(key, &r);
            if (!fresh)
                here(SpedKind::c190(),
                    QStringLiteral("C190 repetido para %1 (primeiro na linha %2)").arg(Fiscal::describe(key)).arg(at->second->line),
                    r.line);
        }
        // Guia 3.1.8, C190 campo 05 and C100 campo 12: the VL_OPR of a
        // document's C190 add up to its VL_DOC.
        if (!doc.c190.isEmpty() && doc.documento && operations.rescaled(2) != doc.documento->rescaled(2))
            here(SpedKind::c190(), QStringLiteral("Soma dos VL_OPR dos C190 (%1) difere do VL_DOC (%2)")
                                       .arg(Fiscal::money(operations), Fiscal::money(*doc.documento)));
        for (const Fiscal::Combination &c : asBooked(facts.combinations, noCredit, m_rules.fcpInIcms)) {
            auto at = booked.find(c.key);
            if (at == booked.end()) {
                here(SpedKind::c190(), QStringLiteral("C190 ausente para %1 (VL_OPR no XML %2)")
                                           .arg(Fiscal::describe(c.key), Fiscal::money(c.sums.operacao)));
                continue;
            }
            const Sped::C190 &r = *at->second;
            for (const C190Pair &p : C190Pairs)
                if ((!noCredit || p.booked == &Sped::C190::operacao) && !sameCents(r.*p.booked, c.sums.*p.computed))
                    here(SpedKind::c190(), QStringLiteral("C190 de %1: %2 escriturado (%3) difere do XML (%4)")
                                               .arg(Fiscal::describe(c.key), QLatin1String(p.field), shown(r.*p.booked),
                                                   Fiscal::money(c.sums.*p.computed)),
                        r.line);
            booked.erase(at);
        }
        for (const auto &[key, r] : booked)
            here(SpedKind::c190(), QStringLiteral("C190 sem itens no XML para %1").arg(Fiscal::describe(key)), r->line);
    }

    const Sped::Opening m_opening;
    SpedResult &m_result;
    std::optional<QDate> m_first, m_last; // the dates the documents carry
    bool m_inside = false;                // one of them within the file's period
    KeySet m_otherKeys;
    std::vector<Stored> m_stored;
    QHash<QString, int> m_byKey;
    QHash<QString, int> m_byNumber;
    qint64 m_leftOut = 0;
    const SpedRules m_rules;
};

} // namespace

QList<QPair<QString, qint64>> SpedResult::byKind() const
{
    QList<QPair<QString, qint64>> out;
    for (const SpedFinding &f : findings) {
        auto at = std::find_if(out.begin(), out.end(), [&](const auto &p) { return p.first == f.tipo; });
        if (at == out.end())
            out.append({ f.tipo, 1 });
        else
            ++at->second;
    }
    return out;
}

SpedResult crossCheck(const Sped::Reading &file, const StoredNotes &notes, const std::vector<Fiscal::NoteFacts> &nfeFacts,
    const std::vector<Fiscal::NoteFacts> &nfceFacts, const SpedRules &rules)
{
    SpedResult result;
    result.opening = file.opening;
    result.lines = file.lines;
    result.complete = file.complete;
    Crossing crossing(file.opening, result, rules);
    crossing.addStored(QStringLiteral("55"), notes.nfe, nfeFacts);
    crossing.addStored(QStringLiteral("65"), notes.nfce, nfceFacts);
    for (const Sped::C100 &doc : file.documents)
        crossing.document(doc);
    crossing.finish(file);
    return result;
}

std::vector<std::optional<Fiscal::NoteFacts>> readFacts(
    const QList<DocumentRow> &rows, const std::atomic_bool &stop, const std::function<void(int done)> &progress)
{
    return forEachIndex<Fiscal::NoteFacts>(
        int(rows.size()),
        [&](int i) {
            try {
                return Fiscal::factsOf(rows[i].document(), rows[i].chave.trimmed());
            } catch (const std::exception &e) {
                Fiscal::NoteFacts failed;
                failed.problem = QString::fromUtf8(e.what());
                return failed;
            }
        },
        stop, progress);
}

SpedResult checkSped(const QString &path, const StoredNotes &notes, const std::atomic_bool &stop,
    const std::function<void(SpedPhase, qint64, qint64)> &progress, const SpedRules &rules)
{
    // The notes' facts first, so that the file is crossed as it streams
    // and no document of it is kept: a file of any size takes the memory
    // of the stored notes and of one document.
    const Sped::Opening opening = Sped::readOpening(path);
    SpedResult result;
    result.opening = opening;
    const qint64 total = notes.nfe.size() + notes.nfce.size();
    const auto facts = [&](const QList<DocumentRow> &rows, qint64 before) {
        return readFacts(rows, stop, [&](int done) {
            if (progress)
                progress(SpedPhase::Notes, before + done, total);
        });
    };
    const auto complete = [](const std::vector<std::optional<Fiscal::NoteFacts>> &read) {
        return std::all_of(read.begin(), read.end(), [](const auto &f) { return f.has_value(); });
    };
    const std::vector<std::optional<Fiscal::NoteFacts>> nfe = facts(notes.nfe, 0);
    const std::vector<std::optional<Fiscal::NoteFacts>> nfce
        = complete(nfe) ? facts(notes.nfce, notes.nfe.size()) : std::vector<std::optional<Fiscal::NoteFacts>>();
    if (!complete(nfe) || !complete(nfce) || qsizetype(nfce.size()) != notes.nfce.size() || stop) {
        // Half the notes crossed would call the rest unbooked.
        result.stopped = true;
        return result;
    }
    Crossing crossing(opening, result, rules);
    crossing.addStored(QStringLiteral("55"), notes.nfe, nfe);
    crossing.addStored(QStringLiteral("65"), notes.nfce, nfce);
    const Sped::Reading file = Sped::stream(
        path, [&crossing](Sped::C100 &&doc) { crossing.document(doc); }, &stop,
        [&](qint64 done, qint64 all) {
            if (progress)
                progress(SpedPhase::Reading, done, all);
        });
    if (file.stopped || stop) {
        SpedResult stopped;
        stopped.stopped = true;
        stopped.opening = file.opening;
        return stopped;
    }
    result.opening = file.opening;
    result.lines = file.lines;
    result.complete = file.complete;
    crossing.finish(file);
    return result;
}

Fiscal::Summary fiscalSummary(
    const QList<DocumentRow> &rows, const std::atomic_bool &stop, const std::function<void(int done)> &progress)
{
    QList<DocumentRow> approved;
    for (const DocumentRow &r : rows)
        if (r.tipo == Aprovada)
            approved.append(r);
    auto facts = readFacts(approved, stop, progress);
    Fiscal::Summary summary;
    for (const auto &f : facts)
        if (f)
            summary.add(*f);
    return summary;
}

} // namespace Conferencia

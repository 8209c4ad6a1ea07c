#include "SpedCheck.h"

#include "Numbering.h"
#include "Parallel.h"

#include <QHash>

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
} // namespace SpedKind

namespace {

const QString Aprovada = QStringLiteral("APROVADA");
const QString Cancelada = QStringLiteral("CANCELADA");

// COD_SIT of a document the Guia books with its values.
bool bookedWithValues(const QString &codSit)
{
    return codSit == u"00" || codSit == u"01" || codSit == u"06" || codSit == u"07" || codSit == u"08";
}
bool bookedAsRegular(const QString &codSit)
{
    return codSit == u"00" || codSit == u"01";
}
bool bookedAsCancelled(const QString &codSit)
{
    return codSit == u"02" || codSit == u"03";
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

struct ValuePair
{
    const char *field;
    Sped::Amount Sped::C100::*booked;
    Fiscal::Total total;
    bool nfce; // the Guia has the field filled for an NFC-e too
};

constexpr ValuePair ValuePairs[] = {
    { "VL_DOC", &Sped::C100::documento, Fiscal::Nota, true },
    { "VL_DESC", &Sped::C100::desconto, Fiscal::Desconto, true },
    { "VL_MERC", &Sped::C100::mercadorias, Fiscal::Produtos, true },
    { "VL_FRT", &Sped::C100::frete, Fiscal::Frete, true },
    { "VL_SEG", &Sped::C100::seguro, Fiscal::Seguro, true },
    { "VL_OUT_DA", &Sped::C100::outras, Fiscal::Outras, true },
    { "VL_BC_ICMS", &Sped::C100::baseIcms, Fiscal::BaseIcms, true },
    { "VL_ICMS", &Sped::C100::icms, Fiscal::Icms, true },
    { "VL_BC_ICMS_ST", &Sped::C100::baseIcmsSt, Fiscal::BaseIcmsSt, false },
    { "VL_ICMS_ST", &Sped::C100::icmsSt, Fiscal::IcmsSt, false },
    { "VL_IPI", &Sped::C100::ipi, Fiscal::Ipi, false },
    { "VL_PIS", &Sped::C100::pis, Fiscal::Pis, false },
    { "VL_COFINS", &Sped::C100::cofins, Fiscal::Cofins, false },
};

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
};

class Crossing
{
public:
    Crossing(const Sped::Reading &file, SpedResult &result) : m_file(file), m_result(result) {}

    void addStored(const QString &modelo, const QList<DocumentRow> &rows, const std::vector<Fiscal::NoteFacts> &facts)
    {
        SpedModelSummary &summary = model(modelo);
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const DocumentRow &row = rows[i];
            ++summary.noBanco;
            const Fiscal::NoteFacts &f = facts[size_t(i)];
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

    void cross()
    {
        for (const Sped::Finding &f : m_file.findings)
            add(QString(), f.line, QString(), QString(), SpedKind::arquivo(), f.text);
        for (const Sped::C100 &doc : m_file.documents)
            crossDocument(doc);
        for (const Stored &s : m_stored) {
            if (s.matched)
                continue;
            if (s.row->tipo == Aprovada)
                add(s.modelo, 0, s.row->chave, s.row->numero, SpedKind::naoEscriturada(),
                    QStringLiteral("Nota autorizada não escriturada"));
            else if (s.row->tipo == Cancelada)
                add(s.modelo, 0, s.row->chave, s.row->numero, SpedKind::naoEscriturada(),
                    QStringLiteral("Nota cancelada não escriturada (a EFD a registra com COD_SIT 02)"));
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

    void add(const QString &modelo, qint64 line, const QString &chave, const QString &numero, const QString &kind,
        const QString &text)
    {
        m_result.findings.append(SpedFinding { modelo, line, chave, numero, kind, text });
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

        const QString key = doc.chave.trimmed().toUpper();
        if (!key.isEmpty()) {
            auto first = m_fileKeys.constFind(key);
            if (first != m_fileKeys.cend()) {
                here(SpedKind::chaveDuplicada(),
                    QStringLiteral("Chave escriturada duas vezes (primeira vez na linha %1)").arg(*first));
                return;
            }
            m_fileKeys.insert(key, doc.line);
        }
        const bool keyValid = key.size() == 44 && keyCheckDigitValid(key);
        if (key.isEmpty())
            here(SpedKind::chaveInvalida(), QStringLiteral("Documento escriturado sem chave (CHV_NFE vazio)"));
        else if (!keyValid)
            here(SpedKind::chaveInvalida(), QStringLiteral("Chave com dígito verificador inválido"));
        else
            compareWithKey(doc, key, here);

        int at = keyValid ? m_byKey.value(key, -1) : -1;
        if (at < 0 || m_stored[size_t(at)].matched) {
            // A key mistyped in the bookkeeping: the note of the same
            // model, series and number is the one meant.
            at = -1;
            const std::optional<qint64> serie = numberOf(doc.serie), numero = numberOf(doc.numero);
            if (serie && numero) {
                const int candidate = m_byNumber.value(numberKey(doc.codMod, *serie, *numero), -1);
                if (candidate >= 0 && !m_stored[size_t(candidate)].matched) {
                    at = candidate;
                    here(SpedKind::chaveDivergente(),
                        QStringLiteral("Chave difere da nota %1 série %2 do banco (%3)")
                            .arg(doc.numero, doc.serie, m_stored[size_t(at)].row->chave));
                }
            }
        }
        if (at < 0) {
            here(SpedKind::semNota(), QStringLiteral("Escriturada sem nota no banco"));
            return;
        }
        Stored &stored = m_stored[size_t(at)];
        stored.matched = true;
        ++model(stored.modelo).emAmbos;

        if (stored.row->tipo == Cancelada && bookedAsRegular(doc.codSit)) {
            here(SpedKind::situacao(),
                QStringLiteral("Cancelada, escriturada como regular (COD_SIT %1)").arg(doc.codSit));
            return;
        }
        if (stored.row->tipo == Aprovada && bookedAsCancelled(doc.codSit)) {
            here(SpedKind::situacao(),
                QStringLiteral("Autorizada, escriturada como cancelada (COD_SIT %1)").arg(doc.codSit));
            return;
        }
        // A cancelled, denied or voided document carries no values to compare.
        if (!bookedWithValues(doc.codSit))
            return;
        const Fiscal::NoteFacts &facts = *stored.facts;
        if (!facts.usable()) {
            here(SpedKind::xml(), QStringLiteral("Valores não conferidos: %1").arg(facts.problem));
            return;
        }
        compareDate(doc, facts, here);
        compareValues(doc, facts, here);
        compareC190(doc, facts, here);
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

    template<typename Here> void compareValues(const Sped::C100 &doc, const Fiscal::NoteFacts &facts, Here &here)
    {
        const bool nfce = doc.codMod == u"65";
        for (const ValuePair &p : ValuePairs) {
            if (nfce && !p.nfce)
                continue;
            const std::optional<Decimal> &xml = facts.totals[size_t(p.total)];
            const char *element = Fiscal::TotalNames[size_t(p.total)];
            if (!xml) {
                here(SpedKind::xml(),
                    QStringLiteral("%1 não conferido: %2 do XML não é um valor").arg(QLatin1String(p.field), QLatin1String(element)));
                continue;
            }
            const Sped::Amount &booked = doc.*p.booked;
            if (!sameCents(booked, *xml))
                here(SpedKind::valor(), QStringLiteral("%1 escriturado (%2) difere do XML (%3)")
                                            .arg(QLatin1String(p.field), shown(booked), Fiscal::money(*xml)));
        }
    }

    template<typename Here> void compareC190(const Sped::C100 &doc, const Fiscal::NoteFacts &facts, Here &here)
    {
        std::map<Fiscal::Key, const Sped::C190 *> booked;
        for (const Sped::C190 &r : doc.c190) {
            const Fiscal::Key key { r.cfop.trimmed(), r.cst.trimmed(), r.aliquota.value_or(Decimal()).rescaled(2) };
            auto [at, fresh] = booked.try_emplace(key, &r);
            if (!fresh)
                here(SpedKind::c190(),
                    QStringLiteral("C190 repetido para %1 (primeiro na linha %2)").arg(Fiscal::describe(key)).arg(at->second->line),
                    r.line);
        }
        for (const Fiscal::Combination &c : facts.combinations) {
            auto at = booked.find(c.key);
            if (at == booked.end()) {
                here(SpedKind::c190(), QStringLiteral("C190 ausente para %1 (VL_OPR no XML %2)")
                                           .arg(Fiscal::describe(c.key), Fiscal::money(c.sums.operacao)));
                continue;
            }
            const Sped::C190 &r = *at->second;
            for (const C190Pair &p : C190Pairs)
                if (!sameCents(r.*p.booked, c.sums.*p.computed))
                    here(SpedKind::c190(), QStringLiteral("C190 de %1: %2 escriturado (%3) difere do XML (%4)")
                                               .arg(Fiscal::describe(c.key), QLatin1String(p.field), shown(r.*p.booked),
                                                   Fiscal::money(c.sums.*p.computed)),
                        r.line);
            booked.erase(at);
        }
        for (const auto &[key, r] : booked)
            here(SpedKind::c190(), QStringLiteral("C190 sem itens no XML para %1").arg(Fiscal::describe(key)), r->line);
    }

    const Sped::Reading &m_file;
    SpedResult &m_result;
    std::vector<Stored> m_stored;
    QHash<QString, int> m_byKey;
    QHash<QString, int> m_byNumber;
    QHash<QString, qint64> m_fileKeys;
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
    const std::vector<Fiscal::NoteFacts> &nfceFacts)
{
    SpedResult result;
    result.opening = file.opening;
    result.lines = file.lines;
    result.complete = file.complete;
    Crossing crossing(file, result);
    crossing.addStored(QStringLiteral("55"), notes.nfe, nfeFacts);
    crossing.addStored(QStringLiteral("65"), notes.nfce, nfceFacts);
    crossing.cross();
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
    const std::function<void(SpedPhase, qint64, qint64)> &progress)
{
    const Sped::Reading file = Sped::read(path, &stop, [&](qint64 done, qint64 total) {
        if (progress)
            progress(SpedPhase::Reading, done, total);
    });
    SpedResult result;
    if (file.stopped || stop) {
        result.stopped = true;
        result.opening = file.opening;
        return result;
    }
    const qint64 total = notes.nfe.size() + notes.nfce.size();
    auto facts = [&](const QList<DocumentRow> &rows, qint64 before, bool &cut) {
        auto read = readFacts(rows, stop, [&](int done) {
            if (progress)
                progress(SpedPhase::Notes, before + done, total);
        });
        std::vector<Fiscal::NoteFacts> out;
        out.reserve(read.size());
        for (auto &f : read) {
            if (!f) {
                cut = true;
                return out;
            }
            out.push_back(std::move(*f));
        }
        return out;
    };
    bool cut = false;
    const std::vector<Fiscal::NoteFacts> nfe = facts(notes.nfe, 0, cut);
    const std::vector<Fiscal::NoteFacts> nfce = cut ? std::vector<Fiscal::NoteFacts>() : facts(notes.nfce, notes.nfe.size(), cut);
    if (cut) {
        // Half the notes crossed would call the rest unbooked.
        result.stopped = true;
        result.opening = file.opening;
        return result;
    }
    return crossCheck(file, notes, nfe, nfce);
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

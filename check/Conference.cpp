#include "Conference.h"

#include "SqlConnection.h"
#include "SqlQuery.h"

#include "Parallel.h"

namespace Conferencia {

namespace {

int column(const SqlConnection::Result &r, const QString &name)
{
    for (int i = 0; i < r.columns.size(); ++i)
        if (r.columns[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

} // namespace

PeriodRows loadPeriod(SqlConnection &connection, const Criteria &criteria)
{
    PeriodRows rows;
    SqlQuery q(&connection);

    Statements::prepareConferencePeriod(q, criteria.kind, criteria.cnpj, criteria.start, criteria.end);
    const SqlConnection::Result period = q.fetch(nullptr);
    const int width = int(period.columns.size());
    const int cChave = column(period, QStringLiteral("CHAVE")), cNumero = column(period, QStringLiteral("NUMERO")),
              cTipo = column(period, QStringLiteral("TIPO")), cData = column(period, QStringLiteral("DATA")),
              cValor = column(period, QStringLiteral("VALOR")),
              cProtocolo = column(period, QStringLiteral("PROTOCOLO")), cXml = column(period, QStringLiteral("XML"));
    rows.notes.reserve(period.rows);
    rows.documents.reserve(period.rows);
    for (int r = 0; r < period.rows; ++r) {
        const QVariant *cells = period.cells.constData() + qsizetype(r) * width;
        DocumentRow d;
        d.chave = cells[cChave].toString().trimmed();
        d.numero = cells[cNumero].toString();
        d.tipo = cells[cTipo].toString();
        d.data = cells[cData].toDate();
        d.valor = cells[cValor].toString();
        d.protocolo = cells[cProtocolo].toString();
        // Kept as the search keeps it: packed, unpacked only to be checked.
        if (cells[cXml].metaType() == QMetaType::fromType<PackedBlob>())
            d.packedXml = cells[cXml].value<PackedBlob>();
        else
            d.xml = cells[cXml].toByteArray(); // shares the driver's bytes
        rows.notes.append(NoteRow { d.chave, d.numero, d.tipo, d.data, d.valor });
        rows.documents.append(std::move(d));
    }

    Statements::prepareLastNumberBefore(q, criteria.kind, criteria.cnpj, criteria.start);
    const SqlConnection::Result before = q.fetch(nullptr);
    const int bWidth = int(before.columns.size());
    const int cModelo = column(before, QStringLiteral("MODELO")), cSerie = column(before, QStringLiteral("SERIE")),
              cUltimo = column(before, QStringLiteral("ULTIMO"));
    for (int r = 0; r < before.rows; ++r) {
        const QVariant *cells = before.cells.constData() + qsizetype(r) * bWidth;
        bool ok = false;
        const qint64 last = cells[cUltimo].toLongLong(&ok);
        if (ok)
            rows.lastBefore.insert(seriesKey(cells[cModelo].toString(), cells[cSerie].toString()), last);
    }
    return rows;
}

QList<DocumentResult> checkDocuments(const QList<DocumentRow> &documents, const DocumentContext &context,
    const std::atomic_bool &stop, const std::function<void(int done)> &progress)
{
    auto results = forEachIndex<DocumentResult>(
        int(documents.size()),
        [&](int i) {
            try {
                return checkDocument(documents[i], context);
            } catch (const std::exception &e) {
                DocumentResult failed { documents[i].chave, documents[i].numero, documents[i].data, {}, false, false };
                failed.findings << QStringLiteral("Documento não conferido: %1").arg(QString::fromUtf8(e.what()));
                return failed;
            }
        },
        stop, progress);
    QList<DocumentResult> out;
    for (std::optional<DocumentResult> &r : results)
        if (r)
            out.append(std::move(*r));
    return out;
}

} // namespace Conferencia

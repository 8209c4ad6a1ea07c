// A retail client's month: N NFC-e of about 6 KB each (the demo's NFC-e
// with its number, key and signature values made different per note) in a
// private MariaDB, searched through the program's data layer into its note
// list, beside a C floor in the same run: the client library's
// mysql_use_result loop over the same statement, every value written to
// /dev/null. Then the grid's sort, filter and grouping of those rows beside
// typed floors (std::stable_sort of the same keys, one pass, a sort and a
// count). Prints the figures; asserts nothing.
//
// usage: bench_scale [N ...]   (default 20000 200000; 1000000 by hand)
#include "BenchSupport.h"
#include "CachedDataSet.h"
#include "DataGrid.h"
#include "GridFilter.h"
#include "GridTable.h"
#include "TableExport.h"
#include "NoteGrid.h"
#include "SqlQuery.h"
#include "Statements.h"
#include "TestFiles.h"
#include "TestServer.h"
#include "untDm.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>

#include <mysql.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <numeric>
#include <vector>

namespace {

QTextStream out(stdout);

const QString kCompany = QStringLiteral("12.345.678/0001-95");

double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The notes are made by the server from the sample cut in three: the
// number, and a signature and digest of random bytes per note, so each
// document differs where real ones do.
void load(TestServer &server, int notes)
{
    const QByteArray xml = demoSample(QStringLiteral("nfce-anonima"));
    const qsizetype number = xml.indexOf("<nNF>") + 5;
    const qsizetype value = xml.indexOf("<SignatureValue>") + 16;
    const qsizetype valueEnd = xml.indexOf("</SignatureValue>");
    if (number < 5 || value < 16 || valueEnd < value)
        qFatal("sample without nNF or SignatureValue");
    const QByteArray a = xml.left(number);
    const QByteArray b = xml.mid(xml.indexOf("</nNF>", number), value - xml.indexOf("</nNF>", number));
    const QByteArray c = xml.mid(valueEnd);
    constexpr int Batch = 50000;
    QSqlQuery q(server.admin());
    for (int from = 1; from <= notes; from += Batch) {
        const int to = std::min(notes, from + Batch - 1);
        const QString sql = QStringLiteral(
            "INSERT INTO tavrel.DETALHE_NOTA_NFCE (CNPJ, CHAVE, VALOR, TIPO, DATA, HORA, PROTOCOLO, NUMERO, RECIBO, XML)"
            " SELECT ?, CONCAT('3526021234567800019565001', LPAD(seq, 9, '0'), LPAD(seq MOD 100000000, 9, '1'), '0'),"
            " CONCAT(seq MOD 900, ',', LPAD(seq MOD 100, 2, '0')), IF(seq MOD 50 = 0, 'CANCELADA', 'APROVADA'),"
            " DATE('2026-12-01') + INTERVAL (seq MOD 31) DAY, SEC_TO_TIME(seq MOD 86400), LPAD(seq, 15, '1'),"
            " LPAD(seq, 9, '0'), LPAD(seq, 15, '2'), CONCAT(?, seq, ?, TO_BASE64(RANDOM_BYTES(256)), ?)"
            " FROM seq_%1_to_%2")
                                .arg(from)
                                .arg(to);
        q.prepare(sql);
        q.addBindValue(kCompany);
        q.addBindValue(a);
        q.addBindValue(b);
        q.addBindValue(c);
        if (!q.exec())
            qFatal("loading failed: %s", qPrintable(q.lastError().text()));
    }
}

struct Run
{
    double wallMs = 0;
    double cpuS = 0;
    long peakGrowthKb = 0;
    qint64 bytes = 0;
    int rows = 0;
};

// The floor: the client library's own unbuffered loop over the statement
// the search runs, its values written to /dev/null.
Run floorRun(TestServer &server, const QString &statement)
{
    MYSQL *m = mysql_init(nullptr);
    if (!mysql_real_connect(m, "127.0.0.1", "tavrel_app", server.appPassword().toUtf8().constData(), "tavrel",
                            unsigned(server.port()), nullptr, 0))
        qFatal("floor: %s", mysql_error(m));
    mysql_set_character_set(m, "utf8mb4");
    FILE *sink = std::fopen("/dev/null", "wb");
    Run r;
    const long before = currentKb();
    resetPeak();
    const double cpu = cpuSeconds();
    QElapsedTimer t;
    t.start();
    const QByteArray sql = statement.toUtf8();
    if (mysql_real_query(m, sql.constData(), static_cast<unsigned long>(sql.size())) != 0)
        qFatal("floor: %s", mysql_error(m));
    MYSQL_RES *res = mysql_use_result(m);
    const unsigned int width = mysql_num_fields(res);
    while (MYSQL_ROW row = mysql_fetch_row(res)) {
        const unsigned long *lengths = mysql_fetch_lengths(res);
        for (unsigned int i = 0; i < width; ++i) {
            if (row[i])
                std::fwrite(row[i], 1, lengths[i], sink);
            r.bytes += qint64(lengths[i]);
        }
        ++r.rows;
    }
    mysql_free_result(res);
    r.wallMs = double(t.nsecsElapsed()) / 1e6;
    r.cpuS = cpuSeconds() - cpu;
    r.peakGrowthKb = peakKb() - before;
    std::fclose(sink);
    mysql_close(m);
    return r;
}

// The program's search: the statement of the note list through the data
// layer, into a set with the list's fields.
Run programRun(SqlConnection &connection, DataSet &list, qint64 bytes)
{
    list.close();
    Statements::NoteCriteria criteria;
    criteria.kind = Statements::NoteKind::Nfce;
    criteria.status = Statements::NoteStatus::Approved;
    criteria.start = QDate(2026, 12, 1);
    criteria.end = QDate(2026, 12, 31);
    SqlQuery q(&connection);
    Statements::prepareNoteSearch(q, criteria);
    Statements::bindNoteCompany(q, kCompany);
    Run r;
    const long before = currentKb();
    resetPeak();
    const double cpu = cpuSeconds();
    QElapsedTimer t;
    t.start();
    SqlConnection::Result result = q.fetch(&list);
    list.loadTyped(std::move(result.cells), result.rows);
    r.wallMs = double(t.nsecsElapsed()) / 1e6;
    r.cpuS = cpuSeconds() - cpu;
    r.peakGrowthKb = peakKb() - before;
    r.rows = list.recordCount();
    r.bytes = bytes;
    return r;
}

QString ratio(double a, double b)
{
    return QString::number(a / std::max(b, 1e-9), 'f', 2) + u'x';
}

void gridFigures(DataSet &list)
{
    const int rows = list.recordCount();
    DataGrid grid;
    NoteGrid::setup(&grid, &list);
    grid.resize(900, 500);
    grid.show();
    QApplication::processEvents();
    const int valor = list.fieldIndex(u"VALOR"), data = list.fieldIndex(u"DATA");
    std::vector<qint64> values(static_cast<size_t>(rows)), days(static_cast<size_t>(rows));
    for (int r = 0; r < rows; ++r) {
        values[size_t(r)] = list.value(r, valor).value<Decimal>().rescaled(2).units();
        days[size_t(r)] = list.value(r, data).toDate().toJulianDay();
    }
    const auto typedSort = [rows](const std::vector<qint64> &keys) {
        std::vector<int> order(static_cast<size_t>(rows));
        std::iota(order.begin(), order.end(), 0);
        QElapsedTimer t;
        t.start();
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return keys[size_t(a)] < keys[size_t(b)]; });
        return double(t.nsecsElapsed()) / 1e6;
    };
    for (auto [column, caption, keys] : {std::tuple{grid.columnOf(QStringLiteral("Valor")), "Valor", &values},
                                         std::tuple{grid.columnOf(QStringLiteral("Data")), "Data", &days}}) {
        QElapsedTimer t;
        t.start();
        grid.sortByColumn(column, Qt::AscendingOrder);
        const double ms = double(t.nsecsElapsed()) / 1e6;
        const double floorMs = typedSort(*keys);
        out << "  sort by " << caption << ": " << QString::number(ms, 'f', 0) << " ms; std::stable_sort of the keys "
            << QString::number(floorMs, 'f', 0) << " ms (" << ratio(ms, floorMs) << ")\n";
    }
    {
        const qint64 threshold = 45000;
        ColumnFilter f;
        f.first.op = FilterOp::Greater;
        f.first.value = QVariant::fromValue(Decimal(threshold, 2));
        f.first.text = QStringLiteral("450,00");
        QElapsedTimer t;
        t.start();
        grid.setColumnFilter(grid.columnOf(QStringLiteral("Valor")), f);
        const double ms = double(t.nsecsElapsed()) / 1e6;
        t.restart();
        int kept = 0;
        for (qint64 v : values)
            kept += v > threshold;
        const double floorMs = double(t.nsecsElapsed()) / 1e6;
        out << "  filter Valor > 450,00: " << QString::number(ms, 'f', 0) << " ms (" << grid.shownRowCount()
            << " kept); one pass " << QString::number(floorMs, 'f', 1) << " ms (" << kept << ", " << ratio(ms, floorMs)
            << ")\n";
        grid.clearFilter();
    }
    {
        QElapsedTimer t;
        t.start();
        grid.groupBy(grid.columnOf(QStringLiteral("Data")));
        const double ms = double(t.nsecsElapsed()) / 1e6;
        std::vector<qint64> sorted = days;
        t.restart();
        std::stable_sort(sorted.begin(), sorted.end());
        const auto groups = std::unique(sorted.begin(), sorted.end()) - sorted.begin();
        const double floorMs = double(t.nsecsElapsed()) / 1e6;
        out << "  group by Data: " << QString::number(ms, 'f', 0) << " ms; sort and count "
            << QString::number(floorMs, 'f', 0) << " ms (" << groups << " days, " << ratio(ms, floorMs) << ")\n";
        grid.ungroup(grid.columnOf(QStringLiteral("Data")));
    }
    // Each file as the window saves it (copy, then written on a thread of
    // its own), beside one fwrite of the file's own bytes.
    QTemporaryDir dir;
    const GridTable table(grid);
    for (auto [format, name] : {std::pair{TableExport::Format::Text, "txt"}, std::pair{TableExport::Format::Html, "html"},
                                std::pair{TableExport::Format::Xls, "xls"}}) {
        const QString path = dir.filePath(QStringLiteral("grade.") + QLatin1String(name));
        const long before = currentKb();
        resetPeak();
        QElapsedTimer t;
        t.start();
        TableExport::save(table, format, path, QStringLiteral("Notas"));
        const double ms = double(t.nsecsElapsed()) / 1e6;
        const long growth = peakKb() - before;
        QFile written(path);
        written.open(QIODevice::ReadOnly);
        const QByteArray bytes = written.readAll();
        written.close();
        FILE *f = std::fopen(qPrintable(dir.filePath(QStringLiteral("floor"))), "wb");
        t.restart();
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), f);
        std::fclose(f);
        const double floorMs = double(t.nsecsElapsed()) / 1e6;
        out << "  export ." << name << ": " << QString::number(ms, 'f', 0) << " ms, " << bytes.size() / 1024 / 1024
            << " MiB, peak growth " << growth / 1024 << " MiB; one fwrite " << QString::number(floorMs, 'f', 0) << " ms ("
            << ratio(ms, floorMs) << ")\n";
        out.flush();
    }
    out.flush();
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QList<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes << QByteArray(argv[i]).toInt();
    if (sizes.isEmpty())
        sizes = {20000, 200000};

    TestServer server;
    server.start();
    server.writeSettings();
    Tdm module;
    SqlConnection connection;
    connection.open();
    for (const int notes : sizes) {
        server.resetSchema();
        QElapsedTimer loading;
        loading.start();
        load(server, notes);
        const qint64 raw = server.scalar(
            "SELECT SUM(LENGTH(CNPJ) + LENGTH(CHAVE) + LENGTH(VALOR) + LENGTH(TIPO) + 10 + LENGTH(HORA)"
            " + LENGTH(PROTOCOLO) + LENGTH(NUMERO) + LENGTH(RECIBO) + LENGTH(XML)) FROM tavrel.DETALHE_NOTA_NFCE"
            " WHERE TIPO = 'APROVADA'").toLongLong();
        out << notes << " NFC-e (loaded in " << loading.elapsed() / 1000 << " s; approved result "
            << raw / 1024 / 1024 << " MiB)\n";
        out.flush();

        const QString statement = QStringLiteral(
            "SELECT CNPJ, CHAVE, CAST(replace(VALOR, ',', '.') AS DECIMAL(15,2)) AS VALOR, TIPO, DATA, HORA,"
            " PROTOCOLO, CAST(NUMERO AS DECIMAL) AS NUMERO, RECIBO, XML FROM tavrel.DETALHE_NOTA_NFCE WHERE CNPJ = '%1'"
            " AND TIPO = 'APROVADA' AND DATA >= '2026-12-01' AND DATA <= '2026-12-31' ORDER BY DATA DESC, HORA DESC")
                                        .arg(kCompany);
        DataSet list;
        list.setFieldDefs(module.ClientDataSet->fieldDefs());
        Run best, bestFloor;
        best.wallMs = bestFloor.wallMs = 1e300;
        long firstGrowthKb = 0;
        for (int round = 0; round < 2; ++round) {
            const Run f = floorRun(server, statement);
            const Run p = programRun(connection, list, raw);
            if (f.wallMs < bestFloor.wallMs)
                bestFloor = f;
            if (p.wallMs < best.wallMs)
                best = p;
            // Later rounds reuse what the allocator kept: the first tells.
            if (round == 0)
                firstGrowthKb = p.peakGrowthKb;
        }
        best.peakGrowthKb = firstGrowthKb;
        out << "  search: " << QString::number(best.wallMs, 'f', 0) << " ms, " << QString::number(best.cpuS, 'f', 2)
            << " s CPU, " << best.rows << " rows; floor " << QString::number(bestFloor.wallMs, 'f', 0) << " ms, "
            << QString::number(bestFloor.cpuS, 'f', 2) << " s CPU (wall " << ratio(best.wallMs, bestFloor.wallMs)
            << ", CPU " << ratio(best.cpuS, bestFloor.cpuS) << ")\n";
        out << "  peak memory growth during the first search: " << best.peakGrowthKb / 1024 << " MiB for "
            << raw / 1024 / 1024 << " MiB of result ("
            << QString::number(double(best.peakGrowthKb) * 1024 / double(std::max<qint64>(raw, 1)), 'f', 2) << "x)\n";
        out.flush();
        gridFigures(list);
        list.close();
    }
    return 0;
}

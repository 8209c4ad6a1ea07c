// Search and grid figures: the note search of 20,000 notes with 8 KB XML
// documents against the mariadb command-line client fetching the same
// statement, the program's peak memory against the result's size, and
// sorting, filtering and grouping 100,000 rows. Prints the figures.
#include "CachedDataSet.h"
#include "DataGrid.h"
#include "DateEdit.h"
#include "FakeHttp.h"
#include "LookupComboBox.h"
#include "NoteGrid.h"
#include "Session.h"
#include "SqlQuery.h"
#include "StatusBar.h"
#include "TestServer.h"
#include "untDm.h"
#include "untLogin.h"
#include "untPrincipal.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTextStream>

#include <sys/resource.h>

namespace {

QTextStream out(stdout);

long peakRssKb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

const char *kSearch =
    "SELECT CNPJ, CHAVE, CAST(replace(VALOR, ',', '.') AS DECIMAL(15,2)) AS VALOR, TIPO, DATA, HORA, PROTOCOLO,"
    " CAST(NUMERO AS DECIMAL) AS NUMERO, RECIBO, XML FROM tavrel.DETALHE_NOTA WHERE CNPJ = '11.111.111/0001-11'"
    " AND TIPO = 'APROVADA' AND DATA >= '2026-01-01' AND DATA <= '2026-12-31' ORDER BY DATA DESC, HORA DESC";

void benchSearch(TestServer &server, FakeHttp &echo)
{
    const int notes = 20000;
    server.execAll({
        "INSERT INTO tavrel.ORVANE (id_codigo, LOGIN, SENHA, NOME_CONTADOR, ESCRITORIO, SITUACAO) VALUES"
        " (1, 'BENCH', 'B', 'B', 'B', 'ATIVO')",
        "INSERT INTO tavrel.CADASTRO (CNPJ_CPF, NOME_CLIENTE) VALUES ('11.111.111/0001-11', 'Bench')",
        "INSERT INTO tavrel.VINCULO (id_contador, CNP_EMPRESA) VALUES (1, '11.111.111/0001-11')",
        QStringLiteral("INSERT INTO tavrel.DETALHE_NOTA (CNPJ, CHAVE, VALOR, TIPO, DATA, HORA, PROTOCOLO, NUMERO, RECIBO, XML)"
                       " SELECT '11.111.111/0001-11', LPAD(seq, 44, '4'), CONCAT(seq MOD 5000, ',', LPAD(seq MOD 100, 2, '0')),"
                       " 'APROVADA', DATE('2026-01-01') + INTERVAL (seq MOD 365) DAY,"
                       " SEC_TO_TIME(seq MOD 86400), LPAD(seq, 15, '1'), LPAD(seq, 6, '0'), LPAD(seq, 15, '2'),"
                       " CONCAT('<nfeProc>', REPEAT('x', 8192), '</nfeProc>') FROM seq_1_to_%1")
            .arg(notes),
    });
    const qint64 resultBytes = server.scalar(
        "SELECT SUM(LENGTH(CNPJ) + LENGTH(CHAVE) + LENGTH(VALOR) + LENGTH(TIPO) + 3 + LENGTH(HORA) + LENGTH(PROTOCOLO)"
        " + LENGTH(NUMERO) + LENGTH(RECIBO) + LENGTH(XML)) FROM tavrel.DETALHE_NOTA").toLongLong();

    server.writeSettings({{"network/echo_host", QString::fromLatin1(echo.hostPort())}});
    if (!Session::signIn(QStringLiteral("BENCH"), QStringLiteral("B")))
        qFatal("sign-in failed");
    TfrmPrincipal main;
    main.show();
    Session::chooseCompany(&main);
    main.DateEdit1->setDate(QDate(2026, 1, 1));
    main.DateEdit2->setDate(QDate(2026, 12, 31));

    const long rssBefore = peakRssKb();
    QElapsedTimer t;
    t.start();
    main.cxButton1->click();
    const qint64 programMs = t.elapsed();
    const long rssAfter = peakRssKb();
    if (dm->ClientDataSet->recordCount() != notes)
        qFatal("search returned %d rows", dm->ClientDataSet->recordCount());

    const QString client = QStandardPaths::findExecutable(QStringLiteral("mariadb"));
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    t.restart();
    p.start(client, {QStringLiteral("--no-defaults"), QStringLiteral("-h127.0.0.1"), QStringLiteral("-P%1").arg(server.port()),
                     QStringLiteral("-utavrel_app"), QStringLiteral("-p") + server.appPassword(), QStringLiteral("--quick"),
                     QStringLiteral("-e"), QString::fromLatin1(kSearch)});
    p.waitForFinished(300000);
    const qint64 clientMs = t.elapsed();
    if (p.exitCode() != 0)
        qFatal("mariadb client failed");

    out << "search of " << notes << " notes with 8 KB XML (" << resultBytes / 1024 / 1024 << " MiB of data)\n";
    out << "  program, click to status text: " << programMs << " ms\n";
    out << "  mariadb client to /dev/null:   " << clientMs << " ms\n";
    out << "  ratio program / client:        " << QString::number(double(programMs) / std::max<qint64>(clientMs, 1), 'f', 2)
        << "\n";
    out << "  peak memory growth: " << (rssAfter - rssBefore) / 1024 << " MiB for " << resultBytes / 1024 / 1024
        << " MiB of result (" << QString::number(double(rssAfter - rssBefore) * 1024 / std::max<qint64>(resultBytes, 1), 'f', 2)
        << "x)\n";
    out.flush();
    dm->ClientDataSet->close();
}

void benchSort()
{
    const int rows = 100000;
    DataSet notes;
    notes.setFieldDefs(dm->ClientDataSet->fieldDefs());
    QStringList names;
    for (const FieldDef &d : notes.fieldDefs())
        names << d.name;
    QVector<QVariant> cells;
    cells.reserve(qsizetype(rows) * names.size());
    quint32 seed = 12345;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int r = 0; r < rows; ++r) {
        cells << QStringLiteral("11.111.111/0001-11") << QString::number(r).rightJustified(44, u'4')
              << QString::number(next() % 10000000 / 100.0, 'f', 2) << QStringLiteral("APROVADA")
              << QDate(2026, 1, 1).addDays(next() % 365) << QStringLiteral("10:00:00") << QStringLiteral("P")
              << QString::number(r) << QStringLiteral("R") << QVariant(QByteArray());
    }
    notes.load(names, std::move(cells), rows);

    DataGrid grid;
    NoteGrid::setup(&grid, &notes);
    grid.resize(900, 500);
    grid.show();
    QApplication::processEvents();
    for (auto [column, caption] : {std::pair{1, "Valor"}, std::pair{2, "Data"}}) {
        QElapsedTimer t;
        t.start();
        grid.sortByColumn(column, Qt::AscendingOrder);
        const qint64 ms = t.elapsed();
        out << "sort " << rows << " rows by " << caption << ": " << ms << " ms\n";
    }
    {
        ColumnFilter f;
        f.first.op = FilterOp::Greater;
        f.first.value = QVariant::fromValue(Decimal(5000000, 2));
        f.first.text = QStringLiteral("50.000,00");
        QElapsedTimer t;
        t.start();
        grid.setColumnFilter(1, f);
        out << "filter " << rows << " rows by Valor > 50.000,00: " << t.elapsed() << " ms (" << grid.shownRowCount()
            << " kept)\n";
        grid.clearFilter();
    }
    {
        QElapsedTimer t;
        t.start();
        grid.groupBy(2);
        out << "group " << rows << " rows by Data: " << t.elapsed() << " ms\n";
        t.restart();
        grid.ungroup(2);
        out << "ungroup: " << t.elapsed() << " ms\n";
    }
    out.flush();
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TestServer server;
    server.start();
    server.resetSchema();
    FakeHttp echo;
    echo.setAnswer({200, "OK", "text/plain", "127.0.0.1"});
    dm = new Tdm(&app);
    benchSearch(server, echo);
    benchSort();
    return 0;
}

// The note grid exported as the main window exports it, on a result of
// 100,000 notes: the grid is copied and the file written aside, so the
// window's timers keep running all along, and each file is the one the
// writer gives reading the grid itself.

#include "CachedDataSet.h"
#include "DataGrid.h"
#include "DataSet.h"
#include "Failure.h"
#include "GridTable.h"
#include "HtmlExporter.h"
#include "NoteGrid.h"
#include "TableExport.h"
#include "TextExporter.h"
#include "Ticks.h"
#include "XlsWriter.h"
#include "untDm.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using TableExport::Format;

namespace {

constexpr int kRows = 100000;
const QString kTitle = QStringLiteral("Tavrel - Notas Fiscais");

// What the writer of a format gives straight from the grid.
QByteArray writtenFromGrid(Format format, const DataGrid &grid)
{
    const GridTable table(grid);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    bool ok = false;
    QString error;
    switch (format) {
    case Format::Xls: {
        XlsWriter w;
        ok = w.write(&buffer, table);
        error = w.errorString();
        break;
    }
    case Format::Html: {
        HtmlExporter w;
        ok = w.write(&buffer, table, kTitle);
        error = w.errorString();
        break;
    }
    case Format::Text: {
        TextExporter w;
        ok = w.write(&buffer, table);
        error = w.errorString();
        break;
    }
    }
    if (!ok)
        qFatal("%s", qPrintable(error));
    return buffer.data();
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestGridExport : public QObject
{
    Q_OBJECT
    DataSet *m_notes = nullptr;
    DataGrid *m_grid = nullptr;
    QTemporaryDir m_dir;

    // Notes as a search leaves them: every tenth receipt "-", so the grid
    // paints those rows red.
    void load(int rows)
    {
        QStringList names;
        for (const FieldDef &d : m_notes->fieldDefs())
            names << d.name;
        QVector<QVariant> cells;
        cells.reserve(qsizetype(rows) * names.size());
        const QDate day(2026, 11, 15);
        for (int r = 0; r < rows; ++r)
            cells << QStringLiteral("12.345.678/0001-95") << QString::number(r).rightJustified(44, u'3')
                  << QStringLiteral("%1.%2").arg(r % 99999).arg(r % 100, 2, 10, QChar(u'0')) << QStringLiteral("APROVADA")
                  << day.addDays(-(r % 365)) << QTime(8, 0).addSecs(r % 36000).toString(QStringLiteral("HH:mm:ss"))
                  << QString::number(r).rightJustified(15, u'1') << QVariant(qlonglong(r % 1000000))
                  << (r % 10 == 0 ? QStringLiteral("-") : QString::number(r).rightJustified(15, u'2')) << QVariant(QByteArray());
        m_notes->load(names, std::move(cells), rows);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        auto *module = new Tdm(this);
        m_notes = new DataSet(this);
        m_notes->setFieldDefs(module->ClientDataSet->fieldDefs());
        m_grid = new DataGrid;
        NoteGrid::setup(m_grid, m_notes);
        m_grid->resize(900, 400);
        m_grid->show();
    }
    void init() { load(kRows); }
    void cleanupTestCase() { delete m_grid; }

    void exportKeepsTheWindowLive_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("spreadsheet") << int(Format::Xls) << "xls";
        QTest::newRow("web page") << int(Format::Html) << "html";
        QTest::newRow("text") << int(Format::Text) << "txt";
    }
    void exportKeepsTheWindowLive()
    {
        QFETCH(int, format);
        QFETCH(QString, suffix);
        QCOMPARE(m_grid->shownRowCount(), kRows);
        const QString path = m_dir.filePath(QStringLiteral("notas.") + suffix);
        {
            const Ticks ticks;
            TableExport::save(GridTable(*m_grid), Format(format), path, kTitle);
            QVERIFY2(ticks.count() > 0, "no timer ran while the grid was exported");
        }
        const QByteArray written = fileBytes(path);
        QVERIFY(written == writtenFromGrid(Format(format), *m_grid));
        if (Format(format) == Format::Text)
            QCOMPARE(written.count("\r\n"), kRows + 1);
    }

    // The result replaced while the grid is being copied (in one of the
    // turns the event loop gets) is refused: no file of two results.
    void resultReplacedDuringTheCopyIsRefused()
    {
        const QString path = m_dir.filePath(QStringLiteral("trocada.txt"));
        QTimer::singleShot(0, this, [this] { load(10); });
        QString message;
        try {
            TableExport::save(GridTable(*m_grid), Format::Text, path);
        } catch (const Failure &f) {
            message = f.message();
        }
        QCOMPARE(message, QStringLiteral("A consulta mudou enquanto era gravada; nada foi salvo."));
        QVERIFY(!QFile::exists(path));
        QCOMPARE(m_grid->shownRowCount(), 10);
    }
};

QTEST_MAIN(TestGridExport)
#include "tst_gridexport.moc"

/*
 * Writes sample tables through the spreadsheet, HTML and text exporters and reads the results back
 * by other means: xlrd in a Python process, LibreOffice, an XML parser or a plain byte comparison.
 * Table builders supply the data, expectedSheets() works out what a reader must find, and
 * readXls() turns a written file into grids of the same shape for compareGrids(). Later tests
 * cover the table copy, the replacing of files on disk and work run on another thread, with
 * Failure carrying messages to the caller. The helpers use QtTest macros, which return from the
 * helper alone, so callers ask currentTestFailed() before they use a result.
 */
#include "Failure.h"
#include "HtmlExporter.h"
#include "LongWork.h"
#include "SafeFile.h"
#include "TableExport.h"
#include "TableSnapshot.h"
#include "TableSource.h"
#include "TextExporter.h"
#include "XlsWriter.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QXmlStreamReader>

#include <unistd.h>

#include <atomic>
#include <functional>
#include <stdexcept>

// Lets a MemoryTable travel inside a QVariant, which addColumn() and QFETCH need. The macro
// specialises a Qt template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(MemoryTable)

namespace {

using Grid = QList<QStringList>;

// Each sheet starts with the captions, so it holds one row less of data.
constexpr int RowsPerSheet = 65535;

// Repeats a sentence that carries the length reached so far, which makes the pieces differ, and
// cuts the overshoot so that the result has exactly the length asked for. A length of 0 gives an
// empty string.
QString longText(int length)
{
    QString s;
    while (s.size() < length)
        s += QStringLiteral("Emissão de nota fiscal eletrônica nº %1; ").arg(s.size());
    return s.left(length);
}

// Texts that trip writers up: markup and quotes, accents, characters beyond
// Latin-1 and beyond the BMP, texts that look like numbers or dates, empty
// cells at the start, the middle and the end of a row, a long text.
MemoryTable hardTable()
{
    // The colours vary on purpose: one row passes two, one only the first, one only the second,
    // and two pass none. html() relies on that to check both the presence and the absence of each
    // colour.
    MemoryTable t;
    t.addColumn(QStringLiteral("Nota"), Qt::AlignRight);
    t.addColumn(QStringLiteral("Emitente <Razão & \"Social\">"));
    t.addColumn(QStringLiteral("Situação"), Qt::AlignHCenter);
    t.addColumn(QStringLiteral("Observação 'livre'"));
    t.addRow({QStringLiteral("000123"), QStringLiteral("Açúcar & Café Ltda."), QStringLiteral("AUTORIZADA"),
              QStringLiteral("<script>alert('x')</script>")},
             QColor(255, 0, 0), QColor(255, 255, 255));
    t.addRow({QStringLiteral("000124"), QStringLiteral("ÉDEN Comércio \"Ótimo\""), QStringLiteral("CANCELADA"), {}},
             {}, QColor(0, 0, 255));
    t.addRow({{}, QStringLiteral("Sorvete \U0001F600 e \U0001F366"), QStringLiteral("AUTORIZADA"),
              QStringLiteral("日本語のテキスト")});
    t.addRow({QStringLiteral("1.234,50"), longText(300), {}, QStringLiteral("12/03/2024")},
             QColor(0xF0, 0xF0, 0xC8));
    t.addRow({QStringLiteral("a > b"), QStringLiteral("It's"), QStringLiteral("ãõâêç ÃÕÂÊÇ"),
              QStringLiteral("€ — “curvas” ‘simples’")});
    return t;
}

// The first shared string fills its record up to a surrogate pair: the
// pair must move on whole to the next record.
MemoryTable pairAtRecordEnd()
{
    // The emoji matters twice: it is the surrogate pair, and it forces 16-bit units on the whole
    // string. Without it the caption would fit in one byte per character and the sum below would
    // no longer put the pair on the boundary.
    MemoryTable t;
    // 8224 bytes of record, less 8 of counts and 3 of string header, leave
    // room for 4106 UTF-16 units: the last one is the pair's first half.
    t.addColumn(QString(4105, QChar(u'ç')) + QStringLiteral("\U0001F600 fim"));
    t.addRow({QStringLiteral("linha")});
    return t;
}

// Each row crosses a record boundary in a different way. The last one is plain ASCII until its
// final emoji, so all 5002 units take two bytes, about 10,000 bytes in place of 5000. The 40,000
// characters come back cut, which expectedSheets() allows for with XlsWriter::MaxTextLength.
MemoryTable longTexts()
{
    MemoryTable t;
    t.addColumn(QStringLiteral("Texto"));
    t.addRow({QString(10000, QChar(u'ã'))});                   // one byte each, over a record
    t.addRow({QString(10000, QChar(u'Ω'))});                   // two bytes each, over two records
    t.addRow({QString(40000, QChar(u'x'))});                   // over what Excel holds in a cell
    t.addRow({QString(5000, QChar(u'a')) + QStringLiteral("\U0001F600")});
    return t;
}

// Both cells depend on the row number, so no text repeats and each needs an entry of its own among
// the shared strings: 20,000 rows give 40,000 entries besides the captions. Row 100 holds
// "Emitente nº 100 — ação" and "00000100/0001-3", as 100 % 97 is 3.
MemoryTable distinctStrings(int rows)
{
    MemoryTable t;
    t.addColumn(QStringLiteral("Emitente"));
    t.addColumn(QStringLiteral("CNPJ"));
    for (int r = 0; r < rows; ++r)
        t.addRow({QStringLiteral("Emitente nº %1 — ação").arg(r), QStringLiteral("%1/0001-%2").arg(r, 8, 10, QChar(u'0')).arg(r % 97)});
    return t;
}

// A cheap table for row and column counts, with texts that repeat. The first column counts from 1,
// the second alternates between two states, and the others join the row modulo 1000 with the
// column: row index 1234 gives "234-2" in column index 2. Needs at least one column, since a row
// starts with its number in any case; 0 rows leave the captions alone.
MemoryTable numbered(int rows, int columns)
{
    MemoryTable t;
    for (int c = 0; c < columns; ++c)
        t.addColumn(QStringLiteral("Coluna %1").arg(c + 1), c == 0 ? Qt::AlignRight : Qt::AlignLeft);
    const QStringList states{QStringLiteral("AUTORIZADA"), QStringLiteral("CANCELADA")};
    for (int r = 0; r < rows; ++r) {
        QStringList texts{QString::number(r + 1)};
        for (int c = 1; c < columns; ++c)
            texts << (c == 1 ? states.at(r % 2) : QStringLiteral("%1-%2").arg(r % 1000).arg(c));
        t.addRow(texts);
    }
    return t;
}

// Enough bytes that the compound file needs more FAT sectors than its
// header lists, so DIFAT sectors.
MemoryTable manyBytes()
{
    // A FAT sector of 512 bytes maps 128 sectors, or 64 KiB, and the header has room for 109 of
    // them, about 7.1 million bytes. 2000 rows of 2000 Cyrillic letters at two bytes each come to
    // 8 million. The row number in front keeps the texts distinct; equal ones would be stored once
    // and the file would stay small.
    MemoryTable t;
    t.addColumn(QStringLiteral("Documento"));
    for (int r = 0; r < 2000; ++r)
        t.addRow({QStringLiteral("%1 ").arg(r) + QString(2000, QChar(u'Ж'))});
    return t;
}

// Drops the empty cells at the end of each row and then the empty rows at the end of the grid, as
// readers differ in whether they report them. Gaps before a filled cell stay, since they hold its
// position: {{"a", "", "b", ""}, {"", ""}} becomes {{"a", "", "b"}}.
Grid normalized(Grid grid)
{
    for (QStringList &row : grid)
        while (!row.isEmpty() && row.last().isEmpty())
            row.removeLast();
    // Has to follow the trimming of the rows: a row of nothing but empty texts counts as empty
    // here only once its cells are gone.
    while (!grid.isEmpty() && grid.last().isEmpty())
        grid.removeLast();
    return grid;
}

// The horizontal alignment codes of the xls cell format, as texts because they are compared with
// what the reader script prints. Right is tested first and centre second; an alignment with no
// horizontal flag gives "0", the general one.
QString alignCode(Qt::Alignment a)
{
    if (a & Qt::AlignRight)
        return QStringLiteral("3");
    if (a & Qt::AlignHCenter)
        return QStringLiteral("2");
    if (a & Qt::AlignLeft)
        return QStringLiteral("1");
    return QStringLiteral("0");
}

// One sheet as it should come back. The two grids run in parallel: a style is the code from
// alignCode(), with a "b" in front for captions, and is empty where the text is empty.
struct ExpectedSheet
{
    QString name;
    Grid texts;
    Grid styles;
};

// What a reader must find: the captions on top of every sheet, then the
// next RowsPerSheet rows; texts as given, cut at Excel's cell limit.
QList<ExpectedSheet> expectedSheets(const TableSource &t)
{
    // Division rounded up: 65,535 rows need one sheet, 65,536 need two. qMax covers a table
    // without rows, which still gets a sheet for its captions.
    const int sheets = qMax(1, (t.rowCount() + RowsPerSheet - 1) / RowsPerSheet);
    QList<ExpectedSheet> out;
    for (int s = 0; s < sheets; ++s) {
        ExpectedSheet e{QStringLiteral("Plan%1").arg(s + 1), {}, {}};
        QStringList captions, captionStyles;
        for (int c = 0; c < t.columnCount(); ++c) {
            captions << t.caption(c);
            // No style is expected for an empty caption, because an empty text leaves no cell that
            // could carry one.
            captionStyles << (t.caption(c).isEmpty() ? QString() : u'b' + alignCode(t.alignment(c)));
        }
        e.texts << captions;
        e.styles << captionStyles;
        // Sheet s covers the rows from s * RowsPerSheet up to the next multiple or the end of the
        // table. With 65,536 rows the second sheet runs from 65,535 to 65,535, a single row under
        // its captions.
        for (int r = s * RowsPerSheet; r < qMin(t.rowCount(), (s + 1) * RowsPerSheet); ++r) {
            QStringList texts, styles;
            for (int c = 0; c < t.columnCount(); ++c) {
                texts << t.text(r, c).left(XlsWriter::MaxTextLength);
                styles << (texts.last().isEmpty() ? QString() : alignCode(t.alignment(c)));
            }
            e.texts << texts;
            e.styles << styles;
        }
        // alignCode() gives no empty text, so styles and texts are empty in the same places and
        // trimming leaves both grids with the same shape.
        e.texts = normalized(e.texts);
        e.styles = normalized(e.styles);
        out << e;
    }
    return out;
}

// One sheet as the reader script reported it, trimmed by normalized() like ExpectedSheet so that
// the two can be compared directly.
struct ReadSheet
{
    QString name;
    Grid texts;
    Grid styles;
    // Keyed by the zero-based column number as a text, in units of 1/256 of a character.
    QJsonObject widths;
    QString nonText; // the first cell that did not come back as a text
};

// The interpreter that initTestCase() found able to import xlrd. Empty until then, so readXls()
// depends on that slot having run.
QString python;

// Runs the reader script on the file and appends a ReadSheet for each sheet in the JSON it prints.
// It returns void because the QVERIFY macros leave with a plain return; on failure the list may be
// empty, so the caller has to check before indexing it.
void readXls(const QString &path, QList<ReadSheet> *sheets)
{
    QProcess p;
    p.start(python, {QStringLiteral(TAVREL_SOURCE_DIR "/tests/read_xls.py"), path});
    // Also false when the process could not start. The limit of two minutes leaves room for the
    // sheets of 65,536 rows.
    QVERIFY2(p.waitForFinished(120000), "xlrd did not finish");
    // Standard output is taken apart from the error stream, so that a message from Python cannot
    // mix with the JSON; the error stream serves as the failure text below.
    const QByteArray out = p.readAllStandardOutput();
    QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, p.readAllStandardError().constData());
    QJsonParseError error;
    const QJsonObject book = QJsonDocument::fromJson(out, &error).object();
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
    // A file that xlrd can read but complains about fails as well: the warnings often point at a
    // structure that a stricter program would refuse.
    QVERIFY2(book.value(u"warnings").toString().isEmpty(), qPrintable(book.value(u"warnings").toString()));
    for (const QJsonValue &sv : book.value(u"sheets").toArray()) {
        const QJsonObject so = sv.toObject();
        ReadSheet sheet{so.value(u"name").toString(), {}, {}, so.value(u"widths").toObject(), {}};
        const QJsonArray rows = so.value(u"rows").toArray();
        for (qsizetype r = 0; r < rows.size(); ++r) {
            QStringList line;
            const QJsonArray cells = rows.at(r).toArray();
            for (qsizetype c = 0; c < cells.size(); ++c) {
                // toString() turns a JSON number into an empty text, which would look like an
                // empty cell. The place of the first such cell is therefore kept, as in
                // "Plan1!1,0" with row and column from zero, and xlsReadBack() reports it.
                if (!cells.at(c).isString() && sheet.nonText.isEmpty())
                    sheet.nonText = QStringLiteral("%1!%2,%3").arg(sheet.name).arg(r).arg(c);
                line << cells.at(c).toString();
            }
            sheet.texts << line;
        }
        for (const QJsonValue &row : so.value(u"styles").toArray())
            sheet.styles << row.toVariant().toStringList();
        sheet.texts = normalized(sheet.texts);
        sheet.styles = normalized(sheet.styles);
        sheets->append(sheet);
    }
}

// Fails at the first row that differs and shows both versions, cut at 500 characters. The common
// rows are compared before the counts, because a wrong row tells more than a wrong total. The
// failure ends this function alone.
void compareGrids(const QString &what, const Grid &actual, const Grid &expected)
{
    for (qsizetype r = 0; r < qMin(actual.size(), expected.size()); ++r) {
        if (actual.at(r) != expected.at(r))
            QFAIL(qPrintable(QStringLiteral("%1, row %2:\n  read     %3\n  expected %4")
                                 .arg(what)
                                 .arg(r)
                                 .arg(actual.at(r).join(u'|').left(500), expected.at(r).join(u'|').left(500))));
    }
    // Reached when the common rows agree, so a difference here means rows missing or left over at
    // the end.
    QVERIFY2(actual.size() == expected.size(),
             qPrintable(QStringLiteral("%1: %2 rows read, %3 expected").arg(what).arg(actual.size()).arg(expected.size())));
}

// Opens the file, hands it to the given writer and fails the test with the writer's own message.
// The file closes on return, so what is still buffered has reached the disk before a reader opens
// it.
void writeFile(const QString &path, const std::function<bool(QIODevice *, QString *)> &write)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QString error;
    QVERIFY2(write(&f, &error), qPrintable(error));
}

// The error text is copied out inside the lambda, since the writer that holds it is gone when the
// lambda returns.
void writeXls(const QString &path, const TableSource &table)
{
    writeFile(path, [&](QIODevice *d, QString *e) {
        XlsWriter w;
        const bool ok = w.write(d, table);
        *e = w.errorString();
        return ok;
    });
}

// The same for sheets built cell by cell, which can have names, widths and positions that a table
// does not offer.
void writeXls(const QString &path, const QList<XlsSheet> &sheets)
{
    writeFile(path, [&](QIODevice *d, QString *e) {
        XlsWriter w;
        const bool ok = w.write(d, sheets);
        *e = w.errorString();
        return ok;
    });
}

// CSV as LibreOffice writes it: fields quoted when they hold a separator,
// quote or line break, quotes doubled inside.
Grid parseCsv(const QString &text)
{
    // One pass with a single flag of state. Rows are built from fields as they close, and nothing
    // is trimmed here; the caller does that with normalized().
    Grid rows;
    QStringList row;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            // Must be tested before the lone quote, which would end the field too early. The input
            // "É ""Ótimo""" with its outer quotes yields É "Ótimo"; the extra step of i skips the
            // second quote of each pair.
            if (c == u'"' && i + 1 < text.size() && text.at(i + 1) == u'"') {
                field += c;
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            row << field;
            field.clear();
        } else if (c == u'\n' || c == u'\r') {
            // A carriage return followed by a line feed counts as one line end; taken apart they
            // would add an empty row.
            if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
            row << field;
            field.clear();
            rows << row;
            row.clear();
        } else {
            field += c;
        }
    }
    // Keeps a last line that has no line break after it. Text that ends in a line break leaves
    // nothing pending and gains no extra row.
    if (!field.isEmpty() || !row.isEmpty())
        rows << (row << field);
    return rows;
}

// Accepts a given number of bytes, then fails as a full disk would.
class FailingDevice : public QIODevice
{
public:
    // The number of bytes to take before failing; 0 refuses the first write that has content.
    explicit FailingDevice(qint64 accept) : m_accept(accept) {}

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *, qint64 size) override
    {
        // A block that would pass the limit is refused whole, with nothing counted, so m_written
        // stays at or below m_accept. With 300,000 accepted and 299,000 written, a block of 2000
        // fails while one of 1000 still fits.
        if (m_written + size > m_accept) {
            // The words that exportersReportWriteFailures() looks for in the exporter's message,
            // to prove that the device's reason is passed on.
            setErrorString(QStringLiteral("Disco cheio"));
            return -1;
        }
        m_written += size;
        return size;
    }

private:
    qint64 m_accept;
    qint64 m_written = 0;
};

// A file that cannot be opened reads as empty, the same as an empty file. The comparisons here
// expect content, so a missing file makes them fail.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

using TableExport::Format;

// The formats that the snapshot and failure tests go through. The suffix names the file or the
// test row; the format alone chooses the exporter.
const struct
{
    Format format;
    const char *suffix;
} kFormats[] = {{Format::Xls, "xls"}, {Format::Html, "html"}, {Format::Text, "txt"}};

// The exporter of a format straight on a table, as the export runs it.
std::function<bool(QIODevice *, QString *)> writerFor(Format format, const TableSource &table)
{
    // Keeps a reference to the table, which has to outlive the returned function. The title
    // "Notas" must match the one the tests give to TableExport::save(), or the HTML from the two
    // routes would differ.
    return [format, &table](QIODevice *device, QString *error) {
        return TableExport::writeTo(device, table, format, QStringLiteral("Notas"), error);
    };
}

// The bytes that the saved file is compared with, made in memory.
QByteArray writtenDirectly(Format format, const TableSource &table)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QString error;
    // QVERIFY cannot be used in a function that returns a value, so a failure here ends the whole
    // run through qFatal().
    if (!writerFor(format, table)(&buffer, &error))
        qFatal("%s", qPrintable(error));
    return buffer.data();
}

// The message of the Failure that work throws; empty when none.
QString failureOf(const std::function<void()> &work)
{
    // Turns the thrown message into a value that can be compared. Exceptions of other types pass
    // through and reach the test framework.
    try {
        work();
    } catch (const Failure &f) {
        return f.message();
    }
    return {};
}

} // namespace

// QtTest calls initTestCase() first and then the other slots in the order of their declaration. A
// slot with the suffix _data fills a table, and the slot of the same name runs once for each of
// its rows, reading the columns with QFETCH by the names given there.
class TestExporters : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Debian's xlrd lives with the system interpreter, which a python3
        // earlier on PATH may not see.
        for (const QString &candidate : {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")}) {
            QProcess p;
            p.start(candidate, {QStringLiteral("-c"), QStringLiteral("import xlrd")});
            // The import is the test: Python leaves with a code other than 0 when the module is
            // missing. A candidate that does not exist fails at waitForFinished(), and the loop
            // goes on to the next.
            if (p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0) {
                python = candidate;
                break;
            }
        }
        // A failure in initTestCase() keeps the other tests from running, so none of them meets an
        // empty interpreter path.
        QVERIFY2(!python.isEmpty(), "python3 with xlrd is needed (Debian package python3-xlrd)");
    }

    // The rows aim at the limits of the format: how strings split over records, how many rows a
    // sheet takes, the size of the compound file, and tables with nothing in them.
    void xlsReadBack_data()
    {
        QTest::addColumn<MemoryTable>("table");
        QTest::newRow("hard texts") << hardTable();
        QTest::newRow("surrogate pair at a record's end") << pairAtRecordEnd();
        QTest::newRow("texts longer than a record") << longTexts();
        QTest::newRow("20,000 distinct strings") << distinctStrings(20000);
        // 65,535 rows under the captions fill the 65,536 rows of a sheet. The next case adds one
        // row, which has to open a second sheet with the captions repeated.
        QTest::newRow("one sheet exactly full") << numbered(RowsPerSheet, 1);
        QTest::newRow("one row beyond a sheet") << numbered(RowsPerSheet + 1, 1);
        QTest::newRow("70,000 rows") << numbered(70000, 3);
        QTest::newRow("over 7 MB") << manyBytes();
        QTest::newRow("captions only") << numbered(0, 4);
        // Still a readable file: one sheet named Plan1 whose grids are empty.
        QTest::newRow("no columns") << MemoryTable();
    }
    void xlsReadBack()
    {
        QFETCH(MemoryTable, table);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("notas.xls"));
        writeXls(path, table);
        // The QVERIFY in the helper returned from the helper alone; without this check the test
        // would go on with a missing or broken file.
        if (QTest::currentTestFailed())
            return;
        // A compound file is made of 512-byte sectors, header included, so a remainder means a
        // last sector that was not padded.
        QCOMPARE(QFileInfo(path).size() % 512, 0);

        QList<ReadSheet> read;
        readXls(path, &read);
        if (QTest::currentTestFailed())
            return;
        const QList<ExpectedSheet> expected = expectedSheets(table);
        // Settles the count first, since the loop indexes both lists with the same number.
        QCOMPARE(read.size(), expected.size());
        for (qsizetype s = 0; s < read.size(); ++s) {
            QCOMPARE(read.at(s).name, expected.at(s).name);
            // Checked before the texts: a number in place of "000123" would otherwise show up as
            // an empty cell, which hides the cause.
            QVERIFY2(read.at(s).nonText.isEmpty(), qPrintable(QStringLiteral("not a text: ") + read.at(s).nonText));
            compareGrids(read.at(s).name + QStringLiteral(" texts"), read.at(s).texts, expected.at(s).texts);
            if (QTest::currentTestFailed())
                return;
            compareGrids(read.at(s).name + QStringLiteral(" styles"), read.at(s).styles, expected.at(s).styles);
            if (QTest::currentTestFailed())
                return;
        }
    }

    void xlsPositionedCells()
    {
        // The widths belong to columns 0 to 2, in characters. The expected values below are 20 *
        // 256 = 5120 and 35 * 256 = 8960; the 0 in the middle is not checked.
        XlsSheet first{QStringLiteral("Resumo"), {}, {20, 0, 35}};
        // Given out of order on purpose, row 2 before row 0 and column 1 before column 0, as the
        // caller of the writer need not sort. Two cells share position 0,0, and the later one
        // wins.
        first.cells = {
            {2, 1, QStringLiteral("Total"), false, Qt::AlignLeft},
            {0, 0, QStringLiteral("Título antigo"), true, {}},
            {1, 3, QStringLiteral("1.234,50"), false, Qt::AlignRight},
            {0, 0, QStringLiteral("Relatório de Notas"), true, {}}, // replaces the cell above
            {2, 0, QStringLiteral("Contagem"), true, Qt::AlignHCenter},
            {1, 0, {}, true, {}}, // an empty text leaves the cell empty
        };
        // Rows and columns count from zero, so MaxRows - 1 and MaxColumns - 1 are the last places
        // that fit; xlsRefusesWhatExcelCannotHold() tries the next ones.
        XlsSheet last{QStringLiteral("Última linha"), {{XlsWriter::MaxRows - 1, 0, QStringLiteral("fim")}}, {}};
        XlsSheet right{QStringLiteral("Última coluna"), {{0, XlsWriter::MaxColumns - 1, QStringLiteral("fim")}}, {}};
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("relatorio.xls"));
        // The second sheet has neither name nor cells. It must still be written, and takes the
        // name Plan2 from its position.
        writeXls(path, {first, XlsSheet{}, last, right});
        if (QTest::currentTestFailed())
            return;
        QList<ReadSheet> read;
        readXls(path, &read);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(read.size(), 4);

        QCOMPARE(read.at(0).name, QStringLiteral("Resumo"));
        // Row 1 keeps its three leading gaps because a filled cell follows them, and the replaced
        // title is gone.
        compareGrids(QStringLiteral("Resumo"), read.at(0).texts,
                     {{QStringLiteral("Relatório de Notas")},
                      {{}, {}, {}, QStringLiteral("1.234,50")},
                      {QStringLiteral("Contagem"), QStringLiteral("Total")}});
        // Read as "b" for cells whose flag was true, then the alignment code: "b0" has no
        // alignment and "b2" is centred. The empty cell at 1,0 leaves no style although its flag
        // was set.
        compareGrids(QStringLiteral("Resumo styles"), read.at(0).styles,
                     {{QStringLiteral("b0")}, {{}, {}, {}, QStringLiteral("3")}, {QStringLiteral("b2"), QStringLiteral("1")}});
        QCOMPARE(read.at(0).widths.value(u"0").toInt(), 20 * 256);
        QCOMPARE(read.at(0).widths.value(u"2").toInt(), 35 * 256);

        QCOMPARE(read.at(1).name, QStringLiteral("Plan2"));
        QVERIFY(read.at(1).texts.isEmpty());

        QCOMPARE(read.at(2).name, QStringLiteral("Última linha"));
        // The single text in the last row keeps the empty rows above it through normalized(), so
        // the size proves its position.
        QCOMPARE(read.at(2).texts.size(), XlsWriter::MaxRows);
        QCOMPARE(read.at(2).texts.last(), QStringList{QStringLiteral("fim")});

        QCOMPARE(read.at(3).name, QStringLiteral("Última coluna"));
        QCOMPARE(read.at(3).texts.size(), 1);
        QCOMPARE(read.at(3).texts.at(0).size(), XlsWriter::MaxColumns);
        QCOMPARE(read.at(3).texts.at(0).last(), QStringLiteral("fim"));
    }

    void xlsSheetNames_data()
    {
        QTest::addColumn<QStringList>("given");
        QTest::addColumn<QStringList>("written");
        QTest::newRow("kept") << QStringList{"Notas", "Resumo 2024"} << QStringList{"Notas", "Resumo 2024"};
        QTest::newRow("forbidden characters") << QStringList{"Notas/2024: [NF-e]*?\\"} << QStringList{"Notas2024 NF-e"};
        // Blanks alone count as empty. The number is the position of the sheet, so the third gets
        // Plan3.
        QTest::newRow("empty") << QStringList{"Notas", "", "  "} << QStringList{"Notas", "Plan2", "Plan3"};
        QTest::newRow("too long") << QStringList{QString(40, u'N')} << QStringList{QString(31, u'N')};
        QTest::newRow("apostrophes at the ends") << QStringList{"'Notas d'Água'"} << QStringList{"Notas d'Água"};
        // Names clash without regard to case, yet each keeps its own spelling. "notas" is the
        // third of them and finds (2) taken.
        QTest::newRow("same name in another case") << QStringList{"Notas", "NOTAS", "notas"}
                                                   << QStringList{"Notas", "NOTAS (2)", "notas (3)"};
        // The name gives way to the suffix: 27 letters and the 4 characters of " (2)" make the 31
        // that a sheet name may hold.
        QTest::newRow("suffix of a long name") << QStringList{QString(31, u'N'), QString(31, u'N')}
                                               << QStringList{QString(31, u'N'), QString(27, u'N') + " (2)"};
        // Excel keeps this name for itself, so it is treated as already taken and gets a suffix
        // even when it stands alone.
        QTest::newRow("Excel's own name") << QStringList{"History"} << QStringList{"History (2)"};
        QTest::newRow("accents and symbols") << QStringList{"Situação € \U0001F600"} << QStringList{"Situação € \U0001F600"};
    }
    void xlsSheetNames()
    {
        QFETCH(QStringList, given);
        QFETCH(QStringList, written);
        QList<XlsSheet> sheets;
        // The name goes into the first cell as well, so the sheets have content, except where the
        // name is an empty text.
        for (const QString &name : given)
            sheets.append(XlsSheet{name, {{0, 0, name}}, {}});
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("nomes.xls"));
        writeXls(path, sheets);
        if (QTest::currentTestFailed())
            return;
        QList<ReadSheet> read;
        readXls(path, &read);
        if (QTest::currentTestFailed())
            return;
        QStringList names;
        for (const ReadSheet &s : read)
            names << s.name;
        QCOMPARE(names, written);
    }

    void xlsRefusesWhatExcelCannotHold_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        // MaxRows and MaxColumns are counts, so as indexes from zero they are the first values out
        // of range.
        QTest::newRow("row past the last") << XlsWriter::MaxRows << 0;
        QTest::newRow("column past the last") << 0 << XlsWriter::MaxColumns;
        QTest::newRow("negative row") << -1 << 0;
        QTest::newRow("negative column") << 0 << -1;
    }
    void xlsRefusesWhatExcelCannotHold()
    {
        QFETCH(int, row);
        QFETCH(int, column);
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        XlsWriter w;
        // The cell at 0,0 is valid, so one bad cell among good ones must be enough to refuse the
        // whole write.
        QVERIFY(!w.write(&buffer, {XlsSheet{QStringLiteral("Notas"), {{0, 0, QStringLiteral("ok")}, {row, column, QStringLiteral("fora")}}, {}}}));
        QVERIFY2(w.errorString().contains(QStringLiteral("fora dos limites")), qPrintable(w.errorString()));
        // The message has to name the sheet, for a caller who passes several.
        QVERIFY(w.errorString().contains(QStringLiteral("Notas")));
    }

    void xlsRefusesTooManyColumns()
    {
        MemoryTable t;
        // The comparison with <= adds one column more than the limit.
        for (int c = 0; c <= XlsWriter::MaxColumns; ++c)
            t.addColumn(QString::number(c));
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        XlsWriter w;
        QVERIFY(!w.write(&buffer, t));
        QVERIFY2(w.errorString().contains(QStringLiteral("256")), qPrintable(w.errorString()));
        // The refusal comes before the first byte, so the device is left as it was.
        QVERIFY(buffer.data().isEmpty());
    }

    void xlsOpensInLibreOffice()
    {
        const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
        if (soffice.isEmpty())
            QSKIP("soffice (LibreOffice) is not installed");
        QTemporaryDir dir;
        const MemoryTable table = hardTable();
        const QString path = dir.filePath(QStringLiteral("notas.xls"));
        writeXls(path, table);
        if (QTest::currentTestFailed())
            return;

        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        // A profile of its own inside the temporary folder keeps the run apart from the user's
        // settings and from an instance that is already open.
        p.start(soffice, {QStringLiteral("-env:UserInstallation=file://") + dir.filePath(QStringLiteral("profile")),
                          QStringLiteral("--headless"),
                          // comma, double quote, UTF-8, from the first line
                          QStringLiteral("--convert-to"), QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76,1"),
                          QStringLiteral("--outdir"), dir.path(), path});
        QVERIFY2(p.waitForFinished(180000), "LibreOffice did not finish");
        const QByteArray log = p.readAll();
        const QByteArray csv = readAll(dir.filePath(QStringLiteral("notas.csv")));
        // The run is judged by the file it made, not by its exit code; the merged output explains
        // a missing one.
        QVERIFY2(!csv.isEmpty(), log.constData());

        // A CSV file holds one sheet and no styles, so the first sheet's texts are compared. It
        // may pad short rows with empty fields, which normalized() removes.
        compareGrids(QStringLiteral("csv"), normalized(parseCsv(QString::fromUtf8(csv))), expectedSheets(table).at(0).texts);
    }

    void html_data()
    {
        QTest::addColumn<MemoryTable>("table");
        QTest::addColumn<QString>("title");
        QTest::newRow("hard texts") << hardTable() << QStringLiteral("Notas <NF-e> & \"NFC-e\" 'Tavrel' – Emissão");
        QTest::newRow("captions only") << numbered(0, 3) << QStringLiteral("Consulta");
        QTest::newRow("no columns") << MemoryTable() << QString();
        QTest::newRow("blank title") << numbered(1, 1) << QStringLiteral("  ");
    }
    // Parses the page as XML, stricter than a browser would be: a tag left open or an ampersand
    // not escaped ends in an error. Collected texts and classes are then compared with the table,
    // the classes by way of the style sheet.
    void html()
    {
        QFETCH(MemoryTable, table);
        QFETCH(QString, title);
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        HtmlExporter exporter;
        QVERIFY2(exporter.write(&buffer, table, title), qPrintable(exporter.errorString()));
        const QByteArray html = buffer.data();

        const QByteArray doctype = "<!DOCTYPE html>";
        QVERIFY(html.startsWith(doctype));
        QStringDecoder utf8(QStringDecoder::Utf8);
        // The decoder does its work when the result is turned into a QString, so hasError() has to
        // be asked after this line.
        const QString decoded = utf8(html);
        QVERIFY(!utf8.hasError());

        QXmlStreamReader xml(html.mid(doctype.size()));
        QString charset, readTitle, style;
        QStringList captions, captionClasses;
        Grid rows, cellClasses;
        QStringList rowClasses;
        // The names of the elements now open, outermost first. Joined by slashes they tell a title
        // or cell in its proper place from one elsewhere.
        QStringList path;
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement) {
                if (xml.isEndElement())
                    path.removeLast();
                continue;
            }
            const QString name = xml.name().toString();
            const QString cls = xml.attributes().value(QLatin1String("class")).toString();
            path << name;
            const QString where = path.join(u'/');
            if (name == u"meta") {
                charset = xml.attributes().value(QLatin1String("charset")).toString();
            } else if (where == u"html/head/title") {
                // readElementText() reads past the end tag, so the loop does not see that tag and
                // the name is taken off by hand. It also reports an error on a child element, so a
                // "<script>" from the table that was not escaped would be caught.
                readTitle = xml.readElementText();
                path.removeLast();
            } else if (where == u"html/head/style") {
                style = xml.readElementText();
                path.removeLast();
            } else if (where == u"html/body/table/thead/tr/th") {
                captions << xml.readElementText();
                captionClasses << cls;
                path.removeLast();
            } else if (where == u"html/body/table/tbody/tr") {
                // The row itself is not read as text, since its cells come as elements of their
                // own. It opens the lists that the td branch fills, and its end tag is handled at
                // the top of the loop.
                rows << QStringList();
                cellClasses << QStringList();
                rowClasses << cls;
            } else if (where == u"html/body/table/tbody/tr/td") {
                rows.last() << xml.readElementText();
                cellClasses.last() << cls;
                path.removeLast();
            }
        }
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QCOMPARE(charset.toLower(), QStringLiteral("utf-8"));
        // An empty or blank title gives way to a default one; another title must come back
        // unchanged, markup characters included.
        QCOMPARE(readTitle, title.trimmed().isEmpty() ? QStringLiteral("Tavrel") : title);

        // class -> its declarations, from rules like "tr.k0{a:b;c:d}"
        QHash<QString, QStringList> rules;
        static const QRegularExpression rule(QStringLiteral(R"(([\w.-]+)\{([^}]*)\})"));
        for (const QRegularExpressionMatch &m : rule.globalMatch(style)) {
            const QString selector = m.captured(1);
            // The name after the last dot is the key: tr.k0{a:b;c:d} gives k0 the declarations a:b
            // and c:d. Selectors without a class are skipped, and repeated rules for a class add
            // up.
            if (selector.contains(u'.'))
                rules[selector.section(u'.', -1)] += m.captured(2).split(u';', Qt::SkipEmptyParts);
        }
        // Looks the class attribute up as a single name. A class without a text-align declaration,
        // or no class at all, counts as left; 11 is the length of "text-align:".
        const auto alignmentOf = [&](const QString &cls) {
            for (const QString &d : rules.value(cls))
                if (d.startsWith(u"text-align:"))
                    return d.mid(11);
            return QStringLiteral("left");
        };
        const auto expectedAlignment = [&](int column) {
            const Qt::Alignment a = table.alignment(column);
            return a & Qt::AlignRight ? QStringLiteral("right") : a & Qt::AlignHCenter ? QStringLiteral("center") : QStringLiteral("left");
        };

        QStringList expectedCaptions;
        for (int c = 0; c < table.columnCount(); ++c) {
            expectedCaptions << table.caption(c);
            // value() gives an empty text where a caption is missing, in place of an index out of
            // range; the comparison of the lists below then reports it.
            QCOMPARE(alignmentOf(captionClasses.value(c)), expectedAlignment(c));
        }
        QCOMPARE(captions, expectedCaptions);
        QCOMPARE(rows.size(), qsizetype(table.rowCount()));
        for (int r = 0; r < table.rowCount(); ++r) {
            QStringList expected;
            for (int c = 0; c < table.columnCount(); ++c) {
                expected << table.text(r, c);
                QCOMPARE(alignmentOf(cellClasses.at(r).value(c)), expectedAlignment(c));
            }
            QCOMPARE(rows.at(r), expected);

            const QStringList declarations = rules.value(rowClasses.at(r));
            const QColor bg = table.background(r), fg = table.foreground(r);
            // Presence must equal validity, so this also catches a colour that should not be
            // there: name() of an invalid colour is "#000000", and a row without a background must
            // not declare it. contains() compares whole declarations, so "color:" does not match
            // inside "background-color:".
            QCOMPARE(declarations.contains(QStringLiteral("background-color:") + bg.name()), bg.isValid());
            QCOMPARE(declarations.contains(QStringLiteral("color:") + fg.name()), fg.isValid());
            // A row without colours carries no class.
            if (!bg.isValid() && !fg.isValid())
                QVERIFY(rowClasses.at(r).isEmpty());
        }
    }

    void htmlReplacesCharactersAPageCannotHold()
    {
        MemoryTable t;
        // The literal is split because a hexadecimal escape takes every hex digit after it:
        // "\x01b" would be the single character 0x1B.
        t.addColumn(QStringLiteral("a\x01" "b"));
        t.addRow({QStringLiteral("x\x1F" "y\x7F" "z") + QChar(0xFFFF)});
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        HtmlExporter exporter;
        QVERIFY(exporter.write(&buffer, t, QStringLiteral("t\x02")));
        const QByteArray html = buffer.data();
        // Each control character, DEL and U+FFFF becomes one space, so the text keeps its length.
        // XML 1.0 forbids most of these, and html() reads pages with an XML parser.
        QVERIFY(html.contains("<th>a b</th>"));
        QVERIFY(html.contains("<td>x y z </td>"));
        QVERIFY(html.contains("<title>t </title>"));
    }

    // Tabs separate the cells and CR LF ends the lines, so these characters inside a text become
    // spaces, one for each: "c\r\nd" turns into "c" and "d" with two spaces between. Empty cells
    // keep their tabs, as the last row shows at both ends, and the output is UTF-8 without a byte
    // order mark.
    void text()
    {
        MemoryTable t;
        t.addColumn(QStringLiteral("Nota"));
        t.addColumn(QStringLiteral("Situação\tatual"));
        t.addColumn(QStringLiteral("Obs"));
        t.addRow({QStringLiteral("000123"), QStringLiteral("AUTORIZADA"), QStringLiteral("a\tb")});
        t.addRow({QStringLiteral("linha1\nlinha2"), QStringLiteral("c\r\nd"), QStringLiteral("e\rf")});
        t.addRow({{}, QStringLiteral("Ação <&> \"É\" \U0001F600"), {}});
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        TextExporter exporter;
        QVERIFY2(exporter.write(&buffer, t), qPrintable(exporter.errorString()));
        const QByteArray expected = "Nota\tSitua\xC3\xA7\xC3\xA3o atual\tObs\r\n"
                                    "000123\tAUTORIZADA\ta b\r\n"
                                    "linha1 linha2\tc  d\te f\r\n"
                                    "\tA\xC3\xA7\xC3\xA3o <&> \"\xC3\x89\" \xF0\x9F\x98\x80\t\r\n";
        QCOMPARE(buffer.data(), expected);
    }

    void exportersReportWriteFailures_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<qint64>("accepted");
        for (const char *format : {"xls", "html", "text"}) {
            // With 0 bytes the first write fails. With 300,000 the failure comes after output was
            // accepted, so a result checked only at the start would be missed.
            QTest::addRow("%s, nothing written", format) << QString::fromLatin1(format) << qint64(0);
            QTest::addRow("%s, fails midway", format) << QString::fromLatin1(format) << qint64(300000);
        }
    }
    void exportersReportWriteFailures()
    {
        QFETCH(QString, format);
        QFETCH(qint64, accepted);
        // Large enough for the second case: a text row takes at least 38 bytes, so 30,000 rows
        // exceed 1.1 million.
        const MemoryTable table = distinctStrings(30000);
        FailingDevice device(accepted);
        device.open(QIODevice::WriteOnly);
        // Starts as true, so the test passes only if the exporter itself reports the failure.
        bool ok = true;
        QString error;
        if (format == u"xls") {
            XlsWriter w;
            ok = w.write(&device, table);
            error = w.errorString();
        } else if (format == u"html") {
            HtmlExporter w;
            ok = w.write(&device, table, QStringLiteral("Notas"));
            error = w.errorString();
        } else {
            TextExporter w;
            ok = w.write(&device, table);
            error = w.errorString();
        }
        QVERIFY(!ok);
        QVERIFY2(error.contains(QStringLiteral("Disco cheio")), qPrintable(error));
    }

    void exportersRefuseAClosedDevice()
    {
        const MemoryTable table = hardTable();
        // Never opened, so the refusal must come from the exporters' check of the device and say
        // so in their own words.
        QBuffer closed;
        XlsWriter xls;
        HtmlExporter html;
        TextExporter text;
        QVERIFY(!xls.write(&closed, table));
        QVERIFY(!html.write(&closed, table, QStringLiteral("Notas")));
        QVERIFY(!text.write(&closed, table));
        for (const QString &e : {xls.errorString(), html.errorString(), text.errorString()})
            QVERIFY2(e.contains(QStringLiteral("não está aberto")), qPrintable(e));
    }

    // The copy the export writes from holds what the table shows, cell for
    // cell, and the files written from it are those the table gives.
    void snapshotIsTheTable_data()
    {
        QTest::addColumn<MemoryTable>("table");
        QTest::newRow("hard texts") << hardTable();
        QTest::newRow("surrogate pair at a record's end") << pairAtRecordEnd();
        QTest::newRow("texts longer than a record") << longTexts();
        QTest::newRow("one row beyond a sheet") << numbered(RowsPerSheet + 1, 3);
        QTest::newRow("captions only") << numbered(0, 4);
        QTest::newRow("no columns") << MemoryTable();
    }
    void snapshotIsTheTable()
    {
        QFETCH(MemoryTable, table);
        // The cells are compared before the files, so a fault in the copy shows up at its row and
        // column and not just as a difference in bytes.
        const TableSnapshot copy(table);
        QCOMPARE(copy.columnCount(), table.columnCount());
        QCOMPARE(copy.rowCount(), table.rowCount());
        for (int c = 0; c < table.columnCount(); ++c) {
            QCOMPARE(copy.caption(c), table.caption(c));
            QCOMPARE(copy.alignment(c), table.alignment(c));
        }
        for (int r = 0; r < table.rowCount(); ++r) {
            QCOMPARE(copy.background(r), table.background(r));
            QCOMPARE(copy.foreground(r), table.foreground(r));
            for (int c = 0; c < table.columnCount(); ++c)
                QCOMPARE(copy.text(r, c), table.text(r, c));
        }
        QTemporaryDir dir;
        for (const auto &f : kFormats) {
            const QString path = dir.filePath(QStringLiteral("notas.") + QLatin1String(f.suffix));
            TableExport::save(table, f.format, path, QStringLiteral("Notas"));
            // Byte for byte, so the route through save() may not change a line end, a string's
            // order or a colour.
            QVERIFY2(readAll(path) == writtenDirectly(f.format, table), f.suffix);
        }
    }

    // A failure of the writing, on the thread it ran on, reaches the caller
    // word for word as the writing straight on the table gives it, and no
    // file is left.
    void exportFailuresReachTheCaller_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("columns");
        QTest::addColumn<bool>("folderExists");
        // The format travels as an int and is cast back in the test, which spares it a
        // registration as a metatype.
        for (const auto &f : kFormats)
            QTest::addRow("%s, missing folder", f.suffix) << int(f.format) << 3 << false;
        QTest::newRow("xls, too many columns") << int(Format::Xls) << XlsWriter::MaxColumns + 1 << true;
    }
    void exportFailuresReachTheCaller()
    {
        QFETCH(int, format);
        QFETCH(int, columns);
        QFETCH(bool, folderExists);
        const MemoryTable table = numbered(10, columns);
        QTemporaryDir dir;
        const QString path = dir.filePath(folderExists ? QStringLiteral("notas.saida") : QStringLiteral("não existe/notas.saida"));
        // The expected message comes from the same path and the same writer without
        // TableExport::save(), so it holds the same file name and reason.
        const QString expected = failureOf([&] { writeFileSafely(path, writerFor(Format(format), table)); });
        // Guards the comparison that follows: two empty messages would also be equal, though
        // nothing had failed.
        QVERIFY(expected.startsWith(QStringLiteral("Não foi possível salvar o arquivo")));
        QCOMPARE(failureOf([&] { TableExport::save(table, Format(format), path, QStringLiteral("Notas")); }), expected);
        // Hidden files are listed too, so a temporary file with a leading dot would be found. Both
        // attempts used this folder, and neither may leave anything.
        QVERIFY(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }

    // Work run aside runs on a thread of its own while this one's timers
    // keep running (the work waits for one to fire), and what it throws is
    // thrown here, as it was.
    void runAsideKeepsTheLoopGoing_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::newRow("returns") << "returns";
        QTest::newRow("throws a Failure") << "failure";
        QTest::newRow("throws something else") << "other";
    }
    void runAsideKeepsTheLoopGoing()
    {
        QFETCH(QString, ending);
        // Atomic because the timer sets it on this thread while the work reads it on another. The
        // plain variables below are written by the work and read after runAside() has returned.
        std::atomic<bool> ticked = false;
        QTimer timer;
        timer.setInterval(10);
        connect(&timer, &QTimer::timeout, this, [&] { ticked = true; });
        timer.start();
        QThread *ranOn = nullptr;
        bool sawTick = false;
        QString caught;
        try {
            LongWork::runAside([&] {
                ranOn = QThread::currentThread();
                // Bounded, so a loop that never runs fails instead of hanging.
                for (int i = 0; i < 30000 && !ticked; ++i)
                    QThread::msleep(1);
                // Noted before either throw, so the three endings can all check that the timer
                // fired.
                sawTick = ticked;
                if (ending == u"failure")
                    throw Failure(QStringLiteral("Falha própria"));
                if (ending == u"other")
                    throw std::runtime_error("outra falha");
            });
        } catch (const Failure &f) {
            // The prefix records the type that arrived, so an exception that changed its type on
            // the way between threads would not compare equal.
            caught = QStringLiteral("Failure: ") + f.message();
        } catch (const std::runtime_error &e) {
            caught = QStringLiteral("runtime_error: ") + QString::fromUtf8(e.what());
        }
        // A null pointer would mean that the work did not run at all.
        QVERIFY(ranOn && ranOn != QThread::currentThread());
        QVERIFY2(sawTick, "the timer did not run while the work did");
        const QString expected = ending == u"failure" ? QStringLiteral("Failure: Falha própria")
                                 : ending == u"other" ? QStringLiteral("runtime_error: outra falha")
                                                      : QString();
        QCOMPARE(caught, expected);
    }

    void safeFileReplacesTheOldFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("notas.txt"));
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // Longer than the new content, so bytes of the old file left behind would show.
        old.write("conteúdo antigo, mais longo que o novo");
        old.close();
        // True only when all four bytes were taken, since write() returns the number written or
        // -1.
        writeFileSafely(path, [](QIODevice *d, QString *) { return d->write("novo") == 4; });
        QCOMPARE(readAll(path), QByteArray("novo"));
        // The temporary file used on the way must be gone or renamed once the call returns.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("notas.txt")});
    }

    void safeFileKeepsTheOldFile_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("message");
        // The message column holds a part of what must be thrown. For the two folder failures that
        // is the file name, as the system's wording may differ.
        QTest::newRow("writer fails midway") << "writer" << "Disco cheio";
        QTest::newRow("writer throws") << "throws" << "Falha própria";
        QTest::newRow("read-only folder") << "read-only" << "notas.txt";
        QTest::newRow("missing folder") << "missing" << "notas.txt";
    }
    void safeFileKeepsTheOldFile()
    {
        QFETCH(QString, failure);
        QFETCH(QString, message);
        // Permissions do not stop root, so the write would succeed and the test would fail for no
        // fault of the code.
        if (failure == u"read-only" && geteuid() == 0)
            QSKIP("root writes into read-only folders");
        QTemporaryDir dir;
        const QByteArray oldContent = "conteúdo antigo";
        QString path = dir.filePath(QStringLiteral("notas.txt"));
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(oldContent);
        old.close();
        // Only the target moves; the old file stays where it was made, and the checks at the end
        // look for it there.
        if (failure == u"missing")
            path = dir.filePath(QStringLiteral("não existe/notas.txt"));
        // Without the write permission no new file can be created in the folder, although the old
        // one can still be read.
        if (failure == u"read-only")
            QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));

        QString thrown;
        try {
            writeFileSafely(path, [&](QIODevice *d, QString *error) {
                // Some content goes out before the failure, so writing straight into the old file
                // would have damaged it.
                d->write("metade do novo conteúdo");
                if (failure == u"throws")
                    throw Failure(QStringLiteral("Falha própria"));
                *error = QStringLiteral("Falha na gravação: Disco cheio");
                return false;
            });
        } catch (const Failure &f) {
            thrown = f.message();
        }
        // Given back before the checks, because a failed check returns at once and the temporary
        // folder could not then be removed.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        QVERIFY2(thrown.contains(message), qPrintable(thrown));
        // An exception from the writer passes through unchanged. A writer that returns false, or a
        // file that cannot be made, gives a message with the common opening.
        if (failure == u"throws")
            QCOMPARE(thrown, QStringLiteral("Falha própria"));
        else
            QVERIFY2(thrown.startsWith(QStringLiteral("Não foi possível salvar o arquivo")), qPrintable(thrown));
        QCOMPARE(readAll(dir.filePath(QStringLiteral("notas.txt"))), oldContent);
        // Neither a half-written temporary file nor a second copy may remain beside the old one.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("notas.txt")});
    }

    // The program asked to end while a file is being written (the account
    // watch does so from a timer): the wait goes on until the file is
    // complete, instead of leaving the work running on the caller's data.
    // Last of the file: it leaves the application ending, until exec().
    void runAsideFinishesWhenTheProgramEnds()
    {
        // Atomic, as the timer sets it on this thread and the work polls it on another.
        std::atomic<bool> endAsked = false;
        bool workDone = false;
        // A delay of 0 fires on the first turn of an event loop, here the one that runs inside
        // runAside(). The flag is set after exit(), so the work moves on only once the request has
        // been made.
        QTimer::singleShot(0, this, [&] {
            QCoreApplication::exit(0);
            endAsked = true;
        });
        LongWork::runAside([&] {
            for (int i = 0; i < 30000 && !endAsked; ++i)
                QThread::msleep(1);
            // Time enough for a wait that gave up to come back first.
            QThread::msleep(100);
            workDone = true;
        });
        // Without it the test could pass with the work having merely reached the end of its
        // bounded wait.
        QVERIFY(endAsked);
        QVERIFY(workDone);
        // exec() takes the end request back for the test run's own loops.
        QTimer::singleShot(0, this, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
    }
};

// Supplies a main() with a QCoreApplication, enough for timers, threads and event loops without a
// display. The moc file is included because the class with Q_OBJECT is declared in this source and
// not in a header.
QTEST_GUILESS_MAIN(TestExporters)
#include "tst_exporters.moc"

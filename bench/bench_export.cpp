// Exporting 100,000 rows to each format, against LibreOffice converting the
// same rows (as CSV) to a spreadsheet in the same run. Prints the figures.
#include "HtmlExporter.h"
#include "TableSource.h"
#include "TextExporter.h"
#include "XlsWriter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const int rows = 100000;
    MemoryTable table;
    for (const char *c : {"Chave NFE/NFCE", "Valor", "Data", "Hora", "Protocolo", "Numero", "Recibo"})
        table.addColumn(QString::fromUtf8(c));
    for (int r = 0; r < rows; ++r)
        table.addRow({QString::number(r).rightJustified(44, u'3'), QStringLiteral("%1,%2").arg(r % 9999).arg(r % 100, 2, 10, QChar(u'0')),
                      QStringLiteral("15/11/2026"), QStringLiteral("10:11:12"), QString::number(r).rightJustified(15, u'1'),
                      QString::number(r % 1000000).rightJustified(6, u'0'), QString::number(r).rightJustified(15, u'2')},
                     r % 2 ? QColor(192, 220, 192) : QColor(255, 255, 225), QColor(54, 54, 54));
    QTemporaryDir dir;

    auto timed = [&](const char *name, const std::function<bool(QIODevice *)> &write) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        f.open(QIODevice::WriteOnly);
        QElapsedTimer t;
        t.start();
        if (!write(&f))
            qFatal("%s failed", name);
        f.close();
        const qint64 ms = t.elapsed();
        out << "  " << name << ": " << ms << " ms, " << f.size() / 1024 << " KiB\n";
        return ms;
    };
    out << "export of " << rows << " rows x 7 columns\n";
    const qint64 xls = timed("notas.xls", [&](QIODevice *d) { return XlsWriter().write(d, table); });
    timed("notas.html", [&](QIODevice *d) { return HtmlExporter().write(d, table, QStringLiteral("Notas")); });
    timed("notas.txt", [&](QIODevice *d) { return TextExporter().write(d, table); });

    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty()) {
        out << "  LibreOffice not found: no comparison\n";
        return 0;
    }
    {
        QFile csv(dir.filePath(QStringLiteral("notas.csv")));
        csv.open(QIODevice::WriteOnly);
        for (int r = 0; r < rows; ++r) {
            QStringList cells;
            for (int c = 0; c < 7; ++c)
                cells << u'"' + table.text(r, c) + u'"';
            csv.write(cells.join(u',').toUtf8() + "\n");
        }
    }
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(soffice, {QStringLiteral("-env:UserInstallation=file://") + dir.filePath(QStringLiteral("profile")),
                      QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("xls"), QStringLiteral("--outdir"),
                      dir.filePath(QStringLiteral("lo")), dir.filePath(QStringLiteral("notas.csv"))});
    p.waitForFinished(600000);
    const qint64 lo = t.elapsed();
    out << "  LibreOffice csv -> xls: " << lo << " ms\n";
    out << "  ratio xls writer / LibreOffice: " << QString::number(double(xls) / std::max<qint64>(lo, 1), 'f', 3) << "\n";
    return 0;
}

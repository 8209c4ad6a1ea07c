// The issued-notes report of N rows (10,000 unless given; a retail month is
// 1,000,000): counting the pages, writing the PDF, and the peak memory
// growth of both, against the floor of drawing the same texts, laid out
// beforehand, straight onto a PDF page device in the same run. Best of
// three runs each below 100,000 rows, one run above; nothing asserted.

#include "BandReport.h"
#include "CachedDataSet.h"
#include "BenchSupport.h"
#include "ReportExport.h"
#include "ReportRender.h"
#include "untDm.h"
#include "untRelNotas.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace {

void loadRows(int rows)
{
    QVector<QVariant> cells;
    cells.reserve(qsizetype(rows) * 8);
    for (int i = 0; i < rows; ++i) {
        cells << QStringLiteral("3524051111111100011155001%1%2").arg(i, 9, 10, QChar(u'0')).arg(i % 10, 10, 10, QChar(u'0'))
              << QStringLiteral("%1,%2").arg(i * 37 % 100000).arg(i % 100, 2, 10, QChar(u'0'))
              << QStringLiteral("APROVADA") << QDate(2024, 5, 1).addDays(i % 31)
              << QTime(8, 0).addSecs(i % 36000).toString(QStringLiteral("HH:mm:ss"))
              << QStringLiteral("1352400%1").arg(i, 8, 10, QChar(u'0')) << QString::number(100000 + i)
              << QStringLiteral("3510%1").arg(i, 11, 10, QChar(u'0'));
    }
    dm->ClientDataSet3->load({"CHAVE", "VALOR", "TIPO", "DATA", "HORA", "PROTOCOLO", "NUMERO", "RECIBO"},
                             std::move(cells), rows);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int rows = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    const int runs = rows < 100000 ? 3 : 1;
    QTemporaryDir dir;
    dm = new Tdm;
    loadRows(rows);
    auto *form = new TfrmRelatorio;
    form->rllTituloRelatorio->setText(QStringLiteral("Notas Fiscais Eletrônicas - Empresa: 11.111.111/0001-11 - Bench"));

    const QString ours = dir.filePath(QStringLiteral("relatorio.pdf"));
    const QString floorPath = dir.filePath(QStringLiteral("floor.pdf"));
    ReportModel::Document doc;
    resetPeak();
    const long before = currentKb();
    const double layout = bestOf(runs, [&] {
        ValorTotalNotas = Decimal();
        TotalRegistrosNotas = 0;
        doc = form->RLReport1->prepare();
    });
    // Once: a page drawn again comes from the few kept.
    const double firstPage = bestOf(1, [&] { doc.page(0); });
    const long layoutGrowth = peakKb() - before;
    const double write = bestOf(runs, [&] { ReportExport::save(doc, ReportExport::Format::Pdf, ours); });
    const long growth = peakKb() - before;

    // The floor draws pages already laid out and held, as every page was
    // held before the pages were laid out when drawn.
    resetPeak();
    const long beforeHeld = currentKb();
    ReportModel::Document pages = doc;
    pages.source.reset();
    for (int i = 0; i < doc.pageCount(); ++i)
        pages.pages.append(doc.page(i));
    const long heldGrowth = peakKb() - beforeHeld;
    const double floor = bestOf(runs, [&] { drawTextsOnly(pages, floorPath); });

    std::printf("rows %d, pages %d, texts per page about %lld\n", rows, doc.pageCount(),
                (long long)(pages.pages.value(1).texts.size()));
    std::printf("count the pages    %8.1f ms  (peak memory growth %ld MiB)\n", layout, layoutGrowth / 1024);
    std::printf("lay out page 1     %8.1f ms  (what the preview shows first)\n", firstPage);
    std::printf("write PDF          %8.1f ms  (%lld KB; peak memory growth of both %ld MiB)\n", write,
                QFileInfo(ours).size() / 1024, growth / 1024);
    std::printf("floor: texts only  %8.1f ms  (%lld KB)\n", floor, QFileInfo(floorPath).size() / 1024);
    std::printf("every page held    %8ld MiB  (the page model a whole layout keeps)\n", heldGrowth / 1024);
    std::printf("ratio write / floor            %.2f\n", write / floor);
    std::printf("ratio (count + write) / floor  %.2f\n", (layout + write) / floor);
    delete form;
    return 0;
}

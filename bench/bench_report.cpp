// The issued-notes report of 10,000 rows: laying the pages out and writing
// the PDF, against the floor of drawing the same texts straight onto a PDF
// page device in the same run. Best of three runs each; nothing asserted.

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
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int Rows = 10000;
constexpr int Runs = 3;

void loadRows()
{
    QVector<QVariant> cells;
    cells.reserve(Rows * 8);
    for (int i = 0; i < Rows; ++i) {
        cells << QStringLiteral("3524051111111100011155001%1%2").arg(i, 9, 10, QChar(u'0')).arg(i % 10, 10, 10, QChar(u'0'))
              << QStringLiteral("%1,%2").arg(i * 37 % 100000).arg(i % 100, 2, 10, QChar(u'0'))
              << QStringLiteral("APROVADA") << QDate(2024, 5, 1).addDays(i % 31)
              << QTime(8, 0).addSecs(i % 36000).toString(QStringLiteral("HH:mm:ss"))
              << QStringLiteral("1352400%1").arg(i, 8, 10, QChar(u'0')) << QString::number(100000 + i)
              << QStringLiteral("3510%1").arg(i, 11, 10, QChar(u'0'));
    }
    dm->ClientDataSet3->load({"CHAVE", "VALOR", "TIPO", "DATA", "HORA", "PROTOCOLO", "NUMERO", "RECIBO"},
                             std::move(cells), Rows);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    dm = new Tdm;
    loadRows();
    auto *form = new TfrmRelatorio;
    form->rllTituloRelatorio->setText(QStringLiteral("Notas Fiscais Eletrônicas - Empresa: 11.111.111/0001-11 - Bench"));

    ReportModel::Document doc;
    const double layout = bestOf(Runs, [&] {
        ValorTotalNotas = Decimal();
        TotalRegistrosNotas = 0;
        doc = form->RLReport1->prepare();
    });
    const QString ours = dir.filePath(QStringLiteral("relatorio.pdf"));
    const QString floorPath = dir.filePath(QStringLiteral("floor.pdf"));
    const double write = bestOf(Runs, [&] { ReportExport::save(doc, ReportExport::Format::Pdf, ours); });
    const double floor = bestOf(Runs, [&] { drawTextsOnly(doc, floorPath); });

    std::printf("rows %d, pages %lld, texts per page about %lld\n", Rows, (long long)doc.pages.size(),
                (long long)(doc.pages.value(1).texts.size()));
    std::printf("lay out            %8.1f ms\n", layout);
    std::printf("write PDF          %8.1f ms  (%lld KB)\n", write, QFileInfo(ours).size() / 1024);
    std::printf("floor: texts only  %8.1f ms  (%lld KB)\n", floor, QFileInfo(floorPath).size() / 1024);
    std::printf("ratio write / floor            %.2f\n", write / floor);
    std::printf("ratio (lay out + write) / floor %.2f\n", (layout + write) / floor);
    delete form;
    return 0;
}

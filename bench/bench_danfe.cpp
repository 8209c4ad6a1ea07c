// The DANFE of an NF-e of 100 items: from the stored XML to the prepared
// pages (reading and laying out), and writing the PDF, against the floor
// of drawing the same texts straight onto a PDF page device in the same
// run. Best of five runs each; nothing asserted.

#include "Danfe.h"
#include "BenchSupport.h"
#include "ReportExport.h"
#include "ReportRender.h"
#include "TestFiles.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int Runs = 5;

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QByteArray xml = demoSample(QStringLiteral("nfe-100"));

    QTemporaryDir dir;
    Danfe::NfeDocument note;
    const double parse = bestOf(Runs, [&] { note = Danfe::parse(xml); });
    ReportModel::Document doc;
    const double layout = bestOf(Runs, [&] { doc = Danfe::nfePages(note, {}); });
    const double prepare = bestOf(Runs, [&] { doc = Danfe::fromXml(xml, {}); });
    const QString ours = dir.filePath(QStringLiteral("danfe.pdf"));
    const QString floorPath = dir.filePath(QStringLiteral("floor.pdf"));
    const double write = bestOf(Runs, [&] { ReportExport::save(doc, ReportExport::Format::Pdf, ours); });
    const double floor = bestOf(Runs, [&] { drawTextsOnly(doc, floorPath); });

    qsizetype texts = 0, rects = 0;
    for (const ReportModel::Page &p : doc.pages) {
        texts += p.texts.size();
        rects += p.rects.size() + p.lines.size();
    }
    std::printf("NF-e of %lld items (%lld KB of XML): %lld pages, %lld texts, %lld rectangles and lines\n",
                (long long)note.itens.size(), (long long)(xml.size() / 1024), (long long)doc.pages.size(),
                (long long)texts, (long long)rects);
    std::printf("read the XML            %8.1f ms\n", parse);
    std::printf("lay out the pages       %8.1f ms\n", layout);
    std::printf("XML to prepared pages   %8.1f ms\n", prepare);
    std::printf("write PDF               %8.1f ms  (%lld KB)\n", write, QFileInfo(ours).size() / 1024);
    std::printf("floor: texts only       %8.1f ms  (%lld KB)\n", floor, QFileInfo(floorPath).size() / 1024);
    std::printf("ratio write / floor                 %.2f\n", write / floor);
    std::printf("ratio (prepare + write) / floor     %.2f\n", (prepare + write) / floor);
    return 0;
}

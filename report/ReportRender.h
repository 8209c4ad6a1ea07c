#pragma once

#include "PageModel.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QIODevice>

#include <memory>
#include <vector>

class QPainter;
class QPrinter;

// The painter back end: the same drawing for the preview, the printer and
// the PDF file.
namespace ReportRender {

// Text widths as they come out at 96 dots per inch, as every back end draws
// them: what a layout measures with it fits on paper. One set of metrics
// per style, made on first use; not shared between threads.
class Measurer
{
public:
    Measurer();
    ~Measurer();
    const QFontMetricsF &metrics(const ReportModel::Document &doc, int style);

private:
    QImage m_device;
    std::vector<std::unique_ptr<QFontMetricsF>> m_metrics;
};

// The font of a style for a device of the given resolution, sized so that
// on a painter scaled by dpi / 96 it has the style's size on paper.
QFont font(const ReportModel::TextStyle &style, qreal deviceDpi);

// Draws one page; the painter maps 1 report pixel to `scale` device pixels
// and is left as it was found.
void paintPage(QPainter &painter, const ReportModel::Document &doc, int page, qreal scale);
void paintPage(QPainter &painter, const ReportModel::Document &doc, const ReportModel::Page &page, qreal scale);

// Writes the document as a PDF to the device. False, with a message, when
// the device cannot take it. Needs no GUI thread: ReportExport::save runs
// it on a thread of its own.
bool writePdf(QIODevice *device, const ReportModel::Document &doc, QString *error);

// Prints the pages the printer's range asks for (all when it asks for
// none), on the document's paper, without the printer's own margins.
// False when the printer refused the job. GUI thread only, as QPrinter
// is; the event loop gets a turn between pages (LongWork::Pump).
bool print(QPrinter &printer, const ReportModel::Document &doc);

} // namespace ReportRender

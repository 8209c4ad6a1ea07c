#include "ReportRender.h"

#include "Fonts.h"
#include "LongWork.h"
#include "PageStream.h"
#include "ReportAssets.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QPrinter>
#include <QSvgRenderer>

#include <memory>
#include <vector>

using namespace ReportModel;

namespace ReportRender {

Measurer::Measurer() : m_device(1, 1, QImage::Format_RGB32)
{
    // 96 dpi is 3779.5 dots per metre; the image keeps whole numbers.
    m_device.setDotsPerMeterX(3780);
    m_device.setDotsPerMeterY(3780);
}

Measurer::~Measurer() = default;

const QFontMetricsF &Measurer::metrics(const ReportModel::Document &doc, int style)
{
    if (style >= int(m_metrics.size()))
        m_metrics.resize(style + 1);
    if (!m_metrics[style])
        m_metrics[style] = std::make_unique<QFontMetricsF>(font(doc.styles.at(style), m_device.logicalDpiY()), &m_device);
    return *m_metrics[style];
}

QFont font(const TextStyle &style, qreal deviceDpi)
{
    QFont f = uiFont(style.family, 10, style.bold);
    f.setPointSizeF(style.pointSize * PixelsPerInch / deviceDpi);
    // Hinting would fit glyphs to the device's pixels and make widths
    // differ between the screen that measured and the paper that prints.
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setKerning(false);
    return f;
}

namespace {

// Text turned off the axes would be read out of a PDF letter by letter,
// mixed into the lines it crosses; as outlines it only marks the page.
void paintTurned(QPainter &p, const TextStyle &style, const Text &t, qreal ascent)
{
    // Outlines at a large size scaled down: a path has no device whose
    // resolution could size its font.
    constexpr int outlinePixels = 1000;
    QFont f = font(style, PixelsPerInch);
    f.setPixelSize(outlinePixels);
    QPainterPath path;
    path.addText(QPointF(0, 0), f, t.text);
    const qreal k = style.pointSize * PixelsPerInch / 72 / outlinePixels;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.translate(t.box.center());
    p.rotate(t.rotation);
    p.translate(-t.box.width() / 2, -t.box.height() / 2 + ascent);
    p.scale(k, k);
    p.fillPath(path, style.color);
    p.restore();
}

} // namespace

void paintPage(QPainter &p, const Document &doc, int pageIndex, qreal scale)
{
    paintPage(p, doc, doc.page(pageIndex), scale);
}

void paintPage(QPainter &p, const Document &doc, const Page &page, qreal scale)
{
    p.save();
    p.scale(scale, scale);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, true);

    for (const Rect &r : page.rects) {
        p.setPen(r.pen.isValid() ? QPen(r.pen, r.penWidth) : QPen(Qt::NoPen));
        p.setBrush(r.fill.isValid() ? QBrush(r.fill) : QBrush(Qt::NoBrush));
        p.drawRect(r.rect);
    }
    for (const Picture &pic : page.pictures) {
        ReportAssets::init();
        QSvgRenderer svg(pic.svg);
        if (svg.isValid())
            svg.render(&p, pic.rect);
    }
    for (const Line &l : page.lines) {
        p.setPen(QPen(l.pen, l.penWidth));
        p.drawLine(l.line);
    }

    const qreal dpi = p.device()->logicalDpiY();
    std::vector<std::unique_ptr<QFont>> fonts(doc.styles.size());
    std::vector<qreal> ascents(doc.styles.size());
    int current = -1;
    for (const Text &t : page.texts) {
        if (t.style != current) {
            current = t.style;
            if (!fonts[current]) {
                fonts[current] = std::make_unique<QFont>(font(doc.styles.at(current), dpi));
                // In report pixels: the font is sized for the unscaled device.
                ascents[current] = QFontMetricsF(*fonts[current], p.device()).ascent();
            }
            p.setFont(*fonts[current]);
            p.setPen(doc.styles.at(current).color);
        }
        if (t.rotation != 0) {
            paintTurned(p, doc.styles.at(current), t, ascents[current]);
            continue;
        }
        // A left-aligned text goes straight to its baseline, the quick way;
        // the others are aligned in their box by the painter, which keeps
        // their anchoring edge exact whatever the device's font widths.
        if (t.alignment & (Qt::AlignRight | Qt::AlignHCenter))
            p.drawText(t.box, int(t.alignment | Qt::AlignTop | Qt::TextDontClip | Qt::TextSingleLine), t.text);
        else
            p.drawText(QPointF(t.box.left(), t.box.top() + ascents[current]), t.text);
    }
    p.restore();
}

namespace {

// The paper upright, turned when the document is wider than high.
QPageLayout paperLayout(const Document &doc)
{
    const bool landscape = doc.paperMm.width() > doc.paperMm.height();
    QSizeF upright = doc.paperMm;
    if (landscape)
        upright.transpose();
    return QPageLayout(QPageSize(upright, QPageSize::Millimeter),
                       landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                       QPageLayout::Millimeter);
}

} // namespace

bool writePdf(QIODevice *device, const Document &doc, QString *error)
{
    QPdfWriter pdf(device);
    pdf.setTitle(doc.title);
    pdf.setCreator(QStringLiteral("Tavrel"));
    pdf.setPageLayout(paperLayout(doc));
    pdf.setResolution(1200);
    QPainter p;
    if (!p.begin(&pdf)) {
        if (error)
            *error = QStringLiteral("Falha ao iniciar o documento PDF.");
        return false;
    }
    const qreal scale = pdf.resolution() / PixelsPerInch;
    LongWork::Pump pump;
    ReportModel::forEachPage(doc, [&](int i, const Page &page) {
        if (i > 0)
            pdf.newPage();
        paintPage(p, doc, page, scale);
        pump.poll();
    });
    if (!p.end()) {
        if (error)
            *error = QStringLiteral("Falha ao concluir o documento PDF.");
        return false;
    }
    return true;
}

bool print(QPrinter &printer, const Document &doc)
{
    if (doc.pageCount() == 0)
        return true;
    printer.setFullPage(true);
    printer.setPageLayout(paperLayout(doc));
    if (printer.docName().isEmpty())
        printer.setDocName(doc.title);
    int from = 1, to = doc.pageCount();
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        from = std::max(1, printer.fromPage());
        to = std::min(to, printer.toPage() > 0 ? printer.toPage() : to);
    } else if (printer.printRange() == QPrinter::CurrentPage && printer.fromPage() > 0) {
        from = to = std::min(to, printer.fromPage());
    }
    QPainter p;
    if (!p.begin(&printer))
        return false;
    // The painter's origin is the paper's corner, as in the model.
    const qreal scale = printer.resolution() / PixelsPerInch;
    // The printer can only be driven from the GUI thread, so the window
    // gets its turns between pages instead.
    LongWork::Pump pump;
    for (int i = from; i <= to; ++i) {
        if (i > from)
            printer.newPage();
        paintPage(p, doc, i - 1, scale);
        pump.poll();
    }
    return p.end();
}

} // namespace ReportRender

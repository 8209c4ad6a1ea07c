#include "BandReport.h"

#include "DataSet.h"
#include "Failure.h"
#include "LongWork.h"
#include "ReportRender.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QImage>
#include <QLocale>

#include <memory>
#include <vector>

using namespace ReportModel;

ReportElement::ReportElement(ReportBand *band, const QString &name, const QRectF &geometry)
    : QObject(band), m_geometry(geometry)
{
    setObjectName(name);
    band->m_elements.append(this);
}

ReportText::ReportText(ReportBand *band, const QString &name, const QRectF &geometry)
    : ReportElement(band, name, geometry)
{
}

ReportShape::ReportShape(ReportBand *band, const QString &name, Kind kind, const QRectF &geometry)
    : ReportElement(band, name, geometry), m_kind(kind)
{
}

ReportPicture::ReportPicture(ReportBand *band, const QString &name, const QRectF &geometry, const QString &svg)
    : ReportElement(band, name, geometry), m_svg(svg)
{
}

ReportBand::ReportBand(BandReport *report, const QString &name, Kind kind, qreal height)
    : QObject(report), m_kind(kind), m_height(height)
{
    setObjectName(name);
    report->m_bands.append(this);
}

ReportText *ReportBand::addText(const QString &name, qreal x, qreal y, const QString &text, const TextStyle &style,
                                Qt::Alignment alignment, qreal width)
{
    auto *t = new ReportText(this, name, QRectF(x, y, width, 0));
    t->setText(text);
    t->setStyle(style);
    t->setAlignment(alignment);
    return t;
}

ReportShape *ReportBand::addShape(const QString &name, ReportShape::Kind kind, const QRectF &geometry)
{
    return new ReportShape(this, name, kind, geometry);
}

ReportPicture *ReportBand::addPicture(const QString &name, const QRectF &geometry, const QString &svg)
{
    return new ReportPicture(this, name, geometry, svg);
}

BandReport::BandReport(QObject *parent) : QObject(parent) {}

void BandReport::setPaper(QPageSize::PageSizeId size, QPageLayout::Orientation orientation)
{
    m_paper = QPageSize(size);
    m_orientation = orientation;
}

QSizeF BandReport::bandArea() const
{
    QSizeF mm = m_paper.size(QPageSize::Millimeter);
    if (m_orientation == QPageLayout::Landscape)
        mm.transpose();
    const qreal margin = pixelsFromMm(m_marginMm);
    return QSizeF(pixelsFromMm(mm.width()) - 2 * margin, pixelsFromMm(mm.height()) - 2 * margin);
}

namespace {

using ReportRender::Measurer;

struct Prepared
{
    const ReportText *text;
    int style;
    int column; // of the data set, for a field
};

class Layout
{
public:
    Layout(Document &doc, const BandReport &report, DataSet *data) : m_doc(doc), m_data(data)
    {
        const QDateTime now = QDateTime::currentDateTime();
        m_date = QLocale().toString(now.date(), QLocale::ShortFormat);
        m_time = now.time().toString(QStringLiteral("HH:mm:ss"));
        for (ReportBand *band : report.bands())
            for (ReportElement *e : band->elements())
                if (auto *t = qobject_cast<ReportText *>(e)) {
                    int column = -1;
                    if (t->source() == ReportText::Source::Field) {
                        column = m_data ? m_data->fieldIndex(t->field()) : -1;
                        if (column < 0)
                            throw Failure(QStringLiteral("Campo \"%1\" não encontrado").arg(t->field()));
                    }
                    m_texts.insert(t, Prepared{t, m_doc.styleIndex(t->style()), column});
                }
    }

    int pageNumber() const { return int(m_doc.pages.size()); }

    void place(const ReportBand &band, qreal top, int row)
    {
        const QPointF origin(m_doc.margins.left(), top);
        Page &page = m_doc.pages.last();
        for (const ReportElement *e : band.elements()) {
            const QRectF g = e->geometry().translated(origin);
            if (auto *t = qobject_cast<const ReportText *>(e)) {
                placeText(page, *t, g, row);
            } else if (auto *s = qobject_cast<const ReportShape *>(e)) {
                if (s->kind() == ReportShape::Kind::Rectangle)
                    page.rects.append(Rect{g, s->pen(), s->fill(), 1});
                else
                    page.lines.append(Line{QLineF(g.topLeft(), g.topRight()), s->pen(), 1});
            } else if (auto *p = qobject_cast<const ReportPicture *>(e)) {
                page.pictures.append(Picture{g, p->svg()});
            }
        }
    }

private:
    void placeText(Page &page, const ReportText &t, const QRectF &g, int row)
    {
        const Prepared &prepared = m_texts[&t];
        QString text;
        switch (t.source()) {
        case ReportText::Source::Static:
            text = t.text();
            break;
        case ReportText::Source::Field:
            text = row >= 0 ? m_data->displayText(row, prepared.column) : QString();
            break;
        case ReportText::Source::PageNumber:
            text = QString::number(pageNumber());
            break;
        case ReportText::Source::RunDate:
            text = m_date;
            break;
        case ReportText::Source::RunTime:
            text = m_time;
            break;
        }
        bool printIt = true;
        if (t.beforePrint)
            t.beforePrint(text, printIt);
        if (!printIt)
            return;
        const QFontMetricsF &fm = m_measure.metrics(m_doc, prepared.style);
        if (t.maxWidth() > 0 && fm.horizontalAdvance(text) > t.maxWidth())
            text = fm.elidedText(text, Qt::ElideRight, t.maxWidth());
        const qreal w = fm.horizontalAdvance(text);
        qreal x = g.left();
        if (t.alignment() & Qt::AlignRight)
            x = g.right() - w;
        else if (t.alignment() & Qt::AlignHCenter)
            x = g.center().x() - w / 2;
        page.texts.append(Text{QRectF(x, g.top(), w, fm.height()), text, prepared.style, t.alignment(), t.column()});
    }

    Document &m_doc;
    DataSet *m_data;
    Measurer m_measure;
    QHash<const ReportText *, Prepared> m_texts;
    QString m_date;
    QString m_time;
};

} // namespace

Document BandReport::prepare()
{
    Document doc;
    doc.title = m_title;
    QSizeF mm = m_paper.size(QPageSize::Millimeter);
    if (m_orientation == QPageLayout::Landscape)
        mm.transpose();
    doc.paperMm = mm;
    doc.paperPixels = QSizeF(pixelsFromMm(mm.width()), pixelsFromMm(mm.height()));
    const qreal margin = pixelsFromMm(m_marginMm);
    doc.margins = QMarginsF(margin, margin, margin, margin);

    const ReportBand *title = nullptr, *header = nullptr, *detail = nullptr, *summary = nullptr, *footer = nullptr;
    for (const ReportBand *b : m_bands) {
        const ReportBand **slot = nullptr;
        switch (b->kind()) {
        case ReportBand::Kind::Title: slot = &title; break;
        case ReportBand::Kind::ColumnHeader: slot = &header; break;
        case ReportBand::Kind::Detail: slot = &detail; break;
        case ReportBand::Kind::Summary: slot = &summary; break;
        case ReportBand::Kind::Footer: slot = &footer; break;
        }
        if (!*slot)
            *slot = b;
    }

    Layout layout(doc, *this, m_dataSet);
    const qreal top = doc.margins.top();
    const qreal bottom = doc.paperPixels.height() - doc.margins.bottom();
    const qreal footerTop = footer ? bottom - footer->height() : bottom;
    qreal y = top;
    bool pageHasBody = false;

    // A band that has no more room goes to the next page; one that cannot
    // fit even on a fresh page is put there anyway rather than never.
    auto place = [&](const ReportBand *band, int row) {
        bool printIt = true;
        if (band->beforePrint)
            band->beforePrint(printIt);
        if (!printIt)
            return;
        layout.place(*band, y, row);
        y += band->height();
    };
    auto startPage = [&] {
        doc.pages.append(Page{});
        if (m_frame)
            doc.pages.last().rects.append(Rect{QRectF(QPointF(doc.margins.left(), top),
                                                      QPointF(doc.paperPixels.width() - doc.margins.right(), bottom)),
                                               Qt::black, QColor(), 1});
        y = top;
        pageHasBody = false;
        if (title && doc.pages.size() == 1)
            place(title, -1);
        if (header)
            place(header, -1);
    };
    auto finishPage = [&] {
        if (footer) {
            y = footerTop;
            place(footer, -1);
        }
    };
    auto roomFor = [&](const ReportBand *band) {
        if (pageHasBody && y + band->height() > footerTop) {
            finishPage();
            startPage();
        }
        pageHasBody = true;
    };

    startPage();
    if (detail && m_dataSet) {
        const int rows = m_dataSet->recordCount();
        LongWork::Pump pump;
        for (int row = 0; row < rows; ++row) {
            roomFor(detail);
            place(detail, row);
            // The window repaints between rows; its rows must still be
            // the ones being laid out.
            if (pump.poll() && (!m_dataSet || m_dataSet->recordCount() != rows))
                throw Failure(QStringLiteral("Os dados do relatório mudaram durante a preparação."));
        }
    }
    if (summary) {
        roomFor(summary);
        place(summary, -1);
    }
    finishPage();
    return doc;
}

#include "BandReport.h"

#include "DataSet.h"
#include "Failure.h"
#include "LongWork.h"
#include "ReportRender.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QImage>
#include <QLocale>

#include <QMutex>

#include <deque>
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

struct Bands
{
    const ReportBand *title = nullptr;
    const ReportBand *header = nullptr;
    const ReportBand *detail = nullptr;
    const ReportBand *summary = nullptr;
    const ReportBand *footer = nullptr;
};

// The first band of each kind is the one laid out.
Bands bandsOf(const QList<ReportBand *> &bands)
{
    Bands b;
    for (const ReportBand *band : bands) {
        const ReportBand **slot = nullptr;
        switch (band->kind()) {
        case ReportBand::Kind::Title: slot = &b.title; break;
        case ReportBand::Kind::ColumnHeader: slot = &b.header; break;
        case ReportBand::Kind::Detail: slot = &b.detail; break;
        case ReportBand::Kind::Summary: slot = &b.summary; break;
        case ReportBand::Kind::Footer: slot = &b.footer; break;
        }
        if (!*slot)
            *slot = band;
    }
    return b;
}

struct Prepared
{
    int style;
    int column; // of the data set, for a field
};

// The texts and shapes of the bands put on one page. Counting the pages
// runs the same walk with a placer that only runs the texts' hooks, so
// that they see every row once, in print order.
class Layout
{
public:
    Layout(const Document &doc, const BandReport &report, DataSet *data, const QString &date, const QString &time)
        : m_doc(doc), m_data(data), m_date(date), m_time(time)
    {
        for (ReportBand *band : report.bands())
            for (ReportElement *e : band->elements())
                if (auto *t = qobject_cast<ReportText *>(e)) {
                    int column = -1;
                    if (t->source() == ReportText::Source::Field) {
                        column = m_data ? m_data->fieldIndex(t->field()) : -1;
                        if (column < 0)
                            throw Failure(QStringLiteral("Campo \"%1\" não encontrado").arg(t->field()));
                    }
                    m_texts.insert(t, Prepared{int(m_doc.styles.indexOf(t->style())), column});
                }
    }

    // Null: the hooks run and nothing is placed.
    void startPage(Page *page, int number)
    {
        m_page = page;
        m_pageNumber = number;
    }

    void place(const ReportBand &band, qreal top, int row)
    {
        const QPointF origin(m_doc.margins.left(), top);
        for (const ReportElement *e : band.elements()) {
            if (auto *t = qobject_cast<const ReportText *>(e)) {
                if (m_page || t->beforePrint)
                    placeText(*t, e->geometry().translated(origin), row);
                continue;
            }
            if (!m_page)
                continue;
            const QRectF g = e->geometry().translated(origin);
            if (auto *s = qobject_cast<const ReportShape *>(e)) {
                if (s->kind() == ReportShape::Kind::Rectangle)
                    m_page->rects.append(Rect{g, s->pen(), s->fill(), 1});
                else
                    m_page->lines.append(Line{QLineF(g.topLeft(), g.topRight()), s->pen(), 1});
            } else if (auto *p = qobject_cast<const ReportPicture *>(e)) {
                m_page->pictures.append(Picture{g, p->svg()});
            }
        }
    }

private:
    void placeText(const ReportText &t, const QRectF &g, int row)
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
            text = QString::number(m_pageNumber);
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
        if (!printIt || !m_page)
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
        m_page->texts.append(Text{QRectF(x, g.top(), w, fm.height()), text, prepared.style, t.alignment(), t.column()});
    }

    const Document &m_doc;
    DataSet *m_data;
    Measurer m_measure;
    QHash<const ReportText *, Prepared> m_texts;
    QString m_date;
    QString m_time;
    Page *m_page = nullptr;
    int m_pageNumber = 0;
};

// Where a page starts: the first detail row it takes, the row count when
// it starts at the summary.
constexpr int Done = -1;

// Bands onto one page: the title on the first, the column header, the
// details from `first` while they fit, the summary after the last row, the
// footer. A band that has no more room goes to the next page; one that
// cannot fit even on a fresh page is put there anyway rather than never.
// Returns where the next page starts, or Done.
int walkPage(const Bands &b, const Document &doc, int rows, int index, int first, bool frame, Page *page,
             Layout &layout, const std::function<void()> &betweenRows)
{
    const qreal top = doc.margins.top();
    const qreal bottom = doc.paperPixels.height() - doc.margins.bottom();
    const qreal footerTop = b.footer ? bottom - b.footer->height() : bottom;
    qreal y = top;
    bool pageHasBody = false;

    auto place = [&](const ReportBand *band, int row) {
        bool printIt = true;
        if (band->beforePrint)
            band->beforePrint(printIt);
        if (!printIt)
            return;
        layout.place(*band, y, row);
        y += band->height();
    };
    auto finish = [&](int next) {
        if (b.footer) {
            y = footerTop;
            place(b.footer, -1);
        }
        return next;
    };
    auto full = [&](const ReportBand *band) {
        if (pageHasBody && y + band->height() > footerTop)
            return true;
        pageHasBody = true;
        return false;
    };

    layout.startPage(page, index + 1);
    if (page && frame)
        page->rects.append(Rect{QRectF(QPointF(doc.margins.left(), top),
                                       QPointF(doc.paperPixels.width() - doc.margins.right(), bottom)),
                                Qt::black, QColor(), 1});
    if (b.title && index == 0)
        place(b.title, -1);
    if (b.header)
        place(b.header, -1);
    int row = first;
    for (; row < rows; ++row) {
        if (full(b.detail))
            return finish(row);
        place(b.detail, row);
        betweenRows();
    }
    if (b.summary) {
        if (full(b.summary))
            return finish(rows);
        place(b.summary, -1);
    }
    return finish(Done);
}

} // namespace

// The pages of a prepared report, laid out again when asked for: the
// starts of the pages are all that is kept, with the few pages last asked
// for. The hooks run again then, with BandReport::replaying() true.
class BandPages : public PageSource
{
public:
    BandPages(BandReport *report, const Document &shape, std::vector<int> starts, int rows, const QString &date,
              const QString &time)
        : m_report(report), m_shape(shape), m_starts(std::move(starts)), m_rows(rows), m_date(date), m_time(time)
    {
    }

    int count() const override { return int(m_starts.size()); }

    Page page(int index) const override
    {
        const QMutexLocker lock(&m_mutex);
        for (const auto &[i, page] : m_recent)
            if (i == index)
                return page;
        BandReport *report = m_report.data();
        DataSet *data = report ? report->dataSet() : nullptr;
        if (!report || (data ? data->recordCount() : 0) != m_rows)
            throw Failure(QStringLiteral("Os dados do relatório mudaram depois da preparação."));
        Page page;
        {
            Layout layout(m_shape, *report, data, m_date, m_time);
            const Replay replay(*report);
            walkPage(bandsOf(report->bands()), m_shape, m_rows, index, m_starts.at(size_t(index)), report->frame(),
                     &page, layout, [] {});
        }
        m_recent.push_front({index, page});
        if (m_recent.size() > Recent)
            m_recent.pop_back();
        return page;
    }

private:
    static constexpr size_t Recent = 6;
    struct Replay
    {
        explicit Replay(BandReport &r) : report(r) { report.m_replaying = true; }
        ~Replay() { report.m_replaying = false; }
        BandReport &report;
    };

    QPointer<BandReport> m_report;
    Document m_shape; // paper, margins and styles; no pages
    std::vector<int> m_starts;
    int m_rows;
    QString m_date;
    QString m_time;
    mutable QMutex m_mutex;
    mutable std::deque<std::pair<int, Page>> m_recent;
};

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
    for (ReportBand *band : m_bands)
        for (ReportElement *e : band->elements())
            if (auto *t = qobject_cast<ReportText *>(e))
                doc.styleIndex(t->style());

    const QDateTime now = QDateTime::currentDateTime();
    const QString date = QLocale().toString(now.date(), QLocale::ShortFormat);
    const QString time = now.time().toString(QStringLiteral("HH:mm:ss"));
    const Bands bands = bandsOf(m_bands);
    const int rows = bands.detail && m_dataSet ? m_dataSet->recordCount() : 0;

    // One pass over every row finds where each page starts and runs the
    // hooks; the pages themselves are laid out when they are drawn.
    Layout counting(doc, *this, m_dataSet, date, time);
    LongWork::Pump pump;
    const auto betweenRows = [&] {
        // The window repaints meanwhile; its rows must still be the ones
        // being laid out.
        if (pump.poll() && (!m_dataSet || m_dataSet->recordCount() != rows))
            throw Failure(QStringLiteral("Os dados do relatório mudaram durante a preparação."));
    };
    std::vector<int> starts;
    for (int first = 0; first != Done;) {
        starts.push_back(first);
        first = walkPage(bands, doc, rows, int(starts.size()) - 1, first, m_frame, nullptr, counting, betweenRows);
    }
    doc.source = std::make_shared<BandPages>(this, doc, std::move(starts), rows, date, time);
    return doc;
}

#pragma once

#include "PageModel.h"

#include <QList>
#include <QObject>
#include <QPageLayout>
#include <QPageSize>
#include <QPointer>
#include <QRectF>
#include <QString>

#include <atomic>
#include <functional>

class DataSet;
class ReportBand;
class BandReport;
class BandPages;

// The parts a report is designed from. A band is a strip of the page with
// texts, shapes and pictures placed at pixel positions (1/96 inch) from its
// top-left corner; BandReport::prepare() repeats the bands over the rows of
// a data set and breaks them into pages of the plain model in PageModel.h.

class ReportElement : public QObject
{
    Q_OBJECT
public:
    ReportElement(ReportBand *band, const QString &name, const QRectF &geometry);
    QRectF geometry() const { return m_geometry; }
    void setGeometry(const QRectF &g) { m_geometry = g; }

private:
    QRectF m_geometry;
};

class ReportText : public ReportElement
{
    Q_OBJECT
public:
    enum class Source {
        Static,     // text()
        Field,      // the current row's value of field(), as the data set shows it
        PageNumber, // the number of the page being laid out
        RunDate,    // the day the report was prepared, short date format
        RunTime,    // the time it was prepared, hh:mm:ss
    };

    // The geometry's left edge anchors a left-aligned text, its right edge a
    // right-aligned one and its centre a centred one; the text is never cut
    // unless a maximum width is set.
    ReportText(ReportBand *band, const QString &name, const QRectF &geometry);

    Source source() const { return m_source; }
    void setSource(Source s) { m_source = s; }
    QString text() const { return m_text; }
    void setText(const QString &t) { m_text = t; }
    QString field() const { return m_field; }
    void setField(const QString &name)
    {
        m_field = name;
        m_source = Source::Field;
    }
    ReportModel::TextStyle style() const { return m_style; }
    void setStyle(const ReportModel::TextStyle &s) { m_style = s; }
    Qt::Alignment alignment() const { return m_alignment; }
    void setAlignment(Qt::Alignment a) { m_alignment = a & Qt::AlignHorizontal_Mask; }
    int column() const { return m_column; }
    void setColumn(int c) { m_column = c; }
    // When set, a longer text is shortened with an ellipsis to this width
    // instead of running into its neighbours.
    qreal maxWidth() const { return m_maxWidth; }
    void setMaxWidth(qreal w) { m_maxWidth = w; }

    // Called with the text about to be printed; may change it, or clear
    // printIt to leave the text out of this band.
    std::function<void(QString &text, bool &printIt)> beforePrint;

private:
    Source m_source = Source::Static;
    QString m_text;
    QString m_field;
    ReportModel::TextStyle m_style;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    int m_column = -1;
    qreal m_maxWidth = 0;
};

class ReportShape : public ReportElement
{
    Q_OBJECT
public:
    enum class Kind { Rectangle, TopLine };
    ReportShape(ReportBand *band, const QString &name, Kind kind, const QRectF &geometry);

    Kind kind() const { return m_kind; }
    QColor pen() const { return m_pen; }
    void setPen(const QColor &c) { m_pen = c; }
    QColor fill() const { return m_fill; }
    void setFill(const QColor &c) { m_fill = c; }

private:
    Kind m_kind;
    QColor m_pen = Qt::black;
    QColor m_fill; // none
};

class ReportPicture : public ReportElement
{
    Q_OBJECT
public:
    ReportPicture(ReportBand *band, const QString &name, const QRectF &geometry, const QString &svg);
    QString svg() const { return m_svg; }

private:
    QString m_svg;
};

class ReportBand : public QObject
{
    Q_OBJECT
public:
    enum class Kind {
        Title,        // once, at the top of the first page
        ColumnHeader, // at the top of every page, under the title
        Detail,       // once per row of the data set
        Summary,      // once, after the last row
        Footer,       // at the bottom of every page
    };

    ReportBand(BandReport *report, const QString &name, Kind kind, qreal height);

    Kind kind() const { return m_kind; }
    qreal height() const { return m_height; }

    // Called before the band is laid out; clearing printIt leaves it out.
    std::function<void(bool &printIt)> beforePrint;

    ReportText *addText(const QString &name, qreal x, qreal y, const QString &text,
                        const ReportModel::TextStyle &style, Qt::Alignment alignment = Qt::AlignLeft, qreal width = 0);
    ReportShape *addShape(const QString &name, ReportShape::Kind kind, const QRectF &geometry);
    ReportPicture *addPicture(const QString &name, const QRectF &geometry, const QString &svg);

    const QList<ReportElement *> &elements() const { return m_elements; }

private:
    friend class ReportElement;
    Kind m_kind;
    qreal m_height;
    QList<ReportElement *> m_elements; // in the order they are drawn
};

class BandReport : public QObject
{
    Q_OBJECT
public:
    explicit BandReport(QObject *parent = nullptr);

    void setPaper(QPageSize::PageSizeId size, QPageLayout::Orientation orientation);
    void setMarginsMm(qreal mm) { m_marginMm = mm; }
    // A rectangle around the printable area of every page.
    void setFrame(bool frame) { m_frame = frame; }
    void setTitle(const QString &title) { m_title = title; }
    QString title() const { return m_title; }
    void setDataSet(DataSet *set) { m_dataSet = set; }
    DataSet *dataSet() const { return m_dataSet; }

    // The printable area: the paper less the margins, in pixels.
    QSizeF bandArea() const;

    // Breaks the bands into pages over the rows of the data set. The hooks
    // run here, in print order, in this one pass: every detail band before
    // the summary band. A failure of a hook passes through. On the GUI
    // thread the event loop gets a turn every few milliseconds
    // (LongWork::Pump); a data set whose rows change in one of them ends
    // the layout with a Failure.
    //
    // The document lays each page out when it is asked for, from the same
    // rows, so a report of a million rows is never held whole: the report
    // and its data set must stay as they are while the document is used.
    // Its hooks then run again for the page's bands, with replaying() true:
    // a hook that adds up must add only when it is false.
    ReportModel::Document prepare();
    bool replaying() const { return m_replaying; }
    bool frame() const { return m_frame; }

    const QList<ReportBand *> &bands() const { return m_bands; }

private:
    friend class ReportBand;
    friend class BandPages;
    QList<ReportBand *> m_bands;
    QPageSize m_paper{QPageSize::A4};
    QPageLayout::Orientation m_orientation = QPageLayout::Portrait;
    qreal m_marginMm = 10;
    bool m_frame = false;
    QString m_title;
    QPointer<DataSet> m_dataSet;
    std::atomic<bool> m_replaying = false;
};

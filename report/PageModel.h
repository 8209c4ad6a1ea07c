#pragma once

#include <QColor>
#include <QLineF>
#include <QList>
#include <QMarginsF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <memory>

// A prepared report: pages of positioned texts, rectangles, lines and
// pictures, nothing else. Every back end (screen, printer, PDF, web page,
// rich text, spreadsheet) draws from this one model, so what is saved is
// what was previewed. Units are pixels of 1/96 inch from the paper's
// top-left corner.
namespace ReportModel {

constexpr qreal PixelsPerInch = 96.0;
constexpr qreal pixelsFromMm(qreal mm) { return mm * PixelsPerInch / 25.4; }

struct TextStyle
{
    QString family;
    qreal pointSize = 10;
    bool bold = false;
    QColor color = Qt::black;

    bool operator==(const TextStyle &o) const
    {
        return family == o.family && pointSize == o.pointSize && bold == o.bold && color == o.color;
    }
};

struct Text
{
    // Already fitted to the text as measured when the report was laid out;
    // the alignment says which edge is the anchor, so a back end whose font
    // runs a little wider or narrower keeps that edge in place.
    QRectF box;
    QString text;
    int style = 0; // index into Document::styles
    Qt::Alignment alignment = Qt::AlignLeft;
    // The spreadsheet column the designer gave the text; -1 when none.
    int column = -1;
    // Degrees clockwise about the box's centre, for marks across a page;
    // back ends that cannot turn text may draw it level.
    qreal rotation = 0;
};

struct Rect
{
    QRectF rect;
    QColor pen;  // invalid: no outline
    QColor fill; // invalid: no fill
    qreal penWidth = 1;
};

struct Line
{
    QLineF line;
    QColor pen = Qt::black;
    qreal penWidth = 1;
};

struct Picture
{
    QRectF rect;
    QString svg; // resource path of the SVG drawn into rect
};

struct Page
{
    QList<Rect> rects;
    QList<Picture> pictures;
    QList<Line> lines;
    QList<Text> texts;
};

// Pages laid out when asked for, so that a report of tens of thousands of
// pages is never held whole. One caller at a time may be in page(); it may
// throw Failure when what the pages are made from has gone or changed.
class PageSource
{
public:
    virtual ~PageSource() = default;
    virtual int count() const = 0;
    virtual Page page(int index) const = 0;
};

struct Document
{
    QString title;
    QSizeF paperMm;     // as the paper is held, landscape included
    QSizeF paperPixels; // the same in pixels
    QMarginsF margins;  // pixels
    QList<TextStyle> styles;
    // The pages held, for a document built whole; ignored when a source
    // makes them.
    QList<Page> pages;
    std::shared_ptr<const PageSource> source;

    int pageCount() const { return source ? source->count() : int(pages.size()); }
    Page page(int index) const { return source ? source->page(index) : pages.at(index); }

    int styleIndex(const TextStyle &style)
    {
        const qsizetype i = styles.indexOf(style);
        if (i >= 0)
            return int(i);
        styles.append(style);
        return int(styles.size() - 1);
    }
};

} // namespace ReportModel

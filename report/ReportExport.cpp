#include "ReportExport.h"

#include "Failure.h"
#include "LongWork.h"
#include "PageStream.h"
#include "ReportAssets.h"
#include "ReportRender.h"
#include "SafeFile.h"
#include "XlsWriter.h"

#include <QBuffer>
#include <QFile>
#include <QHash>
#include <QMap>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>

using namespace ReportModel;
using ReportModel::forEachPage;

namespace ReportExport {

const QList<FormatInfo> &formats()
{
    static const QList<FormatInfo> list{
        {Format::Html, QStringLiteral("Página da Web"), {QStringLiteral("htm"), QStringLiteral("html")}},
        {Format::Pdf, QStringLiteral("Documento PDF"), {QStringLiteral("pdf")}},
        {Format::Xls, QStringLiteral("Planilha Excel"), {QStringLiteral("xls")}},
        {Format::Rtf, QStringLiteral("Formato RichText"), {QStringLiteral("rtf")}},
    };
    return list;
}

const FormatInfo &info(Format format)
{
    for (const FormatInfo &i : formats())
        if (i.format == format)
            return i;
    return formats().first();
}

namespace {

bool writeAll(QIODevice *device, const QByteArray &bytes, QString *error)
{
    if (device->write(bytes) != bytes.size()) {
        if (error)
            *error = device->errorString();
        return false;
    }
    return true;
}

QString px(qreal v) { return QString::number(v, 'f', 2) + QStringLiteral("px"); }

QString cssColor(const QColor &c) { return c.name(QColor::HexRgb); }

// The texts of one page grouped into lines: texts whose tops lie within a
// few pixels share a line; lines top to bottom, texts left to right.
constexpr qreal LineTolerance = 3;

QList<QList<const Text *>> linesOf(const Page &page)
{
    QList<const Text *> sorted;
    sorted.reserve(page.texts.size());
    for (const Text &t : page.texts)
        sorted.append(&t);
    std::stable_sort(sorted.begin(), sorted.end(), [](const Text *a, const Text *b) {
        return a->box.top() < b->box.top();
    });
    QList<QList<const Text *>> lines;
    for (const Text *t : sorted) {
        if (lines.isEmpty() || t->box.top() - lines.last().first()->box.top() > LineTolerance)
            lines.append(QList<const Text *>());
        lines.last().append(t);
    }
    for (auto &line : lines)
        std::stable_sort(line.begin(), line.end(), [](const Text *a, const Text *b) {
            return a->box.left() < b->box.left();
        });
    return lines;
}

QByteArray svgBytes(const QString &resource)
{
    ReportAssets::init();
    QFile f(resource);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// --- web page --------------------------------------------------------------

// Escaped for an XML text node or a quoted attribute. Characters XML does
// not allow at all become U+FFFD, so the page stays well-formed.
QString xmlEscaped(const QString &s)
{
    QString out;
    out.reserve(s.size() + 8);
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        switch (c.unicode()) {
        case u'&': out += QLatin1String("&amp;"); continue;
        case u'<': out += QLatin1String("&lt;"); continue;
        case u'>': out += QLatin1String("&gt;"); continue;
        case u'"': out += QLatin1String("&quot;"); continue;
        case u'\'': out += QLatin1String("&#39;"); continue;
        default: break;
        }
        if (c.isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) {
            out += c;
            out += s.at(++i);
        } else if (c.isSurrogate() || (c.unicode() < 0x20 && c != u'\t') || c.unicode() == 0xFFFE
                   || c.unicode() == 0xFFFF) {
            out += QChar(0xFFFD);
        } else {
            out += c;
        }
    }
    return out;
}

QString cssFontFamily(const QString &family)
{
    QString quoted = family;
    quoted.remove(u'"').remove(u'\\').remove(u'<').remove(u'>');
    return QStringLiteral("\"%1\", \"DejaVu Sans\", Arial, sans-serif").arg(quoted);
}

} // namespace

bool writeHtml(QIODevice *device, const Document &doc, QString *error)
{
    QString h;
    h += QLatin1String("<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"pt-BR\">\n<head>\n"
                       "<meta charset=\"utf-8\"/>\n<title>");
    h += xmlEscaped(doc.title);
    h += QLatin1String("</title>\n<style type=\"text/css\">\n");
    h += QStringLiteral("body { margin: 0; padding: 8px 0; background: #808080; }\n"
                        "div.page { position: relative; width: %1; height: %2; margin: 0 auto 8px auto;"
                        " background: #ffffff; overflow: hidden; page-break-after: always; }\n"
                        "div.page.last { page-break-after: auto; }\n"
                        "div.t { position: absolute; white-space: pre; margin: 0; padding: 0; }\n"
                        "div.r { position: absolute; margin: 0; padding: 0; }\n"
                        "img.g { position: absolute; }\n"
                        "@page { size: %3mm %4mm; margin: 0; }\n"
                        "@media print { body { background: #ffffff; padding: 0; } div.page { margin: 0; } }\n")
             .arg(px(doc.paperPixels.width()), px(doc.paperPixels.height()))
             .arg(doc.paperMm.width())
             .arg(doc.paperMm.height());
    for (int i = 0; i < doc.styles.size(); ++i) {
        const TextStyle &s = doc.styles.at(i);
        h += QStringLiteral("div.s%1 { font-family: %2; font-size: %3pt; font-weight: %4; color: %5; }\n")
                 .arg(i)
                 .arg(cssFontFamily(s.family))
                 .arg(s.pointSize)
                 .arg(s.bold ? QLatin1String("bold") : QLatin1String("normal"))
                 .arg(cssColor(s.color));
    }
    h += QLatin1String("</style>\n</head>\n<body>\n");

    QHash<QString, QString> pictures; // resource -> data address
    // Written a page at a time: a long report is never held whole as text.
    bool written = true;
    const int pages = doc.pageCount();
    forEachPage(doc, [&](int p, const Page &page) {
        if (!written)
            return;
        written = writeAll(device, h.toUtf8(), error);
        h.clear();
        h += QStringLiteral("<div class=\"page%1\" id=\"pagina%2\">\n")
                 .arg(p + 1 == pages ? QLatin1String(" last") : QLatin1String(""))
                 .arg(p + 1);
        for (const Rect &r : page.rects) {
            // The outline lies outside the box, as the painter draws it.
            const qreal b = r.pen.isValid() ? r.penWidth : 0;
            QString style = QStringLiteral("left:%1;top:%2;width:%3;height:%4;")
                                .arg(px(r.rect.left() - b / 2), px(r.rect.top() - b / 2),
                                     px(std::max<qreal>(0, r.rect.width() - b)), px(std::max<qreal>(0, r.rect.height() - b)));
            if (b > 0)
                style += QStringLiteral("border:%1 solid %2;").arg(px(b), cssColor(r.pen));
            if (r.fill.isValid())
                style += QStringLiteral("background:%1;").arg(cssColor(r.fill));
            h += QStringLiteral("<div class=\"r\" style=\"%1\"></div>\n").arg(style);
        }
        for (const Picture &pic : page.pictures) {
            QString &address = pictures[pic.svg];
            if (address.isEmpty())
                address = QStringLiteral("data:image/svg+xml;base64,") + QString::fromLatin1(svgBytes(pic.svg).toBase64());
            h += QStringLiteral("<img class=\"g\" alt=\"\" src=\"%1\" style=\"left:%2;top:%3;width:%4;height:%5;\"/>\n")
                     .arg(address, px(pic.rect.left()), px(pic.rect.top()), px(pic.rect.width()), px(pic.rect.height()));
        }
        for (const Line &l : page.lines) {
            const QRectF box = QRectF(l.line.p1(), l.line.p2()).normalized();
            h += QStringLiteral("<div class=\"r\" style=\"left:%1;top:%2;width:%3;height:0;border-top:%4 solid %5;\"></div>\n")
                     .arg(px(box.left()), px(box.top() - l.penWidth / 2), px(box.width()), px(l.penWidth), cssColor(l.pen));
        }
        for (const Text &t : page.texts) {
            const char *align = (t.alignment & Qt::AlignRight) ? "right" : (t.alignment & Qt::AlignHCenter) ? "center" : "left";
            h += QStringLiteral("<div class=\"t s%1\" style=\"left:%2;top:%3;width:%4;line-height:%5;text-align:%6;\">")
                     .arg(t.style)
                     .arg(px(t.box.left()), px(t.box.top()), px(t.box.width()), px(t.box.height()), QLatin1String(align));
            h += xmlEscaped(t.text);
            h += QLatin1String("</div>\n");
        }
        h += QLatin1String("</div>\n");
    });
    h += QLatin1String("</body>\n</html>\n");
    return written && writeAll(device, h.toUtf8(), error);
}

// --- rich text ---------------------------------------------------------------

namespace {

constexpr qreal TwipsPerPixel = 1440.0 / PixelsPerInch;

int twips(qreal pixels) { return int(std::lround(pixels * TwipsPerPixel)); }

// Text for an RTF body: the three characters RTF reserves get their
// backslash, everything outside printable ASCII goes as \uN with '?' for
// readers that know no Unicode (one code unit at a time, as Word does for
// characters beyond the first 65,536).
void appendRtfText(QByteArray &out, QStringView s)
{
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if (u == u'\\' || u == u'{' || u == u'}') {
            out += '\\';
            out += char(u);
        } else if (u >= 0x20 && u < 0x7F) {
            out += char(u);
        } else if (u == u'\t' || u == u'\n' || u == u'\r') {
            out += ' '; // a tab or break here would move the texts off their stops
        } else {
            out += "\\u";
            out += QByteArray::number(int(qint16(u)));
            out += '?';
        }
    }
}

QByteArray pngHex(const QString &svgResource, QSizeF size, QSize *pixels)
{
    ReportAssets::init();
    QSvgRenderer svg(svgResource);
    // Drawn at 300 dpi so the picture stays sharp on paper.
    const QSize s = (size * (300.0 / PixelsPerInch)).toSize();
    QImage img(s, QImage::Format_ARGB32);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        svg.render(&p);
    }
    *pixels = s;
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return png.toHex();
}

int rtfColorNumber(const QColor &c) { return c.red() + c.green() * 256 + c.blue() * 65536; }

// A shape fixed to the page, drawn in front of or behind the text flow and
// taking no room in it.
QByteArray rtfShape(const QRectF &r, int type, const QByteArray &props, bool behind, int id)
{
    QByteArray s = "{\\shp{\\*\\shpinst";
    s += "\\shpleft" + QByteArray::number(twips(r.left())) + "\\shptop" + QByteArray::number(twips(r.top()));
    s += "\\shpright" + QByteArray::number(twips(r.right())) + "\\shpbottom" + QByteArray::number(twips(r.bottom()));
    s += "\\shpfhdr0\\shpbxpage\\shpbxignore\\shpbypage\\shpbyignore\\shpwr3\\shpwrk0";
    s += behind ? "\\shpfblwtxt1" : "\\shpfblwtxt0";
    // Each shape its own place in the stacking order, and its own id.
    s += "\\shpz" + QByteArray::number(id - 1025) + "\\shplid" + QByteArray::number(id);
    s += "{\\sp{\\sn shapeType}{\\sv " + QByteArray::number(type) + "}}";
    s += "{\\sp{\\sn fBehindDocument}{\\sv " + QByteArray(behind ? "1" : "0") + "}}";
    s += props;
    s += "}}";
    return s;
}

QByteArray sp(const char *name, const QByteArray &value)
{
    return QByteArray("{\\sp{\\sn ") + name + "}{\\sv " + value + "}}";
}

} // namespace

bool writeRtf(QIODevice *device, const Document &doc, QString *error)
{
    // Fonts by family, colours by value; entry 0 of the colour table is
    // the reader's default.
    QStringList families;
    for (const TextStyle &s : doc.styles)
        if (!families.contains(s.family))
            families.append(s.family);
    QList<QColor> colours{QColor(Qt::black)};
    for (const TextStyle &s : doc.styles)
        if (!colours.contains(s.color))
            colours.append(s.color);
    auto colourIndex = [&](const QColor &c) { return int(colours.indexOf(c)) + 1; };

    const int paperW = twips(doc.paperPixels.width());
    const int paperH = twips(doc.paperPixels.height());
    const bool landscape = paperW > paperH;

    QByteArray r = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\\deflang1046\n{\\fonttbl";
    for (int i = 0; i < families.size(); ++i) {
        r += "{\\f" + QByteArray::number(i) + "\\fswiss\\fcharset0 ";
        appendRtfText(r, families.at(i));
        r += ";}";
    }
    r += "}\n{\\colortbl;";
    for (const QColor &c : colours)
        r += "\\red" + QByteArray::number(c.red()) + "\\green" + QByteArray::number(c.green()) + "\\blue"
             + QByteArray::number(c.blue()) + ";";
    r += "}\n{\\info{\\title ";
    appendRtfText(r, doc.title);
    r += "}{\\author Tavrel}}\n";
    // The bottom margin is kept a little short of the report's so that a
    // reader whose line heights round up still ends each page where the
    // report does.
    r += "\\paperw" + QByteArray::number(paperW) + "\\paperh" + QByteArray::number(paperH);
    if (landscape)
        r += "\\landscape";
    r += "\\margl" + QByteArray::number(twips(doc.margins.left())) + "\\margr"
         + QByteArray::number(twips(doc.margins.right())) + "\\margt" + QByteArray::number(twips(doc.margins.top()))
         + "\\margb" + QByteArray::number(twips(doc.margins.bottom() / 2)) + "\\viewkind1\n";
    r += "\\sectd\\sbknone\\pgwsxn" + QByteArray::number(paperW) + "\\pghsxn" + QByteArray::number(paperH);
    if (landscape)
        r += "\\lndscpsxn";
    r += "\n";

    int shapeId = 1025;
    bool written = true;
    forEachPage(doc, [&](int p, const Page &page) {
        if (!written)
            return;
        written = writeAll(device, r, error);
        r.clear();
        // The page's graphics ride on its first paragraph.
        QByteArray shapes;
        for (const Rect &rect : page.rects) {
            QByteArray props;
            props += sp("fFilled", rect.fill.isValid() ? "1" : "0");
            if (rect.fill.isValid())
                props += sp("fillColor", QByteArray::number(rtfColorNumber(rect.fill)));
            props += sp("fLine", rect.pen.isValid() ? "1" : "0");
            if (rect.pen.isValid()) {
                props += sp("lineColor", QByteArray::number(rtfColorNumber(rect.pen)));
                props += sp("lineWidth", QByteArray::number(qRound(rect.penWidth * 9525)));
            }
            shapes += rtfShape(rect.rect, 1, props, true, shapeId++);
        }
        for (const Line &l : page.lines) {
            QByteArray props = sp("lineColor", QByteArray::number(rtfColorNumber(l.pen)));
            props += sp("lineWidth", QByteArray::number(qRound(l.penWidth * 9525)));
            shapes += rtfShape(QRectF(l.line.p1(), l.line.p2()).normalized(), 20, props, false,
                               shapeId++);
        }
        for (const Picture &pic : page.pictures) {
            QSize pixels;
            const QByteArray hex = pngHex(pic.svg, pic.rect.size(), &pixels);
            QByteArray pict = "{\\pict\\pngblip\\picw" + QByteArray::number(pixels.width()) + "\\pich"
                              + QByteArray::number(pixels.height()) + "\\picwgoal" + QByteArray::number(twips(pic.rect.width()))
                              + "\\pichgoal" + QByteArray::number(twips(pic.rect.height())) + "\n" + hex + "}";
            shapes += rtfShape(pic.rect, 75, sp("pib", pict), false, shapeId++);
        }

        qreal flow = doc.margins.top(); // bottom of the text laid so far
        const auto lines = linesOf(page);
        for (qsizetype li = 0; li < lines.size(); ++li) {
            const auto &line = lines.at(li);
            qreal height = 0;
            for (const Text *t : line)
                height = std::max(height, t->box.height());
            const qreal top = line.first()->box.top();
            const TextStyle &first = doc.styles.at(line.first()->style);
            r += "\\pard\\plain";
            if (li == 0 && p > 0)
                r += "\\pagebb";
            r += "\\ql\\li0\\ri0\\sb" + QByteArray::number(std::max(0, twips(top - flow))) + "\\sa0\\sl-"
                 + QByteArray::number(std::max(1, twips(height))) + "\\slmult0";
            // One stop per text, at the edge that anchors it.
            QList<std::pair<int, const Text *>> stops;
            for (const Text *t : line) {
                qreal at = t->box.left();
                if (t->alignment & Qt::AlignRight)
                    at = t->box.right();
                else if (t->alignment & Qt::AlignHCenter)
                    at = t->box.center().x();
                stops.append({std::max(1, twips(at - doc.margins.left())), t});
            }
            std::stable_sort(stops.begin(), stops.end(), [](auto &a, auto &b) { return a.first < b.first; });
            int last = 0;
            for (auto &[at, t] : stops) {
                if (at <= last)
                    at = last + 1; // stops must rise
                last = at;
                if (t->alignment & Qt::AlignRight)
                    r += "\\tqr";
                else if (t->alignment & Qt::AlignHCenter)
                    r += "\\tqc";
                r += "\\tx" + QByteArray::number(at);
            }
            r += "\\f" + QByteArray::number(families.indexOf(first.family)) + "\\fs"
                 + QByteArray::number(qRound(first.pointSize * 2)) + " ";
            if (li == 0) {
                r += shapes;
                shapes.clear();
            }
            for (const auto &[at, t] : stops) {
                Q_UNUSED(at);
                const TextStyle &s = doc.styles.at(t->style);
                r += "\\tab{\\f" + QByteArray::number(families.indexOf(s.family)) + "\\fs"
                     + QByteArray::number(qRound(s.pointSize * 2)) + (s.bold ? "\\b" : "") + "\\cf"
                     + QByteArray::number(colourIndex(s.color)) + " ";
                appendRtfText(r, t->text);
                r += "}";
            }
            r += "\\par\n";
            flow = top + height;
        }
        if (!shapes.isEmpty()) {
            // A page of graphics only still needs a paragraph to carry them.
            r += "\\pard\\plain";
            if (p > 0)
                r += "\\pagebb";
            r += "\\sl-20\\slmult0\\fs2 " + shapes + "\\par\n";
        }
    });
    r += "}\n";
    return written && writeAll(device, r, error);
}

// --- spreadsheet -----------------------------------------------------------

QList<XlsSheet> xlsSheets(const Document &doc)
{
    QList<XlsSheet> sheets{XlsSheet{}};
    int row = 0;
    forEachPage(doc, [&](int, const Page &page) {
        const auto lines = linesOf(page);
        if (row > 0 && row + lines.size() > XlsWriter::MaxRows) {
            sheets.append(XlsSheet{});
            row = 0;
        }
        // A page taller than a whole sheet (never in practice) is cut.
        for (qsizetype i = 0; i < lines.size() && row < XlsWriter::MaxRows; ++i, ++row) {
            QMap<int, XlsCell> cells;
            for (const Text *t : lines.at(i)) {
                const int column = std::clamp(t->column, 0, XlsWriter::MaxColumns - 1);
                auto it = cells.find(column);
                if (it != cells.end()) {
                    // Two texts the designer put in one column share its cell.
                    it->text += u' ' + t->text;
                    continue;
                }
                XlsCell cell;
                cell.row = row;
                cell.column = column;
                cell.text = t->text;
                cell.bold = doc.styles.at(t->style).bold;
                if (t->alignment & Qt::AlignRight)
                    cell.alignment = Qt::AlignRight;
                cells.insert(column, cell);
            }
            for (const XlsCell &c : cells)
                sheets.last().cells.append(c);
        }
    });
    return sheets;
}

bool writeXls(QIODevice *device, const Document &doc, QString *error)
{
    XlsWriter writer;
    if (!writer.write(device, xlsSheets(doc))) {
        if (error)
            *error = writer.errorString();
        return false;
    }
    return true;
}

void save(const Document &doc, Format format, const QString &path)
{
    // The pages are values and the writers touch no widget, so the file is
    // written aside; the copy shares the pages and keeps them as they are.
    LongWork::runAside([copy = doc, format, path] {
        writeFileSafely(path, [&](QIODevice *device, QString *error) {
            switch (format) {
            case Format::Html: return writeHtml(device, copy, error);
            case Format::Pdf: return ReportRender::writePdf(device, copy, error);
            case Format::Xls: return writeXls(device, copy, error);
            case Format::Rtf: return writeRtf(device, copy, error);
            }
            return false;
        });
    });
}

} // namespace ReportExport

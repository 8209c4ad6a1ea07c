#include "HtmlExporter.h"

#include "DeviceWriter.h"

#include <QHash>

#include <utility>

namespace {

// Control characters other than tab, line feed and carriage return are not
// allowed in an HTML document, nor are U+FFFE and U+FFFF; they become blanks.
bool isDisallowed(char16_t c)
{
    return (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || (c >= 0x7F && c <= 0x9F) || c == 0xFFFE
           || c == 0xFFFF;
}

QString escaped(const QString &text)
{
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (QChar ch : text) {
        const char16_t c = ch.unicode();
        switch (c) {
        case u'&': out += u"&amp;"; break;
        case u'<': out += u"&lt;"; break;
        case u'>': out += u"&gt;"; break;
        case u'"': out += u"&quot;"; break;
        case u'\'': out += u"&#39;"; break;
        default: out += isDisallowed(c) ? QChar(u' ') : ch;
        }
    }
    return out;
}

QString alignmentClass(Qt::Alignment a)
{
    if (a & Qt::AlignRight)
        return QStringLiteral("r");
    if (a & Qt::AlignHCenter)
        return QStringLiteral("c");
    return {};
}

QString cellTag(const char *tag, const QString &alignClass)
{
    return alignClass.isEmpty() ? QStringLiteral("<%1>").arg(QLatin1String(tag))
                                : QStringLiteral("<%1 class=\"%2\">").arg(QLatin1String(tag), alignClass);
}

using Colours = std::pair<QRgb, QRgb>; // background, foreground; 0 = none
constexpr QRgb NoColour = 0;

QRgb colourKey(const QColor &c)
{
    // Opaque colours only: a page has nothing to blend a row with.
    return c.isValid() ? (c.rgb() | 0xFF000000u) : NoColour;
}

QString colourRule(const Colours &c)
{
    QStringList parts;
    if (c.first != NoColour)
        parts += QStringLiteral("background-color:%1").arg(QColor(c.first).name());
    if (c.second != NoColour)
        parts += QStringLiteral("color:%1").arg(QColor(c.second).name());
    return parts.join(u';');
}

} // namespace

bool HtmlExporter::write(QIODevice *device, const TableSource &table, const QString &title)
{
    m_error.clear();
    const int columns = table.columnCount();
    const int rows = qMax(0, table.rowCount());

    // A class per pair of row colours, rather than a style on every row,
    // keeps a page of many rows small: results use only a few colours.
    QHash<Colours, int> classOf;
    QList<Colours> pairs;
    std::vector<int> rowClass(size_t(rows), -1);
    for (int r = 0; r < rows; ++r) {
        const Colours c{colourKey(table.background(r)), colourKey(table.foreground(r))};
        if (c == Colours{NoColour, NoColour})
            continue;
        auto found = classOf.constFind(c);
        if (found == classOf.constEnd()) {
            found = classOf.insert(c, int(pairs.size()));
            pairs.append(c);
        }
        rowClass[size_t(r)] = *found;
    }

    QStringList alignClass, openCell;
    for (int c = 0; c < columns; ++c) {
        alignClass.append(alignmentClass(table.alignment(c)));
        openCell.append(cellTag("td", alignClass.last()));
    }

    DeviceWriter out(device);
    QString head;
    head += u"<!DOCTYPE html>\r\n<html lang=\"pt-BR\">\r\n<head>\r\n<meta charset=\"utf-8\" />\r\n";
    // HTML5 wants a title with text in it.
    const QString shownTitle = title.trimmed().isEmpty() ? QStringLiteral("Tavrel") : title;
    head += QStringLiteral("<title>%1</title>\r\n").arg(escaped(shownTitle));
    head += u"<style>\r\n"
            u"table{border-collapse:collapse;font-family:Arial,Helvetica,sans-serif;font-size:10pt}\r\n"
            u"th,td{border:1px solid #a0a0a0;padding:2px 4px;white-space:nowrap;text-align:left}\r\n"
            u"th{background-color:#e0e0e0}\r\n"
            u".r{text-align:right}\r\n.c{text-align:center}\r\n";
    for (qsizetype i = 0; i < pairs.size(); ++i)
        head += QStringLiteral("tr.k%1{%2}\r\n").arg(i).arg(colourRule(pairs.at(i)));
    head += u"</style>\r\n</head>\r\n<body>\r\n<table>\r\n<thead>\r\n<tr>";
    for (int c = 0; c < columns; ++c)
    {
        head += cellTag("th", alignClass.at(c));
        head += escaped(table.caption(c));
        head += u"</th>";
    }
    head += u"</tr>\r\n</thead>\r\n<tbody>\r\n";
    out.write(head.toUtf8());

    QString line;
    for (int r = 0; r < rows; ++r) {
        line.clear();
        const int k = rowClass[size_t(r)];
        line += k < 0 ? QStringLiteral("<tr>") : QStringLiteral("<tr class=\"k%1\">").arg(k);
        for (int c = 0; c < columns; ++c) {
            line += openCell.at(c);
            line += escaped(table.text(r, c));
            line += u"</td>";
        }
        line += u"</tr>\r\n";
        out.write(line.toUtf8());
    }
    out.write(QByteArrayLiteral("</tbody>\r\n</table>\r\n</body>\r\n</html>\r\n"));

    if (!out.finish()) {
        m_error = out.errorString();
        return false;
    }
    return true;
}

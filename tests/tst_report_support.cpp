/*
 * Turns finished reports into plain strings and lists that a test can compare, and hands open
 * modal dialogs to a callback. RTF and HTML are parsed from bytes in memory, while XLS and PDF
 * files go through an external program whose standard output is parsed. In-memory pages are read
 * through their text boxes, sorted into reading order. The readers share no mutable state and can
 * be called in any order; the dialog watcher works from a timer, so it acts only while an event
 * loop runs.
 */
#include "tst_report_support.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <algorithm>

namespace ReportTest {

ModalWatcher::ModalWatcher(std::function<void(QWidget *)> handler) : m_handler(std::move(handler))
{
    m_timer.setInterval(10);
    connect(&m_timer, &QTimer::timeout, this, &ModalWatcher::poll);
    m_timer.start();
}

// Message boxes are passed over, so whoever opened one has to deal with it by other means.
void ModalWatcher::poll()
{
    QWidget *w = QApplication::activeModalWidget();
    if (!w || !w->isVisible() || qobject_cast<QMessageBox *>(w) || w->property("watched").toBool())
        return;
    // The mark is set on the widget before the handler runs, so a dialog that stays open is not
    // handed over again on the next tick.
    w->setProperty("watched", true);
    m_handler(w);
}

// A single pass tracks brace depth; each special group is remembered by the depth at which it
// began and ends when that depth closes.
RtfText readRtf(const QByteArray &rtf)
{
    RtfText out;
    static const QList<QByteArray> skipped{"fonttbl", "colortbl", "stylesheet", "shp", "pict", "shpinst", "sp"};
    int depth = 0;
    int skipFrom = -1; // depth of the group being skipped
    int infoDepth = -1, titleDepth = -1;
    int fallback = 0;  // characters left to skip after a \u
    QString line;
    auto append = [&](QChar c) {
        // The fallback is used up before the destination is looked at, so it is also dropped
        // inside skipped groups.
        if (fallback > 0) {
            --fallback;
            return;
        }
        // The title is tested first because it sits inside the info group, whose other text is
        // discarded.
        if (titleDepth >= 0 && depth >= titleDepth)
            out.title += c;
        else if (skipFrom < 0 && infoDepth < 0)
            line += c;
    };
    for (qsizetype i = 0; i < rtf.size(); ++i) {
        const char c = rtf.at(i);
        if (uchar(c) > 127)
            out.asciiOnly = false;
        if (c == '{') {
            ++depth;
        } else if (c == '}') {
            // The depth still belongs to the closing group here, so these comparisons must come
            // before the decrement.
            if (skipFrom == depth)
                skipFrom = -1;
            if (titleDepth == depth)
                titleDepth = -1;
            if (infoDepth == depth)
                infoDepth = -1;
            if (--depth < 0)
                out.balanced = false;
            // Once the outermost group has closed, only whitespace may follow.
            if (depth == 0 && i + 1 < rtf.size() && !rtf.mid(i + 1).trimmed().isEmpty())
                out.balanced = false;
        } else if (c == '\\') {
            const char n = i + 1 < rtf.size() ? rtf.at(i + 1) : '\0';
            if (n == '\\' || n == '{' || n == '}') {
                append(QChar(n));
                ++i;
            } else if (n == '\'') {
                // Two hex digits give one Latin-1 character: \'e9 becomes 233. Skipping 3 here
                // plus the loop's own step passes all four bytes.
                append(QChar(uchar(rtf.mid(i + 2, 2).toInt(nullptr, 16))));
                i += 3;
            } else if (n == '*') {
                if (skipFrom < 0)
                    skipFrom = depth;
                ++i;
            } else {
                // A control word is letters, an optional signed number and at most one space,
                // which belongs to the word and not to the text.
                qsizetype j = i + 1;
                while (j < rtf.size() && std::isalpha(uchar(rtf.at(j))))
                    ++j;
                const QByteArray word = rtf.mid(i + 1, j - i - 1);
                qsizetype k = j;
                if (k < rtf.size() && (rtf.at(k) == '-' || std::isdigit(uchar(rtf.at(k)))))
                    ++k;
                while (k < rtf.size() && std::isdigit(uchar(rtf.at(k))))
                    ++k;
                const QByteArray param = rtf.mid(j, k - j);
                if (k < rtf.size() && rtf.at(k) == ' ')
                    ++k;
                i = k - 1;
                if (word == "u") {
                    // Values above 32767 are written as negatives and wrap back in the cast:
                    // -10179 becomes 55357, the first half of a surrogate pair.
                    append(QChar(char16_t(param.toInt())));
                    fallback = 1;
                } else if (word == "tab") {
                    append(u'\t');
                } else if (word == "par") {
                    if (skipFrom < 0 && infoDepth < 0) {
                        // Empty parts are dropped, so leading or doubled tabs add no cells and an
                        // empty paragraph gives an empty list.
                        out.lines.append(line.split(u'\t', Qt::SkipEmptyParts));
                        line.clear();
                    }
                } else if (word == "info") {
                    infoDepth = depth;
                } else if (word == "title" && infoDepth >= 0) {
                    titleDepth = depth;
                } else if (skipped.contains(word) && skipFrom < 0) {
                    skipFrom = depth;
                }
            }
        } else if (c != '\n' && c != '\r') {
            append(QChar(uchar(c)));
        }
    }
    if (depth != 0)
        out.balanced = false;
    return out;
}

// The input must be well-formed XML. A matching div may hold text only, since readElementText
// raises an error on a child element. The error string is left untouched on success.
QStringList htmlTexts(const QByteArray &html, QString *error)
{
    QStringList texts;
    QXmlStreamReader xml(html);
    while (!xml.atEnd()) {
        xml.readNext();
        // The class is matched as a whole word: "t b" counts, "title" does not.
        if (xml.isStartElement() && xml.name() == u"div"
            && xml.attributes().value(QStringLiteral("class")).toString().split(u' ').contains(u"t"))
            texts << xml.readElementText();
    }
    if (xml.hasError() && error)
        *error = xml.errorString() + QStringLiteral(" at line %1").arg(xml.lineNumber());
    return texts;
}

// The error pointer must not be null. An interpreter that fails, for instance because it lacks the
// module, leads to the next one; if none succeeds the result is empty.
QList<QList<QStringList>> readXls(const QString &path, QString *error)
{
    // Debian's xlrd lives with the system interpreter.
    for (const QString &python : {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")}) {
        QProcess p;
        p.start(python, {QStringLiteral(TAVREL_SOURCE_DIR "/tests/read_xls.py"), path});
        if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            *error = QString::fromLocal8Bit(p.readAllStandardError());
            continue;
        }
        const QJsonObject book = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
        // Warnings reject the workbook at once, without trying the other interpreter.
        if (!book.value(u"warnings").toString().isEmpty()) {
            *error = book.value(u"warnings").toString();
            return {};
        }
        QList<QList<QStringList>> sheets;
        for (const QJsonValue &sv : book.value(u"sheets").toArray()) {
            QList<QStringList> rows;
            for (const QJsonValue &rv : sv.toObject().value(u"rows").toArray()) {
                QStringList row;
                for (const QJsonValue &cell : rv.toArray())
                    row << cell.toString();
                // Only trailing blanks go, so columns keep their index: A, "", B, "" becomes A,
                // "", B. A blank row stays as an empty list.
                while (!row.isEmpty() && row.last().isEmpty())
                    row.removeLast();
                rows << row;
            }
            sheets << rows;
        }
        // Clears what a failed first interpreter may have left.
        error->clear();
        return sheets;
    }
    return {};
}

// Page numbers start at 1; zero or less leaves that end of the range open.
QString pdfText(const QString &path, int firstPage, int lastPage)
{
    QStringList args{QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8")};
    if (firstPage > 0)
        args << QStringLiteral("-f") << QString::number(firstPage);
    if (lastPage > 0)
        args << QStringLiteral("-l") << QString::number(lastPage);
    args << path << QStringLiteral("-");
    QProcess p;
    p.start(QStringLiteral("pdftotext"), args);
    p.waitForFinished(120000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Returns -1 when the output has no page count, as when the program cannot start.
int pdfPageCount(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {path});
    p.waitForFinished(60000);
    const auto m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(QString::fromUtf8(p.readAllStandardOutput()));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

ReportModel::Document held(const ReportModel::Document &doc)
{
    ReportModel::Document kept = doc;
    kept.source.reset();
    kept.pages.clear();
    // Pages are fetched from the original, because the copy has already given up its source and
    // page list.
    for (int i = 0; i < doc.pageCount(); ++i)
        kept.pages.append(doc.page(i));
    return kept;
}

QStringList pageTexts(const ReportModel::Page &page)
{
    return textsBetween(page, -1e9, 1e9);
}

// The band includes its top and excludes its bottom, so a text on the border of two adjoining
// bands is returned by just one.
QStringList textsBetween(const ReportModel::Page &page, qreal top, qreal bottom)
{
    QList<const ReportModel::Text *> in;
    for (const ReportModel::Text &t : page.texts)
        if (t.box.top() >= top && t.box.top() < bottom)
            in << &t;
    // Lines top to bottom (tops within 3 pixels share one), left to right.
    std::stable_sort(in.begin(), in.end(), [](auto *a, auto *b) { return a->box.top() < b->box.top(); });
    // Sorting takes two passes because a comparison with a tolerance built in would not be a
    // consistent ordering. Each top is measured from the first in its line, not the previous one:
    // with tops 10, 12 and 14, the first two share a line and 14 starts another.
    for (qsizetype start = 0; start < in.size();) {
        qsizetype end = start + 1;
        while (end < in.size() && in[end]->box.top() - in[start]->box.top() <= 3)
            ++end;
        std::stable_sort(in.begin() + start, in.begin() + end, [](auto *a, auto *b) { return a->box.left() < b->box.left(); });
        start = end;
    }
    QStringList out;
    for (auto *t : in)
        out << t->text;
    return out;
}

} // namespace ReportTest

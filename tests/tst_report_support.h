#pragma once

// Helpers of the report tests: readers of the saved formats that are not
// the writers' own code, and a watcher for the modal windows a handler
// opens and waits on.

#include "PageModel.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace ReportTest {

// Calls the handler once for every modal window (other than a message box)
// that comes up while the watcher lives; the handler usually looks at the
// window and closes it.
class ModalWatcher : public QObject
{
public:
    explicit ModalWatcher(std::function<void(QWidget *)> handler);

private:
    void poll();
    std::function<void(QWidget *)> m_handler;
    QTimer m_timer;
};

// The texts of an RTF document, line by line: every paragraph's texts in
// the order written, split at its tabs. Only the body counts: header
// groups, shapes and pictures are skipped.
struct RtfText
{
    QList<QStringList> lines;
    bool asciiOnly = true;  // no byte above 127 anywhere
    bool balanced = true;   // braces close and nothing follows the last one
    QString title;          // of the \info group
};
RtfText readRtf(const QByteArray &rtf);

// The texts of the positioned text boxes of a web page, read with an XML
// reader; a parse error goes to *error.
QStringList htmlTexts(const QByteArray &html, QString *error);

// Every sheet as rows of cell texts, read by xlrd (tests/read_xls.py);
// an empty list with *error set when the reader failed.
QList<QList<QStringList>> readXls(const QString &path, QString *error);

// What pdftotext reads from a PDF, with the layout kept.
QString pdfText(const QString &path, int firstPage = 0, int lastPage = 0);
int pdfPageCount(const QString &path);

// The document with every page laid out and kept, as a document built
// whole holds them: what the pages were made from may then go.
ReportModel::Document held(const ReportModel::Document &doc);

// The texts of one prepared page, in their order on the page.
QStringList pageTexts(const ReportModel::Page &page);
// The texts found within a band of the page (y from top to top + height).
QStringList textsBetween(const ReportModel::Page &page, qreal top, qreal bottom);

} // namespace ReportTest

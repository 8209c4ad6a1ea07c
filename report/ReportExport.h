#pragma once

#include "PageModel.h"

#include <QIODevice>
#include <QList>
#include <QString>

struct XlsSheet;

// The four formats a prepared report is saved in, each written from the
// page model and escaped for its format.
namespace ReportExport {

enum class Format { Html, Pdf, Xls, Rtf };

struct FormatInfo
{
    Format format;
    QString displayName; // as the save dialog offers it
    QStringList suffixes; // the first is added when the user typed none
};

// In the order the save dialog offers them.
const QList<FormatInfo> &formats();
const FormatInfo &info(Format format);

// Pages as laid out: one absolutely positioned box per page, the fonts and
// fills in a CSS style sheet, the logo inline. UTF-8, well-formed XML.
bool writeHtml(QIODevice *device, const ReportModel::Document &doc, QString *error);

// One paragraph per line of text with tab stops at the texts' anchors, the
// grey bands as shaded one-cell rows, a page break between pages. Plain
// ASCII: anything else travels as \uN.
bool writeRtf(QIODevice *device, const ReportModel::Document &doc, QString *error);

// One row per line of text, each text in the column its designer gave it;
// the pages follow one another, going on to a further sheet when one is
// full (never splitting a page).
QList<XlsSheet> xlsSheets(const ReportModel::Document &doc);
bool writeXls(QIODevice *device, const ReportModel::Document &doc, QString *error);

// Replaces the file whole or not at all; throws Failure with the reason.
// From the GUI thread the file is written on a thread of its own while the
// windows keep painting (LongWork::runAside); it returns when the file is
// complete.
void save(const ReportModel::Document &doc, Format format, const QString &path);

} // namespace ReportExport

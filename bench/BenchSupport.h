#pragma once

#include "PageModel.h"
#include "ReportRender.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

// The shortest of several runs of work, in milliseconds: the run least
// disturbed by the rest of the machine.
inline double bestOf(int runs, const std::function<void()> &work)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        work();
        best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    return best;
}

// A figure of /proc/self/status, in kB: VmHWM the peak, VmRSS the present.
inline long statusKb(const char *name)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(name) && line.size() > qsizetype(std::strlen(name)) && line[std::strlen(name)] == ':')
            return line.mid(qsizetype(std::strlen(name)) + 1).trimmed().split(' ').value(0).toLong();
    return -1;
}

inline long peakKb()
{
    return statusKb("VmHWM");
}

inline long currentKb()
{
    return statusKb("VmRSS");
}

inline void resetPeak()
{
    if (FILE *f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

// The floor of a PDF's cost: every text of every page drawn at its place,
// one font per style, with nothing else in between, on the document's paper
// as it is held. The pages are those the document holds: the texts are
// there before the clock starts.
inline void drawTextsOnly(const ReportModel::Document &doc, const QString &path)
{
    QPdfWriter pdf(path);
    pdf.setPageSize(QPageSize(doc.paperMm, QPageSize::Millimeter));
    pdf.setPageOrientation(QPageLayout::Portrait);
    pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
    pdf.setResolution(1200);
    QPainter p(&pdf);
    const qreal scale = pdf.resolution() / ReportModel::PixelsPerInch;
    p.scale(scale, scale);
    std::vector<QFont> fonts;
    for (const ReportModel::TextStyle &s : doc.styles)
        fonts.push_back(ReportRender::font(s, pdf.resolution()));
    for (int i = 0; i < doc.pages.size(); ++i) {
        if (i > 0)
            pdf.newPage();
        int current = -1;
        for (const ReportModel::Text &t : doc.pages.at(i).texts) {
            if (t.style != current)
                p.setFont(fonts[current = t.style]);
            p.drawText(t.box.bottomLeft(), t.text);
        }
    }
}

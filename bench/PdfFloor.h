#pragma once

#include "PageModel.h"
#include "ReportRender.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <vector>

// The floor of a PDF's cost: every text of every page drawn at its place,
// one font per style, with nothing else in between, on the document's paper
// as it is held.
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

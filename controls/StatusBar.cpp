#include "StatusBar.h"

#include <QLabel>

StatusBar::StatusBar(const QList<PanelDef> &panels, QWidget *parent) : QFrame(parent)
{
    for (int i = 0; i < panels.size(); ++i) {
        auto *label = new QLabel(panels[i].text, this);
        label->setObjectName(QStringLiteral("Panel%1").arg(i));
        label->setFrameStyle(QFrame::Panel | (panels[i].raised ? QFrame::Raised : QFrame::Sunken));
        label->setTextFormat(Qt::PlainText);
        label->setContentsMargins(2, 0, 2, 0);
        m_panels << label;
        m_widths << panels[i].width;
    }
}

void StatusBar::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    int x = 0;
    for (int i = 0; i < m_panels.size(); ++i) {
        const bool last = i == m_panels.size() - 1;
        const int w = last ? std::max(m_widths[i], width() - x) : m_widths[i];
        m_panels[i]->setGeometry(x, 0, w, height());
        x += w;
    }
}

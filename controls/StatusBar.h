#pragma once

#include <QFrame>
#include <QList>

class QLabel;

// A status bar of fixed-width text panels; the last one reaches the right
// edge.
class StatusBar : public QFrame
{
    Q_OBJECT
public:
    struct PanelDef
    {
        int width;
        bool raised;
        QString text;
    };

    StatusBar(const QList<PanelDef> &panels, QWidget *parent = nullptr);

    QLabel *panel(int index) const { return m_panels.at(index); }
    int panelCount() const { return int(m_panels.size()); }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QList<QLabel *> m_panels;
    QList<int> m_widths;
};

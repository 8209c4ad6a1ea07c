#include "BusyAnimation.h"

#include "Fonts.h"

#include <QFrame>
#include <QPainter>
#include <QTimerEvent>

#include <cmath>

TBusyAnimation::TBusyAnimation(QWidget *parent) : QWidget(parent)
{
    resize(FrameSize);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TBusyAnimation::start()
{
    m_running = true;
    syncTimer();
}

void TBusyAnimation::stop()
{
    m_running = false;
    syncTimer();
}

void TBusyAnimation::setCurrentFrame(int frame)
{
    frame = ((frame % FrameCount) + FrameCount) % FrameCount;
    if (frame == m_frame)
        return;
    m_frame = frame;
    update();
}

void TBusyAnimation::syncTimer()
{
    // A hidden animation has nothing to show, so it does not wake the program.
    if (m_running && isVisible()) {
        if (!m_timer.isActive())
            m_timer.start(FrameInterval, this);
    } else {
        m_timer.stop();
    }
}

void TBusyAnimation::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    syncTimer();
}

void TBusyAnimation::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    syncTimer();
}

void TBusyAnimation::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timer.timerId()) {
        QWidget::timerEvent(event);
        return;
    }
    setCurrentFrame(m_frame + 1);
}

void TBusyAnimation::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintFrame(p, m_frame);
}

void TBusyAnimation::paintFrame(QPainter &p, int frame)
{
    p.save();
    p.fillRect(QRect(QPoint(0, 0), FrameSize), Qt::white);
    p.setRenderHint(QPainter::Antialiasing);

    // A ring of twelve dots; the lit one moves a place per frame and the
    // ones behind it fade out.
    const QPointF centre(62, 50);
    const double ring = 24, dot = 4.6;
    const QColor lit(0x2f, 0x56, 0x80), dim(0xd4, 0xd9, 0xe0);
    p.setPen(Qt::NoPen);
    for (int k = 0; k < FrameCount; ++k) {
        const double angle = 2 * M_PI * k / FrameCount - M_PI / 2;
        const int behind = ((frame - k) % FrameCount + FrameCount) % FrameCount;
        const double t = behind < 5 ? 1.0 - behind / 5.0 : 0.0;
        const QColor c = QColor::fromRgbF(dim.redF() + (lit.redF() - dim.redF()) * t,
                                          dim.greenF() + (lit.greenF() - dim.greenF()) * t,
                                          dim.blueF() + (lit.blueF() - dim.blueF()) * t);
        p.setBrush(c);
        const double r = dot * (0.8 + 0.3 * t);
        p.drawEllipse(centre + QPointF(ring * std::cos(angle), ring * std::sin(angle)), r, r);
    }

    p.setFont(uiFont(QStringLiteral("Verdana"), 13, true, true));
    p.setPen(QColor(0x50, 0x50, 0x50));
    p.drawText(QRect(100, 0, 150, 100), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Aguarde..."));
    p.restore();
}

QFrame *createBusyPanel(QWidget *parent, const QRect &geometry, const QPoint &animationAt, bool running,
                        TBusyAnimation **animation)
{
    auto *panel = new QFrame(parent);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setGeometry(geometry);
    panel->setAutoFillBackground(true);
    panel->setStyleSheet(QStringLiteral("#Panel1 { background: white; border: none; }"));
    panel->setFrameShape(QFrame::NoFrame);
    panel->hide();
    auto *a = new TBusyAnimation(panel);
    a->setObjectName(QStringLiteral("RxGIFAnimator1"));
    a->setGeometry(QRect(animationAt, TBusyAnimation::FrameSize));
    if (running)
        a->start();
    *animation = a;
    return panel;
}

#pragma once

#include <QBasicTimer>
#include <QWidget>

// The looping picture of the busy panels: 250 x 100 pixels, 12 frames of
// 70 ms each. It only ticks while it runs and can be seen.
class TBusyAnimation : public QWidget
{
    Q_OBJECT
public:
    static constexpr int FrameCount = 12;
    static constexpr int FrameInterval = 70; // ms
    static constexpr QSize FrameSize{250, 100};

    explicit TBusyAnimation(QWidget *parent = nullptr);

    void start();
    void stop();
    bool isRunning() const { return m_running; }
    int currentFrame() const { return m_frame; }
    void setCurrentFrame(int frame);

    QSize sizeHint() const override { return FrameSize; }

    // One frame, drawn into the top-left 250 x 100 pixels of the painter.
    static void paintFrame(QPainter &painter, int frame);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    void syncTimer();

    QBasicTimer m_timer;
    bool m_running = false;
    int m_frame = 0;
};

class QFrame;

// The busy panel every long-working window has: white, without a frame,
// hidden at start, holding the animation "RxGIFAnimator1" at the given
// place. The animation is created running or not, as the window wants.
QFrame *createBusyPanel(QWidget *parent, const QRect &geometry, const QPoint &animationAt, bool running,
                        TBusyAnimation **animation);

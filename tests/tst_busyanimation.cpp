/*
 * Paints each frame into an image to prove that the frames all differ, then runs a visible widget
 * under an event filter to prove that a timer event advances it by one frame, wrapping after the
 * last, until it is stopped.
 */
#include "BusyAnimation.h"

#include <QPainter>
#include <QTest>

class TestBusyAnimation : public QObject
{
    Q_OBJECT
private slots:
    void twelveDistinctFrames()
    {
        QList<QImage> frames;
        for (int f = 0; f < TBusyAnimation::FrameCount; ++f) {
            QImage img(TBusyAnimation::FrameSize, QImage::Format_RGB32);
            QPainter p(&img);
            TBusyAnimation::paintFrame(p, f);
            p.end();
            // Images compare by their pixels, so a frame repeated under another index fails here
            // with that index.
            QVERIFY2(!frames.contains(img), qPrintable(QString::number(f)));
            frames << img;
        }
        QCOMPARE(TBusyAnimation::FrameCount, 12);
        QCOMPARE(TBusyAnimation::FrameSize, QSize(250, 100));
    }

    void loopsWhileRunning()
    {
        TBusyAnimation anim;
        QCOMPARE(anim.size(), QSize(250, 100));
        // The frame shown when each tick arrives.
        struct Ticks : QObject
        {
            TBusyAnimation *a;
            QList<int> seen;
            bool eventFilter(QObject *, QEvent *e) override
            {
                if (e->type() == QEvent::Timer)
                    seen << a->currentFrame();
                // Letting the event through is what allows the widget to advance after its frame
                // was noted.
                return false;
            }
        } ticks;
        ticks.a = &anim;
        anim.installEventFilter(&ticks);
        // Starting at 10 puts the wrap within three ticks: 10, 11, 0.
        anim.setCurrentFrame(10);
        anim.start();
        anim.show();
        QVERIFY(QTest::qWaitForWindowExposed(&anim));
        QTRY_VERIFY(ticks.seen.size() >= 3);
        QCOMPARE(ticks.seen.mid(0, 3), (QList<int>{10, 11, 0}));

        anim.stop();
        QVERIFY(!anim.isRunning());
        const int stoppedAt = anim.currentFrame();
        ticks.seen.clear();
        QTest::qWait(3 * TBusyAnimation::FrameInterval);
        QVERIFY(ticks.seen.isEmpty());
        QCOMPARE(anim.currentFrame(), stoppedAt);
    }
};

QTEST_MAIN(TestBusyAnimation)
#include "tst_busyanimation.moc"

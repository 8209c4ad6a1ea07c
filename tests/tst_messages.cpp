/*
 * Drives real message boxes from one thread: a test first arms a polling timer, then makes a call
 * that blocks in a modal box, and the timer fires inside that box's own event loop to record and
 * click it. The call can therefore only return once the box has been answered, and the test
 * compares the recorded values straight after. Arming the timer must come before whatever opens
 * the box. The other tests cover the window icon and the arguments a guarded handler accepts.
 */
#include "Application.h"
#include "Failure.h"
#include "MessageBox.h"

#include <QAbstractButton>
#include <QDialog>
#include <QIcon>
#include <QImage>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <type_traits>

// The three kinds of box, and the one report of failures no handler caught.
class TestMessages : public QObject
{
    Q_OBJECT

    struct Seen
    {
        // The defaults differ from what the tests expect of title, icon, buttons and modality, so
        // a box that was never recorded fails the comparisons.
        QString title, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QStringList buttons;
        bool modal = false;
    };

    // Answers the next box after recording what it shows.
    static void answerNext(Seen *seen)
    {
        // The timer has no parent and deletes itself once it has answered a box. It writes through
        // the given pointer, so the Seen must live until then.
        auto *poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, poll, [poll, seen] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            // Stopping before the click keeps this poll to one box. Deletion is deferred because
            // the lambda is still running from the timer's own signal.
            poll->stop();
            poll->deleteLater();
            seen->title = box->windowTitle();
            seen->text = box->text();
            seen->icon = box->icon();
            seen->modal = box->isModal();
            for (QAbstractButton *b : box->buttons())
                seen->buttons << b->text();
            // Clicking closes the box and ends its loop, so everything has to be read before this.
            box->buttons().first()->click();
        });
        poll->start(10);
    }

private slots:
    // The program's icon, on every window it opens, with no window setting
    // it on its own.
    void everyWindowShowsTheProgramsIcon()
    {
        const QImage icon = QIcon(QStringLiteral(":/assets/tavrel.svg")).pixmap(32, 32).toImage();
        // Two null images compare equal, so without this check a resource that failed to load
        // could let the comparisons below pass.
        QVERIFY(!icon.isNull());
        QWidget window;
        QDialog dialog;
        QMessageBox box;
        for (QWidget *w : {static_cast<QWidget *>(&window), static_cast<QWidget *>(&dialog), static_cast<QWidget *>(&box)})
            QCOMPARE(w->windowIcon().pixmap(32, 32).toImage(), icon);
    }

    void kinds_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("icon");
        QTest::newRow("information") << 0 << "Informação" << int(QMessageBox::Information);
        QTest::newRow("warning") << 1 << "Aviso" << int(QMessageBox::Warning);
        QTest::newRow("error") << 2 << "Erro" << int(QMessageBox::Critical);
    }
    void kinds()
    {
        QFETCH(int, kind);
        QFETCH(QString, title);
        QFETCH(int, icon);
        Seen seen;
        answerNext(&seen);
        const QString text = QStringLiteral("Linha 1\r\rLinha 3 <b>não</b> é HTML");
        if (kind == 0)
            Msg::information(text);
        else if (kind == 1)
            Msg::warning(text);
        else
            Msg::error(text);
        QCOMPARE(seen.title, title);
        QCOMPARE(int(seen.icon), icon);
        QCOMPARE(seen.buttons, QStringList{"OK"});
        QVERIFY(seen.modal);
        QCOMPARE(seen.text, QStringLiteral("Linha 1\n\nLinha 3 <b>não</b> é HTML"));
    }

    // A guarded handler takes what its handler takes and nothing more: a
    // private signal's tag, null on a queued connection, never reaches it.
    void guardedTakesItsHandlersArguments()
    {
        // Qt hands a functor as many signal arguments as it can take, so a wrapper accepting
        // anything would be given the tag too. These checks fail at compile time.
        static_assert(std::is_invocable_v<decltype(guarded([] {}))>);
        static_assert(!std::is_invocable_v<decltype(guarded([] {})), int>);
        static_assert(std::is_invocable_v<decltype(guarded([](int) {})), int>);
        static_assert(!std::is_invocable_v<decltype(guarded([](int) {}))>);

        bool finished = false;
        QThread *thread = QThread::create([] {});
        QObject::connect(thread, &QThread::finished, qApp, guarded([&finished] { finished = true; }),
            Qt::QueuedConnection);
        thread->start();
        // The queued handler runs only when this thread handles events, which the macro does while
        // it waits.
        QTRY_VERIFY(finished);
        // The finished signal comes shortly before the thread has really ended, and deleting a
        // QThread that still runs aborts the program.
        thread->wait();
        delete thread;

        int got = -1;
        QSpinBox box;
        QObject::connect(&box, &QSpinBox::valueChanged, &box, guarded([&got](int v) { got = v; }));
        // A new spin box holds 0 and allows up to 99, so 7 is a real change and emits the signal
        // at once.
        box.setValue(7);
        QCOMPARE(got, 7);
    }

    void uncaughtFailureBecomesOneBoxAndTheProgramGoesOn_data()
    {
        QTest::addColumn<bool>("throughEvent");
        QTest::newRow("guarded handler") << false;
        QTest::newRow("event handler") << true;
    }
    void uncaughtFailureBecomesOneBoxAndTheProgramGoesOn()
    {
        QFETCH(bool, throughEvent);
        setApplicationTitle(QStringLiteral("Manutenção Sistema Nota Eletrônica  - Tavrel"));
        Seen seen;
        answerNext(&seen);
        if (throughEvent) {
            // A failure escaping an event handler is caught by the application.
            struct Thrower : QObject
            {
                bool event(QEvent *e) override
                {
                    if (e->type() == QEvent::User)
                        throw Failure(QStringLiteral("Disco cheio"));
                    return QObject::event(e);
                }
            } thrower;
            QEvent user(QEvent::User); // sendEvent does not take the event
            QCoreApplication::sendEvent(&thrower, &user);
        } else {
            // click() calls the handler directly, even on a button never shown, so the box has
            // come and gone when it returns.
            QPushButton button;
            QObject::connect(&button, &QPushButton::clicked, &button,
                             guarded([] { throw Failure(QStringLiteral("Disco cheio")); }));
            button.click();
        }
        QCOMPARE(seen.title, QStringLiteral("Manutenção Sistema Nota Eletrônica  - Tavrel"));
        QCOMPARE(seen.text, QStringLiteral("Disco cheio"));
        QCOMPARE(seen.icon, QMessageBox::Critical);
        QCOMPARE(seen.buttons, QStringList{"OK"});

        // The program goes on: the next box is shown and answered as usual.
        Seen next;
        // The first poll stopped after its box, so this one needs its own or it would wait for a
        // click forever.
        answerNext(&next);
        Msg::information(QStringLiteral("depois"));
        QCOMPARE(next.text, QStringLiteral("depois"));
    }
};

int main(int argc, char **argv)
{
    // Built before the test object because widgets need an application, and in place of
    // QTEST_MAIN, which would create a plain QApplication.
    Application app(argc, argv);
    TestMessages t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_messages.moc"

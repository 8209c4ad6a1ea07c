// QtKeychain runs its jobs one after another through a single queue object
// that lives in the thread which first used it, and a backend's answers come
// through that thread's event loop. So every job of the program runs on one
// thread kept for the purpose; the callers hand the job over and wait.
#include "Keyring.h"

#include "Waiting.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QMutex>
#include <QSemaphore>
#include <QThread>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include <functional>
#include <memory>

namespace {

const QString kService = QStringLiteral("tavrel");

const QString kSecrets = QStringLiteral("org.freedesktop.secrets");

// Whether the Secret Service's default collection is there and unlocked:
// only then does a write or a read need no prompt. A missing collection
// would have the keyring ask for a new keyring's password, a locked one
// for its password, in a window of the keyring's own that the program's
// windows cannot wait for. A service not running is not started: it could
// only begin with nothing unlocked. Runs on the keyring's thread.
bool defaultCollectionOpen(int waitMs, QString *why)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        *why = QStringLiteral("sem barramento de sessão D-Bus");
        return false;
    }
    QDBusMessage owner = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    owner << kSecrets;
    const QDBusMessage hasOwner = bus.call(owner, QDBus::Block, waitMs);
    if (hasOwner.type() != QDBusMessage::ReplyMessage || hasOwner.arguments().value(0).toBool() != true) {
        *why = QStringLiteral("nenhum chaveiro (Secret Service) em execução");
        return false;
    }
    QDBusMessage get = QDBusMessage::createMethodCall(
        kSecrets, QStringLiteral("/org/freedesktop/secrets/aliases/default"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
    const QDBusMessage locked = bus.call(get, QDBus::Block, waitMs);
    if (locked.type() != QDBusMessage::ReplyMessage || locked.arguments().isEmpty()) {
        *why = QStringLiteral("o chaveiro não tem coleção padrão");
        return false;
    }
    if (qvariant_cast<QDBusVariant>(locked.arguments().constFirst()).variant().toBool()) {
        *why = QStringLiteral("o chaveiro padrão está bloqueado");
        return false;
    }
    return true;
}

// Filled on the keyring's thread, read by the caller once it is released.
struct Outcome
{
    QMutex mutex;
    bool ok = false;
    bool unavailable = false; // asked nothing of the keyring: it could only prompt
    QString value;
    QString error;
    QSemaphore finished;
};

QMutex g_lock;
QThread *g_thread = nullptr;
QObject *g_context = nullptr; // lives in g_thread: the jobs run in its name
bool g_stopped = false;

void stopThread()
{
    const QMutexLocker lock(&g_lock);
    g_stopped = true;
    if (!g_thread)
        return;
    g_thread->quit();
    // A job still waiting for the keyring keeps its thread to the end of
    // the process rather than hold the program's exit.
    if (g_thread->wait(2000)) {
        delete g_context;
        delete g_thread;
    }
    g_thread = nullptr;
    g_context = nullptr;
}

// Null once the application has ended: QtKeychain's queue cannot move to
// another thread, so the first one is never replaced.
QObject *jobContext()
{
    const QMutexLocker lock(&g_lock);
    if (!g_thread && !g_stopped) {
        g_thread = new QThread;
        g_thread->setObjectName(QStringLiteral("keyring"));
        g_context = new QObject;
        g_context->moveToThread(g_thread);
        g_thread->start();
        qAddPostRoutine(stopThread);
    }
    return g_context;
}

bool onGuiThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

bool run(const std::function<QKeychain::Job *()> &make, const QString &entry, int waitMs, QString *value,
         QString *error)
{
    QObject *context = jobContext();
    if (!context) {
        *error = QStringLiteral("o programa está terminando");
        return false;
    }
    auto outcome = std::make_shared<Outcome>();
    const bool gui = onGuiThread();
    QMetaObject::invokeMethod(
        context,
        [outcome, make, gui, waitMs] {
            // Wakes the GUI thread's wait, which sleeps until an event.
            const auto finish = [outcome, gui] {
                outcome->finished.release();
                if (gui)
                    if (QCoreApplication *app = QCoreApplication::instance())
                        QMetaObject::invokeMethod(app, [] {}, Qt::QueuedConnection);
            };
            QString closed;
            if (!defaultCollectionOpen(waitMs, &closed)) {
                {
                    const QMutexLocker lock(&outcome->mutex);
                    outcome->unavailable = true;
                    outcome->error = closed;
                }
                finish();
                return;
            }
            QKeychain::Job *job = make();
            QObject::connect(job, &QKeychain::Job::finished, job, [outcome, finish](QKeychain::Job *done) {
                {
                    const QMutexLocker lock(&outcome->mutex);
                    outcome->ok = done->error() == QKeychain::NoError;
                    if (done->error() == QKeychain::EntryNotFound)
                        outcome->error = QStringLiteral("nenhuma senha guardada");
                    else
                        outcome->error = done->errorString();
                    if (auto *reading = qobject_cast<QKeychain::ReadPasswordJob *>(done))
                        outcome->value = reading->textData();
                }
                finish();
            });
            job->start();
        },
        Qt::QueuedConnection);

    bool answered = false;
    if (gui) {
        bool late = false;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, [&late] { late = true; });
        timer.start(waitMs);
        waitUntil([&] { return late || outcome->finished.available() > 0; }, QEventLoop::ExcludeUserInputEvents);
        answered = outcome->finished.tryAcquire();
    } else {
        answered = outcome->finished.tryAcquire(1, waitMs);
    }
    if (!answered) {
        *error = QStringLiteral("o chaveiro não respondeu em %1 s").arg(waitMs / 1000.0);
        return false;
    }
    const QMutexLocker lock(&outcome->mutex);
    if (outcome->unavailable) {
        *error = outcome->error;
        return false;
    }
    if (!outcome->ok) {
        *error = QStringLiteral("%1 (%2)").arg(outcome->error, entry);
        return false;
    }
    if (value)
        *value = outcome->value;
    return true;
}

} // namespace

namespace Keyring {

QString entryFor(const QString &user, const QString &host, int port, const QString &database)
{
    return QStringLiteral("%1@%2:%3/%4").arg(user, host).arg(port).arg(database);
}

bool store(const QString &entry, const QString &password, QString *error, int waitMs)
{
    return run(
        [entry, password] {
            auto *job = new QKeychain::WritePasswordJob(kService);
            job->setKey(entry);
            job->setTextData(password);
            return job;
        },
        entry, waitMs, nullptr, error);
}

bool read(const QString &entry, QString *password, QString *error, int waitMs)
{
    return run(
        [entry] {
            auto *job = new QKeychain::ReadPasswordJob(kService);
            job->setKey(entry);
            return job;
        },
        entry, waitMs, password, error);
}

} // namespace Keyring

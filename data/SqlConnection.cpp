#include "SqlConnection.h"

#include "DataSet.h"
#include "Failure.h"
#include "Settings.h"
#include "StreamingSelect.h"
#include "Waiting.h"

#include <QAtomicInt>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>

#include <chrono>
#include <exception>
#include <mutex>

#include <sys/socket.h>

QString sqlErrorText(const QSqlError &e)
{
    QString text = e.databaseText().trimmed();
    const QString driver = e.driverText().trimmed();
    if (text.isEmpty())
        return driver;
    if (!driver.isEmpty() && !text.contains(driver))
        text += QStringLiteral(" (%1)").arg(driver);
    return text;
}

namespace {

// The session's TLS version, empty on a plain connection.
bool encrypted(const QSqlDatabase &db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SHOW SESSION STATUS LIKE 'Ssl_version'")) || !q.next())
        return false;
    return !q.value(1).toString().trimmed().isEmpty();
}

QString sslOption(const char *name, const QString &path)
{
    // The driver splits its option string at ';', so such a path cannot pass.
    if (path.contains(u';'))
        throw Failure(QStringLiteral("Caminho de certificado inválido na configuração: %1").arg(path));
    return QStringLiteral("%1=%2;").arg(QLatin1String(name), path);
}

// The client library's codes for a connection that is gone: server gone
// away, connection lost during a query, no connection, broken pipe.
bool connectionLost(const QSqlError &e)
{
    static const QStringList codes{QStringLiteral("2006"), QStringLiteral("2013"), QStringLiteral("2002"),
                                   QStringLiteral("2003"), QStringLiteral("2055")};
    return codes.contains(e.nativeErrorCode());
}

// Rows between two reports of a selection's progress.
constexpr int kProgressRows = 1000;

} // namespace

SqlConnection::SqlConnection(QObject *parent) : QObject(parent), m_thread(new QThread), m_context(new QObject)
{
    static QAtomicInt counter;
    m_name = QStringLiteral("ConectaSite-%1").arg(counter.fetchAndAddRelaxed(1));
    m_thread->setObjectName(m_name);
    m_context->moveToThread(m_thread);
    m_thread->start();
}

SqlConnection::~SqlConnection()
{
    for (const QPointer<DataSet> &set : std::as_const(m_sets))
        if (set)
            set->close();
    // No event loop to wait in: the program may be ending.
    QMetaObject::invokeMethod(
        m_context,
        [this] {
            if (QSqlDatabase::contains(m_name)) {
                QSqlDatabase::database(m_name, false).close();
                QSqlDatabase::removeDatabase(m_name);
            }
        },
        Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_context;
    delete m_thread;
}

namespace {
// The connection whose statement the GUI thread waits for now, and since
// when (steady clock, ms).
std::atomic<SqlConnection *> g_waiting { nullptr };
std::atomic<qint64> g_waitingSince { 0 };
std::mutex g_cancelling;
// A wait shorter than this is no wait a person reacts to: an Esc meant for
// something else must not cut a statement sent by a timer.
constexpr qint64 CancelAfterMs = 250;

qint64 nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

bool SqlConnection::cancelWaiting()
{
    // Held while the wait may end, so the connection cannot stop waiting
    // between the look and the cut.
    const std::lock_guard<std::mutex> lock(g_cancelling);
    SqlConnection *c = g_waiting.load();
    if (!c || nowMs() - g_waitingSince.load() < CancelAfterMs)
        return false;
    const int socket = c->m_socket.load();
    if (socket < 0 || c->m_cancelled.exchange(true))
        return false;
    c->m_reconnect = true;
    // The worker's blocked read returns with an error; the socket itself is
    // closed with the connection, on the worker.
    ::shutdown(socket, SHUT_RDWR);
    return true;
}

void SqlConnection::inWorker(const std::function<void()> &job)
{
    bool done = false;
    std::exception_ptr error;
    ++m_waiting;
    m_cancelled = false;
    // An outer wait of another connection gets the cut back after this one.
    SqlConnection *outer = g_waiting.exchange(this);
    const qint64 outerSince = g_waitingSince.exchange(nowMs());
    QMetaObject::invokeMethod(
        m_context,
        [&] {
            try {
                if (m_reconnect.exchange(false))
                    m_lost = true;
                job();
            } catch (...) {
                error = std::current_exception();
            }
            // The end is told on the waiting thread, which then wakes.
            QMetaObject::invokeMethod(this, [&done] { done = true; }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    QElapsedTimer waited;
    waited.start();
    waitUntil([&done] { return done; }, QEventLoop::ExcludeUserInputEvents);
    {
        const std::lock_guard<std::mutex> lock(g_cancelling);
        g_waiting = outer;
        g_waitingSince = outerSince;
    }
    --m_waiting;
    if (!error)
        return;
    if (m_cancelled.exchange(false))
        throw CancelledFailure();
    // A failure that came when the wait reached the configured bound is the
    // server not answering, whatever words the driver found for it.
    const int bound = m_timeoutS.load();
    if (bound > 0 && waited.elapsed() >= bound * 1000LL - 500) {
        try {
            std::rethrow_exception(error);
        } catch (const TimeoutFailure &) {
            throw;
        } catch (const Failure &f) {
            throw TimeoutFailure(bound, f.message());
        }
    }
    std::rethrow_exception(error);
}

void SqlConnection::attach(DataSet *set)
{
    // Short-lived queries (a check's statements) come and go: the list keeps
    // only the living.
    m_sets.removeIf([](const QPointer<DataSet> &p) { return p.isNull(); });
    m_sets.append(set);
}

// Runs on the worker.
void SqlConnection::connectNow() { connectNow(Settings::load()); }

void SqlConnection::connectNow(const Settings &s)
{
    QSqlDatabase db = QSqlDatabase::contains(m_name) ? QSqlDatabase::database(m_name, false)
                                                     : QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), m_name);
    if (!db.isValid())
        throw Failure(QStringLiteral("Driver MySQL (QMYSQL) não disponível"));
    db.close();
    db.setHostName(s.dbHost);
    db.setPort(s.dbPort);
    db.setDatabaseName(s.dbName);
    db.setUserName(s.dbUser);
    db.setPassword(s.dbPassword);

    m_timeoutS = s.dbTimeoutS;
    // A server that stops answering fails the statement after the time-out
    // instead of holding the program.
    QString options = QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=%1;MYSQL_OPT_READ_TIMEOUT=%2;MYSQL_OPT_WRITE_TIMEOUT=%2;")
                          .arg(std::min(15, s.dbTimeoutS))
                          .arg(s.dbTimeoutS);
    if (!s.sslCa.isEmpty()) {
        options += sslOption("SSL_CA", s.sslCa);
        if (!s.sslCert.isEmpty())
            options += sslOption("SSL_CERT", s.sslCert);
        if (!s.sslKey.isEmpty())
            options += sslOption("SSL_KEY", s.sslKey);
    }
    db.setConnectOptions(options);

    m_socket = -1;
    const bool opened = db.open();
    // Not kept once used, so no later text can be made from it.
    db.setPassword(QString());
    if (!opened)
        throw Failure(sqlErrorText(db.lastError()));
    m_socket = StreamingSelect::socketOf(db);
    // With a CA file the connection must be encrypted: the driver falls
    // back to plain text, without a word, when the server offers no TLS.
    if (!s.sslCa.isEmpty() && !encrypted(db)) {
        db.close();
        throw Failure(QStringLiteral("O servidor não ofereceu conexão cifrada (TLS), exigida pelo certificado CA configurado."));
    }
    m_lost = false;
}

void SqlConnection::open()
{
    m_open = false;
    inWorker([this] { connectNow(); });
    m_open = true;
}

void SqlConnection::open(const Settings &settings)
{
    m_open = false;
    inWorker([this, &settings] { connectNow(settings); });
    m_open = true;
}

void SqlConnection::close()
{
    for (const QPointer<DataSet> &set : std::as_const(m_sets))
        if (set)
            set->close();
    m_open = false;
    inWorker([this] {
        if (QSqlDatabase::contains(m_name))
            QSqlDatabase::database(m_name, false).close();
        m_lost = false;
    });
}

void SqlConnection::startTransaction()
{
    if (!m_open)
        throw Failure(QStringLiteral("Conexão com o banco de dados fechada"));
    inWorker([this] {
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        if (m_lost)
            connectNow();
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ"))) {
            m_lost = connectionLost(q.lastError());
            throw Failure(sqlErrorText(q.lastError()));
        }
        if (!db.transaction()) {
            m_lost = connectionLost(db.lastError());
            throw Failure(sqlErrorText(db.lastError()));
        }
    });
}

void SqlConnection::commit()
{
    inWorker([this] {
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        if (!db.commit()) {
            m_lost = connectionLost(db.lastError());
            throw Failure(sqlErrorText(db.lastError()));
        }
    });
}

void SqlConnection::rollback()
{
    inWorker([this] {
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        if (!db.rollback()) {
            m_lost = connectionLost(db.lastError());
            throw Failure(sqlErrorText(db.lastError()));
        }
    });
}

SqlConnection::Result SqlConnection::run(const QString &statement, const QVariantList &values, bool select,
                                         const DataSet *typeAs)
{
    if (!m_open)
        throw Failure(QStringLiteral("Conexão com o banco de dados fechada"));
    Result result;
    inWorker([&] {
        // A connection lost at an earlier statement comes back first.
        if (m_lost)
            connectNow();
        const QSqlDatabase db = QSqlDatabase::database(m_name, false);
        const auto fail = [&](const QSqlError &e) {
            m_lost = connectionLost(e);
            throw Failure(sqlErrorText(e));
        };
        // A selection streams: the rows are converted as the server sends
        // them, and nothing holds the whole raw result.
        if (select && StreamingSelect::available(db)) {
            try {
                result = StreamingSelect::run(
                    db, statement, values, typeAs, [this](int received) { emit rowsReceived(received); });
            } catch (const QSqlError &e) {
                fail(e);
            }
            return;
        }
        QSqlQuery q(db);
        q.setForwardOnly(true);
        // Exact decimals arrive as text and become Decimal, never a double.
        q.setNumericalPrecisionPolicy(QSql::HighPrecision);
        if (!q.prepare(statement))
            fail(q.lastError());
        for (const QVariant &v : values)
            q.addBindValue(v);
        if (!q.exec())
            fail(q.lastError());
        if (!select)
            return;
        const QSqlRecord rec = q.record();
        for (int i = 0; i < rec.count(); ++i)
            result.columns.append(rec.fieldName(i));
        const qsizetype width = result.columns.size();
        while (q.next()) {
            for (int i = 0; i < width; ++i)
                result.cells.append(q.value(i));
            if (++result.rows % kProgressRows == 0)
                emit rowsReceived(result.rows);
        }
        if (q.lastError().isValid())
            fail(q.lastError());
        if (typeAs && typeAs->hasDeclaredFields()) {
            result.cells = typeAs->typedCells(result.columns, std::move(result.cells), result.rows);
            result.typed = true;
        }
    });
    return result;
}

SqlConnection::Trace SqlConnection::trace()
{
    Trace t;
    inWorker([&] {
        if (!QSqlDatabase::contains(m_name))
            return;
        const QSqlDatabase db = QSqlDatabase::database(m_name, false);
        const QSqlError e = db.lastError();
        t.texts = QStringList{e.text(), e.databaseText(), e.driverText(), db.connectOptions()};
        t.passwordKept = !db.password().isEmpty();
        t.nativeCode = e.nativeErrorCode();
    });
    return t;
}

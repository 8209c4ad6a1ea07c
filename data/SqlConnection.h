#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <atomic>
#include <functional>

class DataSet;
class QSqlError;
class QThread;
struct Settings;

// The driver's and the server's words for a failure, as the user sees them.
QString sqlErrorText(const QSqlError &error);

// The program's one database connection. It lives in a worker thread of its
// own, so a server that answers slowly, or not at all, never holds the
// window: each call hands its work to that thread and waits in a local event
// loop, where painting and timers go on and user input is held back until
// the answer. Every wait is bounded by the settings' time-out, and a
// connection lost that way is opened again, from the same settings, at the
// next statement. Every failure comes back as a Failure carrying the
// driver's or the server's own message.
class SqlConnection : public QObject
{
    Q_OBJECT
public:
    explicit SqlConnection(QObject *parent = nullptr);
    ~SqlConnection() override;

    // Reads the settings anew and connects; throws Failure.
    void open();
    // Connects with these values instead of the file's, to try values not
    // saved yet; a connection lost later is opened again from the file.
    void open(const Settings &settings);
    // Closes every data set of the connection first, then the connection.
    void close();
    bool isOpen() const { return m_open; }

    // Repeatable read, as the access log wants it.
    void startTransaction();
    void commit();
    void rollback();

    // Cuts short the statement some connection is waiting for, from any
    // thread (Esc read off the GUI thread): its socket is shut, so the
    // worker's call fails at once, the wait throws CancelledFailure and the
    // connection is opened again at the next statement. False when no
    // statement was waiting.
    static bool cancelWaiting();

    // A statement is on its way: a timer that would send another skips.
    bool busy() const { return m_waiting > 0; }

    struct Result
    {
        QStringList columns;
        QVector<QVariant> cells;
        int rows = 0;
        bool typed = false; // cells in typeAs' declared types
    };
    // Runs one statement with its values bound in order; the whole result
    // of a selection, already in the declared types of typeAs when it has
    // some, so that the converting is done off the GUI thread too. Throws
    // Failure.
    Result run(const QString &statement, const QVariantList &values, bool select, const DataSet *typeAs = nullptr);

    // What the connection holds of its last attempt, for checks that no
    // secret stays behind: the error texts, the options, whether a password
    // is kept; and the client library's error number, for telling the
    // failure in the user's words.
    struct Trace
    {
        QStringList texts;
        bool passwordKept = false;
        QString nativeCode;
    };
    Trace trace();

    QString connectionName() const { return m_name; }
    void attach(DataSet *set);

signals:
    // Rows of a selection received so far, now and then while it arrives.
    void rowsReceived(int rows);

private:
    // Runs the job on the connection's thread and waits for its end;
    // rethrows what it threw.
    void inWorker(const std::function<void()> &job);
    void connectNow();
    void connectNow(const Settings &s);

    QString m_name;
    QThread *m_thread;
    QObject *m_context; // lives in m_thread: the jobs run in its name
    QList<QPointer<DataSet>> m_sets;
    int m_waiting = 0;
    std::atomic_int m_timeoutS { 0 }; // the bound of the last connection, set on the worker
    std::atomic_int m_socket { -1 };  // the connection's socket, set on the worker
    std::atomic_bool m_cancelled { false }; // the present wait was cut short
    std::atomic_bool m_reconnect { false }; // its socket is gone: connect again first
    bool m_open = false;
    bool m_lost = false; // touched by the worker only
};

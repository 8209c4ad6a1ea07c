/*
 * Runs a mariadbd on a copied data folder and gives tests an admin connection to it. start
 * launches the process and waitReady polls until the admin login works; only then can exec, scalar
 * and resetSchema be used, as they all go through admin. stop and kill close the client side of
 * that connection, and admin opens it again after a restart. Setup errors end the run through
 * qFatal instead of being returned.
 */
#include "TestServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>
#include <QThread>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

QString templateDir()
{
    const QString dir = qEnvironmentVariable("TAVREL_DB_TEMPLATE");
    if (dir.isEmpty())
        qFatal("TAVREL_DB_TEMPLATE is not set (run the tests through ctest)");
    return dir;
}

QString readSecret(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    // Trimmed because a newline at the end of the file would otherwise become part of the
    // password.
    return QString::fromUtf8(f.readAll()).trimmed();
}

} // namespace

int freeLoopbackPort()
{
    QTcpServer s;
    // Port 0 lets the system choose an unused port. The socket closes on return, which leaves the
    // port for mariadbd to bind.
    if (!s.listen(QHostAddress::LocalHost, 0))
        qFatal("no free port");
    return s.serverPort();
}

TestServer::TestServer()
{
    m_dir.setAutoRemove(true);
    const QString tpl = templateDir();
    m_adminPassword = readSecret(tpl + QStringLiteral("/admin_password"));
    m_appPassword = readSecret(tpl + QStringLiteral("/app_password"));
}

TestServer::~TestServer()
{
    // With the connection removed, stop finds none open and ends the server with terminate instead
    // of the SHUTDOWN statement.
    if (!m_adminConn.isEmpty())
        QSqlDatabase::removeDatabase(m_adminConn);
    if (isRunning()) {
        stop();
    }
}

bool TestServer::isRunning() const
{
    // m_process is null until the first start. A process that is still starting counts as running.
    return m_process && m_process->state() != QProcess::NotRunning;
}

void TestServer::start()
{
    if (isRunning())
        return;
    const QString data = m_dir.path() + QStringLiteral("/data");
    // Copied only once, so a restart keeps the data that tests have written, and also the port,
    // which settings files already name.
    if (!m_copied) {
        const int rc = QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), templateDir() + QStringLiteral("/data"), data});
        if (rc != 0)
            qFatal("copying the database template failed");
        m_copied = true;
        m_port = freeLoopbackPort();
    }
    QString mariadbd = QStandardPaths::findExecutable(QStringLiteral("mariadbd"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
    if (mariadbd.isEmpty())
        qFatal("mariadbd not found");
    // --no-defaults has to be the first option; it keeps the machine's own configuration files out
    // of the test server.
    QStringList args{
        QStringLiteral("--no-defaults"),
        QStringLiteral("--datadir=") + data,
        QStringLiteral("--socket=") + m_dir.path() + QStringLiteral("/s.sock"),
        QStringLiteral("--port=%1").arg(m_port),
        QStringLiteral("--bind-address=127.0.0.1"),
        QStringLiteral("--pid-file=") + m_dir.path() + QStringLiteral("/m.pid"),
        QStringLiteral("--log-error=") + m_dir.path() + QStringLiteral("/error.log"),
        QStringLiteral("--skip-name-resolve"),
        QStringLiteral("--max-allowed-packet=256M"),
        QStringLiteral("--innodb-buffer-pool-size=64M"),
        QStringLiteral("--innodb-log-file-size=16M"),
    };
    // mariadbd refuses to run as root unless it is told to by name.
    if (geteuid() == 0)
        args << QStringLiteral("--user=root");
    // Added last, because the server takes the last value of a repeated option: an extra argument
    // can override one from the list above.
    args << m_extraArgs;
    m_process = std::make_unique<QProcess>();
    m_process->setProgram(mariadbd);
    m_process->setArguments(args);
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The server must not outlive a crashed test.
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    m_process->start();
    if (!m_process->waitForStarted(10000))
        qFatal("mariadbd did not start");
    waitReady();
}

void TestServer::waitReady()
{
    // The port in the name keeps the connections of two servers in one test program apart, since
    // Qt's connection names are shared by the whole process.
    if (m_adminConn.isEmpty())
        m_adminConn = QStringLiteral("test-admin-%1").arg(m_port);
    QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        // A server that gives up early, say over a bad option, ends the wait here instead of using
        // up the 60 seconds.
        if (!isRunning())
            qFatal("mariadbd exited; see %s/error.log", qPrintable(m_dir.path()));
        {
            // After a restart the connection already exists and is reused. The false keeps
            // database() from opening it before the options below are set.
            QSqlDatabase db = QSqlDatabase::contains(m_adminConn) ? QSqlDatabase::database(m_adminConn, false)
                                                                 : QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), m_adminConn);
            // Over the socket, which also works when the server insists on TLS.
            db.setHostName(QStringLiteral("localhost"));
            db.setConnectOptions(QStringLiteral("UNIX_SOCKET=") + m_dir.path() + QStringLiteral("/s.sock"));
            db.setUserName(QStringLiteral("tavrel_admin"));
            db.setPassword(m_adminPassword);
            db.setDatabaseName(QStringLiteral("tavrel"));
            // The options only take effect when a connection opens, so one left open is closed
            // first.
            db.close();
            if (db.open())
                return;
        }
        QThread::msleep(100);
    }
    qFatal("mariadbd did not answer in time");
}

QSqlDatabase TestServer::admin()
{
    // Opened by hand rather than by database(), so that a failure can be reported with its error
    // text.
    QSqlDatabase db = QSqlDatabase::database(m_adminConn, false);
    if (!db.isOpen() && !db.open())
        qFatal("admin connection failed: %s", qPrintable(db.lastError().text()));
    return db;
}

void TestServer::stop()
{
    // A paused server would never see the shutdown.
    resume();
    if (!isRunning())
        return;
    // The statement's own result is not checked: the wait below decides whether the server has
    // ended. The client side is closed as well, or it would still count as open after a restart.
    if (!m_adminConn.isEmpty() && QSqlDatabase::database(m_adminConn, false).isOpen()) {
        QSqlQuery q(QSqlDatabase::database(m_adminConn, false));
        q.exec(QStringLiteral("SHUTDOWN"));
        QSqlDatabase::database(m_adminConn, false).close();
    } else {
        m_process->terminate();
    }
    // The server gets 30 seconds to write its data out before it is killed.
    if (!m_process->waitForFinished(30000)) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
}

void TestServer::kill()
{
    if (!isRunning())
        return;
    m_process->kill();
    m_process->waitForFinished(10000);
    // The client does not notice that the server is gone. Closing here makes the next admin call
    // connect anew.
    if (!m_adminConn.isEmpty())
        QSqlDatabase::database(m_adminConn, false).close();
}

void TestServer::pause()
{
    // The leading :: picks the system call; a plain kill would name this class's own method.
    if (isRunning())
        ::kill(pid_t(m_process->processId()), SIGSTOP);
}

void TestServer::resume()
{
    if (isRunning())
        ::kill(pid_t(m_process->processId()), SIGCONT);
}

void TestServer::exec(const QString &sql)
{
    QSqlQuery q(admin());
    if (!q.exec(sql))
        qFatal("admin statement failed: %s\n%s", qPrintable(q.lastError().text()), qPrintable(sql));
}

void TestServer::execAll(const QStringList &sql)
{
    for (const QString &s : sql)
        exec(s);
}

QVariant TestServer::scalar(const QString &sql)
{
    QSqlQuery q(admin());
    // A query that gives no row ends the run too, so the value returned is always from a real row.
    if (!q.exec(sql) || !q.next())
        qFatal("admin query failed: %s\n%s", qPrintable(q.lastError().text()), qPrintable(sql));
    return q.value(0);
}

void TestServer::resetSchema()
{
    // Recreated from schema.sql each time, so a test sees the schema as it
    // stands now and whatever an earlier test dropped or altered is back.
    // Table grants outlive a DROP, so the program's account keeps them.
    for (const char *t : {"ORVANE", "VINCULO", "CADASTRO", "DETALHE_NOTA_NFCE", "DETALHE_NOTA", "LOG_CONTADOR"})
        exec(QStringLiteral("DROP TABLE IF EXISTS tavrel.%1").arg(QLatin1String(t)));
    QFile f(QStringLiteral(TAVREL_SOURCE_DIR "/scripts/schema.sql"));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("schema.sql not found");
    QString text = QString::fromUtf8(f.readAll());
    QStringList lines;
    // Whole comment lines go first, so a semicolon inside one cannot split a statement.
    for (const QString &line : text.split(u'\n'))
        if (!line.trimmed().startsWith(QStringLiteral("--")))
            lines << line;
    // Every remaining semicolon ends a statement, even one inside a string literal or a comment
    // after code, so schema.sql must not hold any there.
    for (const QString &stmt : lines.join(u'\n').split(u';'))
        if (!stmt.trimmed().isEmpty())
            exec(stmt);
}

QString TestServer::writeSettings(const QMap<QString, QString> &extra)
{
    const QString path = m_dir.path() + QStringLiteral("/tavrel.ini");
    QMap<QString, QString> values{{QStringLiteral("database/host"), QStringLiteral("127.0.0.1")},
                                  {QStringLiteral("database/port"), QString::number(m_port)},
                                  {QStringLiteral("database/name"), QStringLiteral("tavrel")},
                                  {QStringLiteral("database/user"), QStringLiteral("tavrel_app")},
                                  {QStringLiteral("database/password"), m_appPassword}};
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        // A null value removes the key, so a test can leave a setting out; an empty but non-null
        // string is written as key="".
        if (it.value().isNull())
            values.remove(it.key());
        else
            values.insert(it.key(), it.value());
    }
    // Written as a person writes the file: quoted values are taken verbatim.
    QByteArray text;
    QString section;
    for (auto it = values.begin(); it != values.end(); ++it) {
        const QString group = it.key().section(u'/', 0, 0);
        if (group != section) {
            section = group;
            text += '[' + group.toUtf8() + "]\n";
        }
        text += it.key().section(u'/', 1).toUtf8() + "=\"" + it.value().toUtf8() + "\"\n";
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        qFatal("cannot write %s", qPrintable(path));
    file.close();
    // Changes the environment of this process, so code that reads the variable later here, or in a
    // child that inherits it, finds the new file.
    qputenv("TAVREL_SETTINGS", path.toUtf8());
    return path;
}

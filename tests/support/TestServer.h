#pragma once

#include <QMap>
#include <QProcess>
#include <QSqlDatabase>
#include <QString>
#include <QTemporaryDir>
#include <memory>

// A private MariaDB for one test program: a copy of the template data folder
// made by scripts/mariadb.sh, its own mariadbd on a free loopback port, and
// an admin connection for setting up data. Stops (and if need be kills) the
// server when destroyed; the server also dies with the test process.
class TestServer
{
public:
    TestServer();
    ~TestServer();

    void start();   // first call copies the template
    // Server options added at the next start (TLS files, require TLS...).
    void setExtraArgs(const QStringList &args) { m_extraArgs = args; }
    QString folder() const { return m_dir.path(); }
    void stop();    // clean shutdown
    void kill();    // as a crash would
    // A link that stops answering: the server's process is stopped, its
    // connections stay open. resume() lets it go on.
    void pause();
    void resume();
    bool isRunning() const;

    int port() const { return m_port; }
    QString appPassword() const { return m_appPassword; }

    // Runs statements as the admin; fails the test on error.
    void exec(const QString &sql);
    void execAll(const QStringList &sql);
    // First column of the first row of a query, as text.
    QVariant scalar(const QString &sql);
    QSqlDatabase admin();

    // Recreates the six tables empty from scripts/schema.sql.
    void resetSchema();

    // Writes a settings file for the program's account and points
    // TAVREL_SETTINGS at it. Extra keys override or add.
    QString writeSettings(const QMap<QString, QString> &extra = {});

private:
    void waitReady();

    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    int m_port = 0;
    bool m_copied = false;
    QString m_adminPassword;
    QString m_appPassword;
    QString m_adminConn;
    QStringList m_extraArgs;
};

// A free TCP port on 127.0.0.1 at the time of the call.
int freeLoopbackPort();

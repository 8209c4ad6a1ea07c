#include "SqlConnection.h"

#include "DataSet.h"
#include "Failure.h"
#include "Settings.h"

#include <QAtomicInt>
#include <QSqlError>
#include <QSqlQuery>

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

QString sslOption(const char *name, const QString &path)
{
    // The driver splits its option string at ';', so such a path cannot pass.
    if (path.contains(u';'))
        throw Failure(QStringLiteral("Caminho de certificado inválido na configuração: %1").arg(path));
    return QStringLiteral("%1=%2;").arg(QLatin1String(name), path);
}

} // namespace

SqlConnection::SqlConnection(QObject *parent) : QObject(parent)
{
    static QAtomicInt counter;
    m_name = QStringLiteral("ConectaSite-%1").arg(counter.fetchAndAddRelaxed(1));
}

SqlConnection::~SqlConnection()
{
    close();
    QSqlDatabase::removeDatabase(m_name);
}

QSqlDatabase SqlConnection::database() const
{
    return QSqlDatabase::database(m_name, false);
}

void SqlConnection::attach(DataSet *set) { m_sets.append(set); }

bool SqlConnection::isOpen() const
{
    return QSqlDatabase::contains(m_name) && database().isOpen();
}

void SqlConnection::open()
{
    const Settings s = Settings::load();

    QSqlDatabase db = QSqlDatabase::contains(m_name) ? database()
                                                     : QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), m_name);
    if (!db.isValid())
        throw Failure(QStringLiteral("Driver MySQL (QMYSQL) não disponível"));
    db.setHostName(s.dbHost);
    db.setPort(s.dbPort);
    db.setDatabaseName(s.dbName);
    db.setUserName(s.dbUser);
    db.setPassword(s.dbPassword);

    // A server that does not answer must not hold the window for minutes.
    QString options = QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=15;");
    if (!s.sslCa.isEmpty()) {
        options += sslOption("SSL_CA", s.sslCa);
        if (!s.sslCert.isEmpty())
            options += sslOption("SSL_CERT", s.sslCert);
        if (!s.sslKey.isEmpty())
            options += sslOption("SSL_KEY", s.sslKey);
    }
    db.setConnectOptions(options);

    if (!db.open()) {
        const QString text = sqlErrorText(db.lastError());
        db.setPassword(QString());
        throw Failure(text);
    }
    db.setPassword(QString());
}

void SqlConnection::close()
{
    for (const QPointer<DataSet> &set : std::as_const(m_sets))
        if (set)
            set->close();
    if (QSqlDatabase::contains(m_name)) {
        QSqlDatabase db = database();
        db.close();
    }
}

void SqlConnection::startTransaction()
{
    QSqlDatabase db = database();
    if (!db.isOpen())
        throw Failure(QStringLiteral("Conexão com o banco de dados fechada"));
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ")))
        throw Failure(sqlErrorText(q.lastError()));
    if (!db.transaction())
        throw Failure(sqlErrorText(db.lastError()));
}

void SqlConnection::commit()
{
    QSqlDatabase db = database();
    if (!db.commit())
        throw Failure(sqlErrorText(db.lastError()));
}

void SqlConnection::rollback()
{
    QSqlDatabase db = database();
    if (!db.rollback())
        throw Failure(sqlErrorText(db.lastError()));
}

#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSqlDatabase>

class DataSet;
class QSqlError;

// The driver's and the server's words for a failure, as the user sees them.
QString sqlErrorText(const QSqlError &error);

// The program's one database connection. Every failure comes back as a
// Failure carrying the driver's or the server's own message.
class SqlConnection : public QObject
{
    Q_OBJECT
public:
    explicit SqlConnection(QObject *parent = nullptr);
    ~SqlConnection() override;

    // Reads the settings anew and connects; throws Failure.
    void open();
    // Closes every data set of the connection first, then the connection.
    void close();
    bool isOpen() const;

    // Repeatable read, as the access log wants it.
    void startTransaction();
    void commit();
    void rollback();

    QSqlDatabase database() const;
    QString connectionName() const { return m_name; }

    void attach(DataSet *set);

private:
    QString m_name;
    QList<QPointer<DataSet>> m_sets;
};

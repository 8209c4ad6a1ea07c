#pragma once

#include "DataSet.h"

#include <QDate>
#include <QHash>
#include <QStringList>

#include "SqlConnection.h"

// A statement with named parameters (":NAME") on the program's connection.
// Opening fetches the whole result into memory at once; every value the
// caller supplies travels as a bound parameter, never as statement text.
class SqlQuery : public DataSet
{
    Q_OBJECT
public:
    explicit SqlQuery(SqlConnection *connection, QObject *parent = nullptr);

    void clearSql();
    void setSql(const QString &sql);
    void addSql(const QString &line); // appended as a new line
    QString sql() const { return m_sql.join(u'\n'); }
    QStringList paramNames() const;

    void bindText(const QString &name, const QString &value);
    void bindDate(const QString &name, const QDate &value);
    void bindNumber(const QString &name, qint64 value);

    void open();    // a selection; throws Failure, leaves the set closed then
    // Runs the selection and hands its whole result over, typed for typeAs
    // when that set declares fields; this set stays closed. Throws Failure.
    SqlConnection::Result fetch(const DataSet *typeAs);
    void execute(); // a statement without result; throws Failure

    // The statement with '?' in place of each parameter, and the parameter
    // named at each place. Quotes and comments are respected.
    static QString positional(const QString &sql, QStringList *names);

private:
    // The statement with '?' places, and the values for them in order.
    QString bound(QVariantList *values) const;
    void run(bool select);

    SqlConnection *m_connection;
    QStringList m_sql;
    QHash<QString, QVariant> m_params; // keyed by upper-cased name
};

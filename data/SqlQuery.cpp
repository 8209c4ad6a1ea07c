#include "SqlQuery.h"

#include "Failure.h"
#include "SqlConnection.h"


SqlQuery::SqlQuery(SqlConnection *connection, QObject *parent) : DataSet(parent), m_connection(connection)
{
    connection->attach(this);
}

void SqlQuery::clearSql()
{
    m_sql.clear();
    m_params.clear();
}

void SqlQuery::setSql(const QString &sql)
{
    clearSql();
    m_sql.append(sql);
}

void SqlQuery::addSql(const QString &line)
{
    m_sql.append(line);
}

QStringList SqlQuery::paramNames() const
{
    QStringList names;
    positional(sql(), &names);
    names.removeDuplicates();
    return names;
}

void SqlQuery::bindText(const QString &name, const QString &value)
{
    // A null QString would travel as SQL NULL; the text is empty instead.
    m_params.insert(name.toUpper(), value.isNull() ? QStringLiteral("") : value);
}

void SqlQuery::bindDate(const QString &name, const QDate &value)
{
    m_params.insert(name.toUpper(), value);
}

void SqlQuery::bindNumber(const QString &name, qint64 value)
{
    m_params.insert(name.toUpper(), QVariant::fromValue(value));
}

QString SqlQuery::positional(const QString &sql, QStringList *names)
{
    QString out;
    out.reserve(sql.size());
    const qsizetype n = sql.size();
    auto isIdentStart = [](QChar c) { return c.isLetter() || c == u'_'; };
    auto isIdent = [](QChar c) { return c.isLetterOrNumber() || c == u'_'; };
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = sql[i];
        if (c == u'\'' || c == u'"' || c == u'`') {
            // Copy a quoted literal or identifier whole.
            const qsizetype start = i++;
            while (i < n) {
                if (sql[i] == u'\\' && c != u'`') {
                    i += 2;
                    continue;
                }
                if (sql[i] == c) {
                    if (i + 1 < n && sql[i + 1] == c) {
                        i += 2;
                        continue;
                    }
                    break;
                }
                ++i;
            }
            out += QStringView(sql).mid(start, std::min(i, n - 1) - start + 1);
            continue;
        }
        if ((c == u'-' && i + 2 < n && sql[i + 1] == u'-' && sql[i + 2].isSpace()) || c == u'#') {
            const qsizetype end = sql.indexOf(u'\n', i);
            const qsizetype stop = end < 0 ? n : end;
            out += QStringView(sql).mid(i, stop - i);
            i = stop - 1;
            continue;
        }
        if (c == u'/' && i + 1 < n && sql[i + 1] == u'*') {
            const qsizetype end = sql.indexOf(QStringLiteral("*/"), i + 2);
            const qsizetype stop = end < 0 ? n : end + 2;
            out += QStringView(sql).mid(i, stop - i);
            i = stop - 1;
            continue;
        }
        if (c == u':' && i + 1 < n && isIdentStart(sql[i + 1]) && (i == 0 || sql[i - 1] != u':')) {
            qsizetype j = i + 1;
            while (j < n && isIdent(sql[j]))
                ++j;
            if (names)
                names->append(sql.mid(i + 1, j - i - 1).toUpper());
            out += u'?';
            i = j - 1;
            continue;
        }
        out += c;
    }
    return out;
}

void SqlQuery::open() { run(true); }
void SqlQuery::execute() { run(false); }

QString SqlQuery::bound(QVariantList *values) const
{
    QStringList names;
    const QString text = positional(sql(), &names);
    for (const QString &name : std::as_const(names)) {
        const auto it = m_params.constFind(name);
        if (it == m_params.constEnd())
            throw Failure(QStringLiteral("Parâmetro '%1' sem valor").arg(name));
        values->append(*it);
    }
    return text;
}

SqlConnection::Result SqlQuery::fetch(const DataSet *typeAs)
{
    close();
    QVariantList values;
    const QString text = bound(&values);
    return m_connection->run(text, values, true, typeAs);
}

void SqlQuery::run(bool select)
{
    close();
    QVariantList values;
    const QString text = bound(&values);
    SqlConnection::Result result = m_connection->run(text, values, select);
    if (select)
        load(result.columns, std::move(result.cells), result.rows);
}

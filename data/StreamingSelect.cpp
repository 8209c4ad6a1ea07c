#include "StreamingSelect.h"

#include "DataSet.h"
#include "PackedBlob.h"

#include <QDate>
#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QTime>

#include <mysql.h>

#include <cstring>
#include <memory>
#include <vector>

namespace StreamingSelect {

namespace {

// Rows between two reports of a selection's progress.
constexpr int ProgressRows = 1000;
// The room each column starts with; a longer value grows it once.
constexpr unsigned long FirstRoom = 256;
// The client library's number for the binary character set.
constexpr unsigned int BinaryCharset = 63;

MYSQL *handleOf(const QSqlDatabase &db)
{
    const QVariant h = db.driver() ? db.driver()->handle() : QVariant();
    // The driver names the handle's type as its headers spell it.
    if (!h.isValid() || (qstrcmp(h.typeName(), "MYSQL*") != 0 && qstrcmp(h.typeName(), "st_mysql*") != 0))
        return nullptr;
    return *static_cast<MYSQL *const *>(h.constData());
}

struct StatementClose
{
    void operator()(MYSQL_STMT *s) const { mysql_stmt_close(s); }
};
struct ResultFree
{
    void operator()(MYSQL_RES *r) const { mysql_free_result(r); }
};

// The statement's error, or the connection's when the statement has none
// (a connection lost while rows arrive).
[[noreturn]] void fail(MYSQL_STMT *stmt, const char *what)
{
    unsigned int code = mysql_stmt_errno(stmt);
    QString text = QString::fromUtf8(mysql_stmt_error(stmt));
    if (code == 0 && stmt->mysql) {
        code = mysql_errno(stmt->mysql);
        text = QString::fromUtf8(mysql_error(stmt->mysql));
    }
    throw QSqlError(QString::fromLatin1(what), text, QSqlError::StatementError, QString::number(code));
}

// One bound parameter and the bytes it points at.
struct Parameter
{
    QByteArray text;
    MYSQL_TIME date {};
    long long number = 0;
    my_bool null = 0;
    unsigned long length = 0;
};

void bindValue(const QVariant &v, Parameter &p, MYSQL_BIND &b)
{
    std::memset(&b, 0, sizeof b);
    if (v.isNull()) {
        p.null = 1;
        b.buffer_type = MYSQL_TYPE_NULL;
        b.is_null = &p.null;
        return;
    }
    switch (v.metaType().id()) {
    case QMetaType::QDate: {
        const QDate d = v.toDate();
        p.date.year = unsigned(d.year());
        p.date.month = unsigned(d.month());
        p.date.day = unsigned(d.day());
        p.date.time_type = MYSQL_TIMESTAMP_DATE;
        b.buffer_type = MYSQL_TYPE_DATE;
        b.buffer = &p.date;
        return;
    }
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::Short:
        p.number = v.toLongLong();
        b.buffer_type = MYSQL_TYPE_LONGLONG;
        b.buffer = &p.number;
        return;
    default:
        p.text = v.toString().toUtf8();
        p.length = static_cast<unsigned long>(p.text.size());
        b.buffer_type = MYSQL_TYPE_STRING;
        b.buffer = p.text.data();
        b.buffer_length = p.length;
        b.length = &p.length;
        return;
    }
}

enum class Kind { Text, Binary, LongBinary, Date, DateTime, Time };

Kind kindOf(const MYSQL_FIELD &f)
{
    switch (f.type) {
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE:
        return Kind::Date;
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_TIMESTAMP:
        return Kind::DateTime;
    case MYSQL_TYPE_TIME:
        return Kind::Time;
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
        return f.charsetnr == BinaryCharset ? Kind::LongBinary : Kind::Text;
    case MYSQL_TYPE_STRING:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_VARCHAR:
        return f.charsetnr == BinaryCharset ? Kind::Binary : Kind::Text;
    case MYSQL_TYPE_BIT:
    case MYSQL_TYPE_GEOMETRY:
        return Kind::Binary;
    default:
        return Kind::Text; // numbers as text, as a high-precision result has them
    }
}

// A column's room and what the client library says of its value.
struct Column
{
    Kind kind = Kind::Text;
    QByteArray room;
    unsigned long length = 0;
    my_bool null = 0;
    my_bool truncated = 0;
};

} // namespace

int socketOf(const QSqlDatabase &db)
{
    MYSQL *m = handleOf(db);
    return m ? int(mysql_get_socket(m)) : -1;
}

bool available(const QSqlDatabase &db)
{
    return handleOf(db) != nullptr;
}

SqlConnection::Result run(const QSqlDatabase &db, const QString &statement, const QVariantList &values, const DataSet *typeAs,
    const std::function<void(int rows)> &progress)
{
    MYSQL *mysql = handleOf(db);
    if (!mysql)
        throw QSqlError(QStringLiteral("Conexão sem o cliente MySQL"), {}, QSqlError::ConnectionError);
    const std::unique_ptr<MYSQL_STMT, StatementClose> stmt(mysql_stmt_init(mysql));
    if (!stmt)
        throw QSqlError(QStringLiteral("Unable to prepare statement"), QString::fromUtf8(mysql_error(mysql)),
            QSqlError::StatementError, QString::number(mysql_errno(mysql)));
    const QByteArray sql = statement.toUtf8();
    if (mysql_stmt_prepare(stmt.get(), sql.constData(), static_cast<unsigned long>(sql.size())) != 0)
        fail(stmt.get(), "Unable to prepare statement");

    const unsigned long expected = mysql_stmt_param_count(stmt.get());
    if (expected != static_cast<unsigned long>(values.size()))
        throw QSqlError(QStringLiteral("Unable to bind value"),
            QStringLiteral("%1 valores para %2 parâmetros").arg(values.size()).arg(expected), QSqlError::StatementError);
    std::vector<Parameter> parameters(values.size());
    std::vector<MYSQL_BIND> parameterBinds(values.size());
    for (qsizetype i = 0; i < values.size(); ++i)
        bindValue(values[i], parameters[size_t(i)], parameterBinds[size_t(i)]);
    if (!parameterBinds.empty() && mysql_stmt_bind_param(stmt.get(), parameterBinds.data()) != 0)
        fail(stmt.get(), "Unable to bind value");
    if (mysql_stmt_execute(stmt.get()) != 0)
        fail(stmt.get(), "Unable to execute statement");

    const std::unique_ptr<MYSQL_RES, ResultFree> meta(mysql_stmt_result_metadata(stmt.get()));
    if (!meta)
        fail(stmt.get(), "Unable to execute statement");
    const unsigned int width = mysql_num_fields(meta.get());
    const MYSQL_FIELD *fields = mysql_fetch_fields(meta.get());

    SqlConnection::Result out;
    std::vector<Column> columns(width);
    std::vector<MYSQL_BIND> binds(width);
    for (unsigned int i = 0; i < width; ++i) {
        out.columns.append(QString::fromUtf8(fields[i].name));
        Column &c = columns[i];
        c.kind = kindOf(fields[i]);
        c.room.resize(qsizetype(FirstRoom));
        MYSQL_BIND &b = binds[i];
        std::memset(&b, 0, sizeof b);
        // Every value arrives as its text (or its bytes): the client library
        // writes dates and numbers out itself.
        b.buffer_type = c.kind == Kind::Binary || c.kind == Kind::LongBinary ? MYSQL_TYPE_BLOB : MYSQL_TYPE_STRING;
        b.buffer = c.room.data();
        b.buffer_length = static_cast<unsigned long>(c.room.size());
        b.length = &c.length;
        b.is_null = &c.null;
        b.error = &c.truncated;
    }
    if (mysql_stmt_bind_result(stmt.get(), binds.data()) != 0)
        fail(stmt.get(), "Unable to bind outvalues");

    std::unique_ptr<DataSet::Typer> typer;
    if (typeAs && typeAs->hasDeclaredFields()) {
        typer = std::make_unique<DataSet::Typer>(*typeAs, out.columns);
        out.typed = true;
    }
    PackedBlob::Packer packer;
    std::vector<QVariant> row(width);
    for (;;) {
        const int got = mysql_stmt_fetch(stmt.get());
        if (got == MYSQL_NO_DATA)
            break;
        if (got != 0 && got != MYSQL_DATA_TRUNCATED)
            fail(stmt.get(), "Unable to fetch data");
        bool grown = false;
        for (unsigned int i = 0; i < width; ++i) {
            Column &c = columns[i];
            if (c.null) {
                row[i] = QVariant();
                continue;
            }
            if (c.truncated || c.length > static_cast<unsigned long>(c.room.size())) {
                // The longest value so far sets the column's room from now on.
                c.room.resize(qsizetype(c.length) + 1);
                binds[i].buffer = c.room.data();
                binds[i].buffer_length = static_cast<unsigned long>(c.room.size());
                if (mysql_stmt_fetch_column(stmt.get(), &binds[i], i, 0) != 0)
                    fail(stmt.get(), "Unable to fetch data");
                grown = true;
            }
            const char *data = c.room.constData();
            const qsizetype size = qsizetype(c.length);
            switch (c.kind) {
            case Kind::Text:
                row[i] = QString::fromUtf8(data, size);
                break;
            case Kind::Binary:
                row[i] = QByteArray(data, size);
                break;
            case Kind::LongBinary:
                row[i] = QVariant::fromValue(packer.pack(QByteArrayView(data, size)));
                break;
            case Kind::Date:
                row[i] = QDate::fromString(QString::fromLatin1(data, size), Qt::ISODate);
                break;
            case Kind::DateTime: {
                QString text = QString::fromLatin1(data, size);
                row[i] = QDateTime::fromString(text.replace(u' ', u'T'), Qt::ISODate);
                break;
            }
            case Kind::Time:
                row[i] = QTime::fromString(QString::fromLatin1(data, size), Qt::ISODate);
                break;
            }
        }
        if (grown && mysql_stmt_bind_result(stmt.get(), binds.data()) != 0)
            fail(stmt.get(), "Unable to bind outvalues");
        if (typer)
            typer->append(row.data(), out.cells);
        else
            for (QVariant &v : row)
                out.cells.append(std::move(v));
        if (++out.rows % ProgressRows == 0 && progress)
            progress(out.rows);
    }
    return out;
}

} // namespace StreamingSelect

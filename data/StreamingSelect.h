#pragma once

#include "SqlConnection.h"

#include <QSqlError>

#include <functional>

class DataSet;
class QSqlDatabase;

// A selection read as the server sends it: a prepared statement of the
// client library on the connection Qt opened, fetched row by row without
// the client library storing the whole result first, each row converted
// (and its blobs packed) as it arrives. Values are bound as parameters,
// never written into the statement.
namespace StreamingSelect {

// Values come as the driver's high-precision results would: numbers as
// text, DATE as QDate, DATETIME and TIMESTAMP as QDateTime, TIME as QTime,
// binary columns as QByteArray (long blobs packed), the rest as text.
// typeAs: a set with declared fields converts each row to them. progress
// is called every so many rows. Throws the failure as a QSqlError.
SqlConnection::Result run(const QSqlDatabase &db, const QString &statement, const QVariantList &values, const DataSet *typeAs,
    const std::function<void(int rows)> &progress);

// False when the connection is not one this reader can use (another
// driver); the caller then reads through Qt.
bool available(const QSqlDatabase &db);

// The connection's socket, for cutting a wait short from another thread;
// -1 when the driver gives none.
int socketOf(const QSqlDatabase &db);

} // namespace StreamingSelect

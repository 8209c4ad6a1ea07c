#pragma once

#include "TableSource.h"

#include <QIODevice>
#include <QString>

// Writes a table as an HTML5 page in UTF-8: the captions in the table head,
// one table row per row with its colours, each column aligned as in the
// grid. The markup is also well-formed XML (void elements closed with "/>"),
// which browsers accept and which lets any XML tool read the file.
class HtmlExporter
{
public:
    // An empty title becomes "Tavrel".
    bool write(QIODevice *device, const TableSource &table, const QString &title);
    QString errorString() const { return m_error; }

private:
    QString m_error;
};

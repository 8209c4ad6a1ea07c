#pragma once

#include "PackedBlob.h"

#include <QByteArray>
#include <QDate>
#include <QString>

class DataSet;

// Names and writing of the notes' XML files.
namespace XmlFiles {

// An access key may only become a file name when it is one: not empty,
// no path separator, no "..", no character that no file system takes.
bool isSafeKey(const QString &key);
// The key with every such character replaced, for proposing a name.
QString proposedName(const QString &key);

// "032015" for a note of March 2015.
QString monthFolder(const QDate &date);

// The company's folder name: its tax number's digits and letters A to Z
// (upper-cased), so two alphanumeric CNPJs never share a folder;
// "00000000000" when it holds none.
QString companyFolder(const QString &cnpj);

// One note as the card or a batch took it from the list: later changes to
// the list (another search, another company) do not reach it. The document
// is shared with the list, not copied, and stays packed until it is used.
struct Note
{
    QDate date;
    QString key;
    QString status;
    PackedBlob xml;
    bool hasXml = false;
};

// The note of one row of the note list. Throws Failure.
Note noteAt(const DataSet &notes, int row);

// Writes through a temporary file renamed into place, so a failure never
// leaves a truncated document where a good one was. Throws Failure.
void write(const QString &path, const QByteArray &bytes);

} // namespace XmlFiles

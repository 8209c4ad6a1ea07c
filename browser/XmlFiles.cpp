/*
 * Turns note data into file and folder names and writes documents to disk. isSafeKey() decides
 * whether a key can be used unchanged, while proposedName() rewrites it; both rest on forbidden(),
 * so they agree on single characters. noteAt() takes one row out of the data set for later use.
 */
#include "XmlFiles.h"

#include "DataSet.h"
#include "NumberFormat.h"
#include "SafeFile.h"

#include <QIODevice>

namespace XmlFiles {

namespace {
bool forbidden(QChar c)
{
    return c.unicode() < 0x20 || c == u'/' || c == u'\\' || c == u'<' || c == u'>' || c == u':' || c == u'"'
        || c == u'|' || c == u'?' || c == u'*' || c.unicode() == 0x7f;
}
} // namespace

bool isSafeKey(const QString &key)
{
    // A dot may stand inside a key but not doubled or last: "35.1" passes, "35..1" and "351." do
    // not.
    if (key.trimmed().isEmpty() || key.contains(QStringLiteral("..")) || key.endsWith(u'.') || key.endsWith(u' '))
        return false;
    for (QChar c : key)
        if (forbidden(c))
            return false;
    return true;
}

QString proposedName(const QString &key)
{
    QString out = key;
    for (QChar &c : out)
        if (forbidden(c))
            c = u'_';
    out.replace(QStringLiteral(".."), QStringLiteral("__"));
    return out;
}

QString monthFolder(const QDate &date)
{
    return NumberFormat::format(qint64(date.month()), u"00") + NumberFormat::format(qint64(date.year()), u"0000");
}

QString companyFolder(const QString &cnpj)
{
    // For example "12.abc/0001" gives "12ABC0001".
    QString out;
    for (QChar c : cnpj) {
        if (c >= u'0' && c <= u'9')
            out += c;
        else if (c >= u'a' && c <= u'z')
            out += QChar(c.unicode() - 32);
        else if (c >= u'A' && c <= u'Z')
            out += c;
    }
    return out.isEmpty() ? QStringLiteral("00000000000") : out;
}

void write(const QString &path, const QByteArray &bytes)
{
    writeFileSafely(path, [&bytes](QIODevice *device, QString *error) {
        if (device->write(bytes) != bytes.size()) {
            *error = device->errorString();
            return false;
        }
        return true;
    });
}

Note noteAt(const DataSet &notes, int row)
{
    Note n;
    n.date = notes.field(row, u"DATA").asDate();
    n.key = notes.field(row, u"CHAVE").asString();
    n.status = notes.field(row, u"TIPO").asString();
    const Field xml = notes.field(row, u"XML");
    // A null field gives false and an empty blob; a stored but empty document still counts as
    // present.
    n.hasXml = !xml.isNull();
    n.xml = n.hasXml ? xml.asPacked() : PackedBlob();
    return n;
}

} // namespace XmlFiles

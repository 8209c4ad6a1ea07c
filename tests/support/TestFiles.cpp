/*
 * Supplies tests with folder listings, TLS certificates and sample notes. The listings come from a
 * directory walk, the rest from the openssl and python3 commands. A failed openssl run comes back
 * as false, while a failed generator ends the run through qFatal. Notes are kept in function-local
 * statics, each behind its own mutex.
 */
#include "TestFiles.h"

#include <cctype>

#include <QDir>
#include <QDirIterator>
#include <QHash>
#include <QMutex>
#include <QProcess>

QStringList filesUnder(const QString &dir, bool withFolders)
{
    QDir::Filters filters = QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;
    if (withFolders)
        filters |= QDir::Dirs;
    QStringList out;
    QDirIterator it(dir, filters, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(dir).relativeFilePath(it.next());
    // A directory walk has no promised order; sorting makes two listings comparable.
    out.sort();
    return out;
}

namespace {
bool openssl(const QStringList &args, const QString &dir)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(QStringLiteral("openssl"), args);
    return p.waitForFinished(60000) && p.exitCode() == 0;
}
} // namespace

bool makeServerAuthority(const QString &dir, const QString &name)
{
    // Each step needs the files of the one before, so && stops at the first failure: the
    // self-signed CA, then the server's key and request, then the request signed by the CA. -nodes
    // leaves the keys unencrypted, so nothing asks for a passphrase.
    return openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=" + name + " CA",
                    "-keyout", name + "-ca.key", "-out", name + "-ca.pem"},
                   dir)
        && openssl({"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout", name + "-server.key",
                    "-out", name + "-server.csr"},
                   dir)
        && openssl({"x509", "-req", "-in", name + "-server.csr", "-CA", name + "-ca.pem", "-CAkey", name + "-ca.key",
                    "-CAcreateserial", "-days", "2", "-out", name + "-server.pem"},
                   dir);
}

QByteArray demoSample(const QString &name)
{
    static QMutex lock;
    static QHash<QString, QByteArray> made;
    // Held while the generator runs, so a second thread waits for the result instead of starting
    // another run.
    const QMutexLocker locked(&lock);
    if (const auto it = made.constFind(name); it != made.constEnd())
        return *it;
    QProcess p;
    p.start(QStringLiteral("python3"),
        { QStringLiteral(TAVREL_SOURCE_DIR "/scripts/gen_demo.py"), QStringLiteral("--sample"), name });
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        qFatal("gen_demo.py --sample %s failed: %s", qPrintable(name), p.readAllStandardError().constData());
    return made[name] = p.readAllStandardOutput();
}

QList<QByteArray> demoNotes()
{
    static QMutex lock;
    static QList<QByteArray> notes;
    const QMutexLocker locked(&lock);
    if (!notes.isEmpty())
        return notes;
    QProcess p;
    p.start(QStringLiteral("python3"),
        { QStringLiteral(TAVREL_SOURCE_DIR "/scripts/gen_demo.py"), QStringLiteral("--today"),
            QStringLiteral("2026-06-15") });
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        qFatal("gen_demo.py failed: %s", p.readAllStandardError().constData());
    // The SQL holds each note's XML as a hex literal.
    const QByteArray sql = p.readAllStandardOutput();
    // With "0x3C2F" at offset 10, end stops at 16 and mid(12, 4) gives "3C2F", the two bytes "</".
    // The search then goes on from 16.
    for (qsizetype at = sql.indexOf("0x"); at >= 0; at = sql.indexOf("0x", at)) {
        qsizetype end = at + 2;
        // isxdigit is undefined for negative values, which a plain char may hold; hence the cast.
        while (end < sql.size() && std::isxdigit(static_cast<unsigned char>(sql[end])))
            ++end;
        notes << QByteArray::fromHex(sql.mid(at + 2, end - at - 2));
        at = end;
    }
    if (notes.isEmpty())
        qFatal("gen_demo.py wrote no note");
    return notes;
}

// The settings file, read by every reader the program has for it: load()
// at start-up, hasConnection() before the sign-in and loadForEditing() for
// the connection window.
#include "FuzzSupport.h"

#include "Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdlib>

#include <unistd.h>

namespace {

QString g_folder;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // No keyring is reached: a file that keeps its password there would
    // otherwise have each input wait for the desktop's answer. Asking it
    // still goes through the application's event loop, as in the program.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tavrel-fuzz");
    Fuzz::startApplication<QCoreApplication>(*argc, *argv);
    g_folder = QDir::temp().filePath(QStringLiteral("tavrel-fuzz-settings-%1").arg(getpid()));
    QDir().mkpath(g_folder);
    std::atexit([] { QDir().rmdir(g_folder); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A new name for every input: QSettings keeps the files it parsed and
    // may take a rewritten one of the same size and time for unchanged.
    static quint64 count = 0;
    const QString path = g_folder + QStringLiteral("/tavrel-%1.ini").arg(++count);
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)
            || file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
            qFatal("fuzz_settings: cannot write %s", qPrintable(path));
    }
    qputenv("TAVREL_SETTINGS", QFile::encodeName(path));

    Fuzz::refusing([] { Settings::load(Settings::Password::Read); });
    Fuzz::refusing([] { Settings::hasConnection(); });
    Fuzz::refusing([] { Settings::loadForEditing(); });
    QFile::remove(path);
    return 0;
}

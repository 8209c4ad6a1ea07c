#include "SafeFile.h"

#include "Failure.h"

#include <QDir>
#include <QSaveFile>

namespace {

[[noreturn]] void fail(const QString &path, const QString &reason)
{
    throw Failure(QStringLiteral("Não foi possível salvar o arquivo \"%1\". %2")
                      .arg(QDir::toNativeSeparators(path), reason));
}

} // namespace

void writeFileSafely(const QString &path, const std::function<bool(QIODevice *, QString *)> &writer)
{
    // Without the direct-write fallback, a folder where no temporary file can
    // be made is an error instead of a silent unsafe overwrite.
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        fail(path, QStringLiteral("Falha ao abrir para gravação: %1").arg(file.errorString()));

    // An exception from the writer leaves through here; the QSaveFile's
    // destructor then discards the temporary file.
    QString error;
    if (!writer(&file, &error)) {
        file.cancelWriting();
        fail(path, error.isEmpty() ? QStringLiteral("Falha desconhecida na gravação.") : error);
    }
    if (!file.commit())
        fail(path, QStringLiteral("Falha ao concluir a gravação: %1").arg(file.errorString()));
}

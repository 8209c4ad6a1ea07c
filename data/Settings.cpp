#include "Settings.h"

#include "Failure.h"

#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace {

// Every key the program reads, with its default (empty: no default).
struct Key
{
    const char *name;
    const char *fallback;
    QString Settings::*target;
};

const Key textKeys[] = {
    {"database/host", "", &Settings::dbHost},
    {"database/name", "tavrel", &Settings::dbName},
    {"database/user", "", &Settings::dbUser},
    {"database/password", "", &Settings::dbPassword},
    {"database/ssl_ca", "", &Settings::sslCa},
    {"database/ssl_cert", "", &Settings::sslCert},
    {"database/ssl_key", "", &Settings::sslKey},
    {"network/echo_host", "", &Settings::echoHost},
    {"network/portal_base", "", &Settings::portalBase},
};

} // namespace

QString Settings::path()
{
    const QString env = qEnvironmentVariable("TAVREL_SETTINGS");
    if (!env.isEmpty())
        return env;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/tavrel/tavrel.ini");
}

Settings Settings::load()
{
    const QString file = path();
    const QFileInfo info(file);
    if (!info.exists())
        throw Failure(QStringLiteral("Arquivo de configuração não encontrado: %1").arg(file));
    if (!info.isFile() || !info.isReadable())
        throw Failure(QStringLiteral("Arquivo de configuração sem permissão de leitura: %1").arg(file));

    QSettings ini(file, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError)
        throw Failure(QStringLiteral("Arquivo de configuração inválido: %1").arg(file));

    Settings s;
    for (const Key &k : textKeys)
        s.*k.target = ini.value(QLatin1String(k.name), QString::fromLatin1(k.fallback)).toString();

    bool ok = true;
    s.dbPort = ini.value(QStringLiteral("database/port"), 3306).toInt(&ok);
    if (!ok || s.dbPort <= 0 || s.dbPort > 65535)
        throw Failure(QStringLiteral("Porta do banco de dados inválida no arquivo de configuração: %1").arg(file));
    if (s.dbHost.isEmpty())
        throw Failure(QStringLiteral("Servidor do banco de dados (database/host) não configurado em %1").arg(file));
    if (s.dbUser.isEmpty())
        throw Failure(QStringLiteral("Usuário do banco de dados (database/user) não configurado em %1").arg(file));
    return s;
}

// Hand-written: the reader and writer of the settings file's format, which
// QSettings then uses. QSettings' own INI format splits an unquoted value at
// its commas, takes a ';' as the start of a comment and a '"' as an open
// quote, so a password holding one of them reached the server changed or
// empty.
#include "Settings.h"

#include "Failure.h"
#include "Keyring.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QIODevice>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringDecoder>

#include <optional>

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
    {"security/icp_roots_dir", "", &Settings::icpRootsDir},
};

// The password's key, and the key that says where it is when the file has none.
const QString kPasswordKey = QStringLiteral("database/password");
const QString kPlaceKey = QStringLiteral("database/password_store");
const QString kInKeyring = QStringLiteral("keyring");

using Values = QHash<QString, QString>;

// The file as written by hand: "[section]" lines, "key=value" lines, and
// lines starting with ';' or '#' as comments. A value is the rest of its line
// after the first '=', blanks around it dropped, taken as it stands: commas,
// semicolons, '=', quotes and backslashes are part of it. A value between
// double quotes loses those two quotes and keeps everything inside them,
// blanks included. Keys read as "section/key". Nothing when the text is not
// UTF-8 or a line is none of these (its number, from 1, in badLine).
std::optional<Values> readIni(const QByteArray &bytes, int *badLine)
{
    *badLine = 0;
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(bytes);
    if (utf8.hasError())
        return std::nullopt;
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);

    Values values;
    QString section;
    int number = 0;
    for (const QString &raw : text.split(u'\n')) {
        ++number;
        *badLine = number;
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            if (!line.endsWith(u']'))
                return std::nullopt;
            section = line.mid(1, line.size() - 2).trimmed();
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0)
            return std::nullopt;
        const QString key = line.left(eq).trimmed();
        QString value = line.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
            value = value.mid(1, value.size() - 2);
        values.insert(section.isEmpty() ? key : section + u'/' + key, value);
    }
    *badLine = 0;
    return values;
}

// The line the last read refused, for the message; 0 when the text was no UTF-8.
thread_local int t_badLine = 0;

bool readVerbatim(QIODevice &device, QSettings::SettingsMap &map)
{
    const std::optional<Values> values = readIni(device.readAll(), &t_badLine);
    if (!values)
        return false;
    for (auto it = values->begin(); it != values->end(); ++it)
        map.insert(it.key(), it.value());
    return true;
}

// Keys without a section first, then one "[section]" per group; every value
// quoted, so blanks at its ends stay. A value of several lines cannot be
// written.
bool writeVerbatim(QIODevice &device, const QSettings::SettingsMap &map)
{
    QByteArray out;
    for (bool sectioned : {false, true}) {
        QString section;
        for (auto it = map.begin(); it != map.end(); ++it) {
            const QString value = it.value().toString();
            if (value.contains(u'\n') || value.contains(u'\r'))
                return false;
            const qsizetype slash = it.key().indexOf(u'/');
            if ((slash >= 0) != sectioned)
                continue;
            if (sectioned && it.key().left(slash) != section) {
                section = it.key().left(slash);
                out += '[' + section.toUtf8() + "]\n";
            }
            out += it.key().mid(slash + 1).toUtf8() + "=\"" + value.toUtf8() + "\"\n";
        }
    }
    return device.write(out) == out.size();
}

// The file read directly, for the connection window: its values, or a
// Failure worded as load() words it.
Values readFile(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        throw Failure(QStringLiteral("Arquivo de configuração sem permissão de leitura: %1").arg(file));
    int badLine = 0;
    const std::optional<Values> values = readIni(f.readAll(), &badLine);
    if (!values && badLine > 0)
        throw Failure(QStringLiteral("Arquivo de configuração inválido na linha %1: %2").arg(badLine).arg(file));
    if (!values)
        throw Failure(QStringLiteral("Arquivo de configuração inválido (não está em UTF-8): %1").arg(file));
    return *values;
}

QString keyringEntry(const Settings &s) { return Keyring::entryFor(s.dbUser, s.dbHost, s.dbPort, s.dbName); }

} // namespace

QSettings::Format Settings::fileFormat()
{
    static const QSettings::Format format = QSettings::registerFormat(QStringLiteral("ini"), readVerbatim, writeVerbatim);
    return format;
}

QString Settings::path()
{
    const QString env = qEnvironmentVariable("TAVREL_SETTINGS");
    if (!env.isEmpty())
        return env;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/tavrel/tavrel.ini");
}

Settings Settings::load(Password password)
{
    const QString file = path();
    const QFileInfo info(file);
    if (!info.exists())
        throw Failure(QStringLiteral("Arquivo de configuração não encontrado: %1").arg(file));
    if (!info.isFile() || !info.isReadable())
        throw Failure(QStringLiteral("Arquivo de configuração sem permissão de leitura: %1").arg(file));

    t_badLine = 0;
    const QSettings ini(file, fileFormat());
    if (ini.status() == QSettings::AccessError)
        throw Failure(QStringLiteral("Arquivo de configuração sem permissão de leitura: %1").arg(file));
    if (ini.status() != QSettings::NoError && t_badLine > 0)
        throw Failure(QStringLiteral("Arquivo de configuração inválido na linha %1: %2").arg(t_badLine).arg(file));
    if (ini.status() != QSettings::NoError)
        throw Failure(QStringLiteral("Arquivo de configuração inválido (não está em UTF-8): %1").arg(file));

    Settings s;
    for (const Key &k : textKeys)
        s.*k.target = ini.value(QLatin1String(k.name), QString::fromLatin1(k.fallback)).toString();

    bool ok = true;
    s.dbPort = ini.value(QStringLiteral("database/port"), QStringLiteral("3306")).toInt(&ok);
    if (!ok || s.dbPort <= 0 || s.dbPort > 65535)
        throw Failure(QStringLiteral("Porta do banco de dados inválida no arquivo de configuração: %1").arg(file));
    s.dbTimeoutS = ini.value(QStringLiteral("database/timeout_s"), QStringLiteral("60")).toInt(&ok);
    if (!ok || s.dbTimeoutS < 1 || s.dbTimeoutS > 3600)
        throw Failure(QStringLiteral("Tempo de espera do banco de dados (database/timeout_s) inválido em %1").arg(file));
    s.xmlPauseMs = ini.value(QStringLiteral("xml/pausa_ms"), QStringLiteral("100")).toInt(&ok);
    if (!ok || s.xmlPauseMs < 0 || s.xmlPauseMs > 1000)
        throw Failure(
            QStringLiteral("Pausa entre os arquivos XML (xml/pausa_ms) inválida em %1: aceita de 0 a 1000").arg(file));
    const QString fcp = ini.value(QStringLiteral("sped/fcp_no_icms"), QStringLiteral("0")).toString().trimmed();
    if (fcp != u"0" && fcp != u"1")
        throw Failure(QStringLiteral("FCP no ICMS da EFD (sped/fcp_no_icms) inválido em %1: aceita 0 ou 1").arg(file));
    s.spedFcpInIcms = fcp == u"1";
    if (s.dbHost.isEmpty())
        throw Failure(QStringLiteral("Servidor do banco de dados (database/host) não configurado em %1").arg(file));
    if (s.dbUser.isEmpty())
        throw Failure(QStringLiteral("Usuário do banco de dados (database/user) não configurado em %1").arg(file));

    // A password written in the file wins: a file made by hand works as it is.
    const QString place = ini.value(kPlaceKey).toString();
    if (!place.isEmpty() && place != kInKeyring)
        throw Failure(QStringLiteral("Local da senha (database/password_store) inválido em %1: o único valor aceito é keyring")
                          .arg(file));
    if (place == kInKeyring && !ini.contains(kPasswordKey) && password == Password::Read) {
        QString error;
        if (!Keyring::read(keyringEntry(s), &s.dbPassword, &error))
            throw Failure(QStringLiteral("Não foi possível ler a senha do chaveiro do sistema: %1").arg(error));
    }
    return s;
}

bool Settings::hasConnection()
{
    const QString file = path();
    if (!QFileInfo::exists(file))
        return false;
    try {
        return !readFile(file).value(QStringLiteral("database/host")).isEmpty();
    } catch (const Failure &) {
        return true;
    }
}

Settings Settings::loadForEditing(QString *passwordProblem)
{
    Values values;
    try {
        if (QFileInfo::exists(path()))
            values = readFile(path());
    } catch (const Failure &) {
        // Nothing of it can be shown; saving will say why.
    }

    Settings s;
    for (const Key &k : textKeys)
        s.*k.target = values.value(QString::fromLatin1(k.name), QString::fromLatin1(k.fallback));
    bool ok = true;
    const int port = values.value(QStringLiteral("database/port")).toInt(&ok);
    if (ok && port > 0 && port <= 65535)
        s.dbPort = port;
    const int timeout = values.value(QStringLiteral("database/timeout_s")).toInt(&ok);
    if (ok && timeout >= 1 && timeout <= 3600)
        s.dbTimeoutS = timeout;
    const int pause = values.value(QStringLiteral("xml/pausa_ms")).toInt(&ok);
    if (ok && pause >= 0 && pause <= 1000)
        s.xmlPauseMs = pause;
    s.spedFcpInIcms = values.value(QStringLiteral("sped/fcp_no_icms")).trimmed() == u"1";

    if (values.value(kPlaceKey) == kInKeyring && !values.contains(kPasswordKey)) {
        QString error;
        if (!Keyring::read(keyringEntry(s), &s.dbPassword, &error)) {
            s.dbPassword.clear();
            if (passwordProblem)
                *passwordProblem = error;
        }
    }
    return s;
}

Settings::PasswordPlace Settings::saveConnection(const Settings &connection)
{
    const QString file = path();
    // A file that cannot be read is not replaced: what it holds would be lost.
    Values values = QFileInfo::exists(file) ? readFile(file) : Values();
    values.insert(QStringLiteral("database/host"), connection.dbHost);
    values.insert(QStringLiteral("database/port"), QString::number(connection.dbPort));
    values.insert(QStringLiteral("database/name"), connection.dbName);
    values.insert(QStringLiteral("database/user"), connection.dbUser);
    if (connection.sslCa.isEmpty())
        values.remove(QStringLiteral("database/ssl_ca"));
    else
        values.insert(QStringLiteral("database/ssl_ca"), connection.sslCa);

    // Without a keyring the password stays in the file, as a file made by
    // hand has it.
    QString keyringError;
    const bool inKeyring = !connection.dbPassword.isEmpty()
        && Keyring::store(keyringEntry(connection), connection.dbPassword, &keyringError);
    if (inKeyring) {
        values.remove(kPasswordKey);
        values.insert(kPlaceKey, kInKeyring);
    } else {
        values.insert(kPasswordKey, connection.dbPassword);
        values.remove(kPlaceKey);
    }

    QSettings::SettingsMap map;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        map.insert(it.key(), it.value());

    const QString folder = QFileInfo(file).absolutePath();
    if (!QDir().mkpath(folder))
        throw Failure(QStringLiteral("Não foi possível criar a pasta do arquivo de configuração: %1").arg(folder));
    QSaveFile out(file);
    const auto fail = [&](const QString &reason) {
        out.cancelWriting();
        return Failure(QStringLiteral("Não foi possível gravar o arquivo de configuração %1: %2").arg(file, reason));
    };
    if (!out.open(QIODevice::WriteOnly))
        throw fail(out.errorString());
    if (!out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw fail(out.errorString());
    if (!writeVerbatim(out, map))
        throw fail(out.error() != QFileDevice::NoError ? out.errorString() : QStringLiteral("valor com quebra de linha"));
    if (!out.commit())
        throw fail(out.errorString());
    return inKeyring ? PasswordPlace::Keyring : PasswordPlace::File;
}

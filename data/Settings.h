#pragma once

#include <QSettings>
#include <QString>

// The program's only configuration: an INI file named by the environment
// variable TAVREL_SETTINGS, else tavrel.ini in the user's config folder.
// Each value is read as the one text written after '=' (a password may hold
// commas, semicolons, '=' and quotes); outer double quotes keep blanks. The
// password is the file's database/password; without that key and with
// database/password_store=keyring it is read from the system's keyring.
struct Settings
{
    QString dbHost;
    int dbPort = 3306;
    int dbTimeoutS = 60; // longest wait for the server's answer, seconds
    QString dbName = QStringLiteral("tavrel");
    QString dbUser;
    QString dbPassword; // never logged nor shown
    QString sslCa;
    QString sslCert;
    QString sslKey;
    QString echoHost;   // host name, optionally ":port"
    QString portalBase; // scheme and host, e.g. an https address
    QString icpRootsDir; // folder of the ICP-Brasil roots; empty: certificate chains are not checked
    int xmlPauseMs = 100; // xml/pausa_ms: the pause between two files of the XML batch, 0 to 1000
    bool spedFcpInIcms = false; // sped/fcp_no_icms: the state books the FCP inside the EFD's ICMS fields

    // Path of the file that load() reads.
    static QString path();

    // The file's format for QSettings: values read and written verbatim.
    static QSettings::Format fileFormat();

    // Throws Failure with a readable reason when the file is missing,
    // unreadable or malformed, a required key is absent or the password
    // kept in the keyring cannot be read.
    // Whether load() fetches a password kept in the keyring; the readers of
    // the other keys (the echo host, the portal) need not wait for it.
    enum class Password { Read, Skip };
    static Settings load(Password password = Password::Read);

    // False when the file is missing or names no database server: the
    // connection is then asked for before the sign-in. A file that cannot
    // be read counts as present, so that the sign-in tells what is wrong.
    static bool hasConnection();

    // The file's values for editing them: defaults for what is missing or
    // unreadable, nothing checked. A password kept in the keyring is read
    // from it; when that fails it stays empty and *passwordProblem says why.
    static Settings loadForEditing(QString *passwordProblem = nullptr);

    enum class PasswordPlace { File, Keyring };
    // Writes the connection's keys (host, port, name, user, password,
    // ssl_ca; an empty CA removes the key) and keeps every other key of the
    // file; comments are not kept. The password goes to the keyring when it
    // takes it in time, else into the file. The file is readable by its
    // owner only and replaced whole through a temporary file; its folder is
    // made when missing. Throws Failure; the file stays as it was then.
    static PasswordPlace saveConnection(const Settings &connection);
};

#pragma once

#include <QSettings>
#include <QString>

// The program's only configuration: an INI file named by the environment
// variable TAVREL_SETTINGS, else tavrel.ini in the user's config folder.
// Each value is read as the one text written after '=' (a password may hold
// commas, semicolons, '=' and quotes); outer double quotes keep blanks.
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

    // Path of the file that load() reads.
    static QString path();

    // The file's format for QSettings: values read and written verbatim.
    static QSettings::Format fileFormat();

    // Throws Failure with a readable reason when the file is missing,
    // unreadable or malformed, or a required key is absent.
    static Settings load();
};

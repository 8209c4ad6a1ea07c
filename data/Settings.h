#pragma once

#include <QString>

// The program's only configuration: an INI file named by the environment
// variable TAVREL_SETTINGS, else tavrel.ini in the user's config folder.
struct Settings
{
    QString dbHost;
    int dbPort = 3306;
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

    // Throws Failure with a readable reason when the file is missing,
    // unreadable or malformed, or a required key is absent.
    static Settings load();
};

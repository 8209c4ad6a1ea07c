#pragma once

#include <QStringList>

// Everything below a folder, as paths relative to it, sorted: what a test
// compares to the tree it expects. Hidden and special entries count too,
// so a stray temporary file cannot pass unseen.
QStringList filesUnder(const QString &dir, bool withFolders = true);

// A CA and a server certificate it signed for 127.0.0.1, made with the
// openssl command in dir: <name>-ca.pem, <name>-server.pem and
// <name>-server.key. Valid for two days; false when openssl failed.
bool makeServerAuthority(const QString &dir, const QString &name);

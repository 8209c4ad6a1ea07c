#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>

// Everything below a folder, as paths relative to it, sorted: what a test
// compares to the tree it expects. Hidden and special entries count too,
// so a stray temporary file cannot pass unseen.
QStringList filesUnder(const QString &dir, bool withFolders = true);

// A CA and a server certificate it signed for 127.0.0.1, made with the
// openssl command in dir: <name>-ca.pem, <name>-server.pem and
// <name>-server.key. Valid for two days; false when openssl failed.
bool makeServerAuthority(const QString &dir, const QString &name);

// A sample note of the demo generator (`gen_demo.py --sample NAME`), made
// once per process. A generator that fails stops the run with its error:
// nothing built on its notes would mean anything.
QByteArray demoSample(const QString &name);

// Every note of the demo data (`gen_demo.py --today 2026-06-15`), made
// once per process: the XML of each row, unsigned.
QList<QByteArray> demoNotes();

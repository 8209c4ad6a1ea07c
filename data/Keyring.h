#pragma once

#include <QString>

// The desktop's keyring (the Secret Service, KWallet...) through QtKeychain,
// under the service name "tavrel". The calls may come from any thread and
// each waits a bounded time: the keyring's work runs on a thread of its own,
// the GUI thread keeps painting meanwhile (input held back, as for a
// statement), any other thread just waits.
namespace Keyring {

// Longest wait for the keyring's answer.
inline constexpr int kWaitMs = 5000;

// The entry of a database account: "<user>@<host>:<port>/<database>".
QString entryFor(const QString &user, const QString &host, int port, const QString &database);

// Nothing is asked of the keyring unless the Secret Service's default
// collection exists and is unlocked: else the keyring would open a prompt of
// its own that the program's windows cannot wait for.

// Keeps the password under the entry. False, with the reason in *error,
// when there is no keyring, its default collection is missing or locked, it
// refuses or it does not answer.
bool store(const QString &entry, const QString &password, QString *error, int waitMs = kWaitMs);

// The password kept under the entry. False, with the reason in *error,
// when there is none or the keyring cannot be read (missing or locked
// default collection included).
bool read(const QString &entry, QString *password, QString *error, int waitMs = kWaitMs);

} // namespace Keyring

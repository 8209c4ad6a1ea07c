#pragma once

#include <QString>

// Identification of the workstation for the access log.

// The computer's name, at most 15 characters; empty when unknown.
QString NomeMaquina();

// The first IPv4 address of the local host name, dotted. Throws Failure
// when the name resolves to no IPv4 address.
QString IpLocal();

// The public address as the echo service reports it (only the digits and
// dots of its answer), or the failure's text. Never throws.
QString IpExterno();

namespace Workstation {
// Limits of the echo request: time without data, whole request, body size.
constexpr int echoReadTimeoutMs = 3000;
constexpr int echoTotalTimeoutMs = 10000;
constexpr qint64 echoMaxBody = 64 * 1024;
} // namespace Workstation

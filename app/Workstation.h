#pragma once

#include <QString>

// Identification of the workstation for the access log. The two network
// calls wait on the GUI thread's own event loop: the window keeps painting
// and its timers run, while mouse and keys wait until the call returns.

// The computer's name, at most 15 characters; empty when unknown.
QString NomeMaquina();

// The first IPv4 address of the local host name, dotted. Throws Failure
// when the name resolves to no IPv4 address or the lookup does not answer
// within Workstation::localLookupTimeoutMs.
QString IpLocal();

// The public address as the echo service reports it (only the digits and
// dots of its answer), or the failure's text. Never throws.
QString IpExterno();

namespace Workstation {
// Longest wait for the lookup of the local host name.
constexpr int localLookupTimeoutMs = 5000;
// Limits of the echo request: time without data, whole request (the echo
// host's name lookup included), body size.
constexpr int echoReadTimeoutMs = 3000;
constexpr int echoTotalTimeoutMs = 10000;
constexpr qint64 echoMaxBody = 64 * 1024;
} // namespace Workstation

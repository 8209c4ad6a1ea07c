#pragma once

// What the embedded browser needs before the application object exists.

// Chromium refuses to start its sandbox as root (tests, CI containers); for
// every other user the sandbox stays on.
constexpr bool webEngineSandboxOffFor(unsigned int effectiveUid)
{
    return effectiveUid == 0;
}

// Turns the sandbox off for root only and shares the OpenGL contexts the
// web engine renders with. Call it before the application object is made.
void prepareWebEngine();

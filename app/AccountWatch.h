#pragma once

// Reads the signed-in account again; when it cannot be read, is gone or is
// no longer active, tells the user and asks the program to end. Never
// reconnects. The main window's Timer1 runs it every 30 s.
void checkSignedInAccount();

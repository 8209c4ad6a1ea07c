#pragma once

// The program after the application object exists: data module, the
// connection window when asked for (configure) or when the settings name no
// database server, modal sign-in, then the main window and the message loop
// only for a session. Returns the exit code.
int runProgram(bool configure = false);

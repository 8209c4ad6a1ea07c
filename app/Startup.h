#pragma once

// The program after the application object exists: data module, modal
// sign-in, then the main window and the message loop only for a session.
// Returns the exit code.
int runProgram();

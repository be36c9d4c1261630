// The program entry's pieces, for the loop's users and for tests.
#pragma once

#include "platform/run_program.h"
#include "platform/user/user.h"

// Start-up from the message filter to the shown main window. Returns 0 when the program must
// end (the class or the main window could not be made, or `load_hot_keys`, run once the main
// window exists, gave 0).
int StartShell(HINSTANCE program, int show, int (*load_hot_keys)() = nullptr);
// What the message loop does with each message: clear the tune's stop flag on mouse moves,
// left clicks and key releases; offer it to the registered modeless dialogs, then to the
// accelerators; else translate and dispatch it.
void ProcessShellMessage(MSG* message);

int WinMain(HINSTANCE program, HINSTANCE previous, char* command_line, int show);

// What the program entry of the layer tells about talvo: its name and version for --help and
// --version; it takes no arguments besides the layer's options.
extern const platform::ProgramInfo kTalvoProgram;

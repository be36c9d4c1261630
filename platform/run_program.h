// The program entry of the layer, for programs that describe themselves: reads the layer's
// options (--headless, --script FILE, --help, --version), chooses the display back end, joins
// the desktop (the setting TALVO_DESKTOP names its directory), finds out whether another
// instance of the program is running on it, and calls the program's WinMain with the rest of
// the command line.
#pragma once

#include "platform/kernel/types.h"

// Each program supplies its own.
int WinMain(HINSTANCE instance, HINSTANCE previous, char* command_line, int show);

namespace platform {

struct ProgramInfo {
  const char* name;         // as the usage lines show it: "talvo"; nullptr: the program file's
  const char* version;      // what --version prints after the name: "2.0"
  const char* description;  // a few lines for --help, under the usage lines
  // Whether arguments other than the layer's options reach WinMain. A program that takes
  // none refuses them: an unknown option or a stray argument ends the start with status 2.
  bool takes_arguments = false;
};

// What main() does: returns the exit status of the program (0 and nothing more for --help
// and --version, 2 for a command line it refuses).
int RunProgram(int argc, char** argv, const ProgramInfo& info);

}  // namespace platform

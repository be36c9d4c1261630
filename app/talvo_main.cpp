// The talvo program: the layer's program entry with talvo's description; its WinMain is the
// shell's (shell/main/program_entry.cpp).
#include "shell/main/program_entry.h"

int main(int argc, char** argv) { return platform::RunProgram(argc, argv, kTalvoProgram); }

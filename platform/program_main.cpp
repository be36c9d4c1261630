// main() for the programs that need no description of their own (the testbed, the test
// programs): every argument other than the layer's options reaches WinMain.
#include "platform/run_program.h"

int main(int argc, char** argv) {
  const platform::ProgramInfo info{nullptr, "", "", true};
  return platform::RunProgram(argc, argv, info);
}

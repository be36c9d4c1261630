// helpc SOURCE OUTPUT: compiles the help source into the help file. A fault in the source is
// printed as "file:line: message", no output is left behind, and the exit status is 1, so the
// build stops there.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/helpc/help_compiler.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: helpc SOURCE OUTPUT\n");
    return 2;
  }
  const std::string source_path = argv[1];
  const std::string output_path = argv[2];
  std::remove(output_path.c_str());  // a failed run must not leave an old file looking current

  std::ifstream in(source_path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "%s: cannot read the help source\n", source_path.c_str());
    return 1;
  }
  std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<uint8_t> file;
  std::string error;
  if (helpc::CompileHelpSource(source, source_path, &file, &error) < 0) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }

  const std::string temporary = output_path + ".tmp";
  std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  out.close();
  if (!out || std::rename(temporary.c_str(), output_path.c_str()) != 0) {
    std::remove(temporary.c_str());
    std::fprintf(stderr, "%s: cannot write the help file\n", output_path.c_str());
    return 1;
  }
  return 0;
}

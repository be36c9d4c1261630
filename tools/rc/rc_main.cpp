// The resource compiler: reads a resource script and writes the C++ source of its compiled
// bundle, a header declaring the function that returns it, and optionally a depfile.
//
//   talvo_rc SCRIPT --output FILE.cpp --header FILE.h --include NAME.h --function NAME
//            [--depfile FILE.d] [-I DIR]...
//
// A malformed script prints "file:line: message" and exits with 1, writing nothing.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tools/rc/rc_parser.h"
#include "tools/rc/rc_writer.h"

namespace {

bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    std::fprintf(stderr, "%s: cannot write the file\n", path.c_str());
    return false;
  }
  return true;
}

int Usage() {
  std::fprintf(stderr,
               "usage: talvo_rc SCRIPT --output FILE.cpp --header FILE.h --include NAME.h --function NAME "
               "[--depfile FILE.d] [-I DIR]...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string script_path, output, header, include, function, depfile;
  rc::ParseOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](std::string* target) {
      if (i + 1 >= argc) return false;
      *target = argv[++i];
      return true;
    };
    bool ok = true;
    if (arg == "--output") {
      ok = value(&output);
    } else if (arg == "--header") {
      ok = value(&header);
    } else if (arg == "--include") {
      ok = value(&include);
    } else if (arg == "--function") {
      ok = value(&function);
    } else if (arg == "--depfile") {
      ok = value(&depfile);
    } else if (arg == "-I") {
      std::string dir;
      ok = value(&dir);
      options.include_dirs.push_back(dir);
    } else if (!arg.empty() && arg[0] != '-' && script_path.empty()) {
      script_path = arg;
    } else {
      ok = false;
    }
    if (!ok) return Usage();
  }
  if (script_path.empty() || output.empty() || header.empty() || include.empty() || function.empty()) return Usage();

  rc::Script script;
  std::string error;
  if (!rc::ParseScript(script_path, options, &script, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::remove(output.c_str());
    return 1;
  }
  if (!WriteFile(header, rc::WriteBundleHeader(function))) return 1;
  if (!WriteFile(output, rc::WriteBundleSource(script, function, include))) return 1;
  if (!depfile.empty() && !WriteFile(depfile, rc::WriteDepfile(script, output))) return 1;
  return 0;
}

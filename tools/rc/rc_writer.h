// Turns a parsed script into the C++ source of a compiled bundle and a header that declares
// the function returning it, and lists the files read for the build's dependency tracking.
#pragma once

#include <string>

#include "tools/rc/rc_script.h"

namespace rc {

// The source defines `const res::Bundle* FUNCTION();` (header_include names the header).
std::string WriteBundleSource(const Script& script, const std::string& function, const std::string& header_include);
std::string WriteBundleHeader(const std::string& function);
// A make-style dependency line: "target: file file ...".
std::string WriteDepfile(const Script& script, const std::string& target);

}  // namespace rc

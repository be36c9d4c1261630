// The admin tool works on host paths; the client's code reaches files through the DOS
// services. A host folder the tool is given is mapped onto drive Y: for the run.
#pragma once

#include <string>

// The DOS path of a host file or folder, mapping its folder (or itself, for a folder) onto
// drive Y: when it lies on no mapped drive; empty when that fails.
std::string DosPathOfHostFile(const std::string& host_path);
std::string DosPathOfHostFolder(const std::string& host_path);

// The client's file services work on DOS paths. The admin tool is given host paths, so it
// maps the folder of each file it is given onto a drive of its own (C:, D:, ...) for the
// length of the run and hands the DOS path of the file to the client's code.
#pragma once

#include <string>
#include <vector>

// Fills `dos_paths` in the order of `host_paths`; false with the reason in `why` when a file
// does not exist, there are more folders than drives, or a DOS path would pass 71 characters.
bool MapHostFiles(const std::vector<std::string>& host_paths, std::vector<std::string>* dos_paths, std::string* why);

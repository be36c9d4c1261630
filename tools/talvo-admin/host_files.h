// The client's file services work on DOS paths. The admin tool is given host paths, so it
// maps the folders it is given onto drives of its own (C:, D:, ...) for the length of the run
// and hands the DOS paths to the client's code.
#pragma once

#include <string>
#include <vector>

// Fills `dos_paths` in the order of `host_paths`; false with the reason in `why` when a file
// does not exist, there are more folders than drives, or a DOS path would pass 71 characters.
bool MapHostFiles(const std::vector<std::string>& host_paths, std::vector<std::string>* dos_paths, std::string* why);
// The DOS path of one host file or folder; empty when it cannot be had.
std::string DosPathOfHostFile(const std::string& host_path);
std::string DosPathOfHostFolder(const std::string& host_path);

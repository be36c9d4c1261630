// For tests: runs one test of the running test program again in a child process with the
// fault library loaded in front of it, so that a chosen system call of the child fails as a
// full or broken disk would (TALVO_FAULT, see tests/fault_shim.c). The child inherits the
// environment, the scratch drives of the parent included; the parent then looks at the files.
// A test program that uses it is compiled with TALVO_FAULT_SHIM, the library's path (see
// config/CMakeLists.txt).
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace fault_child {

constexpr const char* kMarker = "TALVO_FAULT_CHILD";

// True inside the child: the child test does its work only then and is skipped otherwise.
inline bool InChild() { return std::getenv(kMarker) != nullptr; }

// Runs the test `name` ("Suite.Test") of this program with TALVO_FAULT=`fault` counted on
// files under `folder`. Returns the child's exit status, 128 + the signal when it was killed,
// or -1 when it could not be started.
inline int Run(const std::string& name, const std::string& fault, const std::string& folder) {
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return -1;
  self[length] = '\0';
  // A sanitized child would refuse to run with the shim loaded before its runtime.
  std::vector<std::string> settings = {std::string("LD_PRELOAD=") + TALVO_FAULT_SHIM,
                                       "ASAN_OPTIONS=verify_asan_link_order=0", "TALVO_FAULT=" + fault,
                                       "TALVO_FAULT_PATH=" + folder, std::string(kMarker) + "=1"};
  std::vector<char*> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const bool replaced = text.rfind("LD_PRELOAD=", 0) == 0 || text.rfind("ASAN_OPTIONS=", 0) == 0 ||
                          text.rfind("TALVO_FAULT", 0) == 0;
    if (!replaced) environment.push_back(*entry);
  }
  for (std::string& setting : settings) environment.push_back(setting.data());
  environment.push_back(nullptr);
  std::string filter = "--gtest_filter=" + name;
  char* arguments[] = {self, filter.data(), nullptr};
  // The child's report of its one test is of no interest; its failures show in its status.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, self, &actions, nullptr, arguments, environment.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace fault_child

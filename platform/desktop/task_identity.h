// Who a task is: its process id and the time it started, so that a process id the system
// has given again to a new process does not pass for the old task.
#pragma once

#include <cstdint>
#include <string>

namespace platform::desktop {

struct TaskId {
  uint32_t pid = 0;
  uint64_t start = 0;  // clock ticks since boot, from /proc/<pid>/stat

  bool operator==(const TaskId&) const = default;
  auto operator<=>(const TaskId&) const = default;
};

// The calling process.
TaskId SelfTask();
// True while the process runs with that start time; a zombie counts as ended.
bool IsTaskAlive(const TaskId& task);
// Reads the start time of a process; false when it has ended or the file cannot be read.
bool ReadTaskStart(uint32_t pid, uint64_t* start, bool* ended);
// Parses the contents of /proc/<pid>/stat (exposed for tests); false when malformed.
bool ParseStatLine(const std::string& line, uint64_t* start, char* state);

}  // namespace platform::desktop

/*
 * Tells processes apart by what /proc/<pid>/stat says of them. ReadTaskStart fetches the line and
 * ParseStatLine picks the state and start time out of it; SelfTask describes the caller this way,
 * and IsTaskAlive compares a fresh reading with a stored TaskId. Nothing is cached, so an answer
 * holds for the moment of the read.
 */
#include "platform/desktop/task_identity.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace platform::desktop {

bool ParseStatLine(const std::string& line, uint64_t* start, char* state) {
  // The command name sits in parentheses and may itself hold spaces and parentheses, so the
  // fields are counted from the last ')'.
  size_t close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) return false;
  size_t at = close + 2;  // field 3, the state
  *state = line[at];
  int field = 3;
  // Each space passed begins the next field, so 19 steps lead from field 3 to field 22, the start
  // time.
  while (field < 22) {
    at = line.find(' ', at);
    if (at == std::string::npos) return false;
    ++at;
    ++field;
  }
  char* end = nullptr;
  unsigned long long value = std::strtoull(line.c_str() + at, &end, 10);
  if (end == line.c_str() + at) return false;
  *start = value;
  return true;
}

// A zombie still has a stat line, so the result can be true with *ended true: callers need both.
// On failure *ended stays true.
bool ReadTaskStart(uint32_t pid, uint64_t* start, bool* ended) {
  *ended = true;
  if (pid == 0) return false;
  std::string path = "/proc/" + std::to_string(pid) + "/stat";
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[1024];
  ssize_t got = read(fd, buffer, sizeof buffer - 1);
  close(fd);
  if (got <= 0) return false;
  char state = 0;
  if (!ParseStatLine(std::string(buffer, static_cast<size_t>(got)), start, &state)) return false;
  *ended = state == 'Z' || state == 'X' || state == 'x';
  return true;
}

TaskId SelfTask() {
  TaskId self;
  self.pid = static_cast<uint32_t>(getpid());
  bool ended = false;
  ReadTaskStart(self.pid, &self.start, &ended);
  return self;
}

bool IsTaskAlive(const TaskId& task) {
  uint64_t start = 0;
  bool ended = true;
  if (!ReadTaskStart(task.pid, &start, &ended)) return false;
  // If pid 500 was stored with start 1000 and now reads 9000, the number belongs to another
  // process and the old task is gone.
  return !ended && start == task.start;
}

}  // namespace platform::desktop

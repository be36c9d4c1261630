/*
 * Zeroes both core size limits first; prctl runs only once that succeeds.
 */
#include "transport/private_memory.h"

#include <sys/prctl.h>
#include <sys/resource.h>

bool KeepMemoryPrivate() {
  struct rlimit none = {0, 0};
  return ::setrlimit(RLIMIT_CORE, &none) == 0 && ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
}

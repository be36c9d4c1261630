// The driver runs queued actions first when the loop is idle, then this step function (the
// script runner's). It answers as an idle handler does (see platform/user/event_sources.h).
#pragma once

#include <functional>

namespace platform::headless {

void SetIdleStep(std::function<int()> step);

}  // namespace platform::headless

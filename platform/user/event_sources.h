// File descriptors that the message loop waits on together with the next timer. A back end
// (the terminal) or the desktop session registers its descriptors here; when one is ready the
// loop calls its callback, which delivers input or posts messages. An idle program sleeps in
// poll and uses no CPU.
#pragma once

#include <functional>
#include <vector>

namespace platform::user {

using EventCallback = std::function<void(short revents)>;

// `events` are poll(2) events (POLLIN ...). Returns an id for RemoveEventSource.
int AddEventSource(int fd, short events, EventCallback callback);
// A source whose descriptors change from one wait to the next (the desktop session's
// connections): `descriptors` is asked before every wait, and `on_readable` runs once when
// any of them is readable. RemoveEventSource takes its id as well.
using DescriptorList = std::function<std::vector<int>()>;
int AddDescriptorSource(DescriptorList descriptors, std::function<void()> on_readable);
void RemoveEventSource(int id);

// Something that runs inside the message loop whenever the queue is empty (automation: the
// script runner and the test driver). It returns 0 when it did something (the loop looks at
// the queue again), a number of milliseconds after which it wants to be asked again, or
// kIdleForever when it has nothing to do until a message arrives.
constexpr int kIdleForever = -1;
using IdleHandler = std::function<int()>;
void SetIdleHandler(IdleHandler handler);

// Waits at most `timeout_ms` (-1: without limit) for a registered descriptor and runs the
// callbacks of those that are ready. Returns the number of callbacks run.
int WaitForEvents(int timeout_ms);

}  // namespace platform::user

// Results of the desktop session's operations: 0 or positive for success, negative for
// failure, as everywhere in the client.
#pragma once

#include <cstdint>

constexpr int16_t DESKTOP_OK = 0;
// The window does not exist, or the task that owned it has ended.
constexpr int16_t DESKTOP_E_NO_WINDOW = -1;
// The task ended (or its connection broke) before it answered.
constexpr int16_t DESKTOP_E_PEER_LOST = -2;
// A file or socket of the desktop directory could not be used.
constexpr int16_t DESKTOP_E_IO = -3;
// The desktop directory is not private to this user (owner, mode or kind are wrong).
constexpr int16_t DESKTOP_E_UNSAFE_DIRECTORY = -4;
// The clipboard is not open by this task, or another live task holds it open.
constexpr int16_t DESKTOP_E_CLIPBOARD_BUSY = -5;
// A name or format is empty, unknown or otherwise unusable.
constexpr int16_t DESKTOP_E_BAD_NAME = -6;
// A shared file of the desktop is damaged; nothing was changed.
constexpr int16_t DESKTOP_E_CORRUPT = -7;
// A block could not be allocated for a copy (the kernel's "not enough memory").
constexpr int16_t DESKTOP_E_MEMORY = -500;

// For the programs that hold passwords for a moment (the Dispatcher, talvo-postoffice): none
// may reach a core file, nor another process of the same user reading their memory.
#pragma once

// Turns core files off and makes the process undumpable. False when the system refuses.
bool KeepMemoryPrivate();

// The automation script: a line-based list of user actions and expectations (see
// docs/automation.md) that runs from inside the program's message loop whenever its queue is
// empty, so that it also drives modal dialogs and message boxes.
#pragma once

#include <string>

namespace platform::headless {

// Reads the script and makes it the loop's idle step; boxes then show and wait for the
// script's answers. False, with the reason, when the file cannot be read or has a bad line.
bool StartScript(const std::string& path, std::string* error);

enum class ScriptState { kNone, kRunning, kFinished, kFailed };
ScriptState CurrentScriptState();
// What the script was doing: the failing step and its message, or the step that was left.
std::string ScriptReport();

}  // namespace platform::headless

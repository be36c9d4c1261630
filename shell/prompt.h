// The one-line text prompt: a small modal dialog that asks for a name or a password.
#pragma once

#include "platform/kernel/types.h"

constexpr WORD PROMPT_HIDDEN = 0x1000;      // masked entry: what is typed is not shown
constexpr WORD PROMPT_LIMIT_MASK = 0x0FFF;  // the longest answer; 0 means the 80 of the buffer
constexpr int kPromptTextSize = 81;         // the largest answer and its NUL

// Asks `prompt` with `text` as the initial answer through the installed prompt; on return
// `text` holds the answer, empty after Cancel. `text` must hold the limit's characters and a
// NUL (kPromptTextSize when no limit is set). An owner of 0 means the window that has the
// focus. Returns the length of the answer. With no prompt installed the answer is empty.
int PromptForText(HWND owner, const char* prompt, char* text, WORD options);
// The longest answer `options` allow: its limit, or the 80 of the buffer.
int PromptAnswerLimit(WORD options);

// What asks: the client's dialog, a command-line tool's given answer, a test's queue.
using TextPrompter = int (*)(HWND owner, const char* prompt, char* text, WORD options);
// Installs `prompter` (nullptr: none) and returns the one it replaces.
TextPrompter InstallTextPrompter(TextPrompter prompter);

// The client's prompt: the modal dialog SAVEMACROAS.
int PromptDialog(HWND owner, const char* prompt, char* text, WORD options);
// The dialog procedure of the prompt (template SAVEMACROAS).
BOOL DLGGETSTR(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

// The one-line text prompt: a small modal dialog that asks for a name or a password.
#pragma once

#include "platform/kernel/types.h"

constexpr WORD PROMPT_HIDDEN = 0x1000;      // masked entry: what is typed is not shown
constexpr WORD PROMPT_LIMIT_MASK = 0x0FFF;  // the longest answer; 0 means the 80 of the buffer
constexpr int kPromptTextSize = 81;         // the largest answer and its NUL

// Asks `prompt` with `text` as the initial answer; on return `text` holds the answer, empty
// after Cancel. `text` must hold the limit's characters and a NUL (kPromptTextSize when no
// limit is set). An owner of 0 means the window that has the focus. Returns the length of
// the answer.
int PromptForText(HWND owner, const char* prompt, char* text, WORD options);
// The dialog procedure of the prompt (template SAVEMACROAS).
BOOL DLGGETSTR(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

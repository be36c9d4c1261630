// Whole texts for the composition dialogs: what a record's block holds and what a control
// holds, at any length.
#pragma once

#include <string>

#include "platform/user/user.h"

// The text of `block` up to its NUL or the block's end; empty for 0 or a block that cannot be
// locked.
std::string BlockText(HGLOBAL block);
// The whole text of the dialog's control `id`.
std::string ControlText(HWND dialog, int id);

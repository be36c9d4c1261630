// Capturing the clipboard as an object: every format it holds (the bookkeeping format 128
// left out), in the order it enumerates them, written to an object data file in the layout
// extraction reads back (mailbox/object_data.h).
#pragma once

#include "mailbox/object_data.h"
#include "platform/user/user.h"

// The name a format goes by in an object: the registered name above 131, else the text of
// string 5000 + number ("Text", "Bitmap" ...), else empty.
void ClipboardFormatName(UINT format, char name[kFormatNameSize]);
// The first format of the open clipboard other than 128; 0 when there is none.
UINT FirstCapturedFormat();
// Appends an entry for every format of the open clipboard except 128 to the file `handle`
// (named `path` in reports) and adds each entry's length, 30 + its data size, to `*total`. A
// format whose data cannot be had adds nothing; bitmap bits go in pieces of at most 32,768
// bytes. 0, or the negative code of a failed or short write (reported; a short one as -1210).
int WriteClipboardFormats(int handle, const char* path, DWORD* total);

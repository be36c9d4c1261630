// The viewer as the mailbox list's double click, Enter and View message command open it. The
// header stands alone so that the program entry can include it beside the names' headers.
#pragma once

void InstallListViewer();

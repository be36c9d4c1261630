// The shared message text lives apart from the boxes, so that the settings reader and the
// command-line tools can compose messages without linking the windowing parts of the shell.
#include "shell/errors.h"

char message_buffer[kMessageBufferSize] = "";

// Lines of text files: a carriage return (and the byte after it, the line feed), a line feed
// alone (files written on Linux), a Ctrl-Z or the end of the file ends a line. The quiet forms; FsReadLine and FsWriteLine report.
#pragma once

// Reads one line into buffer: at most count - 1 characters and a NUL; the rest of a longer
// line is read and dropped. The file is left just after the line, as if it had been read one
// byte at a time. Returns the number of characters stored, -1280 when the file ended before
// any character of the line, or the code of a failed read.
int DosReadLine(int handle, char* buffer, int count);
// Writes the text, then carriage return and line feed. The result of writing the line end (2)
// when the text was written whole, else the code of the failed write; a write that takes
// fewer bytes than given (a full disk) fails with FERR_DISK_FULL.
int DosWriteLine(int handle, const char* text);

// The buffered line reader of the settings and name files: one shared 512-byte buffer, so one
// file at a time.
#pragma once

// Returns 0, or -1 after reporting -500 when the buffer cannot be had.
int OpenLineReader();
// Reads one line ended by a carriage return, a line feed or the pair CR LF into `buffer`, at
// most size - 1 characters; the rest of a longer line is dropped. Returns the length, or
// -1280 at the end of the file.
int ReadLine(int handle, char* buffer, int size);
void CloseLineReader();
// True when a read failed since OpenLineReader (the reporting read has shown why), so that
// an end of the lines was not the end of the file.
bool LineReaderFailed();

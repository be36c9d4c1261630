// The store's own handling of host files, for what the DOS services cannot say: new mailbox
// folders and files get the owner and group bits of the folder they are made in and never
// world access, whatever the umask (as maildir servers do, so a group-shared post office stays
// shared and a private one private); a message file is created only where no entry of its name
// exists, so a planted link is never followed; a new mailbox appears with its index in one
// step; and MAILBOX.IDX is written whole beside itself, flushed, and renamed into place, so a
// failure or a kill leaves the old index as it was. Results are 0 (or a handle) and the file
// services' codes; nothing is reported here.
#pragma once

#include <string>

// The host path of a DOS path whose folders exist (the last component may be missing).
bool MailboxHostPath(const char* dos_path, std::string* host_path);

// Makes the mailbox directory holding MAILBOX.IDX with `index`: both are made under a
// temporary name beside it, flushed, and the directory is renamed into place, so a failure or
// a kill never leaves a mailbox directory without its index. FERR_EXISTS when an entry of the
// directory's name exists already.
int CreateMailboxDirectory(const char* dos_directory, const std::string& index);

// Creates the message file when no entry of that name exists (FERR_EXISTS otherwise), with the
// read and write bits its folder gives owner and group, and opens it through the DOS services
// for reading and writing with writers denied. The handle, or the code.
int CreateMessageFile(const char* dos_path);

// Flushes the folder at `dos_directory` (a DOS path, with or without its backslash), so the
// names of files made in it are durable. 0 or the code.
int SyncMailboxFolder(const char* dos_directory);

// Replaces the file at `dos_path` with `contents`: written under a temporary name beside it,
// flushed, renamed over it, the folder flushed; the old file's owner and group are kept where
// the host allows. On any failure before the rename the old file is untouched and the
// temporary removed; `placed` tells whether the rename was made (a failure after it is the
// folder's flush).
int ReplaceIndexContents(const char* dos_path, const std::string& contents, bool* placed);

// Removes the temporaries that writers of the index at `dos_path` left when they were killed,
// and those of clients killed while making its mailbox. Only for a caller that holds the index
// locked: then no other writer of it is under way, and the mailbox is made.
void RemoveStaleTemporaries(const char* dos_path);

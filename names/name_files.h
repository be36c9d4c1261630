// The name files: each table of the names directory is kept in a text file of one section
// header line ("[YOUR]", "[THEIR]" or "[MAILLIST]") and one line per name, read with the
// buffered line reader and written with CR LF line ends. Stored login passwords are written
// enciphered (names/password_protection.h); plain ones of older files still load.
#pragma once

#include "names/name_table.h"

// A line holds at most this many characters; the rest of a longer line is skipped.
constexpr int kNameFileLineLimit = 273;

// The file of a table: the text of name_file_paths[kind] (the settings own it), or "" when
// the table has none.
const char* NameFilePath(NameKind kind, char* path, int size);

// Makes `path` the table's file ("" or nullptr: none). 0, or -500 with the old path kept.
int SetNameFilePath(NameKind kind, const char* path);

// Loads the table's file. 0, also when the table has no file; -1 when the file does not
// exist (nothing shown, the table unchanged); -500 when no pool can be had; -11005 after a
// failure that has been shown. A bad line keeps the entries read before it.
int LoadNameFile(NameKind kind);
// The same for a file named by the caller (the Open dialog, the admin tool). `error_line`,
// when given, receives the number of the line that failed, or 0.
int LoadNameFileFrom(NameKind kind, const char* path, int* error_line = nullptr);
// The personal table a file is for, as the Names Open dialog decides it: its first line (at
// most 127 characters, compared exactly) is "[YOUR]", "[THEIR]" or "[MAILLIST]". 0 and the
// kind; -11009 when the file does not exist, -10105 for any other first line. Shows nothing.
int NameFileKindOf(const char* path, NameKind* kind);
// Loads every table that has a file, kinds 0 to 4, showing each failure and going on, then
// runs the cycle check of the personal and then the public lists; a table that fails it is
// shown -10104 and emptied. 0, or the first failure.
int LoadAllNameFiles();
// Writes the table to its file and clears `modified`. 0; -11005 when the file could not be
// written (shown; the old file and `modified` stay as they were).
int SaveNameFile(NameKind kind);
// Writes the table to `path` as SaveNameFile does (Save As); the table's own file is left.
int WriteNameFile(NameKind kind, const char* path);

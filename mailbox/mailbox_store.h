// The mailbox store: a mailbox is a directory under the mailbox path holding MAILBOX.IDX and
// one message file per message. Up to three mailboxes are open at once, in a stack of slots.
// MAILBOX.IDX is opened exclusively and only for the length of one operation; message files
// are opened with writers denied.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "mailbox/index_file.h"
#include "mailbox/message_record.h"
#include "platform/kernel/types.h"

constexpr int kMailboxSlotCount = 3;

// Codes of the store.
constexpr int MERR_FORMAT = -10000;       // "Incompatable mailbox format."
constexpr int MERR_NO_SLOT = -10001;      // all three slots in use
constexpr int MERR_NO_MORE = -10003;      // enumeration exhausted
constexpr int MERR_NO_SUFFIX = -10004;    // 36 mailboxes share the stem already

constexpr WORD SLOT_DELETED = 1;     // entries were marked deleted since opening
constexpr WORD SLOT_INDEX_OPEN = 2;  // MAILBOX.IDX is open

struct MailboxSlot {
  int index_handle;      // MAILBOX.IDX while open; after a failed reopen, the error code
  LONG current_index;    // the selected entry, also the enumeration cursor
  char directory[kPathSize];  // ends in a backslash
  int message_handle;    // the open message file, -1 when none
  WORD slot_flags;
  // The owner as the header names it: stored attachments read from this mailbox point back
  // to it by name.
  char owner[kMailNameSize];
  // The entry AddMessage made and its file, until WriteIndexRecord has the header count it;
  // -1 when no add is under way.
  LONG adding_index;
  char adding_name[kMessageFileNameSize];
};

struct SearchCriteria {
  WORD new_only;
  WORD class_test;
  WORD message_flags;  // bits 0-1: the class for the class test; other bits must be set
  WORD index_flags;    // every bit must be set
  MailDate start_date;  // kMailUnsetEmpty: none
  MailDate end_date;
  char sender[kMailNameSize];  // empty: any
  char subject[kSubjectSize];  // upper case; empty: any
};

// The criteria that select everything.
SearchCriteria AllMessages();

// Names.
// Letters a-z become A-Z; blank, full stop and bytes of 0x80 and above become '_'.
void SanitiseOwnerName(char* name);
// Adds one to the 8-letter base-26 name; ZZZZZZZZ becomes AAAAAAAA.
void NextMessageFileName(char* name);

// The slot stack. OpenMailbox gives none (nullptr) on failure with the code in
// mailbox_last_error.
MailboxSlot* OpenMailbox(const char* owner, const char* mailbox_path, bool create);
// The mailbox of the directory (a DOS path), with MAILBOX.IDX opened exclusively whatever its
// header holds: for the tools that examine and repair a damaged index.
MailboxSlot* OpenMailboxDirectory(const char* directory);
MailboxSlot* ReopenIndexFile(MailboxSlot* slot);
void CloseIndexFile(MailboxSlot* slot);
void MailboxClose(MailboxSlot* slot, bool compact);
int OpenMailboxSlots();
// The slot's number (its place in the stack), the handle of a mailbox transfer channel, and
// back; MailboxSlotAt gives nullptr for a number that names no open slot.
WORD MailboxSlotNumber(const MailboxSlot* slot);
MailboxSlot* MailboxSlotAt(WORD number);

// Entries.
// Creates the message file and writes the new entry after the counted ones; the entry is
// counted once WriteIndexRecord writes its record (after the caller wrote the message file).
// Closing the index or the slot, or the next add, before that gives the add up and removes its
// file.
int AddMessage(MailboxSlot* slot);
// Entry `entry_index` (a counted one, or the one being added) carries `mark` in its reserved
// tail, which compaction keeps, so that a message received again can be told from a new one.
// 0, -10003 for no such entry, or the file error.
int MarkEntry(MailboxSlot* slot, int16_t entry_index, const BYTE mark[kIndexEntryTailSize]);
// Newest first among the last `window` counted entries, deleted ones too (until compaction
// drops them): the entry whose tail is `mark`, or -10003 when none is; a read failure gives
// its code.
int FindMarkedEntry(MailboxSlot* slot, const BYTE mark[kIndexEntryTailSize], DWORD window);
// Flushes the message file being added (or selected) and the mailbox folder to the disk: run
// before WriteIndexRecord counts a new entry, so a counted entry always has its whole file.
int SyncMessageFile(MailboxSlot* slot);
// Flushes MAILBOX.IDX to the disk.
int SyncIndexFile(MailboxSlot* slot);
int SelectMessage(MailboxSlot* slot, int16_t entry_index);
void CloseMessageFile(MailboxSlot* slot);
int ReadIndexRecord(MailboxSlot* slot, IndexRecord* record);
int WriteIndexRecord(MailboxSlot* slot, IndexRecord record);
int ReadMessageBytes(MailboxSlot* slot, void* buffer, WORD count);
int WriteMessageBytes(MailboxSlot* slot, const void* data, WORD count);
LONG SkipMessageBytes(MailboxSlot* slot, LONG count);
int DeleteMessage(MailboxSlot* slot, int16_t entry_index);
// Run by MailboxClose; public for the admin tool's compact verb.
int CompactMailbox(MailboxSlot* slot);

// Enumeration newest first: the entry index, or -10003 when none is left.
int FirstMessage(MailboxSlot* slot, const SearchCriteria& criteria, IndexRecord* record);
int NextMessage(MailboxSlot* slot, const SearchCriteria& criteria, IndexRecord* record);
// Clears the weekday byte of the date and the low word of the time in `record`, then tests it.
bool MatchesCriteria(IndexRecord* record, const SearchCriteria& criteria);

void MakeIndexRecord(const MessageRecord& record, IndexRecord* index_record);
// 1 with the owner copied out when the directory holds a mailbox of an owner whose name
// belongs to the directory's name; 0 otherwise.
int ProbeDirectoryForMailbox(const char* mailbox_path, const char* directory_name, char owner[kMailNameSize]);

// Reads and checks the header of the open index: the format mark and that every counted entry
// is in the file. 0, -10000 for a damaged index, or the file error.
int ReadIndexHeader(MailboxSlot* slot, IndexHeader* header);
// Reads entry n of the open index (0, -10000 when it is cut short, or the file error).
int ReadIndexEntry(MailboxSlot* slot, DWORD n, IndexEntry* entry);
// Appends entries first .. first + count - 1 of the open index, read in large blocks.
int ReadIndexEntries(MailboxSlot* slot, DWORD first, DWORD count, std::vector<IndexEntry>* entries);
// Puts `contents` (a whole index) in place of the slot's MAILBOX.IDX: written aside, flushed and
// renamed over it while the old one stays locked, then opened again for the slot (a client that
// takes it first leaves the slot as after a failed ReopenIndexFile). On a failure before the
// rename the old index stands untouched and stays open.
int ReplaceIndexFile(MailboxSlot* slot, const std::string& contents);

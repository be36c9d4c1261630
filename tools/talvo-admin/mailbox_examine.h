// What `mailbox check` reports and `mailbox repair` rebuilds from: one pass over MAILBOX.IDX
// and the files of its directory that sorts every entry into kept or dropped, with the reason,
// and finds the files no kept entry names. A consistent index keeps exactly its live entries.
#pragma once

#include <string>
#include <vector>

#include "mailbox/mailbox_store.h"

struct DroppedEntry {
  DWORD index;
  std::string file;
  std::string reason;
};

struct IndexExamination {
  IndexHeader header{};      // as the file holds it, whatever its format mark
  bool header_whole = false;  // the file holds all 104 bytes of it
  DWORD held = 0;             // whole entries in the file, counted or not
  int64_t uncounted_bytes = 0;  // bytes after the counted entries
  std::vector<IndexEntry> kept;  // the entries a consistent index holds, in their order
  DWORD recovered = 0;           // of them, whole entries found after the counted ones
  int deleted = 0;               // entries marked deleted, left out
  std::vector<DroppedEntry> dropped;
  std::vector<std::string> unindexed;  // files of the directory that no kept entry names
  std::string last_name;  // the last name a consistent header gives: no file has a later one
};

// 8 capital letters, as the store names message files.
bool IsMessageFileName(const std::string& name);
// The whole index file; 0 or the file error.
int ReadWholeIndex(MailboxSlot* slot, std::string* bytes);
// Reads the slot's index and directory; 0, or the file error when the index cannot be read.
int ExamineIndex(MailboxSlot* slot, IndexExamination* examination);
// The bytes of the consistent index: the header (owner kept, the last name, count of the kept
// entries) and the kept entries.
std::string RebuiltIndex(const IndexExamination& examination);

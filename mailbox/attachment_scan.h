// The files and clipboard objects of a stored message, read straight from its message file
// record by record, without building a message record: listing them, and finding one so that
// its data can be read next.
#pragma once

#include <string>
#include <vector>

#include "mailbox/mail_date.h"
#include "mailbox/mailbox_store.h"
#include "mailbox/message_record.h"

// What deciphers the message: the cipher mode of its A record and the password that matched
// (mode 0: nothing is enciphered, or the message has not been opened yet).
struct ExtractKey {
  WORD mode = 0;
  char password[kMessagePasswordSize] = {};
};

// One P or O record of the message.
struct StoredItem {
  bool is_object = false;
  std::string name;    // as stored: a file's name, or the object's name with its format
  DWORD size = 0;      // the file's bytes, or the object's data bytes
  MailTime time = 0;   // a file's, from its descriptor
  MailDate date = 0;
  BYTE flags = 0;      // the record's flags byte (bit 7: enciphered)
  // The record's length agrees with its descriptor and the record lies inside the file.
  bool sound = false;
};

// The channel flag that deciphers a record of these flags: only with a password that matched.
BYTE DecipherFlag(BYTE flags, const ExtractKey& key);

constexpr int kAttachmentNotInList = -11031;
constexpr int kObjectDoesNotExist = -12002;

// Selects entry `entry_index` of `slot` (its index open) and lists its P and O records in
// stream order, until E or the end of the file. At an A record the password is asked for
// ("Enter password:") as the viewer asks, unless `key` holds the one that matched already; an
// empty answer gives -11002 silently, a wrong one reports -11002 and gives it. 0 otherwise, or
// the failure of selecting the message. The message file stays open.
int ListStoredItems(MailboxSlot* slot, int16_t entry_index, ExtractKey* key, std::vector<StoredItem>* items);

// Selects the message again and reads up to the data of the first file whose stored name is
// `name` exactly (`want_object` false), or of the first object whose name upper-cased is
// `name` (`want_object` true). On 0 the message file is positioned at the first data byte,
// the reading cipher ready for it, and `item` describes the record. -11031 (a file) or
// -12002 (an object) when there is none, unreported, or the failure of selecting the message.
int FindStoredItem(MailboxSlot* slot, int16_t entry_index, const ExtractKey& key, const char* name, bool want_object,
                   StoredItem* item);

// The list line of an item: a file's name padded with blanks to 14 characters and its size in
// kilobytes rounded up with "k" ("REPORT.TXT    2k"); an object's name as stored.
std::string ItemListLine(const StoredItem& item);

// The name offered for saving a stored file name: its last component only, without drive,
// "..", control bytes or characters DOS refuses in names; a name longer than 8.3 becomes its
// short alias; a device name (CON, NUL, AUX, PRN, COM1-9, LPT1-9, CLOCK$, with any extension)
// gets a leading "_". Never empty.
std::string SafeOutputName(const std::string& stored_name);

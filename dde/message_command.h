// Message command strings: one text that describes a whole message as KEYWORD:value fields
// separated by "#", turned into a message record without any dialog. The DDE command SENDSTR
// is their user.
#pragma once

#include "mailbox/message_record.h"

// Codes of the parse that show nothing: the parse goes on.
constexpr int COMMAND_VALUE_CUT = -13000;        // a value longer than its field was cut
constexpr int COMMAND_BAD_CLASS = -13001;        // a CLASS value not in the table
constexpr int COMMAND_UNKNOWN_KEYWORD = -13003;  // a keyword not in the table, ignored with its value

// The keywords in table order, numbered from 1.
enum CommandKeyword {
  KEYWORD_NONE = 0,
  KEYWORD_TO,
  KEYWORD_FROM,
  KEYWORD_SUBJECT,
  KEYWORD_CC,
  KEYWORD_BCC,
  KEYWORD_ATTACHMENTS,
  KEYWORD_MESSAGE,
  KEYWORD_TRAIL,
  KEYWORD_CLASS,
  KEYWORD_ENCRYPT,
  KEYWORD_CERTIFIED,
  KEYWORD_BULK,
  KEYWORD_KEEP_COPY,
  KEYWORD_UNKNOWN,  // a keyword was given but names none of the table
};

// The longest MESSAGE a record can carry: body_length counts the text and its zero byte in
// 16 bits.
constexpr unsigned kLongestCommandMessage = 65534;

// The keyword that `text` names once its outer spaces and tabs are gone and it is upper-cased
// (a to z only): a table entry, or KEYWORD_UNKNOWN.
CommandKeyword FindCommandKeyword(const char* text);

// Parses the command string into a record prepared with InitMessageRecord; fields that no
// keyword names keep their values, a keyword given twice takes the later value. Attachment
// problems are reported per file and the parse goes on. Returns 0, or -500 (shown) when
// memory for a value runs out or a MESSAGE is too long for the record; the parse stops there
// and the record keeps what was set so far.
int ParseMessageCommand(const char* command, MessageRecord* record);

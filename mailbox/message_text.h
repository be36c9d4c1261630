// A message as one plain text with a fixed header, as it is shown, printed, quoted in a reply
// and wrapped into a receipt; and the trail lines that record who originated, forwarded and
// replied to a message.
#pragma once

#include <cstddef>

#include "mailbox/mail_date.h"
#include "mailbox/message_record.h"
#include "platform/kernel/types.h"

// A trail line: 70 characters on a line of blanks, ending in CR LF.
//   0-14 label, 15-38 mail name, 39-46 date text, 48-53 time text, 68-69 CR LF.
constexpr size_t kTrailLineSize = 70;
constexpr size_t kTrailNameColumn = 15;
constexpr size_t kTrailDateColumn = 39;
constexpr size_t kTrailTimeColumn = 48;
constexpr size_t kTrailEndColumn = 68;
constexpr char kOriginatedBy[] = "Originated by :";
constexpr char kForwardedBy[] = "Forwarded by  :";
constexpr char kRepliedBy[] = "Replied by    :";

// A new block with the message's text, or 0 when memory is short; the caller frees it:
//   To: <to list, else to_name>\r\nFrom: <sender text, else from_name>\r\nSubject: <subject>
//   \r\nDate: <date>    Time: <time>\r\n\r\n[<trail>\r\n][<body>][\r\n\r\ncc: <cc list>]
//   [\r\n\r\nencl: <each attachment's name and a blank>]
// The encl line comes with attachments or objects; objects are not named. Every text is read
// only up to its block's end, so a text that lost its NUL ends there.
HGLOBAL BuildMessageText(const MessageRecord* record);

// Appends a line labelled `label` naming current_mailbox_name with today's date and the
// current time. With no trail yet (0) the trail starts with an "Originated by :" line for
// `sender_name`, `date` and `time` (the message's). Returns the trail's handle, or 0 when
// memory is short: a trail given then stays as it was.
HGLOBAL AppendTrailLine(const char* sender_name, MailDate date, MailTime time, const char* label, HGLOBAL trail);

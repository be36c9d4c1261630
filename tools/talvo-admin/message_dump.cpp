// talvo-admin message dump FILE [--password P] [--json]
//
// Dumps a message file: every stream record as it lies in the file (offset, tag, flags,
// length and the decoded body), then the message record as the client's reader fills it. With
// a password (the option, or TALVO_ADMIN_PASSWORD so that it need not appear in the process
// list) enciphered bodies are deciphered. The password itself is never printed.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "platform/kernel/cp1252.h"
#include "cipher/cipher.h"
#include "mailbox/mail_date.h"
#include "mailbox/message_record.h"
#include "mailbox/message_stream.h"
#include "dispatcher/transfer_channel.h"
#include "files/dos_files.h"
#include "tools/talvo-admin/host_files.h"
#include "mailbox/stream_layout.h"
#include "platform/kernel/bytes.h"
#include "platform/kernel/memory.h"
#include "tools/talvo-admin/admin_verbs.h"
#include "tools/talvo-admin/console_shell.h"
#include "tools/talvo-admin/dump_tree.h"

namespace {

// Longer texts are cut in the dump (and marked so); the file itself is read to its end.
constexpr size_t kShownTextLimit = 1u << 20;

// Once ParseOptions has returned it, the path is not empty, and a password that is present is not
// empty and is in Windows-1252.
struct DumpOptions {
  std::string path;
  std::optional<std::string> password;
  bool json = false;
};

std::string TextField(const BYTE* field, size_t size) {
  char text[256];
  // The room offered is one byte more than the field, for the terminator: a field of 12 bytes gets
  // 13. It is capped at the 256 bytes of the buffer.
  bytes::GetText(field, size, text, std::min(sizeof text, size + 1));
  return text;
}

std::string TagText(char tag) {
  // The unsigned cast keeps bytes from 0x80 up from being sign-extended when they are printed. H
  // stays H, while a space gives \x20.
  const auto byte = static_cast<unsigned char>(tag);
  if (byte >= 0x21 && byte < 0x7F) return std::string(1, tag);
  char text[8];
  std::snprintf(text, sizeof text, "\\x%02X", byte);
  return text;
}

std::string HexWord(DWORD value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

// Puts out the stored numbers beside their text, so odd values stay visible. The prefix keeps the
// keys apart: "file_" gives file_time and file_date_text.
void AddTimeAndDate(DumpNode* node, const char* prefix, MailTime time, MailDate date) {
  char time_text[kMailTimeTextSize];
  char date_text[kMailDateTextSize];
  FormatMailTime(time, time_text);
  FormatMailDate(date, date_text);
  node->Add(std::string(prefix) + "time", static_cast<int64_t>(time));
  node->Add(std::string(prefix) + "time_text", time_text);
  node->Add(std::string(prefix) + "date", static_cast<int64_t>(date));
  node->Add(std::string(prefix) + "date_text", date_text);
}

// Only the bits in the table get a name; others are seen only in the numeric flags that the
// callers add.
DumpNode FlagNames(WORD flags) {
  const struct {
    WORD bit;
    const char* name;
  } kNamed[] = {{MSGF_BULK, "bulk"},         {MSGF_CERTIFIED, "certified"},   {MSGF_SECURE, "secure"},
                {MSGF_PRIORITY, "priority"}, {MSGF_COPY_CC, "copy_cc"},       {MSGF_COPY_BCC, "copy_bcc"},
                {MSGF_NO_FORWARD, "no_forward"}, {MSGF_NO_REPLY, "no_reply"}};
  DumpNode set = DumpNode::Array();
  for (const auto& named : kNamed) {
    if (flags & named.bit) set.Append(DumpNode::Text(named.name));
  }
  return set;
}

DumpNode HeaderNode(const BYTE body[kHeaderBodySize]) {
  const HeaderFields fields = DecodeHeaderBody(body);
  DumpNode node = DumpNode::Object();
  node.Add("subject", fields.subject).Add("to_name", fields.to_name).Add("from_name", fields.from_name);
  AddTimeAndDate(&node, "", fields.time, fields.date);
  node.Add("flags", static_cast<int64_t>(fields.flags));
  // The stored class starts at 0 and is shown from 1 on.
  node.Add("class", static_cast<int64_t>((fields.flags & MSGF_CLASS) + 1));
  node.Add("flag_names", FlagNames(fields.flags));
  return node;
}

// Reads at fixed offsets, so the caller must have the whole descriptor; the P record checks this
// before the call.
DumpNode AttachmentDescriptorNode(const BYTE descriptor[kAttachmentDescriptorSize]) {
  DumpNode node = DumpNode::Object();
  node.Add("name", TextField(descriptor + kAttachmentName, kAttachmentNameSize));
  node.Add("system", TextField(descriptor + kAttachmentSystem, kAttachmentSystemSize));
  AddTimeAndDate(&node, "file_", bytes::GetU32(descriptor + kAttachmentTime), bytes::GetU32(descriptor + kAttachmentDate));
  node.Add("size", static_cast<int64_t>(bytes::GetU32(descriptor + kAttachmentSize)));
  return node;
}

DumpNode ObjectDescriptorNode(const BYTE descriptor[kObjectDescriptorSize]) {
  DumpNode node = DumpNode::Object();
  node.Add("name", TextField(descriptor + kObjectName, kObjectNameSize));
  node.Add("kind", TextField(descriptor + kObjectKindField, kObjectKindSize));
  node.Add("system", TextField(descriptor + kObjectSystemField, kObjectSystemSize));
  node.Add("data_size", static_cast<int64_t>(bytes::GetU32(descriptor + kObjectDataSize)));
  return node;
}

// Walks the stream record by record, deciphering with a cipher state of its own.
class RecordWalker {
 public:
  RecordWalker(TransferChannel channel, const std::optional<std::string>& password)
      : channel_(channel), password_(password) {}

  // Makes one pass from the channel's present position. The problem, the end mark and the password
  // result are meaningful only after it, and it is meant to run once, since none of them is reset
  // at the start.
  DumpNode Walk() {
    DumpNode records = DumpNode::Array();
    for (;;) {
      // Taken before the header is read, so it is the place of the record and not of its body.
      const DWORD offset = static_cast<DWORD>(ChannelPosition(channel_));
      BYTE raw[kStreamHeaderSize];
      const int got = ChannelRead(channel_, raw, kStreamHeaderSize, 0);
      // An end of file and a read error both stop the walk here; the check after the loop then
      // reports the absent E record.
      if (got <= 0) break;
      if (got < static_cast<int>(kStreamHeaderSize)) {
        problem_ = "the file ends inside a record header at offset " + std::to_string(offset);
        break;
      }
      const StreamHeader header = DecodeStreamHeader(raw);
      DumpNode node = DumpNode::Object();
      node.Add("offset", static_cast<int64_t>(offset)).Add("tag", TagText(header.tag));
      node.Add("flags", static_cast<int64_t>(header.flags)).Add("length", static_cast<int64_t>(header.length));
      // Deciphering starts afresh for each body, so this has to come before DescribeBody. Whether
      // the key is known carries over from record to record.
      RestartCipherChain(&cipher_);
      DescribeBody(header, &node);
      // Worked out in 64 bits, because a damaged length near 4 GB would wrap a DWORD. The test
      // needs DescribeBody to leave the channel behind the body; if a case there left bytes
      // unread, the next header would be read from the middle of it.
      const uint64_t end = uint64_t{offset} + kStreamHeaderSize + header.length;
      const bool cut = static_cast<uint64_t>(ChannelPosition(channel_)) < end;
      if (cut) node.AddBool("truncated", true);
      records.Append(std::move(node));
      // Bytes after an E record are not read, so they do not appear in the dump or in size_read.
      if (header.tag == 'E') {
        ended_ = true;
        break;
      }
      // The cut record is already in the list, marked truncated; only the walk stops.
      if (cut) {
        problem_ = "the file ends inside the " + TagText(header.tag) + " record at offset " + std::to_string(offset);
        break;
      }
    }
    // An earlier problem is kept, as it tells more exactly where the stream broke.
    if (!ended_ && problem_.empty()) problem_ = "the stream ends without an E record";
    return records;
  }

  bool ended() const { return ended_; }
  const std::string& problem() const { return problem_; }
  // Has no value when there was no password or no A record to try it on, which is not the same as
  // false.
  std::optional<bool> password_matches() const { return password_matches_; }

 private:
  bool Enciphered(const StreamHeader& header) const { return (header.flags & STREAMF_ENCIPHERED) != 0; }

  // Reads the leading bytes of a body, deciphered when it is enciphered and the key is known.
  DWORD Leading(const StreamHeader& header, BYTE* buffer, size_t size) {
    const DWORD got = ChannelReadLeading(channel_, header.length, 0, buffer, size);
    // Without the key the buffer keeps the enciphered bytes, so a caller that shows them has to
    // look at key_known_ itself.
    if (Enciphered(header) && key_known_) DecipherBytes(&cipher_, buffer, buffer, got);
    return got;
  }

  void AddUndeciphered(DumpNode* node) {
    node->AddBool("deciphered", false);
    node->Add("note", password_ ? "the password does not match" : "enciphered; give a password to decipher");
  }

  void DescribeText(const StreamHeader& header, DumpNode* node) {
    std::string text;
    BYTE chunk[kCopyBufferSize];
    DWORD left = header.length;
    // The limit is tested between chunks, so the text can pass it by part of a chunk; it is
    // trimmed further down.
    while (left > 0 && text.size() < kShownTextLimit) {
      const WORD want = static_cast<WORD>(std::min<DWORD>(left, sizeof chunk));
      const int got = ChannelRead(channel_, chunk, want, 0);
      if (got <= 0) break;
      // The chunks go through the same cipher state in file order, as one continuous body.
      if (Enciphered(header) && key_known_) DecipherBytes(&cipher_, chunk, chunk, static_cast<size_t>(got));
      text.append(reinterpret_cast<const char*>(chunk), static_cast<size_t>(got));
      left -= static_cast<DWORD>(got);
    }
    // True only when the limit stopped the reading. A file that ended early also leaves bytes
    // over, but Walk reports that case.
    const bool cut_in_dump = left > 0 && text.size() >= kShownTextLimit;
    // The rest is passed over so that the channel stands at the next record header.
    if (left > 0) ChannelSkip(channel_, left);
    // Comes after the reading and skipping, so a body that cannot be shown is still consumed.
    if (Enciphered(header) && !key_known_) {
      AddUndeciphered(node);
      return;
    }
    // Looked for only after deciphering, as enciphered bytes may hold a zero anywhere. The text
    // ends at the first one: "Hi", a zero and two more bytes give "Hi".
    const size_t nul = text.find('\0');
    node->AddBool("terminated", nul != std::string::npos);
    if (nul != std::string::npos) text.resize(nul);
    if (text.size() > kShownTextLimit) text.resize(kShownTextLimit);
    node->Add("text", text);
    if (cut_in_dump) node->AddBool("cut_in_dump", true);
  }

  void DescribeBody(const StreamHeader& header, DumpNode* node) {
    // In an A record the flags are the cipher mode, so the enciphered bit has no meaning there.
    node->AddBool("enciphered", Enciphered(header) && header.tag != 'A');
    switch (header.tag) {
      case 'R': case 'D': case 'C': case 'I': case 'T': case 'B': case 'M':
        DescribeText(header, node);
        return;
      case 'H': {
        BYTE body[kHeaderBodySize];
        Leading(header, body, sizeof body);
        node->Add("header", HeaderNode(body));
        return;
      }
      // The A record decides whether the bodies after it can be read. The cipher is prepared from
      // its mode and the password, and the key counts as known only if the resulting check value
      // equals the stored one. Enciphered records that come before it are treated as having no
      // key.
      case 'A': {
        BYTE check[kCheckValueSize];
        ChannelReadLeading(channel_, header.length, 0, check, sizeof check);
        node->Add("cipher_mode", static_cast<int64_t>(header.flags));
        node->Add("check_value", HexWord(bytes::GetU32(check)));
        if (password_) {
          PrepareCipher(header.flags, password_->c_str(), &cipher_);
          key_known_ = cipher_.check_value == bytes::GetU32(check);
          password_matches_ = key_known_;
          node->AddBool("password_matches", key_known_);
        }
        return;
      }
      case 'P': {
        BYTE descriptor[kAttachmentDescriptorSize];
        const DWORD got = Leading(header, descriptor, sizeof descriptor);
        // Tested before the size, because a whole descriptor that is still enciphered would decode
        // into nonsense.
        if (Enciphered(header) && !key_known_) {
          AddUndeciphered(node);
        } else if (got == kAttachmentDescriptorSize) {
          node->Add("attachment", AttachmentDescriptorNode(descriptor));
        }
        // The descriptor is part of the record's length. The minimum keeps a record shorter than a
        // descriptor at 0 instead of wrapping to a huge number.
        node->Add("data_length", static_cast<int64_t>(header.length - std::min<DWORD>(header.length, kAttachmentDescriptorSize)));
        return;
      }
      case 'O': {
        BYTE descriptor[kObjectDescriptorSize];
        // Read directly and not through Leading, so the descriptor is shown as it lies, whatever
        // the enciphered flag says.
        const DWORD got = ChannelReadLeading(channel_, header.length, 0, descriptor, sizeof descriptor);
        if (got == kObjectDescriptorSize) node->Add("object", ObjectDescriptorNode(descriptor));
        node->Add("data_length", static_cast<int64_t>(header.length - std::min<DWORD>(header.length, kObjectDescriptorSize)));
        return;
      }
      case 'E':
        return;
      // The length alone is enough to step over an unknown record, so the ones after it are still
      // listed.
      default:
        node->AddBool("known", false);
        ChannelSkip(channel_, header.length);
        return;
    }
  }

  TransferChannel channel_;
  // A reference, so the caller's password has to outlive the walker.
  const std::optional<std::string>& password_;
  CipherState cipher_;
  bool key_known_ = false;
  bool ended_ = false;
  std::optional<bool> password_matches_;
  std::string problem_;
};

std::string BlockText(HGLOBAL block) {
  const auto* text = static_cast<const char*>(GlobalLock(block));
  if (text == nullptr) return std::string();
  // The length is bounded by the block's size, so a text without a terminator does not run past
  // the block.
  std::string out(text, strnlen(text, std::min<size_t>(GlobalSize(block), kShownTextLimit)));
  GlobalUnlock(block);
  return out;
}

void AddBlockText(DumpNode* node, const char* key, HGLOBAL block) {
  // Keeps a block that was never allocated (null) apart from one that holds an empty text.
  if (block == 0) {
    node->AddNull(key);
  } else {
    node->Add(key, BlockText(block));
  }
}

// Shows the record whatever the result was, so a failed read still shows the fields as they stand.
// It locks the record's blocks and must therefore run before they are released.
DumpNode RecordNode(const MessageRecord& record, int result) {
  DumpNode node = DumpNode::Object();
  node.Add("result", static_cast<int64_t>(result));
  DumpNode reported = DumpNode::Array();
  for (int code : ReportedErrors()) reported.Append(DumpNode::Number(code));
  node.Add("reported_errors", std::move(reported));
  node.Add("to_name", record.to_name).Add("from_name", record.from_name).Add("subject", record.subject);
  AddTimeAndDate(&node, "", record.time, record.date);
  node.Add("flags", static_cast<int64_t>(record.flags));
  node.Add("flag_names", FlagNames(record.flags));
  node.Add("cipher_mode", static_cast<int64_t>(record.cipher_mode));
  node.AddBool("password_kept", record.password[0] != '\0');
  AddBlockText(&node, "recipients", record.recipients);
  AddBlockText(&node, "sender_text", record.sender_text);
  AddBlockText(&node, "to_list", record.to_list);
  AddBlockText(&node, "cc_list", record.cc_list);
  AddBlockText(&node, "bcc_list", record.bcc_list);
  AddBlockText(&node, "trail", record.trail);
  AddBlockText(&node, "body", record.body);
  node.Add("body_length", static_cast<int64_t>(record.body_length));
  node.Add("attachment_count", static_cast<int64_t>(record.attachment_count));
  DumpNode attachments = DumpNode::Array();
  const auto* entries = static_cast<const AttachmentEntry*>(GlobalLock(record.attachments));
  const size_t held = entries ? GlobalSize(record.attachments) / sizeof(AttachmentEntry) : 0;
  // Bounded by both the block and the count: a count of 5 with room for 3 entries shows 3, and a
  // negative count shows none. The block's size alone would not do, since GlobalSize may be larger
  // than what was asked for.
  for (size_t i = 0; i < std::min<size_t>(held, static_cast<size_t>(std::max<int16_t>(record.attachment_count, 0))); ++i) {
    DumpNode entry = DumpNode::Object();
    entry.Add("stored", static_cast<int64_t>(entries[i].stored));
    entry.Add("name", TextField(reinterpret_cast<const BYTE*>(entries[i].name), sizeof entries[i].name));
    entry.Add("size", static_cast<int64_t>(entries[i].size));
    attachments.Append(std::move(entry));
  }
  if (entries) GlobalUnlock(record.attachments);
  node.Add("attachments", std::move(attachments));
  node.Add("object_count", static_cast<int64_t>(record.object_count));
  node.Add("blind_list_kept", static_cast<int64_t>(record.blind_list_kept));
  node.Add("keep_copy", static_cast<int64_t>(record.keep_copy));
  return node;
}

// Gives no value for an unknown option, a second path, a missing path or a password that cannot be
// converted; the caller then prints the usage text.
std::optional<DumpOptions> ParseOptions(const AdminArguments& arguments) {
  DumpOptions options;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--json") {
      options.json = true;
    } else if (argument == "--password" && i + 1 < arguments.size()) {
      options.password = arguments[++i];
    } else if (argument.rfind("--", 0) == 0 || !options.path.empty()) {
      return std::nullopt;
    } else {
      options.path = argument;
    }
  }
  if (options.path.empty()) return std::nullopt;
  if (!options.password) {
    // Read only when the option was not given, so the option wins.
    if (const char* from_environment = std::getenv("TALVO_ADMIN_PASSWORD")) options.password = from_environment;
  }
  // An empty password counts as none, so the walker does not try it and report a mismatch.
  if (options.password && options.password->empty()) options.password.reset();
  // The client keeps a password's bytes in Windows-1252, as it was typed there.
  if (options.password && !platform::Windows1252FromUtf8(*options.password, &*options.password)) {
    std::fputs("talvo-admin: the password holds a character that Windows-1252 lacks\n", stderr);
    return std::nullopt;
  }
  return options;
}

}  // namespace

int RunMessageDump(const AdminArguments& arguments) {
  std::optional<DumpOptions> options = ParseOptions(arguments);
  if (!options) {
    std::fprintf(stderr, "usage: talvo-admin message dump FILE [--password P] [--json]\n"
                         "       (the password may also come from TALVO_ADMIN_PASSWORD)\n");
    return kExitUsage;
  }
  const std::string dos_path = DosPathOfHostFile(options->path);
  // Holds either the file handle or a negative error; the channel below takes it as its handle.
  int error = dos_path.empty() ? FERR_PATH_NOT_FOUND : DosOpen(dos_path.c_str(), kChannelReadOnly);
  TransferChannel channel{error < 0 ? CHANNEL_DISCARD : CHANNEL_FILE, static_cast<WORD>(error)};
  // The discard kind serves here only as the mark of a failed open.
  if (channel.kind == CHANNEL_DISCARD) {
    std::fprintf(stderr, "talvo-admin: cannot open %s (file error %d)\n", options->path.c_str(), error);
    return kExitUnreadable;
  }

  DumpNode dump = DumpNode::Object();
  dump.Add("file", options->path);
  RecordWalker walker(channel, options->password);
  DumpNode records = walker.Walk();
  // Read after the walk and before the rewind below, while the position still tells how far the
  // walk got.
  dump.Add("size_read", static_cast<int64_t>(ChannelPosition(channel)));
  dump.Add("records", std::move(records));
  dump.AddBool("complete", walker.ended());
  if (!walker.problem().empty()) dump.Add("problem", walker.problem());
  // The record as the client's reader fills it, from a fresh read of the file.
  MessageRecord record;
  InitMessageRecord(&record);
  // The walk has left the file at its end, and the reader has to begin at the first record. If the
  // seek fails, the reader is not run and the error becomes the record's result.
  int result = static_cast<int>(DosSeek(static_cast<int16_t>(channel.handle), 0, 0));
  if (result >= 0) {
    // The reader takes no password argument; it gets one as the answer to its prompt. The answer
    // is cleared right after the read so that it does not outlast it.
    SetPromptAnswer(options->password.value_or(std::string()));
    result = ReadMessageStream(channel, &record);
    ClearPromptAnswer();
  }
  DosClose(static_cast<int16_t>(channel.handle));
  dump.Add("record", RecordNode(record, result));
  // Wiped only after RecordNode has looked at whether a password was kept, and before the record
  // is released.
  std::memset(record.password, 0, sizeof record.password);
  ReleaseMessageRecord(&record);

  const std::string out = options->json ? dump.RenderJson() : dump.RenderText();
  std::fwrite(out.data(), 1, out.size(), stdout);
  // Needs a definite mismatch; a file without an A record ends normally even if a password was
  // given. A damaged stream shows in the report, not in the exit status.
  if (options->password && walker.password_matches() == std::optional<bool>(false)) return kExitPasswordRefused;
  return kExitOk;
}

// The file an extracted attachment becomes. Its bytes go to a temporary file beside the
// target; only when every byte is written and flushed does it take the target's name in one
// rename, so a failed or cut extraction leaves no partial file and an existing file stays as
// it was until then. A symbolic link, a folder or any other entry that is not a plain file is
// never written through or replaced.
#pragma once

#include <string>

#include "mailbox/mail_date.h"
#include "platform/kernel/host_file.h"
#include "platform/kernel/types.h"

class AttachmentOutput {
 public:
  AttachmentOutput() = default;
  AttachmentOutput(const AttachmentOutput&) = delete;
  AttachmentOutput& operator=(const AttachmentOutput&) = delete;
  // A temporary left behind is removed.
  ~AttachmentOutput();

  // Prepares writing the DOS path. 0, or a file-error code (unreported): -1270 a missing
  // folder or a name that cannot be made, -1240 a folder, link, device or read-only file in
  // the way, -1260 a file another program holds barring writers.
  int Open(const char* path);
  // All `count` bytes, or -1210 (the disk is full) or another file-error code.
  int Write(const void* data, size_t count);
  // Flushes the bytes, renames them over the target and stamps the time and date. 0 or a code.
  int Commit(MailTime time, MailDate date);
  // Removes the temporary file; the target stays as it was.
  void Abort();

 private:
  std::string dos_path_;
  std::string host_path_;
  std::string temporary_;
  platform::host::UniqueFd fd_;
  bool existed_ = false;
};

// 1 when the DOS path names an existing entry (of any kind), else 0.
int OutputExists(const char* path);

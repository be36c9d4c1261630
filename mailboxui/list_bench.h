// For the mailbox list's benchmarks: drive M: on a scratch folder removed at exit, the main
// window with its list, MAILBOX.IDX written straight to the file, and a clock.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "config/settings.h"
#include "mailbox/mailbox_store.h"
#include "mailbox/scratch_drive_bench.h"
#include "mailboxui/list_windows_test.h"
#include "platform/dos/drives.h"
#include "shell/shell_state.h"

namespace list_bench {

inline const std::filesystem::path& Root() { return scratch_drive::Root("talvo-list"); }

// The main window and its list, once, over the mailboxes of drive M:.
inline void MakeMainWindow() {
  if (main_window != 0) return;
  MakeListWindows();
  std::strcpy(mailbox_directory, "M:\\");
  Root();
}

// The owner's mailbox folder on the host.
inline std::filesystem::path MailboxFolder(const std::string& owner) { return Root() / (owner.substr(0, 7) + "0"); }

// Fills the record of entry n.
using EntryFiller = std::function<void(DWORD n, IndexRecord* record)>;

// MAILBOX.IDX with `count` live entries, and with `with_files` a 4-byte message file for each;
// the index's host path.
inline std::string WriteIndex(const std::string& owner, DWORD count, const EntryFiller& fill,
                              bool with_files = false) {
  const std::filesystem::path directory = MailboxFolder(owner);
  std::filesystem::create_directories(directory);
  std::vector<BYTE> bytes(IndexEntryOffset(count), 0);
  IndexHeader header = NewIndexHeader(owner.c_str());
  header.count = count;
  char name[kMessageFileNameSize] = "AAAAAAAA";
  for (DWORD n = 0; n < count; ++n) {
    NextMessageFileName(name);
    IndexEntry entry{};
    std::memcpy(entry.file_name, name, sizeof name);
    entry.record.record_mark = 1;
    fill(n, &entry.record);
    EncodeIndexEntry(entry, bytes.data() + IndexEntryOffset(n));
    if (with_files) std::ofstream(directory / name, std::ios::binary | std::ios::trunc) << "body";
  }
  std::memcpy(header.last_name, name, sizeof name);
  EncodeIndexHeader(header, bytes.data());
  const std::string host = (directory / "MAILBOX.IDX").string();
  std::ofstream(host, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return host;
}

// The baseline of the list's benchmarks: the whole MAILBOX.IDX read in one call into `buffer`.
inline void ReadInOneCall(const std::string& host, std::vector<char>* buffer) {
  const int file = open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) return;
  const ssize_t got = read(file, buffer->data(), buffer->size());
  static_cast<void>(got);
  close(file);
}

template <typename Work>
double TimeOf(Work work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace list_bench

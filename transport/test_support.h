// Helpers of the Dispatcher's tests: a post office in a temporary directory, message streams,
// and a client that drives a DispatcherCore the way the mail client does.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/kernel/bytes.h"
#include "platform/kernel/memory.h"
#include "transport/dispatcher_core.h"
#include "transport/post_office.h"
#include "transport/protocol.h"

namespace transport_test {

using Bytes = std::vector<uint8_t>;

// A fresh directory, removed with everything in it at the end.
class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/talvo-transport-XXXXXX";
    path_ = ::mkdtemp(pattern);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline void PutRecord(Bytes* stream, char tag, const Bytes& body) {
  uint8_t header[6] = {static_cast<uint8_t>(tag), 0};
  bytes::PutU32(header + 2, static_cast<uint32_t>(body.size()));
  stream->insert(stream->end(), header, header + 6);
  stream->insert(stream->end(), body.begin(), body.end());
}

// A message stream from `from` to `to` whose M record carries `body_size` bytes of a
// pattern that depends on `seed`, so that two streams never look alike.
inline Bytes MakeStream(const std::string& from, const std::string& to, size_t body_size, uint32_t seed = 1) {
  Bytes stream;
  std::string route = to;
  PutRecord(&stream, 'R', Bytes(route.begin(), route.end() + 1));
  Bytes header(94, 0);
  bytes::PutText(header.data(), 30, "Test message");
  bytes::PutText(header.data() + 30, 24, to.c_str());
  bytes::PutText(header.data() + 54, 24, from.c_str());
  bytes::PutU16(header.data() + 90, 1);
  PutRecord(&stream, 'H', header);
  Bytes body(body_size + 1, 0);
  uint32_t state = seed * 2654435761u + 1;
  for (size_t i = 0; i < body_size; ++i) {
    state = state * 1103515245u + 12345u;
    body[i] = static_cast<uint8_t>('a' + (state >> 16) % 26);
  }
  PutRecord(&stream, 'M', body);
  PutRecord(&stream, 'E', {});
  return stream;
}

// A post office "MAINPO" with users ANN (password SECRET), BOB (password HUNTER2) and CAROL
// (no password), a direct link PO2, a gateway GW and a route to FAR through PO2.
inline std::string MakePostOffice(const TempDir& temp) {
  std::string dir = temp.path() + "/po";
  transport::PostOffice office;
  EXPECT_EQ(transport::PostOffice::Create(dir, "MAINPO"), 0);
  EXPECT_EQ(office.Open(dir), 0);
  EXPECT_EQ(office.AddUser("ANN", "SECRET"), 0);
  EXPECT_EQ(office.AddUser("BOB", "HUNTER2"), 0);
  EXPECT_EQ(office.AddUser("CAROL", ""), 0);
  EXPECT_EQ(office.SetRoute("PO2", "PO2", false), 0);
  EXPECT_EQ(office.SetRoute("GW", "GW", true), 0);
  EXPECT_EQ(office.SetRoute("FAR", "PO2:FAR", false), 0);
  return dir;
}

// The names of the files in a directory (temporary ones included), sorted.
inline std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  if (!std::filesystem::exists(dir)) return names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// One mail client talking to a core through a block of its own, as the real client does.
class FakeClient {
 public:
  FakeClient(DispatcherCore* core, HWND window) : core_(core), window_(window) {}

  uint8_t* block() { return block_; }
  int16_t Send(WORD command, LPARAM lparam = 0) {
    return core_->HandleCommand(command, block_, io_, window_, lparam);
  }
  void Clear() { std::memset(block_, 0, sizeof block_); }

  int16_t Register() {
    Clear();
    bytes::PutU16(block_ + block::kRegisterWindow, window_);
    return Send(DCMD_REGISTER);
  }
  int16_t Login(const std::string& name, const std::string& password) {
    Clear();
    bytes::PutText(block_ + block::kPassword, 24, password.c_str());
    bytes::PutText(block_ + block::kApplication, 24, "CORTALVO");
    bytes::PutText(block_ + block::kMailName, 24, name.c_str());
    bytes::PutU16(block_ + block::kClientWindow, window_);
    return Send(DCMD_LOGIN);
  }
  std::string MailNameField() {
    char name[25];
    bytes::GetText(block_ + block::kMailName, 24, name, sizeof name);
    return name;
  }
  int16_t Lookup(const std::string& name, uint8_t descriptor[128]) {
    Clear();
    bytes::PutText(block_ + block::kApplication, 24, "CORTALVO");
    bytes::PutText(block_ + block::kMailName, 24, name.c_str());
    int16_t result = Send(DCMD_LOOKUP);
    std::memcpy(descriptor, block_, 128);
    return result;
  }
  int16_t Open(const uint8_t descriptor[128], const std::string& name, WORD direction) {
    Clear();
    std::memcpy(block_, descriptor, 128);
    bytes::PutText(block_ + block::kApplication, 24, "CORTALVO");
    bytes::PutText(block_ + block::kMailName, 24, name.c_str());
    bytes::PutU16(block_ + block::kDirection, direction);
    return Send(DCMD_OPEN_CHANNEL);
  }
  // One DCMD_WRITE: inline up to 128 bytes, else through a global block freed afterwards.
  int16_t Write(int16_t channel, const uint8_t* data, size_t count) {
    Clear();
    bytes::PutU16(block_ + block::kChannel, static_cast<WORD>(channel));
    bytes::PutU16(block_ + block::kCount, static_cast<WORD>(count));
    HGLOBAL handle = 0;
    if (count <= block::kInlineData) {
      std::memcpy(block_ + block::kData, data, count);
    } else {
      handle = GlobalAlloc(GHND, static_cast<DWORD>(count));
      std::memcpy(GlobalLock(handle), data, count);
      GlobalUnlock(handle);
      bytes::PutU16(block_ + block::kDataHandle, handle);
    }
    int16_t result = Send(DCMD_WRITE);
    if (handle != 0) GlobalFree(handle);
    return result;
  }
  // One DCMD_READ into `out`; the data block, if any, is freed as the client does.
  int16_t Read(int16_t channel, uint8_t* out, size_t count) {
    Clear();
    bytes::PutU16(block_ + block::kChannel, static_cast<WORD>(channel));
    bytes::PutU16(block_ + block::kCount, static_cast<WORD>(count));
    int16_t result = Send(DCMD_READ);
    if (result <= 0) return result;
    if (result <= static_cast<int16_t>(block::kInlineData)) {
      EXPECT_EQ(bytes::GetU16(block_ + block::kDataHandle), 0);
      std::memcpy(out, block_ + block::kData, static_cast<size_t>(result));
    } else {
      HGLOBAL handle = bytes::GetU16(block_ + block::kDataHandle);
      if (handle == 0) return 0;
      std::memcpy(out, GlobalLock(handle), static_cast<size_t>(result));
      GlobalUnlock(handle);
      GlobalFree(handle);
    }
    return result;
  }
  int16_t Close(int16_t channel) {
    return Send(DCMD_CLOSE_CHANNEL, static_cast<LPARAM>(static_cast<int32_t>(channel)));
  }
  // Opens a send channel to `to`, writes the stream in `chunk`-byte writes, closes.
  int16_t Deliver(const std::string& to, const Bytes& stream, size_t chunk = 16384) {
    uint8_t descriptor[128];
    Lookup(to, descriptor);
    int16_t channel = Open(descriptor, to, CHANNEL_SEND);
    if (channel <= 0) return -1000;
    for (size_t at = 0; at < stream.size();) {
      size_t count = std::min(chunk, stream.size() - at);
      int16_t taken = Write(channel, stream.data() + at, count);
      if (taken <= 0) {
        Close(channel);
        return taken;
      }
      at += static_cast<size_t>(taken);
    }
    return Close(channel);
  }
  int16_t GetIncoming(uint8_t descriptor[128]) {
    Clear();
    bytes::PutU16(block_ + block::kClientWindow, window_);
    int16_t result = Send(DCMD_GET_INCOMING);
    std::memcpy(descriptor, block_, 128);
    return result;
  }
  // Fetches the oldest waiting message of `user` whole, as the incoming-mail handler does.
  // Returns the close result, or -1000 when nothing could be opened.
  int16_t Fetch(const std::string& user, Bytes* stream, size_t chunk = 16384) {
    stream->clear();
    uint8_t descriptor[128];
    if (GetIncoming(descriptor) != 0) return -1000;
    int16_t channel = Open(descriptor, user, CHANNEL_RECEIVE);
    if (channel <= 0) return -1000;
    Bytes buffer(chunk);
    for (;;) {
      int16_t got = Read(channel, buffer.data(), chunk);
      if (got <= 0) break;
      stream->insert(stream->end(), buffer.begin(), buffer.begin() + got);
    }
    return Close(channel);
  }
  std::string ErrorText() {
    Clear();
    Send(DCMD_ERROR_TEXT);
    char text[81];
    bytes::GetText(block_, 80, text, sizeof text);
    return text;
  }

 private:
  DispatcherCore* core_;
  HWND window_;
  GlobalBlockIo io_;
  uint8_t block_[DISPATCHER_BLOCK_SIZE] = {};
};

// The notifications of `wparam` for `target` among `notes`.
inline size_t CountNotes(const std::vector<DispatcherNotification>& notes, HWND target, WORD wparam) {
  size_t count = 0;
  for (const auto& note : notes) count += note.target == target && note.wparam == wparam;
  return count;
}

}  // namespace transport_test

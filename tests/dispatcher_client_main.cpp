// talvo-dispatcher-client: a small mail client for end-to-end tests of the Dispatcher. It
// joins the desktop with one top-level window, finds the Dispatcher as the mail client does
// (broadcast DCMD_FIND_DISPATCHER, register on DNOTE_READY, log its users in again on
// DNOTE_LOGIN_CHANGED) and carries out one command per line of standard input, answering
// each with one line on standard output:
//
//   find                         broadcast the find request             ok
//   wait KIND MS                 take the next notification of KIND     note ready H register R
//                                (ready, login, mail); waits MS ms      note login | note mail NAME SECOND
//                                                                       | timeout
//   wait logged-in MS            until the login-change steps have run  logged-in N (logins that
//                                for a Dispatcher that is alive         succeeded) | timeout
//   notes                        notifications not yet taken            notes ready=N login=N mail=N
//   dispatcher | alive           the Dispatcher's window; whether live  window H | alive 0/1
//   self                         this client's window                   self H
//   nested                       notifications sent (not posted) to it  nested N
//                                while one of its commands waited
//   register | unregister                                               result N
//   login NAME [PASSWORD]        remembered for the next login change   result N name SETTLED
//   logout NAME | lookup NAME                                           result N
//   route NAME                                                          result N text ROUTE
//   open-send NAME | open-receive NAME (the last incoming descriptor)   channel N
//   write CH FILE [OFFSET [COUNT [CHUNK]]]                              result N written B
//   read CH FILE COUNT [CHUNK]   appends what it reads to FILE          result N read B
//   close CH                                                            result N
//   send NAME FILE [CHUNK]       lookup, open, write all, close         result N written B
//   incoming                     DCMD_GET_INCOMING                      result N
//   fetch NAME FILE [CHUNK]      incoming, open, read all into FILE     result N read B
//   receive NAME DIR [CHUNK]     as the mail client receives: incoming, result N read B kept K
//                                open, read all; a stream read through  (K: new, again, or no)
//                                its E record is stored in DIR under a
//                                name of its descriptor (so receiving
//                                it again stores nothing) before the
//                                close, and kept whatever the close says
//   error-text                                                          result N text TEXT
//   raw CMD FIELD...             a block of FIELDs: OFF=HEX bytes, or   result N
//                                OFF*COUNT=HEXBYTE repeated
//   value CMD LPARAM             a command with a plain lParam          result N
//   quit
//
// With TALVO_CLIENT_DIE_AT=N in the environment, the client kills itself at its Nth command to
// the Dispatcher: before sending it when N is odd, after the answer when N is even.
//
// Numbers may be decimal or 0x hex. A command that could not be delivered to the Dispatcher
// answers -11006 followed by "status S" (the desktop's failure); an open that gives no
// channel is a failure, never "result 0".
// Every command that checks the connection answers -11006 once the window has gone.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/desktop/desktop.h"
#include "platform/kernel/bytes.h"
#include "platform/kernel/memory.h"
#include "transport/protocol.h"
#include "transport/protocol_rules.h"
#include "transport/stream_check.h"

using platform::desktop::Delivery;
using platform::desktop::Desktop;

namespace {

constexpr int16_t kNotInstalled = -11006;

bool ParseNumber(const std::string& text, long* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  *value = std::strtol(text.c_str(), &end, 0);
  return end != nullptr && *end == '\0';
}

long Number(const std::string& text) {
  long value = 0;
  return ParseNumber(text, &value) ? value : 0;
}

bool ReadFile(const std::string& path, std::vector<uint8_t>* data) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  data->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

struct Note {
  WORD kind = 0;
  HWND window = 0;
  int16_t registered = 0;
  std::string name, second;
};

class TestClient {
 public:
  bool Start() {
    RegisterDispatcherMessageRules();
    if (Desktop::Join({}, &desktop_) != DESKTOP_OK) return false;
    window_ = desktop_->AllocateWindow(true);
    desktop_->SetDeliveryHandler([this](const Delivery& delivery) { return OnDelivery(delivery); });
    return window_ != 0;
  }
  HWND window() const { return window_; }
  Desktop& desktop() { return *desktop_; }

  void Find() {
    Clear();
    LRESULT ignored = 0;
    desktop_->SendRemote(HWND_BROADCAST, DISPATCHER_MESSAGE, DCMD_FIND_DISPATCHER, BlockParam(), &ignored);
  }

  // Handles the notifications that have been queued, as the client's message loop does.
  void HandleQueued() {
    while (!queue_.empty()) {
      Delivery delivery = queue_.front();
      queue_.pop_front();
      Handle(delivery);
    }
  }

  void Pump(int timeout_ms) {
    desktop_->WaitAndProcess(timeout_ms);
    HandleQueued();
  }

  std::string Execute(const std::vector<std::string>& w);

 private:
  LRESULT OnDelivery(const Delivery& delivery) {
    if (delivery.message != DISPATCHER_MESSAGE || delivery.wparam < DNOTE_READY) return 0;
    // A notification sent (not posted) while one of our commands waits would share the block.
    if (in_command_ && !delivery.posted) ++sent_during_command_;
    queue_.push_back(delivery);
    return 0;
  }

  void Handle(const Delivery& delivery) {
    Note note;
    note.kind = delivery.wparam;
    if (delivery.wparam == DNOTE_READY) {
      HWND announced = LOWORD(static_cast<uint32_t>(delivery.lparam));
      note.window = announced;
      if (announced == dispatcher_) return;  // already registered there
      dispatcher_ = announced;
      note.registered = Register();
    } else if (delivery.wparam == DNOTE_MAIL_ARRIVED) {
      HGLOBAL block = LOWORD(static_cast<uint32_t>(delivery.lparam));
      const auto* at = static_cast<const uint8_t*>(GlobalLock(block));
      if (at != nullptr && GlobalSize(block) >= block::kArrivedSize) {
        note.name = Text(at + block::kArrivedName, block::kNameField);
        note.second = Text(at + block::kArrivedSecond, block::kNameField);
      }
      if (at != nullptr) GlobalUnlock(block);
      GlobalFree(block);
    } else if (delivery.wparam == DNOTE_LOGIN_CHANGED) {
      logged_in_.clear();
      for (const auto& [name, password] : logins_) {
        if (Login(name, password) == 0) logged_in_.insert(name);
      }
      logins_done_at_ = dispatcher_;
    } else {
      return;
    }
    notes_.push_back(note);
  }

  static std::string Text(const uint8_t* field, size_t size) {
    char text[256];
    bytes::GetText(field, size, text, sizeof text);
    return text;
  }

  void Clear() { std::memset(block_, 0, sizeof block_); }
  LPARAM BlockParam() { return reinterpret_cast<LPARAM>(block_); }
  void PutName(size_t offset, const std::string& text) {
    bytes::PutText(block_ + offset, block::kNameField, text.c_str());
  }

  // Sends one command; a checked one first makes sure the window still exists.
  int16_t Send(WORD command, LPARAM lparam, bool checked = true) {
    status_ = 0;
    if (checked && (dispatcher_ == 0 || !desktop_->IsLiveWindow(dispatcher_))) {
      dispatcher_ = 0;
      return kNotInstalled;
    }
    LRESULT result = 0;
    ++commands_sent_;
    if (commands_sent_ == die_at_ && die_at_ % 2 == 1) ::raise(SIGKILL);
    in_command_ = true;
    status_ = desktop_->SendRemote(dispatcher_, DISPATCHER_MESSAGE, command, lparam, &result);
    in_command_ = false;
    if (commands_sent_ == die_at_) ::raise(SIGKILL);
    // A command that never reached the Dispatcher failed, as one to an ended Dispatcher does.
    if (status_ != 0) return kNotInstalled;
    return static_cast<int16_t>(LOWORD(static_cast<uint32_t>(result)));
  }
  // The failure of an open that gave no channel: channel 0 is none either.
  static int16_t NoChannel(int16_t channel) { return channel < 0 ? channel : DERR_FAILED; }
  std::string Result(int16_t result) {
    std::string line = "result " + std::to_string(result);
    if (status_ != 0) line += " status " + std::to_string(status_);
    return line;
  }

  int16_t Register() {
    Clear();
    bytes::PutU16(block_ + block::kRegisterWindow, window_);
    return Send(DCMD_REGISTER, BlockParam(), false);
  }
  int16_t Login(const std::string& name, const std::string& password, std::string* settled = nullptr) {
    Clear();
    PutName(block::kPassword, password);
    PutName(block::kApplication, "CORTALVO");
    PutName(block::kMailName, name);
    bytes::PutU16(block_ + block::kClientWindow, window_);
    int16_t result = Send(DCMD_LOGIN, BlockParam());
    if (settled != nullptr) *settled = Text(block_ + block::kMailName, block::kNameField);
    return result;
  }
  int16_t NameCommand(WORD command, const std::string& name) {
    Clear();
    PutName(block::kApplication, "CORTALVO");
    PutName(block::kMailName, name);
    return Send(command, BlockParam());
  }
  int16_t Open(const std::string& name, WORD direction) {
    Clear();
    if (direction == CHANNEL_RECEIVE) std::memcpy(block_, descriptor_, sizeof descriptor_);
    PutName(block::kApplication, "CORTALVO");
    PutName(block::kMailName, name);
    bytes::PutU16(block_ + block::kDirection, direction);
    return Send(DCMD_OPEN_CHANNEL, BlockParam());
  }
  int16_t Write(int16_t channel, const uint8_t* data, size_t count) {
    Clear();
    bytes::PutU16(block_ + block::kChannel, static_cast<WORD>(channel));
    bytes::PutU16(block_ + block::kCount, static_cast<WORD>(count));
    HGLOBAL handle = 0;
    if (count <= block::kInlineData) {
      std::memcpy(block_ + block::kData, data, count);
    } else {
      handle = GlobalAlloc(GHND, static_cast<DWORD>(count));
      if (handle == 0) return -500;
      std::memcpy(GlobalLock(handle), data, count);
      GlobalUnlock(handle);
      bytes::PutU16(block_ + block::kDataHandle, handle);
    }
    int16_t result = Send(DCMD_WRITE, BlockParam(), false);
    if (handle != 0) GlobalFree(handle);
    return result;
  }
  int16_t WriteAll(int16_t channel, const std::vector<uint8_t>& data, size_t from, size_t count, size_t chunk,
                   size_t* written) {
    *written = 0;
    int16_t result = 0;
    while (*written < count) {
      size_t piece = std::min(chunk, count - *written);
      result = Write(channel, data.data() + from + *written, piece);
      if (result <= 0) return result;
      *written += static_cast<size_t>(result);
    }
    return result;
  }
  // One DCMD_READ; the data goes to `out`.
  int16_t Read(int16_t channel, size_t count, std::vector<uint8_t>* out) {
    Clear();
    bytes::PutU16(block_ + block::kChannel, static_cast<WORD>(channel));
    bytes::PutU16(block_ + block::kCount, static_cast<WORD>(count));
    int16_t result = Send(DCMD_READ, BlockParam(), false);
    HGLOBAL handle = bytes::GetU16(block_ + block::kDataHandle);
    if (result > static_cast<int16_t>(block::kInlineData)) {
      if (handle == 0) return 0;
      const auto* at = static_cast<const uint8_t*>(GlobalLock(handle));
      if (at != nullptr && GlobalSize(handle) >= static_cast<DWORD>(result))
        out->insert(out->end(), at, at + result);
      if (at != nullptr) GlobalUnlock(handle);
      GlobalFree(handle);
    } else if (result > 0) {
      out->insert(out->end(), block_ + block::kData, block_ + block::kData + result);
    }
    return result;
  }
  int16_t ReadAll(int16_t channel, size_t limit, size_t chunk, std::vector<uint8_t>* out) {
    int16_t result = 0;
    for (size_t got = 0; got < limit;) {
      result = Read(channel, std::min(chunk, limit - got), out);
      if (result <= 0) break;
      got += static_cast<size_t>(result);
    }
    return result;
  }
  int16_t Close(int16_t channel) {
    return Send(DCMD_CLOSE_CHANNEL, static_cast<LPARAM>(static_cast<int32_t>(channel)), false);
  }
  int16_t Incoming() {
    Clear();
    bytes::PutU16(block_ + block::kClientWindow, window_);
    int16_t result = Send(DCMD_GET_INCOMING, BlockParam());
    std::memcpy(descriptor_, block_, sizeof descriptor_);
    return result;
  }
  // A name for the message the last incoming descriptor describes: the same whenever the
  // Dispatcher hands out that message again. The descriptor is compared whole, not read.
  std::string DescriptorKey() const {
    uint64_t hash = 14695981039346656037ull;
    for (uint8_t byte : descriptor_) hash = (hash ^ byte) * 1099511628211ull;
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
  }
  // Stores `data` as `path` unless it is there already: written aside, flushed and renamed,
  // so a receiver killed at any point leaves the message whole or not at all.
  static std::string StoreOnce(const std::string& path, const std::vector<uint8_t>& data) {
    if (::access(path.c_str(), F_OK) == 0) return "again";
    std::string temporary = path + ".part";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return "no";
    bool written = ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size()) && ::fsync(fd) == 0;
    written = ::close(fd) == 0 && written;
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) return "no";
    return "new";
  }
  // Fills the block from fields OFF=HEX and OFF*COUNT=HEXBYTE; false for a wrong field.
  bool FillBlock(const std::vector<std::string>& fields) {
    Clear();
    for (const std::string& field : fields) {
      size_t equals = field.find('=');
      if (equals == std::string::npos) return false;
      std::string where = field.substr(0, equals), what = field.substr(equals + 1);
      size_t star = where.find('*');
      long offset = Number(where.substr(0, star)), repeat = 1;
      if (star != std::string::npos) repeat = Number(where.substr(star + 1));
      std::vector<uint8_t> pattern;
      for (size_t i = 0; i + 1 < what.size(); i += 2)
        pattern.push_back(static_cast<uint8_t>(std::strtol(what.substr(i, 2).c_str(), nullptr, 16)));
      for (long r = 0; r < repeat; ++r) {
        for (uint8_t byte : pattern) {
          if (offset < 0 || offset >= static_cast<long>(DISPATCHER_BLOCK_SIZE)) return false;
          block_[offset++] = byte;
        }
      }
    }
    return true;
  }

  std::unique_ptr<Desktop> desktop_;
  HWND window_ = 0;
  HWND dispatcher_ = 0;
  int status_ = 0;
  bool in_command_ = false;
  int sent_during_command_ = 0;
  long commands_sent_ = 0;
  long die_at_ = std::getenv("TALVO_CLIENT_DIE_AT") != nullptr ? std::atol(std::getenv("TALVO_CLIENT_DIE_AT")) : 0;
  // The Dispatcher for which the login-change steps ran last, and who is logged in there.
  HWND logins_done_at_ = 0;
  std::set<std::string> logged_in_;
  uint8_t block_[DISPATCHER_BLOCK_SIZE] = {};
  uint8_t descriptor_[block::kDescriptorSize] = {};
  std::deque<Delivery> queue_;
  std::deque<Note> notes_;
  std::map<std::string, std::string> logins_;
};

std::string TestClient::Execute(const std::vector<std::string>& w) {
  const std::string& verb = w[0];
  auto arg = [&w](size_t i, const std::string& fallback = "") { return i < w.size() ? w[i] : fallback; };
  if (verb == "find") {
    Find();
    return "ok";
  }
  if (verb == "wait" && w.size() == 3 && w[1] == "logged-in") {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Number(w[2]));
    for (;;) {
      HandleQueued();
      if (dispatcher_ != 0 && logins_done_at_ == dispatcher_ && desktop_->IsLiveWindow(dispatcher_))
        return "logged-in " + std::to_string(logged_in_.size());
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return "timeout";
      desktop_->WaitAndProcess(static_cast<int>(std::min<long>(left.count(), 50)));
    }
  }
  if (verb == "wait" && w.size() == 3) {
    WORD kind = w[1] == "ready" ? DNOTE_READY : w[1] == "login" ? DNOTE_LOGIN_CHANGED : DNOTE_MAIL_ARRIVED;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Number(w[2]));
    for (;;) {
      HandleQueued();
      for (auto it = notes_.begin(); it != notes_.end(); ++it) {
        if (it->kind != kind) continue;
        Note note = *it;
        notes_.erase(it);
        if (kind == DNOTE_READY)
          return "note ready " + std::to_string(note.window) + " register " + std::to_string(note.registered);
        if (kind == DNOTE_LOGIN_CHANGED) return "note login";
        return "note mail " + note.name + " " + note.second;
      }
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return "timeout";
      desktop_->WaitAndProcess(static_cast<int>(std::min<long>(left.count(), 50)));
    }
  }
  if (verb == "notes") {
    HandleQueued();
    size_t ready = 0, login = 0, mail = 0;
    for (const Note& note : notes_) {
      ready += note.kind == DNOTE_READY;
      login += note.kind == DNOTE_LOGIN_CHANGED;
      mail += note.kind == DNOTE_MAIL_ARRIVED;
    }
    return "notes ready=" + std::to_string(ready) + " login=" + std::to_string(login) +
           " mail=" + std::to_string(mail);
  }
  if (verb == "dispatcher") return "window " + std::to_string(dispatcher_);
  if (verb == "self") return "self " + std::to_string(window_);
  if (verb == "nested") return "nested " + std::to_string(sent_during_command_);
  if (verb == "alive") return std::string("alive ") + (desktop_->IsLiveWindow(dispatcher_) ? "1" : "0");
  if (verb == "register") return Result(Register());
  if (verb == "unregister") return Result(Send(DCMD_UNREGISTER, MAKELPARAM(window_, 0)));
  if (verb == "login" && w.size() >= 2) {
    std::string settled;
    int16_t result = Login(w[1], arg(2), &settled);
    if (result == 0) {
      logins_[settled] = arg(2);
      logged_in_.insert(settled);
    }
    return Result(result) + " name " + settled;
  }
  if (verb == "logout" && w.size() == 2) {
    logins_.erase(w[1]);
    return Result(NameCommand(DCMD_LOGOUT, w[1]));
  }
  if (verb == "lookup" && w.size() == 2) return Result(NameCommand(DCMD_LOOKUP, w[1]));
  if (verb == "route" && w.size() == 2) {
    int16_t result = NameCommand(DCMD_FIND_ROUTE, w[1]);
    std::string text;
    if (HGLOBAL handle = bytes::GetU16(block_ + block::kRouteHandle); handle != 0) {
      const auto* at = static_cast<const char*>(GlobalLock(handle));
      if (at != nullptr) text.assign(at, strnlen(at, GlobalSize(handle)));
      GlobalUnlock(handle);
      GlobalFree(handle);
    }
    return Result(result) + " text " + text;
  }
  if (verb == "open-send" && w.size() == 2) return "channel " + std::to_string(Open(w[1], CHANNEL_SEND));
  if (verb == "open-receive" && w.size() == 2)
    return "channel " + std::to_string(Open(w[1], CHANNEL_RECEIVE));
  if (verb == "write" && w.size() >= 3) {
    std::vector<uint8_t> data;
    if (!ReadFile(w[2], &data)) return "error cannot read " + w[2];
    size_t from = std::min<size_t>(static_cast<size_t>(Number(arg(3, "0"))), data.size());
    size_t count = std::min<size_t>(static_cast<size_t>(Number(arg(4, std::to_string(data.size())))),
                                    data.size() - from);
    size_t written = 0;
    int16_t result = WriteAll(static_cast<int16_t>(Number(w[1])), data, from, count,
                              static_cast<size_t>(Number(arg(5, "16384"))), &written);
    return Result(result) + " written " + std::to_string(written);
  }
  if (verb == "read" && w.size() >= 4) {
    std::vector<uint8_t> data;
    int16_t result = ReadAll(static_cast<int16_t>(Number(w[1])), static_cast<size_t>(Number(w[3])),
                             static_cast<size_t>(Number(arg(4, "16384"))), &data);
    std::ofstream(w[2], std::ios::binary | std::ios::app)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return Result(result) + " read " + std::to_string(data.size());
  }
  if (verb == "close" && w.size() == 2) return Result(Close(static_cast<int16_t>(Number(w[1]))));
  if (verb == "send" && w.size() >= 3) {
    std::vector<uint8_t> data;
    if (!ReadFile(w[2], &data)) return "error cannot read " + w[2];
    int16_t looked = NameCommand(DCMD_LOOKUP, w[1]);
    if (looked != 0 && looked == kNotInstalled) return Result(looked) + " written 0";
    int16_t channel = Open(w[1], CHANNEL_SEND);
    if (channel <= 0) return Result(NoChannel(channel)) + " written 0";
    size_t written = 0;
    int16_t result =
        WriteAll(channel, data, 0, data.size(), static_cast<size_t>(Number(arg(3, "16384"))), &written);
    int16_t closed = Close(channel);
    return Result(result <= 0 && !data.empty() ? result : closed) + " written " + std::to_string(written);
  }
  if (verb == "incoming") return Result(Incoming());
  if (verb == "fetch" && w.size() >= 3) {
    std::ofstream(w[2], std::ios::binary | std::ios::trunc);
    int16_t result = Incoming();
    if (result != 0) return Result(result) + " read 0";
    int16_t channel = Open(w[1], CHANNEL_RECEIVE);
    if (channel <= 0) return Result(NoChannel(channel)) + " read 0";
    std::vector<uint8_t> data;
    int16_t read =
        ReadAll(channel, static_cast<size_t>(-1), static_cast<size_t>(Number(arg(3, "16384"))), &data);
    std::ofstream(w[2], std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    int16_t closed = Close(channel);
    return Result(read < 0 ? read : closed) + " read " + std::to_string(data.size());
  }
  if (verb == "receive" && w.size() >= 3) {
    int16_t result = Incoming();
    if (result != 0) return Result(result) + " read 0 kept no";
    std::string name = w[2] + "/" + DescriptorKey() + ".msg";
    int16_t channel = Open(w[1], CHANNEL_RECEIVE);
    if (channel <= 0) return Result(channel) + " read 0 kept no";
    std::vector<uint8_t> data;
    int16_t read =
        ReadAll(channel, static_cast<size_t>(-1), static_cast<size_t>(Number(arg(3, "16384"))), &data);
    transport::StreamCheck check;
    check.Feed(data.data(), data.size());
    std::string kept = "no";
    if (read >= 0 && check.complete()) kept = StoreOnce(name, data);
    int16_t closed = Close(channel);
    return Result(read < 0 ? read : closed) + " read " + std::to_string(data.size()) + " kept " + kept;
  }
  if (verb == "error-text") {
    Clear();
    int16_t result = Send(DCMD_ERROR_TEXT, BlockParam());
    return Result(result) + " text " + Text(block_ + block::kErrorText, block::kErrorTextLimit);
  }
  if (verb == "raw" && w.size() >= 2) {
    if (!FillBlock(std::vector<std::string>(w.begin() + 2, w.end()))) return "error bad field";
    WORD command = static_cast<WORD>(Number(w[1]));
    int16_t result = Send(command, BlockParam(), false);
    // Blocks handed back are this client's to free.
    size_t place = command == DCMD_READ         ? block::kDataHandle
                   : command == DCMD_FIND_ROUTE ? block::kRouteHandle
                                                : 0;
    if (place != 0 && bytes::GetU16(block_ + place) != 0) GlobalFree(bytes::GetU16(block_ + place));
    return Result(result);
  }
  if (verb == "value" && w.size() == 3) {
    return Result(Send(static_cast<WORD>(Number(w[1])), static_cast<LPARAM>(Number(w[2])), false));
  }
  return "error unknown command " + verb;
}

// Lines of standard input, read without blocking the desktop.
class LineReader {
 public:
  // False at the end of input.
  bool Fill() {
    char buffer[4096];
    ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (got <= 0) return got < 0 && errno == EINTR;
    pending_.append(buffer, static_cast<size_t>(got));
    return true;
  }
  bool Next(std::string* line) {
    size_t end = pending_.find('\n');
    if (end == std::string::npos) return false;
    *line = pending_.substr(0, end);
    pending_.erase(0, end + 1);
    return true;
  }

 private:
  std::string pending_;
};

}  // namespace

int main(int argc, char** argv) {
  bool find = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-find") == 0) {
      find = false;
    } else if (std::strcmp(argv[i], "--help") == 0) {
      std::printf("usage: talvo-dispatcher-client [--no-find]; its commands are listed in its source.\n");
      return 0;
    } else {
      std::fprintf(stderr, "talvo-dispatcher-client: unknown option %s\n", argv[i]);
      return 2;
    }
  }
  TestClient client;
  if (!client.Start()) {
    std::printf("error cannot join the desktop\n");
    return 1;
  }
  std::printf("started %u\n", client.window());
  std::fflush(stdout);
  if (find) client.Find();
  LineReader input;
  for (;;) {
    std::string line;
    while (input.Next(&line)) {
      std::istringstream words_in(line);
      std::vector<std::string> words;
      for (std::string word; words_in >> word;) words.push_back(word);
      if (words.empty()) continue;
      if (words[0] == "quit") return 0;
      std::printf("%s\n", client.Execute(words).c_str());
      std::fflush(stdout);
    }
    std::vector<pollfd> polled{{STDIN_FILENO, POLLIN, 0}};
    for (int fd : client.desktop().PollDescriptors()) polled.push_back({fd, POLLIN, 0});
    if (::poll(polled.data(), polled.size(), 100) < 0 && errno != EINTR) return 1;
    client.desktop().OnReadable();
    client.HandleQueued();
    if (polled[0].revents != 0 && !input.Fill()) return 0;
  }
}

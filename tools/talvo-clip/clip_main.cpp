// talvo-clip: lists, reads and sets the desktop's clipboard from the command line, as a task
// of the desktop (TALVO_DESKTOP, else the user's default desktop). Exit codes are in
// docs/desktop.md.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/gdi/bitmap_description.h"
#include "platform/user/desktop_session.h"
#include "platform/user/user.h"
#include "tools/talvo-clip/clip_formats.h"

namespace {

// Several causes share a code: kBadFile also covers standard output that cannot be written, and
// kRefused covers a lack of memory as well as a failed clipboard call.
enum Exit {
  kOk = 0,
  kUsage = 1,
  kNoDesktop = 2,
  kBusy = 3,
  kNoFormat = 4,
  kBadFile = 5,
  kRefused = 6,
};

// Set by main before any command runs. It also decides where errors go, since Fail then prints to
// standard output.
bool json = false;

std::string JsonText(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      // Six characters and the ending zero need 7 of the 8 bytes.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Hands the code back so that a command can report and leave in one return statement.
int Fail(int code, const std::string& why) {
  if (json)
    std::printf("{\"error\": %s, \"exit\": %d}\n", JsonText(why).c_str(), code);
  else
    std::fprintf(stderr, "talvo-clip: %s\n", why.c_str());
  return code;
}

int Usage() {
  std::fprintf(stderr,
               "Usage: talvo-clip [--json] list\n"
               "       talvo-clip [--json] get FORMAT\n"
               "       talvo-clip [--json] put FORMAT FILE [FORMAT FILE ...]\n"
               "       talvo-clip [--json] clear\n"
               "FORMAT is a number, a standard name (Text, Bitmap, ...) or a registered name.\n"
               "Bitmaps (2, 130) are the 14-byte bitmap description followed by the bits.\n");
  return kUsage;
}

// The bytes of one format as the tool writes and reads them; false when it has none.
bool DataOf(UINT format, std::string* data) {
  // The handle stays the clipboard's: it is read here, never freed or deleted.
  HANDLE handle = GetClipboardData(format);
  if (handle == 0) return false;
  // A bitmap handle names a GDI object, not a memory block, so it is read with GetObject and
  // GetBitmapBits instead of GlobalLock.
  if (clip::IsBitmap(format)) {
    BITMAP description{};
    if (GetObject(handle, sizeof description, &description) == 0) return false;
    data->assign(platform::gdi::kBitmapDescriptionSize + platform::gdi::BitmapBitsSize(description), '\0');
    auto* out = reinterpret_cast<uint8_t*>(data->data());
    platform::gdi::PutBitmapDescription(description, out);
    LONG bits = static_cast<LONG>(data->size() - platform::gdi::kBitmapDescriptionSize);
    // A short copy counts as no data, so a caller never takes a half-filled buffer for the bitmap.
    return GetBitmapBits(handle, bits, out + platform::gdi::kBitmapDescriptionSize) == bits;
  }
  const void* bytes = GlobalLock(handle);
  if (bytes == nullptr) return false;
  // The whole block is copied, not just the part up to a zero, so a text comes with its ending
  // zero and whatever follows it in the block.
  data->assign(static_cast<const char*>(bytes), GlobalSize(handle));
  GlobalUnlock(handle);
  return true;
}

// Opens the clipboard for one command and closes it at the end.
class OpenedClipboard {
 public:
  // Keeps whether the open worked, so that the destructor closes only what this object opened.
  // Every early return in a command relies on that destructor.
  OpenedClipboard() : open_(OpenClipboard(0) != FALSE) {}
  ~OpenedClipboard() {
    if (open_) CloseClipboard();
  }
  bool open() const { return open_; }

 private:
  bool open_;
};

int List() {
  OpenedClipboard clipboard;
  if (!clipboard.open()) return Fail(kBusy, "the clipboard is open in another task");
  std::string lines;
  bool first = true;
  // Format 0 starts the enumeration, each format found asks for the next, and 0 ends it. The
  // clipboard has to stay open throughout.
  for (UINT format = EnumClipboardFormats(0); format != 0; format = EnumClipboardFormats(format)) {
    std::string data;
    // A format whose data cannot be had is still listed, with size 0.
    size_t size = DataOf(format, &data) ? data.size() : 0;
    std::string name = clip::FormatName(format);
    if (json) {
      lines += std::string(first ? "" : ",\n") + "  {\"format\": " + std::to_string(format) +
               ", \"name\": " + JsonText(name) + ", \"size\": " + std::to_string(size) + "}";
    } else {
      lines += std::to_string(format) + "\t" + name + "\t" + std::to_string(size) + "\n";
    }
    first = false;
  }
  // An empty clipboard gives "[]" on one line; otherwise the brackets stand on lines of their own
  // around the entries.
  if (json) lines = "[" + std::string(lines.empty() ? "" : "\n") + lines + (lines.empty() ? "]\n" : "\n]\n");
  std::fputs(lines.c_str(), stdout);
  return kOk;
}

int Get(const std::string& word) {
  OpenedClipboard clipboard;
  if (!clipboard.open()) return Fail(kBusy, "the clipboard is open in another task");
  UINT format = clip::ParseFormat(word, false);
  std::string data;
  // A word that names no format and a format the clipboard lacks get the same answer.
  if (format == 0 || !DataOf(format, &data)) return Fail(kNoFormat, "the clipboard holds no format " + word);
  if (json) {
    std::string hex;
    for (unsigned char c : data) {
      char two[3];
      std::snprintf(two, sizeof two, "%02x", c);
      hex += two;
    }
    std::printf("{\"format\": %u, \"name\": %s, \"size\": %zu, \"hex\": \"%s\"}\n", format,
                JsonText(clip::FormatName(format)).c_str(), data.size(), hex.c_str());
    return kOk;
  }
  // The flush is part of the test because fwrite may only fill the buffer: a full disk can show up
  // no earlier than here.
  if (std::fwrite(data.data(), 1, data.size(), stdout) != data.size() || std::fflush(stdout) != 0)
    return Fail(kBadFile, "standard output cannot be written");
  return kOk;
}

// An empty file is a success with empty data; only a failed open or a read error gives false.
bool ReadFile(const std::string& path, std::string* data) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  data->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// The clipboard's handle for the bytes of a file: a bitmap for the bitmap formats, else a
// block. 0 with *why set when the bytes cannot be one.
HANDLE HandleFor(UINT format, const std::string& data, std::string* why) {
  if (clip::IsBitmap(format)) {
    const auto* in = reinterpret_cast<const uint8_t*>(data.data());
    // Has to come before the description is decoded, which reads from the start of these bytes.
    if (data.size() < platform::gdi::kBitmapDescriptionSize) {
      *why = "shorter than a bitmap description";
      return 0;
    }
    BITMAP wanted = platform::gdi::GetBitmapDescription(in);
    // CreateBitmap sees only positive sizes, one plane and 1, 4, 8 or 24 bits per pixel.
    if (wanted.bmWidth <= 0 || wanted.bmHeight <= 0 || wanted.bmPlanes != 1 ||
        (wanted.bmBitsPixel != 1 && wanted.bmBitsPixel != 4 && wanted.bmBitsPixel != 8 &&
         wanted.bmBitsPixel != 24)) {
      *why = "not a bitmap description this system makes";
      return 0;
    }
    // Made without bits first, so that GetObject can tell the line width the system gives such a
    // bitmap. The file is then held against that, not against its own claim.
    HBITMAP bitmap =
        CreateBitmap(wanted.bmWidth, wanted.bmHeight, wanted.bmPlanes, wanted.bmBitsPixel, nullptr);
    BITMAP made{};
    if (bitmap == 0 || GetObject(bitmap, sizeof made, &made) == 0) {
      *why = "no memory for the bitmap";
      return 0;
    }
    // Both the line width and the exact length must agree. This also ensures that SetBitmapBits
    // below finds all the bytes it is told to read.
    const size_t bits = platform::gdi::BitmapBitsSize(made);
    if (made.bmWidthBytes != wanted.bmWidthBytes ||
        data.size() != platform::gdi::kBitmapDescriptionSize + bits) {
      DeleteObject(bitmap);
      *why = "its bits do not match its description (" + std::to_string(bits) + " bytes of " +
             std::to_string(made.bmWidthBytes) + " per line expected)";
      return 0;
    }
    SetBitmapBits(bitmap, static_cast<DWORD>(bits), in + platform::gdi::kBitmapDescriptionSize);
    return bitmap;
  }
  HGLOBAL block = GlobalAlloc(GHND, static_cast<DWORD>(data.size()));
  if (block == 0) {
    *why = "no memory for a block of " + std::to_string(data.size()) + " bytes";
    return 0;
  }
  if (!data.empty()) std::memcpy(GlobalLock(block), data.data(), data.size());
  GlobalUnlock(block);
  return block;
}

// Works in three stages: read the files, make all the handles, then replace the contents. `pairs`
// alternates format and file, and main has made sure that its length is even.
int Put(const std::vector<std::string>& pairs) {
  // Every file is read and checked before the clipboard changes.
  std::vector<std::pair<std::string, std::string>> items;
  for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
    std::string data;
    if (!ReadFile(pairs[i + 1], &data)) return Fail(kBadFile, pairs[i + 1] + " cannot be read");
    items.emplace_back(pairs[i], std::move(data));
  }
  // Opened only after the files are read, so that slow reading does not keep other tasks off the
  // clipboard.
  OpenedClipboard clipboard;
  if (!clipboard.open()) return Fail(kBusy, "the clipboard is open in another task");
  // Entry i belongs to items[i] and to the file pairs[2 * i + 1]; the error messages depend on
  // this.
  std::vector<std::pair<UINT, HANDLE>> handles;
  // Handles the clipboard has not taken are the tool's to free.
  auto release_from = [&](size_t first) {
    // Bitmaps go back to GDI and blocks to global memory. The casts give both arms of the
    // conditional the type void.
    for (size_t i = first; i < handles.size(); ++i)
      clip::IsBitmap(handles[i].first) ? (void)DeleteObject(handles[i].second)
                                       : (void)GlobalFree(handles[i].second);
  };
  for (size_t i = 0; i < items.size(); ++i) {
    UINT format = clip::ParseFormat(items[i].first, true);
    if (format == 0) {
      // Nothing has been handed over yet, so every handle made so far is released and the
      // clipboard keeps its old contents.
      release_from(0);
      return Fail(kNoFormat, "no such format: " + items[i].first);
    }
    std::string why;
    HANDLE handle = HandleFor(format, items[i].second, &why);
    if (handle == 0) {
      release_from(0);
      // The exit depends on the wording: reasons from HandleFor that begin with "no memory" give
      // kRefused, all others kBadFile. Rewording one there can change the exit code.
      return Fail(why.rfind("no memory", 0) == 0 ? kRefused : kBadFile, pairs[2 * i + 1] + ": " + why);
    }
    handles.emplace_back(format, handle);
  }
  // The old contents are gone from here on. A refusal below leaves the formats set before it on
  // the clipboard.
  EmptyClipboard();
  for (size_t i = 0; i < handles.size(); ++i) {
    if (SetClipboardData(handles[i].first, handles[i].second) == 0) {
      // A handle that was accepted belongs to the clipboard and must not be freed. If the third of
      // four is refused, i is 2 and only handles 2 and 3 are released.
      release_from(i);
      return Fail(kRefused, "the clipboard refused format " + items[i].first);
    }
  }
  if (json) std::printf("{\"formats\": %zu}\n", handles.size());
  return kOk;
}

int Clear() {
  OpenedClipboard clipboard;
  if (!clipboard.open()) return Fail(kBusy, "the clipboard is open in another task");
  if (!EmptyClipboard()) return Fail(kRefused, "the clipboard cannot be emptied");
  if (json) std::printf("{\"formats\": 0}\n");
  return kOk;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  // Recognized only as the first word; anywhere else it counts as an ordinary argument.
  if (!words.empty() && words[0] == "--json") {
    json = true;
    words.erase(words.begin());
  }
  if (words.empty()) return Usage();
  const std::string verb = words[0];
  // For put the verb and its pairs make an odd count: one pair gives 3 words, two give 5.
  const bool known = (verb == "list" && words.size() == 1) || (verb == "get" && words.size() == 2) ||
                     (verb == "put" && words.size() >= 3 && words.size() % 2 == 1) ||
                     (verb == "clear" && words.size() == 1);
  // A wrong command line ends here, before the desktop is joined.
  if (!known) return Usage();
  int joined = platform::user::JoinDesktopSession({});
  if (joined != 0) return Fail(kNoDesktop, "cannot join the desktop (" + std::to_string(joined) + ")");
  int result = kOk;
  if (verb == "list") result = List();
  if (verb == "get") result = Get(words[1]);
  if (verb == "put") result = Put(std::vector<std::string>(words.begin() + 1, words.end()));
  if (verb == "clear") result = Clear();
  // The command has returned by now, so its OpenedClipboard has closed the clipboard while the
  // session was still joined.
  platform::user::LeaveDesktopSession();
  return result;
}

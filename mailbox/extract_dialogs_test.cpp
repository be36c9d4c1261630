// Saving the files and objects of a stored message: the EXTRACT and EXTRACTAS dialogs over a
// real mailbox on a scratch drive, the files they write and the clipboard they fill.
#include "mailbox/extract_dialogs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cipher/cipher.h"
#include "mailbox/attachment_extract.h"
#include "mailbox/attachment_scan.h"
#include "mailbox/object_data.h"
#include "mailbox/stream_fixture_test.h"
#include "mailboxui/list_fixture_test.h"
#include "platform/dos/names.h"
#include "platform/gdi/gdi.h"
#include "platform/user/clipboard.h"
#include "shell/errors.h"
#include "shell/modeless_dialogs.h"

namespace {

using stream_fixture::Bytes;
using stream_fixture::StreamBytes;

constexpr MailTime kFileTime = MakeMailTime(14, 30, 10);
constexpr MailDate kFileDate = MakeMailDate(1991, 12, 30);

Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes FileDescriptor(const std::string& name, uint32_t size) {
  Bytes body = stream_fixture::AttachmentDescriptor(name.c_str(), size);
  bytes::PutU32(body.data() + kAttachmentTime, kFileTime);
  bytes::PutU32(body.data() + kAttachmentDate, kFileDate);
  return body;
}

// A P record: descriptor and data; `claimed` stands in for the descriptor's size when given.
Bytes FileRecordBody(const std::string& name, const std::string& data, int64_t claimed = -1) {
  Bytes body = FileDescriptor(name, claimed >= 0 ? static_cast<uint32_t>(claimed) : static_cast<uint32_t>(data.size()));
  body.insert(body.end(), data.begin(), data.end());
  return body;
}

// One format of an object's data.
Bytes Format(WORD format, const char* name, const Bytes& data) {
  FormatHeader header;
  header.format = format;
  std::snprintf(header.name, sizeof header.name, "%s", name);
  header.size = static_cast<DWORD>(data.size());
  Bytes out(kFormatHeaderSize);
  EncodeFormatHeader(header, out.data());
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

Bytes BitmapData(int width, int height, int width_bytes, size_t bits) {
  BitmapDescription description;
  description.width = static_cast<int16_t>(width);
  description.height = static_cast<int16_t>(height);
  description.width_bytes = static_cast<int16_t>(width_bytes);
  Bytes out(kBitmapDescriptionSize);
  EncodeBitmapDescription(description, out.data());
  for (size_t i = 0; i < bits; ++i) out.push_back(static_cast<uint8_t>(i * 7));
  return out;
}

// An O record body: descriptor (with `claimed` as its data size when given) and data.
Bytes ObjectRecordBody(const std::string& name, const Bytes& data, int64_t claimed = -1) {
  Bytes body(kObjectDescriptorSize);
  bytes::PutText(body.data() + kObjectName, kObjectNameSize, name.c_str());
  bytes::PutText(body.data() + kObjectKindField, kObjectKindSize, kObjectKind);
  bytes::PutText(body.data() + kObjectSystemField, kObjectSystemSize, kObjectSystem);
  bytes::PutU32(body.data() + kObjectDataSize, claimed >= 0 ? static_cast<uint32_t>(claimed)
                                                            : static_cast<uint32_t>(data.size()));
  body.insert(body.end(), data.begin(), data.end());
  return body;
}

StreamBytes MessageStart() {
  StreamBytes stream;
  stream.Record('H', stream_fixture::HeaderBody("Files", "JONES", "SMITH", 0, MakeMailDate(2026, 12, 24), 1));
  stream.Text('M', "see attached");
  return stream;
}

std::string HostText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The clipboard's data of a format, as bytes.
Bytes ClipboardBytes(UINT format) {
  Bytes out;
  if (!OpenClipboard(main_window)) return out;
  if (HANDLE data = GetClipboardData(format); data != 0) {
    const auto* at = static_cast<const uint8_t*>(GlobalLock(data));
    out.assign(at, at + GlobalSize(data));
    GlobalUnlock(data);
  }
  CloseClipboard();
  return out;
}

void PutTextOnClipboard(const std::string& text) {
  ASSERT_TRUE(OpenClipboard(main_window));
  EmptyClipboard();
  HGLOBAL block = GlobalAlloc(GHND, static_cast<DWORD>(text.size()));
  std::memcpy(GlobalLock(block), text.data(), text.size());
  GlobalUnlock(block);
  SetClipboardData(1, block);
  CloseClipboard();
}

// A reporter that says Yes to every question, recording the codes.
std::vector<int> answered_codes;
int AnswerYes(HWND, int code, const char*) {
  answered_codes.push_back(code);
  return code == -11032 ? 1 : 0;
}

class ExtractDialogs : public MailboxListFixture {
 protected:
  void SetUp() override {
    MailboxListFixture::SetUp();
    answered_codes.clear();
    InstallExtractDialogs();
    std::filesystem::create_directories(drives_.c() / "OUT");
  }
  void TearDown() override {
    for (int index : {kExtractAsDialogIndex, kExtractDialogIndex})
      if (modeless_dialogs[index].window != 0) Press(modeless_dialogs[index].window, IDCANCEL);
    MailboxListFixture::TearDown();
  }

  // Adds a message holding `stream` to JONES's mailbox.
  void AddMessage(const Bytes& stream) {
    MailboxSlot* slot = OpenMailbox("JONES", "C:\\MAIL", true);
    ASSERT_NE(slot, nullptr);
    ASSERT_GE(::AddMessage(slot), 0);
    for (size_t at = 0; at < stream.size(); at += 16384) {
      const WORD count = static_cast<WORD>(std::min<size_t>(16384, stream.size() - at));
      ASSERT_EQ(WriteMessageBytes(slot, stream.data() + at, count), count);
    }
    IndexRecord record{};
    std::strcpy(record.from_name, "SMITH");
    std::strcpy(record.subject, "Files");
    record.date = MakeMailDate(2026, 12, 24);
    record.is_new = 1;
    ASSERT_EQ(WriteIndexRecord(slot, record), 0);
    CloseMessageFile(slot);
    MailboxClose(slot, false);
  }
  // Shows JONES's mailbox with its newest message selected and opens EXTRACT.
  HWND OpenExtract(bool select = true) {
    Open("JONES");
    SendMessage(mail_list_box, LB_SETSEL, select ? TRUE : FALSE, select ? 0 : -1);
    OpenModelessDialog(kExtractDialogIndex);
    return modeless_dialogs[kExtractDialogIndex].window;
  }
  static void Press(HWND dialog, int id) { SendMessage(dialog, WM_COMMAND, id, 0); }
  static void ChooseLine(HWND dialog, int line, bool double_click) {
    HWND list = GetDlgItem(dialog, IDC_EXTRACT_LIST);
    SendMessage(list, LB_SETCURSEL, line, 0);
    SendMessage(dialog, WM_COMMAND, IDC_EXTRACT_LIST, MAKELONG(list, double_click ? LBN_DBLCLK : LBN_SELCHANGE));
  }
  // Types `item` into EXTRACT, saves, and answers EXTRACTAS with `path` (its own suggestion
  // when empty). Returns what EXTRACTAS suggested.
  std::string SaveFile(HWND dialog, const std::string& item, const std::string& path = "") {
    SetDlgItemText(dialog, IDC_EXTRACT_ITEM, item.c_str());
    Press(dialog, IDOK);
    HWND as = modeless_dialogs[kExtractAsDialogIndex].window;
    if (as == 0) return "<none>";
    char suggested[80] = "";
    GetDlgItemText(as, IDC_EXTRACT_AS_PATH, suggested, sizeof suggested);
    SetDlgItemText(as, IDC_EXTRACT_AS_PATH, path.empty() ? (std::string("C:\\OUT\\") + suggested).c_str() : path.c_str());
    Press(as, IDOK);
    return suggested;
  }
  std::vector<std::string> OutFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(drives_.c() / "OUT"))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(ExtractDialogs, ListsFilesAndObjectsAndSavesAFileWithItsDateAndTime) {
  const std::string report(1500, 'r');
  StreamBytes stream = MessageStart();
  stream.Record('P', FileRecordBody("REPORT.TXT", report));
  stream.Record('P', FileRecordBody("EMPTY.DAT", ""));
  stream.Record('O', ObjectRecordBody("NOTE(Text)", Format(1, "Text", BytesOf("hello"))));
  AddMessage(stream.End().bytes);

  HWND dialog = OpenExtract();
  ASSERT_NE(dialog, 0);
  EXPECT_FALSE(IsWindowEnabled(main_window));
  EXPECT_EQ(hl::ListLines(GetDlgItem(dialog, IDC_EXTRACT_LIST)),
            (std::vector<std::string>{"REPORT.TXT    2k", "EMPTY.DAT     0k", "NOTE(Text)"}));

  ChooseLine(dialog, 0, false);
  EXPECT_EQ(hl::TextOf(GetDlgItem(dialog, IDC_EXTRACT_ITEM)), "REPORT.TXT");
  EXPECT_EQ(SaveFile(dialog, "report.txt"), "REPORT.TXT");  // the typed name is upper-cased
  EXPECT_EQ(HostText(drives_.c() / "OUT" / "REPORT.TXT"), report);
  // The dialog stays for the next item; the empty file comes out empty with the same stamp.
  ASSERT_EQ(modeless_dialogs[kExtractDialogIndex].window, dialog);
  EXPECT_EQ(SaveFile(dialog, "EMPTY.DAT"), "EMPTY.DAT");
  EXPECT_EQ(std::filesystem::file_size(drives_.c() / "OUT" / "EMPTY.DAT"), 0u);
  EXPECT_TRUE(recording_shell::Reports().empty());
  for (const char* name : {"REPORT.TXT", "EMPTY.DAT"}) {
    const int handle = DosOpen((std::string("C:\\OUT\\") + name).c_str(), 32);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(GetFileDate(handle), kFileDate) << name;
    EXPECT_EQ(GetFileTime(handle), kFileTime) << name;
    DosClose(handle);
  }

  Press(dialog, IDCANCEL);
  EXPECT_EQ(modeless_dialogs[kExtractDialogIndex].window, 0);
  EXPECT_TRUE(IsWindowEnabled(main_window));
}

TEST_F(ExtractDialogs, SelectionAndContentFailuresAreReportedAndCloseTheDialog) {
  AddMessage(MessageStart().End().bytes);  // nothing attached
  EXPECT_EQ(OpenExtract(false), 0);
  EXPECT_EQ(OpenExtract(true), 0);
  AddMessage(MessageStart().End().bytes);
  Open("JONES");
  SendMessage(mail_list_box, LB_SETSEL, TRUE, 0);
  SendMessage(mail_list_box, LB_SETSEL, TRUE, 1);
  OpenModelessDialog(kExtractDialogIndex);
  EXPECT_EQ(modeless_dialogs[kExtractDialogIndex].window, 0);
  EXPECT_EQ(recording_shell::ReportedCodes(), (std::vector<int>{-11001, -11031, -11000}));
  EXPECT_TRUE(IsWindowEnabled(main_window));
}

TEST_F(ExtractDialogs, NamesThatMatchNothingAreReportedAndTheDialogStays) {
  StreamBytes stream = MessageStart();
  stream.Record('P', FileRecordBody("lower.txt", "x"));  // a stored name is compared as stored
  stream.Record('O', ObjectRecordBody("NOTE(Text)", Format(1, "Text", BytesOf("hello"))));
  AddMessage(stream.End().bytes);
  HWND dialog = OpenExtract();
  ASSERT_NE(dialog, 0);
  EXPECT_EQ(SaveFile(dialog, "lower.txt"), "<none>");
  EXPECT_EQ(SaveFile(dialog, "MISSING.TXT"), "<none>");
  SetDlgItemText(dialog, IDC_EXTRACT_ITEM, "OTHER(Text)");
  Press(dialog, IDOK);
  EXPECT_EQ(recording_shell::ReportedCodes(), (std::vector<int>{-11031, -11031, -12002}));
  EXPECT_EQ(modeless_dialogs[kExtractDialogIndex].window, dialog);
  EXPECT_TRUE(OutFiles().empty());
}

TEST_F(ExtractDialogs, ADoubleClickedObjectReplacesTheClipboardAtOnce) {
  const std::string text(200000, 't');  // more than one read and one block of the channel
  const UINT registered = RegisterClipboardFormat("Rich Text Format");
  Bytes data = Format(1, "Text", BytesOf(text));
  const Bytes bitmap = BitmapData(8, 4, 2, 8);
  const Bytes bitmap_format = Format(2, "Bitmap", bitmap);
  data.insert(data.end(), bitmap_format.begin(), bitmap_format.end());
  // The sender's number of the registered format differs from the receiver's.
  const Bytes rich = Format(static_cast<WORD>(registered + 5), "Rich Text Format", BytesOf("{\\rtf1}"));
  data.insert(data.end(), rich.begin(), rich.end());
  StreamBytes stream = MessageStart();
  stream.Record('P', FileRecordBody("A(1).TXT", "a file, brackets or not"));
  stream.Record('O', ObjectRecordBody("MEMO(Text)", data));
  AddMessage(stream.End().bytes);
  PutTextOnClipboard("old");

  HWND dialog = OpenExtract();
  ASSERT_NE(dialog, 0);
  ChooseLine(dialog, 1, false);  // a single click only names the object
  EXPECT_EQ(hl::TextOf(GetDlgItem(dialog, IDC_EXTRACT_ITEM)), "MEMO(Text)");
  EXPECT_EQ(ClipboardBytes(1), BytesOf("old"));
  ChooseLine(dialog, 1, true);
  EXPECT_EQ(ClipboardBytes(1), BytesOf(text));
  EXPECT_EQ(ClipboardBytes(registered), BytesOf("{\\rtf1}"));
  ASSERT_TRUE(OpenClipboard(main_window));
  BITMAP made{};
  ASSERT_NE(GetObject(GetClipboardData(2), sizeof made, &made), 0);
  Bytes bits(8);
  EXPECT_EQ(GetBitmapBits(GetClipboardData(2), 8, bits.data()), 8);
  CloseClipboard();
  EXPECT_EQ(made.bmWidth, 8);
  EXPECT_EQ(made.bmHeight, 4);
  EXPECT_EQ(bits, Bytes(bitmap.begin() + kBitmapDescriptionSize, bitmap.end()));
  ASSERT_FALSE(hl::ShownBoxes().empty());
  EXPECT_EQ(hl::ShownBoxes().back().caption, "WARNING");
  EXPECT_EQ(hl::ShownBoxes().back().text, "The clipboard has been extracted");

  // A P record is a file whatever its name holds.
  EXPECT_EQ(SaveFile(dialog, "A(1).TXT"), "A(1).TXT");
  EXPECT_EQ(HostText(drives_.c() / "OUT" / "A(1).TXT"), "a file, brackets or not");
  EXPECT_TRUE(recording_shell::Reports().empty());
}

TEST(SafeOutputName, OffersOnlyAPlainNameOfTheFolderChosen) {
  const struct {
    const char* stored;
    const char* offered;
  } cases[] = {
      {"..\\..\\WIN.INI", "WIN.INI"},
      {"C:\\AUTOEXEC.BAT", "AUTOEXEC.BAT"},
      {"D:REPORT.TXT", "REPORT.TXT"},
      {"../etc/passwd", "PASSWD"},
      {"CON", "_CON"},
      {"nul.txt", "_NUL.TXT"},
      {"COM1.DAT", "_COM1.DAT"},
      {"LPT9", "_LPT9"},
      {"CLOCK$", "_CLOCK$"},
      {"COM0", "COM0"},
      {"CONSOLE.TXT", "CONSOLE.TXT"},
      {"A\x01" "B\x7f.TXT", "AB.TXT"},
      {"BAD*?<>|\".TXT", "BAD.TXT"},
      {"..", "_"},
      {"", "_"},
      {"A(1).TXT", "A(1).TXT"},
  };
  for (const auto& c : cases) EXPECT_EQ(SafeOutputName(c.stored), c.offered) << c.stored;
  // A long name: the platform's alias, the same one the file browser shows.
  const std::string alias = SafeOutputName("ABCDEFGHIJKLMNOPQRSTUVWXYZ.TX");
  EXPECT_EQ(alias, platform::dos::ShortAlias("ABCDEFGHIJKLMNOPQRSTUVWXYZ.TX"));
  EXPECT_TRUE(platform::dos::IsShortName(alias)) << alias;
}

TEST_F(ExtractDialogs, HostileNamesAndTargetsNeverLeaveTheFolderOrWriteThroughALink) {
  StreamBytes stream = MessageStart();
  stream.Record('P', FileRecordBody("..\\..\\WIN.INI", "not the settings"));
  stream.Record('P', FileRecordBody("CON", "device"));
  stream.Record('P', FileRecordBody("ABCDEFGHIJKLMNOPQRSTUVWXYZ.TX", "long"));
  stream.Record('P', FileRecordBody("KEEP.TXT", "new"));
  stream.Record('P', FileRecordBody("LINKED.TXT", "through the link"));
  AddMessage(stream.End().bytes);
  const std::string settings = HostText(drives_.base() / "WIN.INI");
  drives_.MakeFile("OUT/KEEP.TXT", "old");
  drives_.MakeFile("PRIVATE.TXT", "secret");
  std::filesystem::create_symlink(drives_.c() / "PRIVATE.TXT", drives_.c() / "OUT" / "LINKED.TXT");

  HWND dialog = OpenExtract();
  ASSERT_NE(dialog, 0);
  EXPECT_EQ(SaveFile(dialog, "..\\..\\WIN.INI"), "WIN.INI");
  EXPECT_EQ(SaveFile(dialog, "CON"), "_CON");
  const std::string alias = SaveFile(dialog, "ABCDEFGHIJKLMNOPQRSTUVWXYZ.TX");
  EXPECT_EQ(HostText(drives_.c() / "OUT" / alias), "long");
  // An existing file is kept on No (the recorder answers no question with Yes).
  EXPECT_EQ(SaveFile(dialog, "KEEP.TXT"), "KEEP.TXT");
  ASSERT_NE(modeless_dialogs[kExtractAsDialogIndex].window, 0);  // still asking where
  Press(modeless_dialogs[kExtractAsDialogIndex].window, IDCANCEL);
  EXPECT_EQ(HostText(drives_.c() / "OUT" / "KEEP.TXT"), "old");
  // A link in the way is refused whatever the answer.
  InstallErrorReporter(AnswerYes);
  EXPECT_EQ(SaveFile(dialog, "KEEP.TXT"), "KEEP.TXT");
  EXPECT_EQ(HostText(drives_.c() / "OUT" / "KEEP.TXT"), "new");  // Yes replaces it
  EXPECT_EQ(SaveFile(dialog, "LINKED.TXT"), "LINKED.TXT");
  EXPECT_EQ(HostText(drives_.c() / "PRIVATE.TXT"), "secret");
  EXPECT_TRUE(std::filesystem::is_symlink(drives_.c() / "OUT" / "LINKED.TXT"));
  EXPECT_EQ(answered_codes, (std::vector<int>{-11032, -11032}));
  ASSERT_EQ(ReportedErrors::reports().size(), 1u);
  EXPECT_EQ(ReportedErrors::reports()[0].code, -1240);
  EXPECT_EQ(ReportedErrors::reports()[0].name, "C:\\OUT\\LINKED.TXT");

  EXPECT_EQ(HostText(drives_.base() / "WIN.INI"), settings);
  EXPECT_EQ(OutFiles(), (std::vector<std::string>{alias, "KEEP.TXT", "LINKED.TXT", "WIN.INI", "_CON"}));
}

}  // namespace

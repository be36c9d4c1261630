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
#include "files/fault_child.h"
#include "mailbox/message_writer.h"
#include "mailbox/attachment_extract.h"
#include "mailbox/attachment_scan.h"
#include "mailbox/object_data.h"
#include "mailbox/stream_fixture_test.h"
#include "mailboxui/list_fixture_test.h"
#include "platform/dos/names.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/memory.h"
#include "platform/user/clipboard.h"
#include "shell/block_memory.h"
#include "shell/errors.h"
#include "shell/message_filter.h"
#include "shell/modeless_dialogs.h"

namespace {

using stream_fixture::Bytes;
using stream_fixture::StreamBytes;

// Unlike the 2026 date of the messages themselves, so a saved file stamped from the message
// instead of its own descriptor would fail the checks.
constexpr MailTime kFileTime = MakeMailTime(14, 30, 10);
constexpr MailDate kFileDate = MakeMailDate(1991, 12, 30);

Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// `size` is what the descriptor claims, not a measure of data; callers append the data themselves
// or leave it short on purpose.
Bytes FileDescriptor(const std::string& name, uint32_t size) {
  Bytes body = stream_fixture::AttachmentDescriptor(name.c_str(), size);
  bytes::PutU32(body.data() + kAttachmentTime, kFileTime);
  bytes::PutU32(body.data() + kAttachmentDate, kFileDate);
  return body;
}

// A P record: descriptor and data; `claimed` stands in for the descriptor's size when given.
Bytes FileRecordBody(const std::string& name, const std::string& data, int64_t claimed = -1) {
  // The default is -1 because 0 is a claim in its own right. A claim of 1000 over ten bytes of
  // data still makes a record whose length is the descriptor plus 10, and that disagreement is
  // what clears StoredItem::sound.
  Bytes body = FileDescriptor(name, claimed >= 0 ? static_cast<uint32_t>(claimed) : static_cast<uint32_t>(data.size()));
  body.insert(body.end(), data.begin(), data.end());
  return body;
}

// One format of an object's data.
Bytes Format(WORD format, const char* name, const Bytes& data) {
  FormatHeader header;
  header.format = format;
  std::snprintf(header.name, sizeof header.name, "%s", name);
  // Counts the data alone, without the header in front of it. Results can therefore be joined end
  // to end to make an object of several formats.
  header.size = static_cast<DWORD>(data.size());
  Bytes out(kFormatHeaderSize);
  EncodeFormatHeader(header, out.data());
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// The line width and the number of bits are given apart from the dimensions, so that a test can
// make them contradict each other. An honest 8 by 4 bitmap at 2 bytes a line has 4 * 2 = 8 bytes
// of bits; their values 0, 7, 14 and so on differ, so a shifted copy shows.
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
  // Without a claim the size covers the format headers as well as their data, since `data` is
  // already encoded. ReadObjectItem compares it with the record's length less the descriptor.
  bytes::PutU32(body.data() + kObjectDataSize, claimed >= 0 ? static_cast<uint32_t>(claimed)
                                                            : static_cast<uint32_t>(data.size()));
  body.insert(body.end(), data.begin(), data.end());
  return body;
}

// The H and M records with nothing attached. Tests append their P and O records and then End, or
// leave the end off to make a stream that stops short.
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
  // Stays empty both when the clipboard cannot be opened and when it lacks the format, so tests
  // compare with the bytes they expect.
  Bytes out;
  if (!OpenClipboard(main_window)) return out;
  if (HANDLE data = GetClipboardData(format); data != 0) {
    const auto* at = static_cast<const uint8_t*>(GlobalLock(data));
    // The whole block is taken by its size, not up to a NUL, so an extra byte in the restored data
    // would fail the comparison.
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
  // The clipboard owns the block from here on, so it is not freed.
  SetClipboardData(1, block);
  CloseClipboard();
}

// A reporter that says Yes to every question, recording the codes.
std::vector<int> answered_codes;
// A plain function handed to InstallErrorReporter, hence the codes go to a variable outside the
// fixture. 1 is the answer SaveAs takes as leave to replace the file; other codes get 0.
int AnswerYes(HWND, int code, const char*) {
  answered_codes.push_back(code);
  return code == -11032 ? 1 : 0;
}

// Drives the real dialogs by messages: AddMessage stores a raw record stream, OpenExtract selects
// it and opens EXTRACT, and SaveFile goes on through EXTRACTAS into C:\OUT. The results are read
// back from the host folder, the clipboard and the recorded reports.
class ExtractDialogs : public MailboxListFixture {
 protected:
  void SetUp() override {
    MailboxListFixture::SetUp();
    InitMessageFilter(filter_registry, kFilterSlots);  // the dialogs register with it
    answered_codes.clear();
    // The table must hold both procedures before OpenModelessDialog is called on their indexes.
    InstallExtractDialogs();
    std::filesystem::create_directories(drives_.c() / "OUT");
  }
  void TearDown() override {
    // EXTRACTAS goes first, since it was opened from EXTRACT. Cancelling EXTRACT also forgets the
    // item list and the password, which live outside the dialog and would otherwise reach the next
    // test; both need the mailbox that the base class takes down afterwards.
    for (int index : {kExtractAsDialogIndex, kExtractDialogIndex})
      if (modeless_dialogs[index].window != 0) Press(modeless_dialogs[index].window, IDCANCEL);
    MailboxListFixture::TearDown();
  }

  // Adds a message holding `stream` to JONES's mailbox.
  void AddMessage(const Bytes& stream) {
    MailboxSlot* slot = OpenMailbox("JONES", "C:\\MAIL", true);
    ASSERT_NE(slot, nullptr);
    // The global function; without the qualifier this member would hide it.
    ASSERT_GE(::AddMessage(slot), 0);
    // The count is a WORD, so a stream such as the 200000-byte object cannot go in one call. The
    // last piece is whatever remains.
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
    // Zero when EXTRACT closed itself while starting, which is how the tests see a refused
    // opening.
    return modeless_dialogs[kExtractDialogIndex].window;
  }
  static void Press(HWND dialog, int id) { SendMessage(dialog, WM_COMMAND, id, 0); }
  static void ChooseLine(HWND dialog, int line, bool double_click) {
    HWND list = GetDlgItem(dialog, IDC_EXTRACT_LIST);
    // LB_SETCURSEL sends no notification, so the command that a real click would cause is sent by
    // hand. The window travels in the low word and the notification in the high word;
    // HandleExtract takes detail 2, the double click, as the order to save.
    SendMessage(list, LB_SETCURSEL, line, 0);
    SendMessage(dialog, WM_COMMAND, IDC_EXTRACT_LIST, MAKELONG(list, double_click ? LBN_DBLCLK : LBN_SELCHANGE));
  }
  // Types `item` into EXTRACT, saves, and answers EXTRACTAS with `path` (its own suggestion
  // when empty). Returns what EXTRACTAS suggested.
  std::string SaveFile(HWND dialog, const std::string& item, const std::string& path = "") {
    SetDlgItemText(dialog, IDC_EXTRACT_ITEM, item.c_str());
    Press(dialog, IDOK);
    HWND as = modeless_dialogs[kExtractAsDialogIndex].window;
    // EXTRACTAS closes itself during its start when the file is not found or its record is
    // unsound, and it is not opened for an object.
    if (as == 0) return "<none>";
    char suggested[80] = "";
    GetDlgItemText(as, IDC_EXTRACT_AS_PATH, suggested, sizeof suggested);
    // The suggestion is a bare name, so the folder is put in front of it here.
    SetDlgItemText(as, IDC_EXTRACT_AS_PATH, path.empty() ? (std::string("C:\\OUT\\") + suggested).c_str() : path.c_str());
    Press(as, IDOK);
    // Tells what was offered, not whether anything was written; tests look at the folder for that.
    // EXTRACTAS may still be open if the user kept an existing file.
    return suggested;
  }
  std::vector<std::string> OutFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(drives_.c() / "OUT"))
      names.push_back(entry.path().filename().string());
    // A directory iterator promises no order. The listing takes in whatever lies in the folder, so
    // a forgotten temporary would show up too.
    std::sort(names.begin(), names.end());
    return names;
  }
};

// Follows one file from list line to host file. 1500 bytes are 1 kilobyte and 476 bytes over,
// shown as 2k, while an empty file shows 0k; names are padded to 14 characters before the size.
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
  // Save upper-cases what was typed, and the search then compares it exactly with the stored name.
  EXPECT_EQ(SaveFile(dialog, "report.txt"), "REPORT.TXT");  // the typed name is upper-cased
  EXPECT_EQ(HostText(drives_.c() / "OUT" / "REPORT.TXT"), report);
  // The dialog stays for the next item; the empty file comes out empty with the same stamp.
  ASSERT_EQ(modeless_dialogs[kExtractDialogIndex].window, dialog);
  EXPECT_EQ(SaveFile(dialog, "EMPTY.DAT"), "EMPTY.DAT");
  EXPECT_EQ(std::filesystem::file_size(drives_.c() / "OUT" / "EMPTY.DAT"), 0u);
  EXPECT_TRUE(recording_shell::Reports().empty());
  for (const char* name : {"REPORT.TXT", "EMPTY.DAT"}) {
    // Opened through the DOS services, so the stamp is read back in the encoding Commit set it
    // with.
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

// Three reasons not to open, in the order of the codes expected below: no line selected, a message
// without files or objects, and two lines selected. In each case EXTRACT must also leave the main
// window enabled.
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
  // Typed text becomes LOWER.TXT, which differs from the stored lower.txt. EXTRACTAS therefore
  // opens, finds nothing, reports -11031 and closes again.
  EXPECT_EQ(SaveFile(dialog, "lower.txt"), "<none>");
  EXPECT_EQ(SaveFile(dialog, "MISSING.TXT"), "<none>");
  // No file bears this name and it holds a bracket, so Save takes it for an object; that path has
  // its own code, -12002.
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
  // The receiver has to go by the name and store the data under its own number; the check below
  // asks for `registered`, not `registered + 5`.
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
  // A bitmap is held as a GDI handle, not as a memory block, so ClipboardBytes cannot read it. Its
  // dimensions and bits are asked of GDI while the clipboard is open.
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

// Rows cover each step of the function. "D:REPORT.TXT" is cut after the colon; ".." loses both
// full stops, leaving nothing, and becomes "_". "nul.txt" is upper-cased before its stem is
// compared, hence "_NUL.TXT". COM0 and CONSOLE.TXT guard the other side: ports run from 1 to 9,
// and a stem must equal a device name, not merely begin with it.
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
  // Kept for the comparison at the end: a stored name that climbs out of the folder must not
  // change this file.
  const std::string settings = HostText(drives_.base() / "WIN.INI");
  drives_.MakeFile("OUT/KEEP.TXT", "old");
  drives_.MakeFile("PRIVATE.TXT", "secret");
  // The link lies in the chosen folder but points outside it, so writing through it would change
  // PRIVATE.TXT.
  std::filesystem::create_symlink(drives_.c() / "PRIVATE.TXT", drives_.c() / "OUT" / "LINKED.TXT");

  HWND dialog = OpenExtract();
  ASSERT_NE(dialog, 0);
  EXPECT_EQ(SaveFile(dialog, "..\\..\\WIN.INI"), "WIN.INI");
  EXPECT_EQ(SaveFile(dialog, "CON"), "_CON");
  const std::string alias = SaveFile(dialog, "ABCDEFGHIJKLMNOPQRSTUVWXYZ.TX");
  // The file is looked up under the alias that was offered, which ties the suggestion to the name
  // really created.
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
  // The link counts as an existing entry, so the question comes first and is answered Yes. Only
  // then does AttachmentOutput::Open refuse it, as it is not a regular file.
  EXPECT_EQ(SaveFile(dialog, "LINKED.TXT"), "LINKED.TXT");
  EXPECT_EQ(HostText(drives_.c() / "PRIVATE.TXT"), "secret");
  EXPECT_TRUE(std::filesystem::is_symlink(drives_.c() / "OUT" / "LINKED.TXT"));
  // One question for KEEP.TXT and one for LINKED.TXT. The earlier question about KEEP.TXT went to
  // the recorder, before AnswerYes was installed.
  EXPECT_EQ(answered_codes, (std::vector<int>{-11032, -11032}));
  ASSERT_EQ(ReportedErrors::reports().size(), 1u);
  EXPECT_EQ(ReportedErrors::reports()[0].code, -1240);
  EXPECT_EQ(ReportedErrors::reports()[0].name, "C:\\OUT\\LINKED.TXT");

  EXPECT_EQ(HostText(drives_.base() / "WIN.INI"), settings);
  // The complete listing also proves that no temporary was left behind. "_" sorts after the
  // capital letters, which puts _CON last.
  EXPECT_EQ(OutFiles(), (std::vector<std::string>{alias, "KEEP.TXT", "LINKED.TXT", "WIN.INI", "_CON"}));
}

TEST_F(ExtractDialogs, RecordsThatContradictThemselvesAreRefusedBeforeAnythingIsWritten) {
  Bytes overrun = Format(1, "Text", BytesOf("short"));
  bytes::PutU32(overrun.data() + 26, 500);  // a format longer than the object's data
  // 4 lines of 2 bytes need 8, and 6 are given.
  const Bytes bits_short = Format(2, "Bitmap", BitmapData(8, 4, 2, 6));    // 8 bytes of bits called for
  // 2 lines of 4 bytes do make the 8 bytes given, so the amount of data agrees and the line width
  // alone is wrong.
  const Bytes lying_width = Format(2, "Bitmap", BitmapData(8, 2, 4, 8));   // 8 pixels take 2 bytes a line
  StreamBytes stream = MessageStart();
  stream.Record('P', FileRecordBody("LYING.TXT", "0123456789", 1000));
  stream.Record('O', ObjectRecordBody("OVER(Text)", overrun));
  stream.Record('O', ObjectRecordBody("BITS(Bitmap)", bits_short));
  stream.Record('O', ObjectRecordBody("WIDTH(Bitmap)", lying_width));
  // Claims 5 bytes, fewer than the format header and its one byte of text take, so the record is
  // already unsound by its descriptor.
  stream.Record('O', ObjectRecordBody("SIZE(Text)", Format(1, "Text", BytesOf("x")), 5));
  stream.Record('E', {});
  // The last record claims more than the file holds.
  Bytes cut = Format(1, "Text", Bytes(100, 'c'));
  Bytes body = ObjectRecordBody("CUT(Text)", cut);
  stream.Raw(stream_fixture::Header('O', 0, static_cast<uint32_t>(body.size())));
  // The header above was made from the full length, so the record now promises 40 bytes more than
  // follow.
  body.resize(body.size() - 40);
  stream.Raw(body);
  // (the E before it ends the stream; put the cut record first in a second message)
  AddMessage(stream.bytes);
  StreamBytes second = MessageStart();
  // Header and descriptor agree on 100 bytes, but 30 are there. This record fails by the end of
  // the file, not by a mismatch of its sizes.
  second.Raw(stream_fixture::Header('P', 0, kAttachmentDescriptorSize + 100));
  const Bytes descriptor = FileDescriptor("CUT.TXT", 100);
  second.Raw(descriptor).Raw(Bytes(30, 'c'));
  AddMessage(second.bytes);
  PutTextOnClipboard("kept");

  HWND dialog = OpenExtract();  // the newest: the cut file
  ASSERT_NE(dialog, 0);
  // The cut file is still listed: its descriptor could be read, and the walk stops when the body
  // is skipped. Soundness is judged when EXTRACTAS opens.
  EXPECT_EQ(hl::ListLines(GetDlgItem(dialog, IDC_EXTRACT_LIST)), (std::vector<std::string>{"CUT.TXT       1k"}));
  EXPECT_EQ(SaveFile(dialog, "CUT.TXT"), "<none>");
  Press(dialog, IDCANCEL);

  SendMessage(mail_list_box, LB_SETSEL, FALSE, -1);
  SendMessage(mail_list_box, LB_SETSEL, TRUE, 1);
  OpenModelessDialog(kExtractDialogIndex);
  dialog = modeless_dialogs[kExtractDialogIndex].window;
  ASSERT_NE(dialog, 0);
  EXPECT_EQ(SaveFile(dialog, "LYING.TXT"), "<none>");
  for (const char* object : {"OVER(Text)", "BITS(Bitmap)", "WIDTH(Bitmap)", "SIZE(Text)"}) {
    SetDlgItemText(dialog, IDC_EXTRACT_ITEM, object);
    Press(dialog, IDOK);
    // Checked after each refusal, so a restore that emptied the clipboard before it had checked
    // the data would be caught at the object that caused it.
    EXPECT_EQ(ClipboardBytes(1), BytesOf("kept")) << object;
  }
  // CUT.TXT, LYING.TXT and the four objects, one report for each.
  EXPECT_EQ(recording_shell::ReportedCodes(), std::vector<int>(6, MERR_FORMAT));
  EXPECT_TRUE(OutFiles().empty());
  EXPECT_TRUE(hl::ShownBoxes().empty());
}

TEST_F(ExtractDialogs, AnEncipheredMessageAsksForThePasswordAndDecipheredDataComesOut) {
  const std::string secret = std::string(70001, 's') + "end";  // more than two copy buffers, not a multiple of 4
  const std::string memo = "the memo";
  std::ofstream(stream_fixture::ScratchDriveM() + "/secret.txt", std::ios::binary) << secret;
  const Bytes object = Format(1, "Text", BytesOf(memo));
  std::ofstream(stream_fixture::ScratchDriveM() + "/memo.dat", std::ios::binary)
      .write(reinterpret_cast<const char*>(object.data()), static_cast<std::streamsize>(object.size()));
  // The stream comes from the program's own message writer instead of the fixture's records,
  // because the data has to be enciphered as a sent message would be.
  MessageRecord record;
  InitMessageRecord(&record);
  record.cipher_mode = CIPHER_MODE_CHAINED;
  std::strcpy(record.password, "OPEN SESAME");
  record.attachment_count = 1;
  record.attachments = AllocBlock(sizeof(AttachmentEntry));
  auto* entry = static_cast<AttachmentEntry*>(LockBlock(record.attachments));
  std::strcpy(entry->name, "SECRET.TXT");
  std::strcpy(entry->path, "M:\\SECRET.TXT");
  UnlockBlock(record.attachments);
  record.object_count = 1;
  record.objects = AllocBlock(sizeof(ObjectEntry));
  auto* memo_entry = static_cast<ObjectEntry*>(LockBlock(record.objects));
  bytes::PutText(memo_entry->descriptor + kObjectName, kObjectNameSize, "MEMO(Text)");
  bytes::PutU32(memo_entry->descriptor + kObjectDataSize, static_cast<uint32_t>(object.size()));
  std::strcpy(memo_entry->data_path, "M:\\MEMO.DAT");
  UnlockBlock(record.objects);
  // The writer enciphers through this shared state, so it has to be ready before the records are
  // written.
  PrepareCipher(record.cipher_mode, record.password, &writing_cipher);
  Bytes stream;
  {
    stream_fixture::MemoryFile file;
    ASSERT_EQ(WriteMessageStreamRecords(file.Channel(), &record, kFileTime, kFileDate), 0);
    stream = file.Contents();
  }
  ReleaseMessageRecord(&record);
  AddMessage(stream);

  // A wrong answer closes EXTRACT and its state is forgotten, so the next opening has to ask
  // again.
  recording_shell::QueueAnswer("WRONG");
  EXPECT_EQ(OpenExtract(), 0);
  EXPECT_EQ(recording_shell::ReportedCodes(), (std::vector<int>{-11002}));
  EXPECT_EQ(recording_shell::Prompts().back().text, "Enter password:");
  recording_shell::QueueAnswer("open sesame");
  HWND dialog = OpenExtract();
  ASSERT_NE(dialog, 0);
  // 70004 bytes are 68 kilobytes and 372 bytes over, hence 69k.
  EXPECT_EQ(hl::ListLines(GetDlgItem(dialog, IDC_EXTRACT_LIST)),
            (std::vector<std::string>{"SECRET.TXT    69k", "MEMO(Text)"}));
  EXPECT_EQ(SaveFile(dialog, "SECRET.TXT"), "SECRET.TXT");
  EXPECT_EQ(HostText(drives_.c() / "OUT" / "SECRET.TXT"), secret);
  ChooseLine(dialog, 1, true);
  EXPECT_EQ(ClipboardBytes(1), BytesOf(memo));
  EXPECT_EQ(recording_shell::ReportedCodes(), (std::vector<int>{-11002}));
  // One prompt for the wrong answer and one for the right one. Saving the file and restoring the
  // object walk the message again, but with the key kept from listing it.
  EXPECT_EQ(recording_shell::Prompts().size(), 2u) << "asked once per opening";
}

TEST_F(ExtractDialogs, WithoutMemoryAFileStillComesOutAndAnObjectIsRefusedWhole) {
  std::string data(5000, 'd');
  // 13 is odd, so the values run through all 256 bytes, zero and those above 0x7F included, and
  // the copy cannot pass by treating the data as text.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 13);
  StreamBytes stream = MessageStart();
  stream.Record('P', FileRecordBody("DATA.BIN", data));
  stream.Record('O', ObjectRecordBody("MEMO(Text)", Format(1, "Text", BytesOf("memo"))));
  AddMessage(stream.End().bytes);
  PutTextOnClipboard("kept");
  HWND dialog = OpenExtract();
  ASSERT_NE(dialog, 0);
  // Done step by step instead of through SaveFile, so that EXTRACTAS is already open when
  // allocations begin to fail and the shortage falls on the copy.
  SetDlgItemText(dialog, IDC_EXTRACT_ITEM, "DATA.BIN");
  Press(dialog, IDOK);
  HWND as = modeless_dialogs[kExtractAsDialogIndex].window;
  ASSERT_NE(as, 0);
  SetDlgItemText(as, IDC_EXTRACT_AS_PATH, "C:\\OUT\\DATA.BIN");
  platform::memory::FailNextAllocations(1000);  // no copy buffer of any size: the small one of its own
  Press(as, IDOK);
  platform::memory::FailNextAllocations(0);
  EXPECT_EQ(HostText(drives_.c() / "OUT" / "DATA.BIN"), data);

  SetDlgItemText(dialog, IDC_EXTRACT_ITEM, "MEMO(Text)");
  platform::memory::FailNextAllocations(1000);
  Press(dialog, IDOK);
  // Memory is given back before the checks, which use the clipboard themselves.
  platform::memory::FailNextAllocations(0);
  // A single code for both attempts: the file was saved without a report, and the object alone was
  // refused.
  EXPECT_EQ(recording_shell::ReportedCodes(), (std::vector<int>{-500}));
  EXPECT_EQ(ClipboardBytes(1), BytesOf("kept"));
}

// The child of the test below: saves the large attachment of the mailbox its parent made, on
// a disk that fills up during the copy, and leaves a mark with the result.
TEST(ExtractUnderFault, SaveChild) {
  // In an ordinary run this test has no mailbox prepared for it, so it steps aside unless the
  // parent started it.
  if (!fault_child::InChild()) GTEST_SKIP() << "the child of AShortWriteLeavesNoFileAndIsReported";
  // The child is a process of its own and must take up the drives its parent set up.
  platform::dos::ReloadDriveSettings();
  recording_shell::Reset();
  ReportedErrors errors;
  std::strcpy(mailbox_directory, "C:\\MAIL\\");
  MailboxSlot* slot = OpenMailbox("JONES", "C:\\MAIL", false);
  ASSERT_NE(slot, nullptr);
  StoredItem item;
  // The mailbox holds one message, entry 0, and nothing in it is enciphered, so an empty key and a
  // flag of 0 below will do.
  ASSERT_EQ(FindStoredItem(slot, 0, ExtractKey{}, "BIG.DAT", false, &item), 0);
  const int result = ExtractFileAttachment(slot, "C:\\OUT\\BIG.DAT", item.size, item.time, item.date, 0);
  MailboxClose(slot, false);
  const int reported = errors.reports().empty() ? 0 : errors.reports()[0].code;
  // Written outside OUT, so the mark does not appear in the folder the parent expects to find
  // empty. The first number is the returned result, the second the first reported code, or 0
  // without a report.
  std::ofstream(std::filesystem::path(std::getenv("TALVO_DRIVE_C")) / "RESULT") << result << " " << reported;
}

TEST_F(ExtractDialogs, AShortWriteLeavesNoFileAndIsReported) {
  StreamBytes stream = MessageStart();
  // More than two copy buffers long, so the disk can fill up when part of the file is already
  // written.
  stream.Record('P', FileRecordBody("BIG.DAT", std::string(100000, 'b')));
  AddMessage(stream.End().bytes);
  const std::string folder = (drives_.c() / "OUT").string() + "/";
  ASSERT_EQ(fault_child::Run("ExtractUnderFault.SaveChild", "write:2", folder), 0);
  // The full disk must reach the caller as the result and the user as a report, both with the same
  // code.
  EXPECT_EQ(HostText(drives_.c() / "RESULT"), "-1210 -1210");
  EXPECT_TRUE(OutFiles().empty()) << "neither the target nor the partial temporary";
}

}  // namespace

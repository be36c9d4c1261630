// The attachments dialog over the headless display: files from the browser, clipboard objects
// in their data files, the total, and the states the dialog ends with.
#include "compose/attachments/attachments_dialog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "compose/attachments/clipboard_capture.h"
#include "compose/outgoing_message.h"
#include "cipher/cipher.h"
#include "mailbox/attachment_extract.h"
#include "config/settings.h"
#include "mailbox/mailbox_store.h"
#include "mailbox/message_writer.h"
#include "files/file_services.h"
#include "files/reported_errors.h"
#include "mailbox/object_data.h"
#include "mailbox/stream_layout.h"
#include "platform/dos/scratch_drives.h"
#include "platform/gdi/gdi.h"
#include "platform/headless/driver.h"
#include "platform/kernel/bytes.h"
#include "resources/talvo_resources.h"
#include "shell/block_memory.h"
#include "shell/errors.h"
#include "shell/message_filter.h"
#include "shell/shell_state.h"
#include "shell/testing/recording_shell.h"

namespace hl = platform::headless;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Says Yes to every question and records every code.
std::vector<int> yes_codes;
// Only -10103, the question whether an object of the same name may be replaced, is answered with
// 1. A plain report such as -12003 gets 0.
int AnswerYes(HWND, int code, const char*) {
  yes_codes.push_back(code);
  return code == -10103 ? 1 : 0;
}

// Replaces the clipboard's whole content with the given formats, set in the order of the list,
// which is also the order a capture enumerates them in.
void PutOnClipboard(const std::vector<std::pair<UINT, Bytes>>& formats) {
  ASSERT_TRUE(OpenClipboard(main_window));
  EmptyClipboard();
  for (const auto& [format, data] : formats) {
    HGLOBAL block = GlobalAlloc(GHND, static_cast<DWORD>(data.size()));
    // An empty vector may hand out a null pointer, so nothing is copied for it.
    if (!data.empty()) std::memcpy(GlobalLock(block), data.data(), data.size());
    GlobalUnlock(block);
    // The clipboard owns the block from here on, so it is not freed in this helper.
    SetClipboardData(format, block);
  }
  CloseClipboard();
}

// Each test drives the real dialog through its window messages: Run opens it, the steps press its
// buttons, and the checks read the list, the total, the composed record and the data files under
// the scratch drive's TEMP folder. The composed record is global, so it outlasts a Run and a
// second Run in the same test starts from what the first one left.
class AttachmentsDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    hl::Install();
    hl::SetWatchdog(10000);
    instance = 1;
    platform::RegisterResources(instance, TalvoResources());
    main_window = CreateWindow("STATIC", "Corvel Talvo", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 800, 400, 0, 0,
                               instance, nullptr);
    recording_shell::Reset();
    InitMessageFilter(filter_registry, kFilterSlots);  // the recipients dialog registers with it
    yes_codes.clear();
    // Captured objects get their data files in this folder, and TempFiles lists it to show which
    // of them are left.
    std::filesystem::create_directories(drives_.c() / "TEMP");
    chmod((drives_.c() / "TEMP").c_str(), 0700);
    platform::dos::ReloadDriveSettings();
    std::strcpy(start_dir, "C:\\");
    std::strcpy(program_dir, "C:\\");
    InitMessageRecord(&composed_record);
    // The clipboard is shared by the tests. Emptying it here lets a test count on the first press
    // of the clipboard button finding nothing.
    OpenClipboard(main_window);
    EmptyClipboard();
    CloseClipboard();
  }
  void TearDown() override {
    // The objects' data files are found through the record's object array, so this runs while the
    // record still holds it.
    ReleaseAttachments(&composed_record);
    ReleaseMessageRecord(&composed_record);
    DestroyWindow(main_window);
    main_window = 0;
    hl::SetWatchdog(0);
  }

  // Runs the dialog: `steps` act on it once it is up; Cancel closes it if they did not.
  int Run(const std::function<void(HWND)>& steps) {
    // The inner callback may still be queued when Run returns, so it shares ownership of the flag.
    // Once the flag is true, it cannot cancel a dialog of the same title that a later Run has
    // opened.
    auto ended = std::make_shared<bool>(false);
    // Queued before the dialog is opened, because the modal call below does not return until the
    // dialog has ended.
    hl::WhenIdle([&steps, ended] {
      HWND dialog = hl::FindTopWindow("File Attachments");
      ASSERT_NE(dialog, 0);
      steps(dialog);
      // After whatever the steps left to do.
      hl::WhenIdle([ended] {
        HWND open = hl::FindTopWindow("File Attachments");
        // Cancel releases the arrays of the composed record. A test that wants to look at the
        // record after Run therefore has to leave with Edit or Envelope itself.
        if (!*ended && open != 0) Press(open, IDC_ATTACH_CANCEL);
      });
    });
    const int state = RunAttachmentsDialog(main_window);
    *ended = true;
    return state;
  }
  // The command at once; a message behind it wakes the modal loop to see whether it ended.
  static void Press(HWND dialog, int id) {
    // SendMessage returns only when the command has been handled, so a step can check its effect
    // on the very next line.
    SendMessage(dialog, WM_COMMAND, id, 0);
    PostMessage(main_window, WM_NULL, 0, 0);
  }
  static void AddFile(HWND dialog, const std::string& path) {
    SetDlgItemText(dialog, IDC_ATTACH_FILE, path.c_str());
    Press(dialog, IDC_ATTACH_ADD);
  }
  static std::vector<std::string> Attached(HWND dialog) {
    return hl::ListLines(GetDlgItem(dialog, IDC_ATTACH_LIST));
  }
  static std::string Total(HWND dialog) { return hl::TextOf(GetDlgItem(dialog, IDC_ATTACH_TOTAL)); }
  // The reference points into the record's own array, so it must not be kept across a step that
  // adds or removes objects.
  static const ObjectEntry& Object(int index) {
    return static_cast<const ObjectEntry*>(GlobalLock(composed_record.objects))[index];
  }
  static std::string DataPathOf(int index) { return Object(index).data_path; }
  // The object's data file, read from its host file.
  Bytes DataOf(int index) const {
    std::string path = DataPathOf(index);
    std::replace(path.begin(), path.end(), '\\', '/');
    // The first three characters, drive and root, are dropped, and the rest is looked up under the
    // scratch directory: C:\TEMP\X is read from TEMP/X there.
    std::ifstream in(drives_.c() / path.substr(3), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The host gives directory entries in no fixed order, so the tests compare only how many there
  // are.
  std::vector<std::string> TempFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(drives_.c() / "TEMP"))
      names.push_back(entry.path().filename().string());
    return names;
  }

  platform::dos::ScratchDrives drives_;
  ReportedErrors file_errors_;
};

// Walks one dialog through adding, refusing, listing and removing disk files, leaves with Edit,
// and then checks the record and the reported errors. The total is cut down to whole K at each
// step.
TEST_F(AttachmentsDialog, FilesAreAddedOnceRemovedAndCounted) {
  drives_.MakeFile("AUTOEXEC.BAT", "0123456789");
  drives_.MakeFile("DOCS/PLAN.TXT", std::string(3000, 'p'));
  drives_.MakeFile("DOCS/FOLDER01/FOLDER02/FOLDER03/DEEP.TXT", "deep");
  const int state = Run([&](HWND dialog) {
    EXPECT_EQ(Total(dialog), "0K");
    EXPECT_EQ(hl::TextOf(GetDlgItem(dialog, IDC_ATTACH_DIRECTORY)), "C:\\*.*");
    AddFile(dialog, "C:\\AUTOEXEC.BAT");
    EXPECT_EQ(Total(dialog), "1K");  // one small file: the 1,024 of the attachment itself
    // The same path in other letter case counts as a duplicate: it is reported as -11030, and the
    // list checked further down holds the file once.
    AddFile(dialog, "c:\\autoexec.bat");
    EXPECT_EQ(recording_shell::ReportedCodes(), (std::vector<int>{-11030}));
    // A directory typed in moves the browser, and a file of it is added by its name.
    AddFile(dialog, "DOCS");
    EXPECT_EQ(hl::TextOf(GetDlgItem(dialog, IDC_ATTACH_DIRECTORY)), "C:\\DOCS\\*.*");
    EXPECT_EQ(hl::TextOf(GetDlgItem(dialog, IDC_ATTACH_FILE)), "");
    AddFile(dialog, "PLAN.TXT");
    EXPECT_EQ(Attached(dialog), (std::vector<std::string>{"C:\\AUTOEXEC.BAT", "C:\\DOCS\\PLAN.TXT"}));
    // 1,024 for having attachments plus 10 plus 3,000 makes 4,034 bytes, which is 3 whole K.
    EXPECT_EQ(Total(dialog), "3K");
    SendMessage(GetDlgItem(dialog, IDC_ATTACH_LIST), LB_SETCURSEL, 0, 0);
    Press(dialog, IDC_ATTACH_REMOVE);
    EXPECT_EQ(Attached(dialog), (std::vector<std::string>{"C:\\DOCS\\PLAN.TXT"}));
    // Without the 10-byte file 4,024 bytes are left, still 3K. The 1,024 is counted once for all
    // files, so it stays while one is attached.
    EXPECT_EQ(Total(dialog), "3K");
    // The file does not exist, so it must not show up in the list below. Its error is checked
    // after the dialog has closed.
    AddFile(dialog, "C:\\MISSING.TXT");
    // A path longer than the list shows is listed shortened and still removed by its line.
    AddFile(dialog, "C:\\DOCS\\FOLDER01\\FOLDER02\\FOLDER03\\DEEP.TXT");
    // The shortened line comes first although its file was added last, since a dot sorts before
    // the D of DOCS. Line numbers therefore do not follow the order of adding, and removal has to
    // find the entry that belongs to the selected line.
    EXPECT_EQ(Attached(dialog), (std::vector<std::string>{"C:\\...\\FOLDER03\\DEEP.TXT", "C:\\DOCS\\PLAN.TXT"}));
    SendMessage(GetDlgItem(dialog, IDC_ATTACH_LIST), LB_SETCURSEL, 0, 0);
    Press(dialog, IDC_ATTACH_REMOVE);
    EXPECT_EQ(Attached(dialog), (std::vector<std::string>{"C:\\DOCS\\PLAN.TXT"}));
    Press(dialog, IDC_ATTACH_EDIT);
  });
  EXPECT_EQ(state, kAttachStateEdit);
  ASSERT_EQ(composed_record.attachment_count, 1);
  // PLAN.TXT was added second. It stands at index 0 because removing the first file closed the gap
  // in the array.
  const auto& entry = static_cast<const AttachmentEntry*>(GlobalLock(composed_record.attachments))[0];
  EXPECT_STREQ(entry.name, "PLAN.TXT");
  EXPECT_STREQ(entry.path, "C:\\DOCS\\PLAN.TXT");
  EXPECT_EQ(entry.size, 3000u);
  // Zero marks a disk file, which delivery opens by its path. Another value makes delivery look
  // for the attachment in a mailbox message.
  EXPECT_EQ(entry.stored, 0);
  std::vector<std::string> named;  // the browser's end-of-list codes name no file
  for (const auto& report : file_errors_.reports())
    if (!report.name.empty()) named.push_back(std::to_string(report.code) + " " + report.name);
  EXPECT_EQ(named, (std::vector<std::string>{"-1220 C:\\MISSING.TXT"}));

  // Opening again shows what the record holds; the process is back in the program's folder.
  char current[kPathBufferSize] = "";
  FsGetDirectory(current);
  EXPECT_STREQ(current, "\\");
  // These steps do not close the dialog, so Run presses Cancel, which is what the count of 0 below
  // depends on.
  Run([&](HWND dialog) {
    EXPECT_EQ(Attached(dialog), (std::vector<std::string>{"C:\\DOCS\\PLAN.TXT"}));
    EXPECT_EQ(Total(dialog), "3K");
  });
  EXPECT_EQ(composed_record.attachment_count, 0) << "Cancel releases the arrays";
}

// Captures under an equal name, then under no name, and follows the data files through Envelope
// and Cancel to see when each one is deleted.
TEST_F(AttachmentsDialog, ClipboardObjectsAreNamedReplacedAndReleased) {
  InstallErrorReporter(AnswerYes);
  const int state = Run([&](HWND dialog) {
    // SetUp left the clipboard empty, so this press only reports -12003 and adds no object.
    Press(dialog, IDC_ATTACH_CLIPBOARD);
    EXPECT_EQ(yes_codes, (std::vector<int>{-12003}));
    PutOnClipboard({{1, BytesOf("first text")}});
    // The answer is the name the capture asks for. It has to be queued first, because the press
    // does not return before the capture is over.
    recording_shell::QueueAnswer("note");
    Press(dialog, IDC_ATTACH_CLIPBOARD);
    PutOnClipboard({{1, BytesOf("0123456789")}});
    // Typed names are put in capitals, so note and Note both become NOTE. The second capture asks
    // with -10103 and, on the Yes, takes the place of the first.
    recording_shell::QueueAnswer("Note");
    Press(dialog, IDC_ATTACH_CLIPBOARD);
    EXPECT_EQ(yes_codes, (std::vector<int>{-12003, -10103}));
    EXPECT_EQ(Attached(dialog), (std::vector<std::string>{"NOTE(Text)"}));
    EXPECT_EQ(Total(dialog), "0K");  // an object alone counts its data only
    ASSERT_EQ(composed_record.object_count, 1);
    // The expected file is built by hand: one format header followed directly by the ten bytes of
    // text.
    Bytes expected(kFormatHeaderSize);
    FormatHeader header;
    header.format = 1;
    std::strcpy(header.name, "Text");
    header.size = 10;
    EncodeFormatHeader(header, expected.data());
    const Bytes text = BytesOf("0123456789");
    expected.insert(expected.end(), text.begin(), text.end());
    EXPECT_EQ(DataOf(0), expected);
    // 30 bytes of header and 10 of text; the recorded size counts the header too.
    EXPECT_EQ(bytes::GetU32(Object(0).descriptor + kObjectDataSize), 40u);
    EXPECT_STREQ(reinterpret_cast<const char*>(Object(0).descriptor + kObjectKindField), "CLIPBOARD");
    EXPECT_STREQ(reinterpret_cast<const char*>(Object(0).descriptor + kObjectSystemField), "MSWINDOWS");
    EXPECT_EQ(TempFiles().size(), 1u) << "the replaced object's file is gone";
    // An empty name leaves the format's alone.
    Press(dialog, IDC_ATTACH_CLIPBOARD);
    EXPECT_EQ(Attached(dialog), (std::vector<std::string>{"(Text)", "NOTE(Text)"}));
    Press(dialog, IDC_ATTACH_ENVELOPE);
  });
  EXPECT_EQ(state, kAttachStateEnvelope);
  EXPECT_EQ(composed_record.object_count, 2);
  EXPECT_EQ(TempFiles().size(), 2u) << "Envelope keeps the objects";
  // Reopened with the two objects Envelope kept, the dialog deletes their files as soon as it is
  // cancelled.
  EXPECT_EQ(Run([&](HWND dialog) { Press(dialog, IDC_ATTACH_CANCEL); }), kAttachStateEnd);
  EXPECT_TRUE(TempFiles().empty()) << "Cancel leaves no temporary file";
  EXPECT_EQ(composed_record.object_count, 0);
}

// A capture that fails at its very first step must leave no list line, no object in the record and
// no open clipboard behind.
TEST_F(AttachmentsDialog, ATemporaryFileThatCannotBeMadeIsReportedWithItsFolder) {
  std::filesystem::remove_all(drives_.c() / "TEMP");
  // A plain file takes the folder's name, so no data file can be created below it.
  drives_.MakeFile("TEMP", "a file where the folder should be");
  PutOnClipboard({{1, BytesOf("memo")}});
  Run([&](HWND dialog) {
    recording_shell::QueueAnswer("memo");
    Press(dialog, IDC_ATTACH_CLIPBOARD);
    EXPECT_TRUE(Attached(dialog).empty());
  });
  std::vector<std::string> named;
  for (const auto& report : file_errors_.reports())
    if (!report.name.empty()) named.push_back(report.name);
  // The report names the folder and not the data file that was to be created in it.
  EXPECT_EQ(named, (std::vector<std::string>{"C:\\TEMP"}));
  EXPECT_EQ(composed_record.object_count, 0);
  // The clipboard is free again for others.
  ASSERT_TRUE(OpenClipboard(main_window));
  CloseClipboard();
}

// Puts system, private and registered formats on the clipboard in one go, captures them as a
// single object and decodes the data file entry by entry.
TEST_F(AttachmentsDialog, EveryFormatButTheBookkeepingOneIsWrittenInTheDataLayout) {
  const UINT registered = RegisterClipboardFormat("Rich Text Format");
  // A bitmap of exactly 32,768 bytes of bits: 2,048 bytes a line, 16 lines.
  HBITMAP bitmap = CreateBitmap(16384, 16, 1, 1, nullptr);
  Bytes bits(32768);
  // The pattern repeats after 251 bytes, which does not divide the 2,048 of a line, so a line or
  // piece written twice or in the wrong place would show.
  for (size_t i = 0; i < bits.size(); ++i) bits[i] = static_cast<uint8_t>(i % 251);
  SetBitmapBits(bitmap, static_cast<DWORD>(bits.size()), bits.data());
  // Eight pixels need one byte, but each line is padded to two, so two lines make four bytes and
  // the second byte of each is padding.
  HBITMAP small = CreateBitmap(8, 2, 1, 1, nullptr);
  const Bytes small_bits = {0xA5, 0, 0x5A, 0};
  SetBitmapBits(small, 4, small_bits.data());
  ASSERT_TRUE(OpenClipboard(main_window));
  EmptyClipboard();
  // Format 128 is set here but must be missing from the file. Format 7 has no name string and must
  // be written with an empty name.
  const struct {
    UINT format;
    const char* name;
  } rows[] = {{1, "Text"},         {3, "Metafile"},         {4, "Symbolic link"}, {5, "DIF"},
              {128, ""},           {129, "Private Text"},   {131, "Private Metafile"}, {7, ""},
              {registered, "Rich Text Format"}};
  for (const auto& row : rows) {
    const std::string data = "data of " + std::to_string(row.format);
    HGLOBAL block = GlobalAlloc(GHND, static_cast<DWORD>(data.size()));
    std::memcpy(GlobalLock(block), data.data(), data.size());
    GlobalUnlock(block);
    SetClipboardData(row.format, block);
  }
  // The bitmaps are set last, so they end the file in spite of the low number 2: entries follow
  // the clipboard's order, not the format numbers.
  SetClipboardData(2, bitmap);
  SetClipboardData(130, small);
  CloseClipboard();

  Run([&](HWND dialog) {
    recording_shell::QueueAnswer("all");
    Press(dialog, IDC_ATTACH_CLIPBOARD);
    // One capture makes one list line however many formats it holds, and the line shows the first
    // of them.
    EXPECT_EQ(Attached(dialog), (std::vector<std::string>{"ALL(Text)"}));
    Press(dialog, IDC_ATTACH_EDIT);
  });
  const Bytes data = DataOf(0);
  std::vector<std::string> seen;
  size_t at = 0;
  // Each header tells how long its body is, and that leads to the next header. The loop ends when
  // no whole header is left.
  while (at + kFormatHeaderSize <= data.size()) {
    const FormatHeader header = DecodeFormatHeader(data.data() + at);
    at += kFormatHeaderSize;
    const Bytes body(data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + header.size));
    at += header.size;
    seen.push_back(std::to_string(header.format) + ":" + header.name);
    // A bitmap's body starts with its description, and the pixel bits follow. In other formats the
    // body is the clipboard block as it was.
    if (IsBitmapObjectFormat(header.format)) {
      const BitmapDescription description = DecodeBitmapDescription(body.data());
      const Bytes got(body.begin() + kBitmapDescriptionSize, body.end());
      EXPECT_EQ(BitmapBitsSize(description), static_cast<int64_t>(got.size())) << header.format;
      EXPECT_EQ(got, header.format == 2 ? bits : small_bits) << header.format;
    } else {
      EXPECT_EQ(body, BytesOf("data of " + std::to_string(header.format))) << header.format;
    }
  }
  // The walk must end exactly at the end of the file; a wrong size in one header or stray bytes at
  // the end would break this.
  EXPECT_EQ(at, data.size());
  EXPECT_EQ(bytes::GetU32(Object(0).descriptor + kObjectDataSize), data.size());
  const std::string rich = std::to_string(registered) + ":Rich Text Format";
  EXPECT_EQ(seen, (std::vector<std::string>{"1:Text", "3:Metafile", "4:Symbolic link", "5:DIF", "129:Private Text",
                                            "131:Private Metafile", "7:", rich, "2:Bitmap", "130:Private Bitmap"}));
}

// Cancelling the recipients dialog must bring the user back to the same attachments dialog with
// its object untouched.
TEST_F(AttachmentsDialog, DeliverOpensTheRecipientsOverItAndCancelThereStays) {
  PutOnClipboard({{1, BytesOf("memo")}});
  HWND recipients_owner = 0;
  HWND attachments = 0;
  const int state = Run([&](HWND dialog) {
    attachments = dialog;
    recording_shell::QueueAnswer("memo");
    Press(dialog, IDC_ATTACH_CLIPBOARD);
    // Deliver runs a second modal loop inside the press, so the callback that closes the
    // recipients dialog has to be queued beforehand.
    hl::WhenIdle([&] {
      HWND recipients = hl::FindTopWindow("Recipients");
      ASSERT_NE(recipients, 0);
      // For a top-level dialog GetParent gives the owner window, which is compared with the
      // attachments dialog after the run.
      recipients_owner = GetParent(recipients);
      Press(recipients, IDCANCEL);
    });
    Press(dialog, IDC_ATTACH_DELIVER);
    EXPECT_EQ(hl::FindTopWindow("File Attachments"), dialog);
    Press(dialog, IDC_ATTACH_EDIT);
  });
  EXPECT_EQ(recipients_owner, attachments);
  EXPECT_EQ(state, kAttachStateEdit);
  EXPECT_EQ(composed_record.object_count, 1) << "the composition goes on with the object";
}

// The print dialog is modal as well, so the callback that notes its owner and cancels it is queued
// before the menu command is chosen.
TEST_F(AttachmentsDialog, PrintOnTheSystemMenuOpensThePrintDialogOverIt) {
  HWND print_owner = 0;
  HWND attachments = 0;
  Run([&](HWND dialog) {
    attachments = dialog;
    hl::WhenIdle([&] {
      HWND print = hl::FindTopWindow("Print Message");
      ASSERT_NE(print, 0);
      print_owner = GetParent(print);
      Press(print, IDCANCEL);
    });
    std::string why;
    EXPECT_TRUE(hl::ChooseSystemMenu(dialog, "Print", &why)) << why;
  });
  EXPECT_EQ(print_owner, attachments);
}

// Takes an object the whole way round: captured from the clipboard, written into a mailbox
// message, and restored to a clipboard that has held something else in between.
TEST_F(AttachmentsDialog, ACapturedObjectComesBackWholeFromTheStoredMessage) {
  const UINT registered = RegisterClipboardFormat("Talvo Test Format");
  // 200,000 bytes are more than one write takes: six pieces of 32,768 and a last one of 3,392.
  const Bytes text(200000, 'w');
  // Forty pixels take five bytes, padded to six a line; three lines give the 18 bytes below.
  HBITMAP bitmap = CreateBitmap(40, 3, 1, 1, nullptr);
  const Bytes bits = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
  SetBitmapBits(bitmap, static_cast<DWORD>(bits.size()), bits.data());
  PutOnClipboard({{1, text}, {registered, BytesOf("private bytes")}});
  // Opened again without emptying it, so the bitmap joins the two formats already there.
  ASSERT_TRUE(OpenClipboard(main_window));
  SetClipboardData(2, bitmap);
  CloseClipboard();
  Run([&](HWND dialog) {
    recording_shell::QueueAnswer("memo");
    Press(dialog, IDC_ATTACH_CLIPBOARD);
    Press(dialog, IDC_ATTACH_EDIT);
  });
  ASSERT_EQ(composed_record.object_count, 1);

  // The message as delivery writes it, stored in a mailbox.
  std::strcpy(mailbox_directory, "C:\\MAIL\\");
  std::filesystem::create_directories(drives_.c() / "MAIL");
  MailboxSlot* slot = OpenMailbox("JONES", "C:\\MAIL", true);
  ASSERT_NE(slot, nullptr);
  // The message is added first, then its records are written, then its index record, the same
  // order StoreKeptCopy keeps.
  ASSERT_GE(AddMessage(slot), 0);
  // The writing cipher is global and has to be set before records are written; DeliverMessage does
  // this for a real delivery.
  PrepareCipher(0, "", &writing_cipher);
  const TransferChannel channel{CHANNEL_MAILBOX, MailboxSlotNumber(slot)};
  ASSERT_EQ(WriteMessageStreamRecords(channel, &composed_record, 0, 0), 0);
  IndexRecord index{};
  ASSERT_EQ(WriteIndexRecord(slot, index), 0);
  CloseMessageFile(slot);

  // Overwrites the captured formats, so what is read back below can only have come from the stored
  // message.
  PutOnClipboard({{1, BytesOf("something else")}});
  // The name typed as memo was stored in capitals and is still found when asked for as Memo.
  EXPECT_EQ(RestoreClipboardObject("Memo(Text)", slot, 0, ExtractKey{}, main_window), 1);
  MailboxClose(slot, false);
  ASSERT_TRUE(OpenClipboard(main_window));
  // Copies the whole block by its GlobalSize, so a restored block longer than the original data
  // would fail the comparison too.
  auto block_bytes = [](HANDLE block) {
    const auto* at = static_cast<const uint8_t*>(GlobalLock(block));
    Bytes out(at, at + GlobalSize(block));
    GlobalUnlock(block);
    return out;
  };
  EXPECT_EQ(block_bytes(GetClipboardData(1)), text);
  EXPECT_EQ(block_bytes(GetClipboardData(registered)), BytesOf("private bytes"));
  Bytes restored(bits.size());
  EXPECT_EQ(GetBitmapBits(GetClipboardData(2), static_cast<LONG>(restored.size()), restored.data()),
            static_cast<LONG>(bits.size()));
  CloseClipboard();
  EXPECT_EQ(restored, bits);
  EXPECT_TRUE(recording_shell::Reports().empty());
}

TEST_F(AttachmentsDialog, AFileTooLargeForItsSizeFieldIsNotAttached) {
  const auto big = drives_.MakeFile("HUGE.BIN");
  // 4 GiB is 4,294,967,296 bytes, one more than 32 bits can hold; cut to 32 bits the size would
  // read as 0.
  std::filesystem::resize_file(big, 4ull << 30);  // sparse: 4 GiB take no room
  Run([&](HWND dialog) {
    AddFile(dialog, "C:\\HUGE.BIN");
    EXPECT_TRUE(Attached(dialog).empty());
  });
  EXPECT_EQ(composed_record.attachment_count, 0);
}

}  // namespace

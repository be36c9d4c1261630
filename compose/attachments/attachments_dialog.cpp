/*
 * Runs the dialog that collects attachments for the composed message: files named by path, and
 * clipboard captures kept as objects in temporary data files. Both kinds sit in arrays in global
 * memory blocks held by the message record, while the list box shows their names or shortened
 * paths. Lines carry no index into the arrays, so removal matches entries by text. DLGCREATEATT
 * passes commands to Command, whose actions keep record, list and total in step. The dialog closes
 * through End, which first goes back to the program directory; Cancel also discards the
 * attachments.
 */
#include "compose/attachments/attachments_dialog.h"

#include <cstdio>
#include <cstring>

#include "compose/attachments/clipboard_capture.h"
#include "compose/envelope/recipients_dialog.h"
#include "compose/outgoing_message.h"
#include "files/file_browser.h"
#include "files/file_services.h"
#include "files/paths.h"
#include "mailbox/stream_layout.h"
#include "platform/dos/drives.h"
#include "platform/dos/temp_files.h"
#include "platform/kernel/bytes.h"
#include "platform/kernel/text.h"
#include "print/message_report.h"
#include "shell/block_memory.h"
#include "shell/dialog_helpers.h"
#include "shell/errors.h"
#include "shell/prompt.h"
#include "shell/shell_state.h"
#include "shell/wait_cursor.h"

namespace {

constexpr int kNoMemory = -500;
constexpr int kAlreadyInList = -11030;
constexpr int kClipboardEmpty = -12003;
constexpr int kNameExists = -10103;
constexpr int kDirectoryWidth = 43;
// Remove compares paths in this shortened form, so the lines must be made with the same width.
constexpr int kDisplayWidth = 31;
constexpr WORD kOpenReadDenyWriters = 32;
constexpr int kObjectNameLimit = 32;
constexpr char kTempPrefix[] = "CORTALVO";

MessageRecord& record() { return composed_record; }

std::string DisplayForm(const char* path) {
  char shown[kPathBufferSize];
  ShortenPath(path, kDisplayWidth, shown, sizeof shown);
  return shown;
}

std::string ObjectName(const ObjectEntry& entry) {
  char name[kObjectNameSize];
  bytes::GetText(entry.descriptor + kObjectName, kObjectNameSize, name, sizeof name);
  return name;
}

// The entries of one of the record's arrays, bounded by what its block holds.
template <typename Entry>
int16_t HeldCount(HGLOBAL block, int16_t count) {
  // Guards against a count larger than the block: a count of 5 over room for 3 entries gives 3.
  // The smaller number wins because GlobalSize may also report more than was asked for.
  if (block == 0 || count <= 0) return 0;
  return static_cast<int16_t>(std::min<size_t>(static_cast<size_t>(count), GlobalSize(block) / sizeof(Entry)));
}

// Appends `entry` to the array behind `block`; -500 when it cannot grow.
template <typename Entry>
int AppendEntry(HGLOBAL* block, int16_t* count, const Entry& entry) {
  const int16_t held = HeldCount<Entry>(*block, *count);
  // The count is raised at the end, after the entry is written, so a failure here or at the lock
  // leaves it unchanged.
  if (ReAllocBlock(block, static_cast<DWORD>((held + 1) * sizeof(Entry))) < 0) return kNoMemory;
  auto* entries = static_cast<Entry*>(LockBlock(*block));
  if (entries == nullptr) return kNoMemory;
  entries[held] = entry;
  UnlockBlock(*block);
  *count = static_cast<int16_t>(held + 1);
  return 0;
}

// Removes element `index`; later ones move down and the array shrinks.
template <typename Entry>
void RemoveEntry(HGLOBAL* block, int16_t* count, int16_t index) {
  const int16_t held = HeldCount<Entry>(*block, *count);
  if (index < 0 || index >= held) return;
  auto* entries = static_cast<Entry*>(LockBlock(*block));
  if (entries == nullptr) return;
  // With 4 entries and index 1, the 2 entries behind it move down. For the last entry the size is
  // 0 and nothing moves.
  std::memmove(entries + index, entries + index + 1, static_cast<size_t>(held - index - 1) * sizeof(Entry));
  UnlockBlock(*block);
  *count = static_cast<int16_t>(held - 1);
  // An empty array gives its block back instead of being resized to 0 bytes.
  if (*count == 0) {
    FreeBlock(block);
  } else {
    ReAllocBlock(block, static_cast<DWORD>(*count * sizeof(Entry)));  // shrinking cannot fail
  }
}

// Index of the object named `name`, or -1.
int16_t FindObject(const MessageRecord& message, const std::string& name) {
  // The match is exact, letter case included, and the first hit ends the loop. An empty array or a
  // failed lock also gives -1.
  const int16_t held = HeldCount<ObjectEntry>(message.objects, message.object_count);
  const auto* entries = static_cast<const ObjectEntry*>(LockBlock(message.objects));
  int16_t found = -1;
  for (int16_t i = 0; entries != nullptr && i < held && found < 0; ++i)
    if (ObjectName(entries[i]) == name) found = i;
  if (entries != nullptr) UnlockBlock(message.objects);
  return found;
}

void DeleteDataFile(const ObjectEntry& entry) {
  char path[kObjectPathSize];
  bytes::GetText(reinterpret_cast<const BYTE*>(entry.data_path), kObjectPathSize, path, sizeof path);
  // An entry without a path has no file to delete. The result is not looked at, so a file that is
  // already gone does not stop the removal.
  if (path[0] != '\0') DosDelete(path);
}

void ShowTotal(HWND dialog) { DlgSetFieldText(dialog, IDC_ATTACH_TOTAL, TotalSizeText(record()).c_str()); }

// The object `index`: its data file, its entry and its line.
void RemoveObject(HWND dialog, int16_t index) {
  const auto* entries = static_cast<const ObjectEntry*>(LockBlock(record().objects));
  if (entries == nullptr) return;
  // A copy, because RemoveEntry moves or frees the array while the path and name are still needed.
  // The index is not checked here; callers pass a hit from FindObject.
  const ObjectEntry entry = entries[index];
  UnlockBlock(record().objects);
  DeleteDataFile(entry);
  RemoveEntry<ObjectEntry>(&record().objects, &record().object_count, index);
  const int line = DlgFindLine(dialog, IDC_ATTACH_LIST, ObjectName(entry).c_str());
  if (line >= 0) DlgDeleteLine(dialog, IDC_ATTACH_LIST, line);
}

void RefillBrowser(HWND dialog) {
  BeginWait();
  FillFileBrowser(dialog, IDC_ATTACH_BROWSER);
  EndWait();
}

bool Initialise(HWND dialog) {
  DlgLimitFieldText(dialog, IDC_ATTACH_FILE, static_cast<int>(kPathSize - 1));
  ChangeToDirectory(start_dir);
  // Directory and pattern are set before the browser is filled.
  std::snprintf(browser_pattern, sizeof browser_pattern, "*.*");
  ShowBrowserDirectory(dialog, IDC_ATTACH_DIRECTORY, kDirectoryWidth);
  BeginWait();
  FillFileBrowser(dialog, IDC_ATTACH_BROWSER);
  bool filled = true;
  const int16_t files = HeldCount<AttachmentEntry>(record().attachments, record().attachment_count);
  // Locks just when there are entries; a null pointer skips the loop and the unlock together.
  if (const auto* entries = static_cast<const AttachmentEntry*>(files > 0 ? LockBlock(record().attachments) : nullptr)) {
    for (int16_t i = 0; i < files && filled; ++i) {
      char path[kPathSize];
      bytes::GetText(reinterpret_cast<const BYTE*>(entries[i].path), kPathSize, path, sizeof path);
      // Entries marked as stored show their name, the others their shortened path. The first line
      // that cannot be added ends this loop and keeps the next one from starting.
      filled = DlgAddLine(dialog, IDC_ATTACH_LIST, entries[i].stored ? entries[i].name : DisplayForm(path).c_str()) >= 0;
    }
    UnlockBlock(record().attachments);
  }
  const int16_t objects = HeldCount<ObjectEntry>(record().objects, record().object_count);
  if (const auto* entries = static_cast<const ObjectEntry*>(objects > 0 ? LockBlock(record().objects) : nullptr)) {
    for (int16_t i = 0; i < objects && filled; ++i)
      filled = DlgAddLine(dialog, IDC_ATTACH_LIST, ObjectName(entries[i]).c_str()) >= 0;
    UnlockBlock(record().objects);
  }
  EndWait();
  // Tested after the blocks are unlocked and the wait cursor is gone. False makes the caller close
  // the dialog.
  if (!filled) {
    ReportError(dialog, kNoMemory);
    return false;
  }
  ShowTotal(dialog);
  // Print sits in the system menu, so it arrives as WM_SYSCOMMAND and not through Command.
  HMENU menu = GetSystemMenu(dialog, FALSE);
  AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenu(menu, MF_STRING, IDM_ATTACH_PRINT, "&Print");
  SetFocus(GetDlgItem(dialog, IDC_ATTACH_FILE));
  return true;
}

void Add(HWND dialog) {
  char text[kFieldTextLimit + 1] = "";
  DlgGetFieldText(dialog, IDC_ATTACH_FILE, text);
  // The field may hold more than a path buffer, so the text is cut before it is expanded in place.
  text[kPathBufferSize - 1] = '\0';
  if (MakeFullPath(text) < 0) return;
  // One field serves for places and files. 0 means the dialog has moved to a new place and has to
  // show it; BROWSER_NOT_A_PLACE means the text should name a file; other results end the action.
  const int place = ChangeToEntry(text);
  if (place == 0) {
    RefillBrowser(dialog);
    DlgSetFieldText(dialog, IDC_ATTACH_FILE, "");
    ShowBrowserDirectory(dialog, IDC_ATTACH_DIRECTORY, kDirectoryWidth);
    return;
  }
  if (place != BROWSER_NOT_A_PLACE) return;
  // Opening shows that the file can be read and gives its size. The handle is closed at once, so
  // the record keeps just the path and the size.
  const int handle = FsOpen(text, kOpenReadDenyWriters);
  if (handle < 0) return;
  AttachmentEntry entry{};
  entry.stored = 0;
  char drive[kDriveTextSize], directory[kDirectoryTextSize], name[kNameTextSize];
  SplitPath(text, drive, directory, name);
  // Copies the full size of the field whatever the length of the name, so kNameTextSize must not
  // be smaller than the field. The next line makes sure the text ends.
  std::memcpy(entry.name, name, sizeof entry.name);
  entry.name[sizeof entry.name - 1] = '\0';
  const LONG size = FileSize(handle);
  FsClose(handle);
  // A size the file services cannot give (a file of 2 GiB or more, beyond their signed 32-bit
  // positions) is no attachment: the stream could not carry it either.
  if (size < 0) {
    FsReportPath(FERR_ACCESS_DENIED, text);
    return;
  }
  entry.size = static_cast<DWORD>(size);
  std::snprintf(entry.path, sizeof entry.path, "%s", text);

  const int16_t held = HeldCount<AttachmentEntry>(record().attachments, record().attachment_count);
  bool duplicate = false;
  if (const auto* entries = static_cast<const AttachmentEntry*>(held > 0 ? LockBlock(record().attachments) : nullptr)) {
    // Entries marked as stored are passed over. The test compares whole text, so it relies on both
    // paths having gone through MakeFullPath.
    for (int16_t i = 0; i < held && !duplicate; ++i)
      duplicate = entries[i].stored == 0 && std::strncmp(entries[i].path, text, kPathSize) == 0;
    UnlockBlock(record().attachments);
  }
  if (duplicate) {
    ReportError(dialog, kAlreadyInList);
    return;
  }
  // The record comes first: if it cannot grow, no line appears for a file that is not attached.
  if (AppendEntry(&record().attachments, &record().attachment_count, entry) < 0) {
    ReportError(dialog, kNoMemory);
    return;
  }
  DlgAddLine(dialog, IDC_ATTACH_LIST, DisplayForm(text).c_str());
  ShowTotal(dialog);
}

void Remove(HWND dialog) {
  const int line = DlgCurrentLine(dialog, IDC_ATTACH_LIST);
  char text[kFieldTextLimit + 1] = "";
  if (line < 0 || DlgLineText(dialog, IDC_ATTACH_LIST, line, text, kPathBufferSize) < 0) {
    ShowTotal(dialog);
    return;
  }
  // Objects are tried first, by the exact text of the line; a line that names none is treated as a
  // file.
  if (const int16_t object = FindObject(record(), text); object >= 0) {
    RemoveObject(dialog, object);
    ShowTotal(dialog);
    return;
  }
  if (MakeFullPath(text) < 0) return;
  const std::string shown = DisplayForm(text);
  const int found = DlgFindLine(dialog, IDC_ATTACH_LIST, shown.c_str());
  if (found >= 0) DlgDeleteLine(dialog, IDC_ATTACH_LIST, found);
  const int16_t held = HeldCount<AttachmentEntry>(record().attachments, record().attachment_count);
  int16_t match = -1;
  if (const auto* entries = static_cast<const AttachmentEntry*>(held > 0 ? LockBlock(record().attachments) : nullptr)) {
    for (int16_t i = 0; i < held && match < 0; ++i) {
      char path[kPathSize];
      bytes::GetText(reinterpret_cast<const BYTE*>(entries[i].path), kPathSize, path, sizeof path);
      // The line holds the shortened path and not the full one, so each entry is shortened too
      // before comparing. The first match is taken.
      if (DisplayForm(path) == shown) match = i;
    }
    UnlockBlock(record().attachments);
  }
  // Done after the unlock, because RemoveEntry locks and resizes the block itself.
  if (match >= 0) RemoveEntry<AttachmentEntry>(&record().attachments, &record().attachment_count, match);
  ShowTotal(dialog);
}

void CaptureClipboard(HWND dialog) {
  if (!OpenClipboard(dialog)) return;
  // 0 means the clipboard holds no format that can be captured.
  UINT first = FirstCapturedFormat();
  if (first == 0) {
    CloseClipboard();
    ReportError(dialog, kClipboardEmpty);
    return;
  }
  char answer[kObjectNameLimit + 1] = "";
  PromptForText(dialog, "Enter a name for the clipboard:", answer, kObjectNameLimit);
  AnsiUpper(answer);
  char format_name[kFormatNameSize];
  ClipboardFormatName(first, format_name);
  // Typing "logo" for a format named TEXT gives LOGO(TEXT); an empty answer gives (TEXT). The
  // upper-casing above makes names differing just in typed case collide.
  const std::string name = std::string(answer) + "(" + format_name + ")";
  if (const int16_t existing = FindObject(record(), name); existing >= 0) {
    // The clipboard is closed while the question is on screen, as other programs cannot use it
    // while it is open. It is opened again after the old object is gone.
    CloseClipboard();
    // An answer other than 1 keeps the existing object and ends the capture.
    if (ReportError(dialog, kNameExists, name.c_str()) != 1) return;
    RemoveObject(dialog, existing);
    if (!OpenClipboard(dialog)) return;
  }
  char path[144] = "";
  UINT unique = 0;
  int made = platform::dos::CreateTempFile(0, kTempPrefix, 0, path, sizeof path, &unique);
  // The path and its terminator must fit the entry, or the data file could not be found later to
  // send or delete it.
  if (made == 0 && std::strlen(path) >= kObjectPathSize) {  // a name the object entry cannot hold
    DosDelete(path);
    made = -8;
  }
  if (made < 0) {
    CloseClipboard();
    FsReportPath(FileErrorFromDos(made), platform::dos::TempDirectorySetting().c_str());
    return;
  }
  const int handle = FsCreate(path, 0);
  if (handle < 0) {
    CloseClipboard();
    DosDelete(path);
    return;
  }
  DWORD total = 0;
  const int written = WriteClipboardFormats(handle, path, &total);
  // Closed before the results are judged: a failed close counts as a failed write, and the file is
  // no longer open if it has to be deleted.
  const int closed = FsClose(handle);
  CloseClipboard();
  // A capture that wrote no bytes is dropped too, so no empty object enters the list.
  if (written < 0 || closed < 0 || total == 0) {
    DosDelete(path);
    return;
  }
  ObjectEntry entry{};
  bytes::PutText(entry.descriptor + kObjectName, kObjectNameSize, name.c_str());
  bytes::PutText(entry.descriptor + kObjectKindField, kObjectKindSize, kObjectKind);
  bytes::PutText(entry.descriptor + kObjectSystemField, kObjectSystemSize, kObjectSystem);
  // Stored as little-endian bytes at a fixed offset; TotalSizeText reads it back the same way.
  bytes::PutU32(entry.descriptor + kObjectDataSize, total);
  std::snprintf(entry.data_path, sizeof entry.data_path, "%s", path);
  // From here the entry owns the data file, and removing the object or cancelling deletes it. If
  // there is no entry, the file has to go now.
  if (AppendEntry(&record().objects, &record().object_count, entry) < 0) {
    DosDelete(path);
    ReportError(dialog, kNoMemory);
    return;
  }
  DlgAddLine(dialog, IDC_ATTACH_LIST, name.c_str());
  ShowTotal(dialog);
}

void End(HWND dialog, int state) {
  ChangeToEntry(program_dir);
  EndDialog(dialog, state);
}

void Cancel(HWND dialog) {
  // Must run before the dialog ends, while the entries still hold the paths of the data files.
  ReleaseAttachments(&record());
  End(dialog, kAttachStateEnd);
}

BOOL Command(HWND dialog, WORD id, WORD notification) {
  switch (id) {
    case IDC_ATTACH_BROWSER:
      // Runs before the double-click test because Add reads the file field, which this call fills
      // from the selection.
      BrowserSelection(dialog, IDC_ATTACH_BROWSER, IDC_ATTACH_FILE);
      if (notification == LBN_DBLCLK) Add(dialog);
      return TRUE;
    case IDC_ATTACH_LIST:
      if (notification == LBN_DBLCLK) Remove(dialog);
      return TRUE;
    case IDC_ATTACH_ADD:
    // Enter therefore adds the named file and does not close the dialog.
    case IDOK:
      Add(dialog);
      return TRUE;
    case IDC_ATTACH_REMOVE:
      Remove(dialog);
      return TRUE;
    case IDC_ATTACH_CLIPBOARD:
      CaptureClipboard(dialog);
      return TRUE;
    case IDC_ATTACH_DELIVER:
      // The recipients dialog runs on top of this one. Other results return here with the
      // attachments intact; kRecipientsLeave discards them and closes.
      if (RunRecipientsDialog(dialog) == kRecipientsLeave) Cancel(dialog);
      return TRUE;
    case IDC_ATTACH_EDIT:
      // Going to the text or the envelope uses End directly, so the attachments stay in the
      // record.
      End(dialog, kAttachStateEdit);
      return TRUE;
    case IDC_ATTACH_ENVELOPE:
      End(dialog, kAttachStateEnvelope);
      return TRUE;
    case IDC_ATTACH_CANCEL:
    case IDCANCEL:
      Cancel(dialog);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

BOOL DLGCREATEATT(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG:
      if (!Initialise(dialog)) End(dialog, kAttachStateEnd);
      return FALSE;  // the file field has the focus
    case WM_COMMAND:
      // The control id is in the low word of wparam and the notification code in the high word of
      // lparam.
      return Command(dialog, static_cast<WORD>(wparam), HIWORD(static_cast<uint32_t>(lparam)));
    case WM_SYSCOMMAND:
      // Windows uses the low four bits of system commands itself, so they are masked off before
      // comparing.
      if ((wparam & 0xFFF0) == SC_CLOSE) {
        Cancel(dialog);
        return TRUE;
      }
      if (wparam == IDM_ATTACH_PRINT) {
        RunPrintDialog(dialog);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

// Returns the state passed to EndDialog, which tells the caller where to go next.
int RunAttachmentsDialog(HWND owner) { return DialogBox(instance, "GETPAPCL", owner, DLGCREATEATT); }

void ReleaseAttachments(MessageRecord* message) {
  const int16_t objects = HeldCount<ObjectEntry>(message->objects, message->object_count);
  if (const auto* entries = static_cast<const ObjectEntry*>(objects > 0 ? LockBlock(message->objects) : nullptr)) {
    // Deletes the data files first, because freeing the block would lose their paths. Files
    // attached by path stay on disk; just their entries go.
    for (int16_t i = 0; i < objects; ++i) DeleteDataFile(entries[i]);
    UnlockBlock(message->objects);
  }
  FreeBlock(&message->objects);
  FreeBlock(&message->attachments);
  message->object_count = 0;
  message->attachment_count = 0;
}

std::string TotalSizeText(const MessageRecord& message) {
  // A message with files starts at 1024 bytes, one with objects alone at 0. The sum is 64 bits
  // wide, since several 32-bit sizes could overflow a DWORD.
  uint64_t total = message.attachment_count > 0 ? 1024 : 0;
  const int16_t files = HeldCount<AttachmentEntry>(message.attachments, message.attachment_count);
  if (const auto* entries = static_cast<const AttachmentEntry*>(files > 0 ? LockBlock(message.attachments) : nullptr)) {
    for (int16_t i = 0; i < files; ++i) total += entries[i].size;
    UnlockBlock(message.attachments);
  }
  const int16_t objects = HeldCount<ObjectEntry>(message.objects, message.object_count);
  if (const auto* entries = static_cast<const ObjectEntry*>(objects > 0 ? LockBlock(message.objects) : nullptr)) {
    for (int16_t i = 0; i < objects; ++i) total += bytes::GetU32(entries[i].descriptor + kObjectDataSize);
    UnlockBlock(message.objects);
  }
  // Rounds down: one file of 3000 bytes makes 4024 and shows "3K", while a single object of 500
  // bytes shows "0K".
  return std::to_string(total / 1024) + "K";
}

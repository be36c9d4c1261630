/*
 * Fills the main window's list box from a mailbox's index and keeps its lines, layout, caption and
 * menu in step. A fill opens the mailbox, formats each matching record as fixed-column text and
 * leaves the mailbox held with its index file closed. The entry index travels inside the line's
 * text at column 85, and later operations parse it back from there. The functions share
 * list_state, list_mailbox and current_mailbox_name, so the name must be set before a fill, and
 * the menu refreshed once showing the list has set the open flag.
 */
#include "mailboxui/mailbox_list.h"

#include <cstdio>
#include <cstring>

#include "config/settings.h"
#include "mailbox/mailbox_store.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/resources.h"
#include "shell/errors.h"
#include "shell/shell_state.h"
#include "shell/wait_cursor.h"

// The array size is written out again in the list's header, and this stops the build if the two
// drift apart.
static_assert(kMailboxNameSize == kMailNameSize);
MailboxListState list_state;
SearchCriteria list_criteria = AllMessages();
MailboxSlot* list_mailbox = nullptr;

namespace {

// The Mailbox menu's items (the main window's menu "Mail").
constexpr UINT kShownItems[] = {1410, 1420, 1430};        // Close, Print list, Search
constexpr UINT kSelectionItems[] = {1440, 1450, 1460, 1480};  // View, Save attachment, Delete, Print
constexpr UINT kStringCaption = 1300;
constexpr int kFromColumn = 9;
constexpr int kSubjectColumn = 28;
constexpr int kDateColumn = 59;
constexpr int kTimeColumn = 68;
// 28 - 9 = 19 characters, so a full 23-character name loses its last four.
constexpr size_t kFromShown = kSubjectColumn - kFromColumn;
constexpr size_t kSubjectShown = kSubjectSize - 1;

// While this is null, double-clicks and the View command open nothing.
MessageViewer message_viewer = nullptr;

LRESULT List(UINT message, WPARAM wparam = 0, LPARAM lparam = 0) {
  return SendMessage(mail_list_box, message, wparam, lparam);
}

LPARAM Text(const char* text) { return reinterpret_cast<LPARAM>(text); }

// Line -1 applies the change to every line, which FillMailboxList uses to clear the selection.
void Select(int line, bool on) { List(LB_SETSEL, on ? TRUE : FALSE, line); }

// Copies at most `most` characters of the text into the line, without its terminator.
void Put(char* line, int column, const char* text, size_t most) {
  const size_t length = strnlen(text, most);
  std::memcpy(line + column, text, length);
}

// Returns 0 for text that ends before the index column, such as the blank line. As 0 is also a
// valid entry index, a caller that must tell them apart checks the length itself, as MarkLineRead
// does.
int ParseIndex(const char* line) {
  if (std::strlen(line) <= static_cast<size_t>(kListIndexColumn)) return 0;
  int value = 0;
  for (const char* p = line + kListIndexColumn; *p >= '0' && *p <= '9'; ++p) value = value * 10 + (*p - '0');
  return value;
}

// When the context or its metrics cannot be had, the previous sizes stay, at first 16 and 8, so
// the layout still has a line height to work with.
void MeasureFont() {
  HDC dc = platform::gdi::CreateCanvasDC(nullptr, POINT{0, 0}, RECT{0, 0, 0, 0});
  TEXTMETRIC metrics{};
  if (dc != 0 && GetTextMetrics(dc, &metrics)) {
    list_state.line_height = static_cast<WORD>(metrics.tmHeight);
    list_state.char_width = static_cast<WORD>(metrics.tmMaxCharWidth);
  }
  if (dc != 0) platform::gdi::DeleteCanvasDC(dc);
}

void SetCaption(bool with_mailbox) {
  char caption[15] = "";
  LoadString(instance, kStringCaption, caption, sizeof caption);
  // Room for 14 caption characters, the three of " - ", and a name with its NUL.
  char text[sizeof caption + 3 + kMailNameSize];
  if (with_mailbox) {
    std::snprintf(text, sizeof text, "%s - %s", caption, current_mailbox_name);
  } else {
    std::snprintf(text, sizeof text, "%s", caption);
  }
  SetWindowText(main_window, text);
}

// With a mailbox open only the header strip is repainted; otherwise the whole client area is,
// since the list no longer covers it.
void RepaintHeader() {
  RECT header{};
  header.right = static_cast<int16_t>(list_state.client_width);
  header.bottom = static_cast<int16_t>(list_state.line_height + 3);
  InvalidateRect(main_window, list_state.open ? &header : nullptr, TRUE);
}

}  // namespace

// The buffer must hold kListLineSize bytes. An unread message with no flags set and entry index 17
// starts with "1---N" and has "17" at column 85.
void FormatListLine(char* line, const char* from_name, const char* subject, int entry_index, MailDate date,
                    MailTime time, WORD flags, WORD index_flags, WORD is_new) {
  std::memset(line, ' ', kListIndexColumn);
  std::memset(line + kListIndexColumn, 0, kListLineSize - kListIndexColumn);
  std::memset(line, '-', 5);
  // Priority takes the place of the class digit, so a line shows one or the other.
  line[0] = (flags & MSGF_PRIORITY) ? '!' : static_cast<char>('1' + (flags & MSGF_CLASS));
  if (flags & MSGF_SECURE) line[1] = 'S';
  if (flags & MSGF_COPY_CC) line[2] = 'C';
  if (flags & MSGF_COPY_BCC) line[2] = 'B';
  if (index_flags & IDXF_ATTACHMENTS) line[3] = 'A';
  if (is_new) line[kListNewColumn] = 'N';
  // At most 19 characters of the sender: the subject's column follows whatever its length.
  Put(line, kFromColumn, from_name, kFromShown);
  // The date and time are written after the subject, so they overwrite any part of it that reaches
  // their columns.
  Put(line, kSubjectColumn, subject, kSubjectShown);
  char text[kMailDateTextSize] = "";
  FormatMailDate(date, text);
  Put(line, kDateColumn, text, kMailDateTextSize - 1);
  char clock[kMailTimeTextSize] = "";
  FormatMailTime(time, clock);
  Put(line, kTimeColumn, clock, kMailTimeTextSize - 1);
  std::snprintf(line + kListIndexColumn, kListLineSize - kListIndexColumn, "%d", entry_index);
}

// Leaves redrawing off, so the caller must finish with SetListRedraw(true). Lines inserted before
// the single blank one push it down and keep it last.
void ClearMailboxList() {
  List(WM_SETREDRAW, FALSE);
  List(LB_RESETCONTENT);
  List(LB_ADDSTRING, 0, Text(" "));
  Select(0, false);
}

void SetListRedraw(bool on) {
  if (!on) {
    List(WM_SETREDRAW, FALSE);
    return;
  }
  const int count = static_cast<int>(List(LB_GETCOUNT));
  // Clearing the last line's selection here means every update that ends with this call leaves the
  // blank line unselected.
  if (count > 0) Select(count - 1, false);
  List(WM_SETREDRAW, TRUE);
  InvalidateRect(mail_list_box, nullptr, TRUE);
  UpdateWindow(mail_list_box);
}

// Gives 0 both for a list with just the blank line and for one emptied by HideListWindow, which
// has no blank line either.
int ListLineCount() {
  const int count = static_cast<int>(List(LB_GETCOUNT));
  return count > 0 ? count - 1 : 0;
}

int LineMessageIndex(int line) {
  if (line < 0) return 0;
  char text[kListLineSize] = "";
  // LB_GETTEXT takes no buffer size, so the length is checked first; it excludes the NUL, so 119
  // characters still fit. An invalid line passes this test with a negative length and fails the
  // next one.
  if (List(LB_GETTEXTLEN, line) >= kListLineSize) return 0;
  if (List(LB_GETTEXT, line, reinterpret_cast<LPARAM>(text)) < 0) return 0;
  const int index = ParseIndex(text);
  list_state.message_index = static_cast<WORD>(index);
  return index;
}

int SingleSelectedLine() {
  const int lines = ListLineCount();
  int found = -1;
  for (int line = 0; line < lines; ++line) {
    if (List(LB_GETSEL, line) <= 0) continue;
    if (found >= 0) return -11000;
    found = line;
  }
  return found >= 0 ? found : -11001;
}

int FillMailboxList() {
  // The held mailbox is closed first, since it may be the very one about to be opened again.
  ReleaseListMailbox();
  ClearMailboxList();
  list_mailbox = OpenMailbox(current_mailbox_name, mailbox_directory, false);
  if (list_mailbox == nullptr) {
    // A mailbox that does not exist yet is simply empty; the store has shown any other failure.
    SetListRedraw(true);
    RefreshMailboxMenu();
    return 0;
  }
  BeginWait();
  IndexRecord record{};
  char line[kListLineSize];
  int added = 0;
  int entry = FirstMessage(list_mailbox, list_criteria, &record);
  for (; entry >= 0; entry = NextMessage(list_mailbox, list_criteria, &record)) {
    FormatListLine(line, record.from_name, record.subject, entry, record.date, record.time, record.flags,
                   record.index_flags, record.is_new);
    // A list that can take no more lines says so rather than leave the oldest messages out
    // unseen.
    if (List(LB_INSERTSTRING, added, Text(line)) < 0) {
      ReportError(main_window, -500);
      break;
    }
    Select(added, false);
    ++added;
  }
  // The store reports file errors itself; a damaged index it leaves to the caller.
  if (entry == MERR_FORMAT) ReportError(main_window, MERR_FORMAT);
  if (added > 0) {
    List(LB_SETTOPINDEX, 0);
    Select(-1, false);
    Select(0, true);
    List(LB_SETCARETINDEX, 0);  // the keys start from the selected line
  }
  SetListRedraw(true);
  RefreshMailboxMenu();  // a search refills with a selection of its own
  // The mailbox stays held through list_mailbox; only its index file is closed until the next
  // operation.
  CloseIndexFile(list_mailbox);
  EndWait();
  return 1;
}

void ShowMailboxList() {
  // Set before RepaintHeader, which reads it to choose between the header strip and the whole
  // window.
  list_state.open = 1;
  MeasureFont();
  RepaintHeader();
  LayoutMailboxList();
  ShowWindow(mail_list_box, SW_SHOWNA);
  SetFocus(mail_list_box);
  SetCaption(true);
}

void HideListWindow() {
  RepaintHeader();
  ShowWindow(mail_list_box, SW_HIDE);
  SetFocus(main_window);
  list_state.message_index = 0;
  List(LB_RESETCONTENT);
  RefreshMailboxMenu();
  SetCaption(false);
  ReleaseListMailbox();
}

void ReleaseListMailbox() {
  if (list_mailbox == nullptr) return;
  MailboxClose(list_mailbox, true);
  list_mailbox = nullptr;
}

// The name and the open flag are cleared before hiding, so that the repaint covers the whole
// window and the menu items turn gray.
void CloseCurrentMailbox() {
  current_mailbox_name[0] = '\0';
  list_state.open = 0;
  HideListWindow();
}

// With a client height of 400 and lines of 16, 381 remain for the list. Ten lines, the blank one
// included, need 11 * 16 + 3 = 179, so the list is 160 high without a scroll bar; thirty need 499,
// so it takes all 381 and scrolls.
void LayoutMailboxList() {
  MeasureFont();
  const int line_height = list_state.line_height;
  const int lines = static_cast<int>(List(LB_GETCOUNT));
  const int available = list_state.client_height - line_height - 3;
  int height = available;
  const bool fits = (lines + 1) * line_height + 3 < available;
  if (fits) height = lines * line_height;
  ShowScrollBar(mail_list_box, SB_VERT, fits ? FALSE : TRUE);
  if (height < 0) height = 0;
  // An unchanged size returns here, which also keeps the user's scroll position, as the code below
  // goes back to the top.
  if (height == list_state.list_height && list_state.client_width == list_state.list_width) return;
  const int width = list_state.client_width > 5 ? list_state.client_width - 5 : 0;
  MoveWindow(mail_list_box, 5, line_height + 3, width, height, TRUE);
  List(LB_SETTOPINDEX, 0);
  list_state.list_height = static_cast<WORD>(height);
  list_state.list_width = list_state.client_width;
}

void ResizeMailboxList(int client_width, int client_height) {
  list_state.client_width = static_cast<WORD>(client_width);
  list_state.client_height = static_cast<WORD>(client_height);
  if (list_state.open) LayoutMailboxList();
}

int InsertMessageLine(const char* mailbox_name, const char* line) {
  if (std::strcmp(mailbox_name, current_mailbox_name) != 0) return 0;
  // Counted before the insertion, which would make the count at least 1.
  const bool first = ListLineCount() == 0;
  SetListRedraw(false);
  List(LB_INSERTSTRING, 0, Text(line));
  Select(0, false);
  if (first) {
    // The first line of an empty list is where a fill would leave the caret and selection;
    // else the keys would start from the blank line, which carries no message.
    Select(0, true);
    List(LB_SETCARETINDEX, 0);
  }
  SetListRedraw(true);
  LayoutMailboxList();
  if (first) RefreshMailboxMenu();
  return 1;
}

// The line is deleted and inserted again with its mark changed, so its selection is read
// beforehand and put back. Only a line still marked N is touched, so a repeated call changes
// nothing.
void MarkLineRead(const char* mailbox_name, int entry_index) {
  if (std::strcmp(mailbox_name, current_mailbox_name) != 0) return;
  const int count = static_cast<int>(List(LB_GETCOUNT));
  char text[kListLineSize];
  for (int line = 0; line < count; ++line) {
    if (List(LB_GETTEXTLEN, line) >= kListLineSize) continue;
    if (List(LB_GETTEXT, line, reinterpret_cast<LPARAM>(text)) < 0) continue;
    if (std::strlen(text) <= static_cast<size_t>(kListIndexColumn) || ParseIndex(text) != entry_index ||
        text[kListNewColumn] != 'N') {
      continue;
    }
    List(WM_SETREDRAW, FALSE);
    const bool selected = List(LB_GETSEL, line) > 0;
    List(LB_DELETESTRING, line);
    text[kListNewColumn] = '-';
    List(LB_INSERTSTRING, line, Text(text));
    Select(line, selected);
    List(WM_SETREDRAW, TRUE);
    InvalidateRect(mail_list_box, nullptr, TRUE);
    return;
  }
}

void NoteMessageRead(const char* mailbox_name, int entry_index) {
  if (list_criteria.new_only) return;
  MarkLineRead(mailbox_name, entry_index);
}

void RefreshMailboxMenu() {
  HMENU menu = GetMenu(main_window);
  if (menu == 0) return;
  const UINT shown = MF_BYCOMMAND | (list_state.open ? MF_ENABLED : MF_GRAYED);
  for (UINT id : kShownItems) EnableMenuItem(menu, id, shown);
  // The blank last line may be clicked but never counts as a selection.
  const int count = static_cast<int>(List(LB_GETCOUNT));
  // LB_GETSELCOUNT includes the blank line, so when it alone is selected the count is 1 - 1 = 0
  // and the items are grayed.
  const int blank = count > 0 && List(LB_GETSEL, count - 1) > 0 ? 1 : 0;
  const bool any = list_state.open && List(LB_GETSELCOUNT) - blank > 0;
  const UINT selected = MF_BYCOMMAND | (any ? MF_ENABLED : MF_GRAYED);
  for (UINT id : kSelectionItems) EnableMenuItem(menu, id, selected);
}

// A double-click opens the first selected line, which need not be the one clicked when several are
// selected. The viewer receives a line number, not an entry index.
void MailboxListNotification(WORD notification) {
  const int lines = ListLineCount();
  int first = -1;
  for (int line = 0; line < lines && first < 0; ++line) {
    if (List(LB_GETSEL, line) > 0) first = line;
  }
  RefreshMailboxMenu();
  if (notification == LBN_DBLCLK && first >= 0 && message_viewer != nullptr) {
    message_viewer(current_mailbox_name, first);
  }
}

// Returns the previous viewer so that a caller can put it back; nullptr turns viewing off.
MessageViewer InstallMessageViewer(MessageViewer viewer) {
  MessageViewer previous = message_viewer;
  message_viewer = viewer;
  return previous;
}

void ViewSelectedMessage() {
  const int line = SingleSelectedLine();
  if (line < 0) {
    // The negative result of SingleSelectedLine is itself the error code to show.
    ReportError(main_window, line);
    return;
  }
  if (message_viewer != nullptr) message_viewer(current_mailbox_name, line);
}

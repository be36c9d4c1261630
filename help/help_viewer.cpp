/*
 * Runs the modal help dialog: a list of topics, a text area and a trail of the chosen titles. The
 * functions share the open file, the offset to show and a stack of menu offsets as globals. Each
 * command sets help_show_offset and calls ShowHelpNode, which either fills the text area or pushes
 * a menu on the stack and refills the list. Because showing a menu pushes it, the commands for
 * going back adjust the depth around that call.
 */
#include "help/help_viewer.h"


#include "config/environment.h"
#include "files/file_services.h"
#include "help/help_nodes.h"
#include "shell/dialog_helpers.h"
#include "shell/errors.h"
#include "shell/message_filter.h"
#include "shell/shell_state.h"

// Set while the dialog runs, so that a second request for help does nothing.
WORD help_open = 0;
int help_file = -1;
DWORD help_show_offset = 0;
DWORD help_menu_offset = 0;
DWORD help_menu_stack[kHelpMenuStackSize] = {};
// Index of the listed menu in the stack; -1 means that no menu has been shown yet.
short help_menu_depth = -1;

namespace {

constexpr int kHelpNotFound = -11028;
constexpr WORD kReadDenyWrite = 0x20;
// The trail controls have ids 10 apart, so level 2 is IDC_HELP_TRAIL + 20.
constexpr int kTrailStep = 10;
constexpr int kTrailTexts = 3;

// The topics of the menu that the list shows.
HelpNode current_menu;

HelpFileView OpenFileView() {
  HelpFileView view;
  const LONG size = FileSize(help_file);
  // A failed size query counts as an empty file, so the node reader refuses every node.
  view.size = size > 0 ? static_cast<DWORD>(size) : 0;
  view.read_at = [](DWORD offset, void* buffer, UINT count) {
    // Node offsets are absolute, so each read first moves the file position.
    if (DosSeek(help_file, static_cast<LONG>(offset), 0) < 0) return -1;
    return DosRead(help_file, buffer, count);
  };
  return view;
}

// Trail text `level`; there are only three, so a title chosen deeper goes nowhere.
void SetTrail(HWND dialog, int level, const char* text) {
  if (level < 0 || level >= kTrailTexts) return;
  SetDlgItemText(dialog, IDC_HELP_TRAIL + kTrailStep * level, text);
}

void EmptyTrail(HWND dialog) {
  for (int level = 0; level < kTrailTexts; ++level) SetTrail(dialog, level, "");
}

void SelectTopic(HWND dialog) {
  const int position = DlgCurrentLine(dialog, IDC_HELP_LIST);
  // Nothing is done without a selection. The position can index current_menu because the list was
  // filled from that same node.
  if (position < 0 || static_cast<size_t>(position) >= current_menu.topics.size()) return;
  // The level is taken before the node is shown, since showing a submenu raises the depth: a title
  // chosen in the root belongs in trail text 0 although the depth is then 1.
  const int level = help_menu_depth;
  help_show_offset = current_menu.topics[position];
  // A copy is needed because ShowHelpNode replaces current_menu when the topic is a menu.
  const std::string title = current_menu.titles[position];
  if (ShowHelpNode(dialog)) SetTrail(dialog, level, title.c_str());
}

void ShowTop(HWND dialog) {
  help_show_offset = 0;
  // With the depth at -1, showing the root puts it back in slot 0.
  help_menu_depth = -1;
  ShowHelpNode(dialog);
  EmptyTrail(dialog);
}

void ShowLast(HWND dialog) {
  if (help_menu_depth < 0) return;  // the root itself could not be shown
  // With offsets {0, 120} on the stack and depth 1, the depth drops to 0 and offset 0 is shown.
  // That pushes 0 into slot 1 and makes the depth 1, so the last line lowers it to 0 again. At the
  // root the depth stays 0 and the root is listed afresh.
  if (help_menu_depth > 0) --help_menu_depth;
  help_show_offset = help_menu_stack[help_menu_depth];
  // Clears the title that led into the menu being left, and the title of a text chosen inside it.
  SetTrail(dialog, help_menu_depth, "");
  SetTrail(dialog, help_menu_depth + 1, "");
  // Showing the menu pushes it again; the one below it is then the top of the stack.
  if (ShowHelpNode(dialog)) --help_menu_depth;
}

void CloseHelp(HWND dialog, int result) {
  UnregisterFilteredWindow(GetDlgItem(dialog, IDC_HELP_TEXT), filter_registry);
  if (help_file >= 0) FsClose(help_file);
  // The value -1 tells OpenHelp that the file is already closed.
  help_file = -1;
  help_open = 0;
  EndDialog(dialog, result);
}

void InitHelp(HWND dialog) {
  char path[72] = "RAZAVA20.HLP";
  if (FindFile(program_dir, path, sizeof path, "DUMMY") < 0) {
    ReportError(dialog, kHelpNotFound);
    help_open = 0;
    EndDialog(dialog, 0);
    return;
  }
  // A file that cannot be opened has been reported with its name.
  help_file = FsOpen(path, kReadDenyWrite);
  if (help_file < 0) {
    help_file = -1;
    help_open = 0;
    EndDialog(dialog, 0);
    return;
  }
  ShowHelpNode(dialog);
  FilterSlot text;
  ClearFilterSlot(&text);
  text.window = GetDlgItem(dialog, IDC_HELP_TEXT);
  text.read_only = 1;
  text.keep_selection = 1;
  RegisterFilteredWindow(&text, filter_registry);
  SetFocus(GetDlgItem(dialog, IDC_HELP_LIST));
}

}  // namespace

bool ShowHelpNode(HWND dialog) {
  HelpNode node;
  if (help_file < 0 || !ReadHelpNode(OpenFileView(), help_show_offset, &node)) return false;
  // A text leaves the stack and the list alone, so the depth still belongs to the menu on display.
  if (node.kind == HELP_NODE_TEXT) {
    SetDlgItemText(dialog, IDC_HELP_TEXT, node.text.c_str());
    return true;
  }
  // A menu below the fourth level (a file whose topic leads back up) is not entered.
  if (help_menu_depth + 1 >= kHelpMenuStackSize) return false;
  help_menu_stack[++help_menu_depth] = help_show_offset;
  help_menu_offset = help_show_offset;
  // Redrawing is off while the list is emptied and filled, so that it does not repaint for each
  // line.
  DlgRedrawControl(dialog, IDC_HELP_LIST, FALSE);
  DlgEmptyList(dialog, IDC_HELP_LIST);
  for (const std::string& title : node.titles) DlgAddLine(dialog, IDC_HELP_LIST, title.c_str());
  DlgRedrawControl(dialog, IDC_HELP_LIST, TRUE);
  SetDlgItemText(dialog, IDC_HELP_TEXT, "");
  // The move comes last because the loop above still needs the titles.
  current_menu = std::move(node);
  return true;
}

void OpenHelp(HWND owner) {
  if (help_open) return;
  help_open = 1;
  help_show_offset = 0;
  help_menu_offset = 0;
  help_menu_depth = -1;
  current_menu = HelpNode();
  // The call returns only when the dialog has ended, so the state is reset before it and the
  // cleanup can follow directly.
  DialogBox(instance, "HELP", owner, HELPDLG);
  // However the dialog ended, it is over now.
  if (help_file >= 0) FsClose(help_file);
  help_file = -1;
  help_open = 0;
}

BOOL HELPDLG(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG:
      InitHelp(dialog);
      return FALSE;  // the focus is given
    case WM_COMMAND: {
      // The notification code is in the high word of lparam, while wparam holds the control's id.
      const WORD notification = HIWORD(static_cast<DWORD>(lparam));
      switch (wparam) {
        case IDC_HELP_LIST:
          if (notification == LBN_DBLCLK) SelectTopic(dialog);
          return TRUE;
        case IDC_HELP_SELECT:
        // Enter can arrive as IDOK, so it opens the selected topic and does not close the dialog.
        case IDOK:
          SelectTopic(dialog);
          return TRUE;
        case IDC_HELP_TOP:
          ShowTop(dialog);
          return TRUE;
        case IDC_HELP_LAST:
          ShowLast(dialog);
          return TRUE;
        case IDC_HELP_OK:
        case IDCANCEL:
          CloseHelp(dialog, 1);
          return TRUE;
        default:
          return FALSE;
      }
    }
    default:
      return FALSE;
  }
}

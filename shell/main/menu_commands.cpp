/*
 * Carries out the commands of the main window. RouteMenuCommand maps an id to a numbered modeless
 * dialog, a modal dialog over the main window or a direct call, and ignores an id it does not
 * know. UpdateShellMenu sets the state of the commands that need a connection, and is called at
 * start-up and again after a login change.
 */
#include "shell/main/menu_commands.h"

#include "help/help_viewer.h"
#include "hotkey/hotkey_dialog.h"
#include "incoming/incoming_options.h"
#include "mailboxui/mailbox_list.h"
#include "mailboxui/delete_messages.h"
#include "mailboxui/open_mailbox_dialog.h"
#include "namesui/name_file_dialogs.h"
#include "print/mailbox_report.h"
#include "print/selected_messages.h"
#include "session/password_dialogs.h"
#include "shell/main/about_box.h"
#include "shell/main/composition.h"
#include "shell/modeless_dialogs.h"
#include "shell/shell_state.h"

namespace {

void RunModal(const char* template_name, DLGPROC procedure) {
  DialogBox(instance, template_name, main_window, procedure);
}

void Create() {
  // The composition's dialogs process messages while they run, so the command can arrive again
  // before ComposeNewMessage returns. The flag makes that second call do nothing.
  if (shell_flags & SHF_CREATING) return;
  shell_flags |= SHF_CREATING;
  ComposeNewMessage();
  // Clears this one bit and keeps the others as they are now, including changes made during the
  // composition.
  shell_flags &= static_cast<WORD>(~SHF_CREATING);
}

}  // namespace

void RouteMenuCommand(HWND /*window*/, WORD id) {
  switch (id) {
    case IDM_CREATE:
      Create();
      break;
    case IDM_SEARCH:
      OpenModelessDialog(11);
      break;
    case IDM_SAVE_ATTACHMENT:
      OpenModelessDialog(12);
      break;
    case IDM_LOGINS:
      // Set before the dialog opens: 0 for the logins, 1 for the address book, 2 for the mailing
      // lists.
      names_kind = 0;
      OpenModelessDialog(0);
      break;
    case IDM_ADDRESS_BOOK:
      names_kind = 1;
      OpenModelessDialog(19);
      break;
    case IDM_MAILING_LISTS:
      names_kind = 2;
      OpenModelessDialog(20);
      break;
    case IDM_NAMES_NEW:
      // This command and the Save, Save As and Print ones leave names_kind as it stands.
      OpenModelessDialog(4);
      break;
    case IDM_NAMES_SAVE:
      OpenModelessDialog(5);
      break;
    case IDM_NAMES_SAVE_AS:
      OpenModelessDialog(6);
      break;
    case IDM_NAMES_PRINT:
      OpenModelessDialog(7);
      break;
    case IDM_NAMES_OPEN:
      RunModal("OPENNAME", DLGOPENNAMES);
      break;
    case IDM_OPEN_MAILBOX:
      RunModal("GETMAILBOX", DLGOPENMBX);
      break;
    case IDM_CLOSE_MAILBOX:
      CloseCurrentMailbox();
      break;
    case IDM_VIEW:
      ViewSelectedMessage();
      break;
    case IDM_DELETE:
      DeleteSelectedMessages();
      break;
    case IDM_CHANGE_PASSWORD:
      RunModal("CHANGEPASSWORD", DLGCHANGEPASSWORD);
      break;
    case IDM_ABOUT:
      RunModal("aboutbox", ABOUT);
      break;
    case IDM_HELP_INDEX:
      OpenHelp(main_window);
      break;
    case IDM_PRINT_LIST:
      PrintMailboxList();
      break;
    case IDM_PRINT_MESSAGE:
      PrintSelectedMessages();
      break;
    case IDM_BEEP:
    case IDM_POPUP:
      // Both commands share one call, and the id tells which option to switch.
      ToggleIncomingOption(id);
      break;
    case IDM_HOTKEYS:
      OpenHotKeyDialog();
      break;
    // The commands below belong to subsystems that are not in the program yet; each one is
    // wired here as its subsystem arrives.
    default:
      break;
  }
}

void UpdateShellMenu(HWND window, HMENU menu) {
  if (menu == 0) menu = GetMenu(window);
  const UINT state = MF_BYCOMMAND | ((shell_flags & SHF_CONNECTED) ? MF_ENABLED : MF_GRAYED);
  // Only these three commands depend on the connection here; the others keep their state.
  EnableMenuItem(menu, IDM_CREATE, state);
  EnableMenuItem(menu, IDM_LOGINS, state);
  EnableMenuItem(menu, IDM_NAMES_OPEN, state);
  ShowIncomingChecks();  // a login brings its own INCOMING_ACTION
  // A changed item in the menu bar itself is not seen until the bar is redrawn.
  DrawMenuBar(window);
}

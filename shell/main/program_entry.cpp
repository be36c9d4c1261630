// The program entry of the client: the start-up order, then the message loop.
#include <cstdio>
#include <cstring>
#include <string>

#include "compose/delivery.h"
#include "dde/dde_server.h"
#include "compose/delivery_log.h"
#include "config/settings.h"
#include "dispatcher/dispatcher_link.h"
#include "dispatcher/transfer_channel.h"
#include "files/file_services.h"
#include "incoming/incoming_mail.h"
#include "mailbox/receipt.h"
#include "hotkey/hotkey_setup.h"
#include "platform/dos/process.h"
#include "platform/kernel/text.h"

#include "mailbox/extract_dialogs.h"
#include "mailboxui/search_dialog.h"
#include "namesui/name_file_dialogs.h"
#include "namesui/names_dialogs.h"
#include "platform/user/user.h"
#include "print/selected_messages.h"
#include "resources/talvo_resources.h"
#include "shell/main/about_box.h"
#include "shell/main/composition.h"
#include "shell/errors.h"
#include "shell/main/main_window.h"
#include "shell/main/program_entry.h"
#include "shell/main/menu_commands.h"
#include "session/session.h"
#include "shell/message_filter.h"
#include "shell/shell_state.h"
#include "transport/protocol_rules.h"
#include "viewer/list_viewer.h"

namespace {

constexpr UINT kStringResourceName = 1400;

// program_dir: the program file's path up to and including its last backslash; start_dir:
// the current drive and directory, upper case, with a trailing backslash.
void SetStartDirectories() {
  char path[80] = "";
  platform::dos::GetProgramPath(path, sizeof path);
  char* last = std::strrchr(path, '\\');
  // Ends the string just after the last backslash: "C:\TALVO\TALVO.EXE" becomes "C:\TALVO\".
  if (last != nullptr) last[1] = '\0';
  std::snprintf(program_dir, sizeof program_dir, "%s", path);

  char drive[4] = "";
  char directory[72] = "";
  DosGetDrive(drive);
  DosGetDirectory(directory, sizeof directory);
  std::string text = std::string(drive) + directory;
  // Added only when missing: "C:\" stays as it is, "C:\WORK" becomes "C:\WORK\".
  if (text.empty() || text.back() != '\\') text += '\\';
  std::snprintf(start_dir, sizeof start_dir, "%s", text.c_str());
  AnsiUpper(start_dir);
}

int RunMessageLoop() {
  MSG message;
  while (GetMessage(&message, 0, 0, 0)) ProcessShellMessage(&message);
  // This is the value given to PostQuitMessage, 0 from the main window's Shutdown, and it becomes
  // the exit code.
  return message.wParam;
}

}  // namespace

const platform::ProgramInfo kTalvoProgram = {
    "talvo", kTalvoVersion,
    "Corvel Talvo, the mail client of a local network. It finds the Dispatcher of this desktop\n"
    "by itself, whichever of the two starts first.",
    false};

void ProcessShellMessage(MSG* message) {
  // Done ahead of the filter, so that input meant for a dialog counts as well.
  if (message->message == WM_LBUTTONDOWN || message->message == WM_KEYUP || message->message == WM_MOUSEMOVE) {
    tune_stop = 0;
  }
  // Dialogs come before accelerators, so a key that a dialog takes does not also start a menu
  // command.
  if (FilterDialogMessage(filter_registry, message)) return;
  if (TranslateAccelerator(main_window, accelerators, message)) return;
  TranslateMessage(message);
  DispatchMessage(message);
}

// Builds the shell and returns 1, or 0 as soon as the class, a window or the hot keys fail. A null
// `load_hot_keys` skips the hot keys and is not a failure.
int StartShell(HINSTANCE program, int show, int (*load_hot_keys)()) {
  InitMessageFilter(filter_registry, kFilterSlots);
  if (!RegisterMainWindowClass(program)) return 0;
  char resource_name[5];
  LoadString(program, kStringResourceName, resource_name, sizeof resource_name);
  accelerators = LoadAccelerators(program, resource_name);
  // The menu commands load their modal dialogs from this handle, so it is set before a window
  // exists that could receive one.
  instance = program;
  if (!CreateMainWindow(program)) return 0;
  if (load_hot_keys != nullptr && !load_hot_keys()) return 0;
  InstallNameFileDialogs();
  InstallNamesDialogs();
  InstallSearchDialog();
  InstallExtractDialogs();
  InstallLoginsRunner(LoginAll);
  InstallListViewer();
  InstallPrintedMessageMarker(MarkPrintedMessageRead);
  // Sets the menu before the window is first shown; a later login change updates it again.
  UpdateShellMenu(main_window, 0);
  ShowWindow(main_window, show);
  UpdateWindow(main_window);
  return 1;
}

// Returns 0 when another instance is running or the shell cannot start, 1 when the settings fail
// to load, and otherwise the result of the message loop.
int WinMain(HINSTANCE program, HINSTANCE previous, char* /*command_line*/, int show) {
  // Comes first, so that the two reports further down can show their boxes.
  InstallShellDialogs();
  InstallDispatcherChannelIo(DispatcherRead, DispatcherWrite);
  InstallReceiptDelivery(DeliverMessage);
  InstallMessageDelivery(DeliverMessage);  // SENDSTR of the DDE server
  InstallMailArrivalHandler(HandleIncomingMail);
  InstallCompositionDialogs();
  InstallHotKeySettingReader(ApplyHotKeySetting);
  RegisterDispatcherMessageRules();
  // Must precede StartShell, which loads the class name, caption, icon and accelerators from these
  // resources.
  platform::RegisterResources(program, TalvoResources());
  // A nonzero handle means an instance is already running; this one reports that and leaves before
  // creating a window.
  if (previous != 0) {
    ReportError(0, -12000);
    return 0;
  }
  if (!StartShell(program, show, LoadHotKeyLibrary)) return 0;
  InitDeliveryLog();
  PrepareFileErrorHandlers(2);
  InstallFileErrorHandler(FileErrorHandler);
  // The file dialogs start in one of these directories and return to the other, so both are set
  // before the message loop can open one.
  SetStartDirectories();
  const int settings = LoadSystemSettings();
  if (settings < 0) {
    ReportError(0, settings);
    // This return bypasses the message loop and with it the main window's Shutdown, which
    // otherwise unloads the library.
    UnloadHotKeyLibrary();
    return 1;
  }
  FindDispatcher();
  // A Dispatcher that cannot be started is not reported: the client waits for one.
  if (dispatcher_program[0] != '\0') platform::dos::ExecProgram(dispatcher_program);
  return RunMessageLoop();
}

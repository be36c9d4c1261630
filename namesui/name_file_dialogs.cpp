#include "namesui/name_file_dialogs.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "config/settings.h"
#include "files/file_browser.h"
#include "names/name_files.h"
#include "print/names_report.h"
#include "shell/dialog_events.h"
#include "shell/dialog_helpers.h"
#include "shell/errors.h"
#include "shell/file_open_dialog.h"
#include "shell/modeless_dialogs.h"
#include "shell/shell_state.h"

namespace {

LoginsRunner logins_runner = nullptr;

constexpr NameKind kPersonalKinds[] = {Logins, PersonalAddressBook, PersonalLists};
constexpr int kNewIndex = 4;
constexpr int kSaveIndex = 5;
constexpr int kSaveAsIndex = 6;
constexpr int kPrintIndex = 7;
constexpr int kBoxStep = 10;  // the boxes of one dialog are 10 apart, in kind order

constexpr int kNotSavedQuestion = -12006;
constexpr int kNoNamesSelected = -12007;
constexpr int kNoFileName = -12012;
constexpr int kCouldNotFindFile = -11009;
constexpr int kListsContainCycle = -10104;

bool HasEntries(NameKind kind) { return name_tables[kind].count > 0; }

// Enables box `first` + 10 * kind for each kind that `wanted` accepts.
template <typename Wanted>
void EnableBoxes(HWND dialog, int first, int kinds, Wanted wanted) {
  for (int kind = 0; kind < kinds; ++kind) {
    DlgEnableItem(dialog, first + kBoxStep * kind, wanted(static_cast<NameKind>(kind)) ? TRUE : FALSE);
  }
}

bool Checked(HWND dialog, int first, NameKind kind) {
  const int id = first + kBoxStep * kind;
  return IsWindowEnabled(GetDlgItem(dialog, id)) && DlgIsBoxChecked(dialog, id) == 1;
}

const char* DefaultFileName(NameKind kind) {
  static constexpr const char* kNames[] = {"default.nmy", "default.nmt", "default.nmg"};
  return kNames[kind];
}

int SettingOf(NameKind kind) {
  static constexpr int kSettings[] = {SETTING_YOURS, SETTING_THEIRS, SETTING_GROUP};
  return kSettings[kind];
}

// The folder of the MAIL.INI in use, with its backslash; the start directory when none is.
std::string SettingsFolder() {
  const std::string path = settings_path;
  const size_t last = path.find_last_of('\\');
  if (last == std::string::npos) return start_dir;
  return path.substr(0, last + 1);
}

// Completes a typed name to a full path; a path too long to complete is shown.
bool CompletePath(HWND owner, char* path) {
  const int result = MakeFullPath(path);
  if (result == FERR_PATH_NOT_FOUND) ReportError(owner, result, path);
  return result >= 0;
}

// The close of a table dialog: what every one of them does when its work is over.
void Close(HWND dialog, int index) { CloseModelessDialog(dialog, index, index); }

bool IsCancel(const DialogEvent& event) {
  return (event.kind == DLG_EVENT_COMMAND && event.data == IDCANCEL) ||
         (event.kind == DLG_EVENT_SYSCOMMAND && (event.data & 0xFFF0) == SC_CLOSE);
}

// New: frees the checked tables, asking for each changed one; No keeps the dialog open.
bool FreeCheckedTables(HWND dialog) {
  for (NameKind kind : kPersonalKinds) {
    if (!Checked(dialog, IDC_FREE_LOGINS, kind)) continue;
    if (name_tables[kind].modified && ReportError(dialog, kNotSavedQuestion) != 1) return false;
    FreeNameTable(kind);
  }
  return true;
}

// Save: the checked tables in kind order; true when every one was saved.
bool SaveCheckedTables(HWND dialog, int first) {
  bool saved = true;
  for (NameKind kind : kPersonalKinds) {
    if (Checked(dialog, first, kind) && SaveNameTable(kind) < 0) saved = false;
  }
  return saved;
}

// Save As: the chosen table written to the typed file; its own file stays its file.
bool SaveChosenTableAs(HWND dialog) {
  int chosen = -1;
  for (NameKind kind : kPersonalKinds) {
    if (DlgIsBoxChecked(dialog, IDC_SAVE_AS_LOGINS + kBoxStep * kind) == 1) chosen = kind;
  }
  if (chosen < 0) {
    ReportError(dialog, kNoNamesSelected);
    return false;
  }
  char path[kPathBufferSize] = "";
  GetDlgItemText(dialog, IDC_SAVE_AS_NAME, path, sizeof path);
  if (path[strspn(path, " ")] == '\0') {
    ReportError(dialog, kNoFileName);
    return false;
  }
  if (!CompletePath(dialog, path)) return false;
  return WriteNameFile(static_cast<NameKind>(chosen), path) == 0;
}

bool OpenTypedFile(HWND dialog, const char* text);

constexpr FileOpenDialog kOpenDialog = {IDC_OPEN_NAME, IDC_OPEN_LIST, IDC_OPEN_DIRECTORY, "*.NM?",
                                        kOpenNameLimit, kOpenLabelWidth, false, OpenTypedFile};

// A file is loaded and ends the dialog; whatever fails leaves it open with the list refilled.
bool OpenTypedFile(HWND dialog, const char* text) {
  char path[kPathBufferSize];
  std::snprintf(path, sizeof path, "%s", text);
  if (CompletePath(dialog, path) && OpenNameFile(dialog, path) == 0) return true;
  RefreshFileOpenDialog(kOpenDialog, dialog);
  return false;
}

template <typename Handler>
BOOL TableProcedure(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam, Handler handle) {
  DialogEvent event;
  if (!TranslateDialogEvent(dialog, message, wparam, lparam, &event)) return FALSE;
  handle(event);
  return TRUE;
}

}  // namespace

void InstallNameFileDialogs() {
  modeless_dialogs[kNewIndex].procedure = FREENAMEED;
  modeless_dialogs[kSaveIndex].procedure = SAVENAMEED;
  modeless_dialogs[kSaveAsIndex].procedure = SAVENAMEASED;
  modeless_dialogs[kPrintIndex].procedure = PRINTNAMESED;
}

bool PersonalNamesModified() {
  for (NameKind kind : kPersonalKinds) {
    if (name_tables[kind].modified != 0) return true;
  }
  return false;
}

int SaveNameTable(NameKind kind) {
  char path[kPathBufferSize];
  if (NameFilePath(kind, path, sizeof path)[0] == '\0') {
    const std::string made = SettingsFolder() + DefaultFileName(kind);
    if (made.size() >= sizeof path) return ReportError(0, FERR_PATH_NOT_FOUND, made.c_str());
    if (SetNameFilePath(kind, made.c_str()) < 0) return ReportError(0, -500);
    WriteSetting(SettingOf(kind), made.c_str());
  }
  return SaveNameFile(kind);
}

int OpenNameFile(HWND owner, const char* path) {
  NameKind kind = Logins;
  const int found = NameFileKindOf(path, &kind);
  if (found < 0) return ReportError(owner, found, found == kCouldNotFindFile ? path : nullptr);
  if (name_tables[kind].modified && ReportError(owner, kNotSavedQuestion) != 1) return kNotSavedQuestion;
  // Loaded aside: a file that fails halfway leaves the old entries, so a later Save cannot
  // write a half-read table over a good file.
  const NameTable old_table = name_tables[kind];
  name_tables[kind] = NameTable{};
  int result = LoadNameFileFrom(kind, path);
  if (result == -1) result = ReportError(owner, kCouldNotFindFile, path);  // gone meanwhile
  if (result < 0) {
    FreeNameTable(kind);  // what was read before the failure
    name_tables[kind] = old_table;
    return result;
  }
  const NameTable new_table = name_tables[kind];
  name_tables[kind] = old_table;
  FreeNameTable(kind);
  name_tables[kind] = new_table;
  if (SetNameFilePath(kind, path) < 0) return ReportError(owner, -500);
  if (kind == PersonalLists && !CheckListCycles(kind)) {
    ReportError(owner, kListsContainCycle);
    FreeNameTable(kind);
  }
  if (kind == Logins) LogEverybodyIn();
  return 0;
}

int LogEverybodyIn() { return logins_runner != nullptr ? logins_runner() : 0; }

LoginsRunner InstallLoginsRunner(LoginsRunner runner) {
  const LoginsRunner previous = logins_runner;
  logins_runner = runner;
  return previous;
}

int AskToSaveNames(HWND owner) {
  if (!PersonalNamesModified()) return 1;
  return DialogBox(instance, "QUITSAVE", owner, DLGQUITSAVE) == 1 ? 1 : 0;
}

BOOL FREENAMEED(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  return TableProcedure(dialog, message, wparam, lparam, [dialog](const DialogEvent& event) {
    if (event.kind == DLG_EVENT_INIT) EnableBoxes(dialog, IDC_FREE_LOGINS, 3, HasEntries);
    if (event.kind == DLG_EVENT_COMMAND && event.data == IDOK && FreeCheckedTables(dialog)) Close(dialog, kNewIndex);
    if (IsCancel(event)) Close(dialog, kNewIndex);
  });
}

BOOL SAVENAMEED(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  return TableProcedure(dialog, message, wparam, lparam, [dialog](const DialogEvent& event) {
    if (event.kind == DLG_EVENT_INIT) EnableBoxes(dialog, IDC_FREE_LOGINS, 3, HasEntries);
    // A table that could not be saved keeps the dialog open; its failure has been shown.
    if (event.kind == DLG_EVENT_COMMAND && event.data == IDOK && SaveCheckedTables(dialog, IDC_FREE_LOGINS)) {
      Close(dialog, kSaveIndex);
    }
    if (IsCancel(event)) Close(dialog, kSaveIndex);
  });
}

BOOL SAVENAMEASED(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  return TableProcedure(dialog, message, wparam, lparam, [dialog](const DialogEvent& event) {
    if (event.kind == DLG_EVENT_INIT) {
      EnableBoxes(dialog, IDC_SAVE_AS_LOGINS, 3, HasEntries);
      DlgLimitFieldText(dialog, IDC_SAVE_AS_NAME, kOpenNameLimit);
    }
    if (event.kind == DLG_EVENT_COMMAND && event.data == IDOK && SaveChosenTableAs(dialog)) {
      Close(dialog, kSaveAsIndex);
    }
    if (IsCancel(event)) Close(dialog, kSaveAsIndex);
  });
}

BOOL PRINTNAMESED(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  return TableProcedure(dialog, message, wparam, lparam, [dialog](const DialogEvent& event) {
    if (event.kind == DLG_EVENT_INIT) EnableBoxes(dialog, IDC_PRINT_LOGINS, kNameKindCount, HasEntries);
    if (event.kind == DLG_EVENT_COMMAND && event.data == IDOK) {
      bool checked[kNameKindCount];
      for (int kind = 0; kind < kNameKindCount; ++kind) {
        checked[kind] = Checked(dialog, IDC_PRINT_LOGINS, static_cast<NameKind>(kind));
      }
      Close(dialog, kPrintIndex);
      for (int kind = 0; kind < kNameKindCount; ++kind) {
        if (checked[kind]) PrintNamesList(static_cast<NameKind>(kind));
      }
    }
    if (IsCancel(event)) Close(dialog, kPrintIndex);
  });
}

BOOL DLGOPENNAMES(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  return FileOpenProcedure(kOpenDialog, dialog, message, wparam, lparam);
}

BOOL DLGQUITSAVE(HWND dialog, UINT message, WPARAM wparam, LPARAM /*lparam*/) {
  switch (message) {
    case WM_INITDIALOG:
      EnableBoxes(dialog, IDC_QUIT_LOGINS, 3, [](NameKind kind) { return name_tables[kind].modified != 0; });
      return TRUE;
    case WM_COMMAND:
      // Save lets the close go on only when every checked table was saved; otherwise the
      // failure has been shown and the dialog stays, the tables as they were.
      if (wparam == IDOK && SaveCheckedTables(dialog, IDC_QUIT_LOGINS)) EndDialog(dialog, 1);
      if (wparam == IDC_QUIT_QUIT) EndDialog(dialog, 1);
      if (wparam == IDCANCEL) EndDialog(dialog, 0);
      return wparam == IDOK || wparam == IDC_QUIT_QUIT || wparam == IDCANCEL;
    default:
      return FALSE;
  }
}

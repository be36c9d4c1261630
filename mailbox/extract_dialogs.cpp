#include "mailbox/extract_dialogs.h"

#include <cstring>
#include <string>
#include <vector>

#include "mailbox/attachment_extract.h"
#include "mailbox/attachment_output.h"
#include "mailbox/attachment_scan.h"
#include "mailbox/mailbox_store.h"
#include "mailboxui/mailbox_list.h"
#include "platform/dos/names.h"
#include "shell/dialog_events.h"
#include "shell/dialog_helpers.h"
#include "shell/errors.h"
#include "shell/message_filter.h"
#include "shell/modeless_dialogs.h"
#include "shell/shell_state.h"

namespace {

constexpr int kFileExists = -11032;

// What the two dialogs share while EXTRACT is open: the message, what it holds, its key.
struct ExtractState {
  int16_t entry_index = 0;
  ExtractKey key;
  std::vector<StoredItem> items;
  std::string item_name;  // the file EXTRACTAS saves, upper case
};
ExtractState state;

void ForgetState() {
  std::memset(state.key.password, 0, sizeof state.key.password);
  state = ExtractState{};
}

// These dialogs register with the filter and disable their owner themselves.
void TakeOver(HWND dialog) {
  FilterSlot slot;
  ClearFilterSlot(&slot);
  slot.window = dialog;
  slot.dialog_keys = 1;
  RegisterFilteredWindow(&slot, filter_registry);
  if (HWND owner = GetParent(dialog); owner != 0) EnableWindow(owner, FALSE);
}

void CloseExtract(HWND dialog) {
  ForgetState();
  CloseModelessDialog(dialog, kExtractDialogIndex, kExtractDialogIndex);
}

// Fills the list with the selected message's files and objects; false when the dialog is to
// close (the reason has been reported).
bool InitialiseExtract(HWND dialog) {
  DlgLimitFieldText(dialog, IDC_EXTRACT_ITEM, kExtractItemLimit);
  DlgRedrawControl(dialog, IDC_EXTRACT_LIST, FALSE);
  ForgetState();
  const int line = SingleSelectedLine();
  if (line < 0) {
    ReportError(main_window, line);
    return false;
  }
  if (list_mailbox == nullptr || ReopenIndexFile(list_mailbox) == nullptr) return false;
  state.entry_index = static_cast<int16_t>(LineMessageIndex(line));
  if (ListStoredItems(list_mailbox, state.entry_index, &state.key, &state.items) < 0) {
    CloseMessageFile(list_mailbox);
    CloseIndexFile(list_mailbox);
    return false;
  }
  CloseMessageFile(list_mailbox);
  if (state.items.empty()) {
    CloseIndexFile(list_mailbox);
    ReportError(main_window, kAttachmentNotInList);
    return false;
  }
  for (const StoredItem& item : state.items) DlgAddLine(dialog, IDC_EXTRACT_LIST, ItemListLine(item).c_str());
  DlgRedrawControl(dialog, IDC_EXTRACT_LIST, TRUE);
  return true;
}

// A file of the message whose stored name is the typed name: a P record is a file whatever
// its name holds.
bool NamesFile(const std::string& name) {
  for (const StoredItem& item : state.items)
    if (!item.is_object && item.name == name) return true;
  return false;
}

void Save(HWND dialog) {
  char text[kFieldTextLimit + 1] = "";
  DlgGetFieldText(dialog, IDC_EXTRACT_ITEM, text);
  const std::string name = platform::dos::UpperAscii(text);
  if (!NamesFile(name) && name.find('(') != std::string::npos) {
    RestoreClipboardObject(name.c_str(), list_mailbox, state.entry_index, state.key, dialog);
    return;
  }
  state.item_name = name;
  OpenModelessDialog(kExtractAsDialogIndex);
}

// A line chosen in the list: an object is restored at once on a double click.
void Choose(HWND dialog, bool double_click) {
  const int line = DlgCurrentLine(dialog, IDC_EXTRACT_LIST);
  if (line < 0 || static_cast<size_t>(line) >= state.items.size()) return;
  const StoredItem& item = state.items[static_cast<size_t>(line)];
  DlgSetFieldText(dialog, IDC_EXTRACT_ITEM, item.name.c_str());
  if (double_click) Save(dialog);
}

void HandleExtract(HWND dialog, const DialogEvent& event) {
  if (event.kind == DLG_EVENT_INIT) {
    TakeOver(dialog);
    if (!InitialiseExtract(dialog)) CloseExtract(dialog);
    return;
  }
  const bool closing = event.kind == DLG_EVENT_SYSCOMMAND && (event.data & 0xFFF0) == SC_CLOSE;
  if (event.kind != DLG_EVENT_COMMAND && !closing) return;
  switch (closing ? IDCANCEL : event.data) {
    case IDC_EXTRACT_LIST:
      Choose(dialog, event.detail == 2);
      break;
    case IDOK:
      Save(dialog);
      break;
    case IDCANCEL:
      if (list_mailbox != nullptr) CloseIndexFile(list_mailbox);
      CloseExtract(dialog);
      break;
    default:
      break;
  }
}

void CloseExtractAs(HWND dialog) {
  if (list_mailbox != nullptr) CloseMessageFile(list_mailbox);
  CloseModelessDialog(dialog, kExtractAsDialogIndex, kExtractAsDialogIndex);
}

// The file to save must be in the message, its record whole; false when the dialog is to
// close (reported).
bool InitialiseExtractAs(HWND dialog) {
  DlgLimitFieldText(dialog, IDC_EXTRACT_AS_PATH, static_cast<int>(kPathSize - 1));
  DlgSetFieldText(dialog, IDC_EXTRACT_AS_PATH, SafeOutputName(state.item_name).c_str());
  StoredItem item;
  const int found = list_mailbox == nullptr ? kAttachmentNotInList
                                            : FindStoredItem(list_mailbox, state.entry_index, state.key,
                                                             state.item_name.c_str(), false, &item);
  const HWND owner = GetParent(dialog);
  if (found < 0) {
    if (found == kAttachmentNotInList) ReportError(owner, kAttachmentNotInList);
    return false;
  }
  if (!item.sound) {
    ReportError(owner, MERR_FORMAT);
    return false;
  }
  CloseMessageFile(list_mailbox);
  return true;
}

// Saves the file; false when the dialog stays (the user keeps an existing file).
bool SaveAs(HWND dialog) {
  char path[kFieldTextLimit + 1] = "";
  DlgGetFieldText(dialog, IDC_EXTRACT_AS_PATH, path);
  if (path[0] == '\0') return false;
  if (OutputExists(path) && ReportError(dialog, kFileExists, path) != 1) return false;
  StoredItem item;
  if (FindStoredItem(list_mailbox, state.entry_index, state.key, state.item_name.c_str(), false, &item) < 0 ||
      !item.sound) {
    ReportError(dialog, kAttachmentNotInList);  // the message changed under the dialog
    return true;
  }
  ExtractFileAttachment(list_mailbox, path, item.size, item.time, item.date, DecipherFlag(item.flags, state.key));
  return true;
}

void HandleExtractAs(HWND dialog, const DialogEvent& event) {
  if (event.kind == DLG_EVENT_INIT) {
    TakeOver(dialog);
    if (!InitialiseExtractAs(dialog)) CloseExtractAs(dialog);
    return;
  }
  const bool closing = event.kind == DLG_EVENT_SYSCOMMAND && (event.data & 0xFFF0) == SC_CLOSE;
  if (event.kind != DLG_EVENT_COMMAND && !closing) return;
  switch (closing ? IDCANCEL : event.data) {
    case IDOK:
      if (SaveAs(dialog)) CloseExtractAs(dialog);
      break;
    case IDCANCEL:
      CloseExtractAs(dialog);
      break;
    default:
      break;
  }
}

}  // namespace

BOOL EXTRACTED(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  DialogEvent event;
  if (!TranslateDialogEvent(dialog, message, wparam, lparam, &event)) return FALSE;
  HandleExtract(dialog, event);
  return TRUE;
}

BOOL EXTRACTFILEED(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  DialogEvent event;
  if (!TranslateDialogEvent(dialog, message, wparam, lparam, &event)) return FALSE;
  HandleExtractAs(dialog, event);
  return TRUE;
}

void InstallExtractDialogs() {
  modeless_dialogs[kExtractDialogIndex].procedure = EXTRACTED;
  modeless_dialogs[kExtractAsDialogIndex].procedure = EXTRACTFILEED;
}

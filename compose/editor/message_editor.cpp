/*
 * Runs the dialog in which the text of composed_record is written. InitEditor fills the window
 * from the record; from then on the text lives in the window until StoreEditorText copies it back.
 * Leaving for another step, delivering and printing go through that store first, while cancelling
 * skips it. The state handed to EndDialog comes out of RunEditorDialog as the next step of the
 * composition.
 */
#include "compose/editor/message_editor.h"

#include <algorithm>
#include <string>

#include "compose/editor/external_editor.h"
#include "compose/envelope/dialog_texts.h"
#include "compose/envelope/recipients_dialog.h"
#include "compose/outgoing_message.h"
#include "edittext/edit_text_files.h"
#include "print/message_report.h"
#include "shell/errors.h"
#include "shell/message_filter.h"
#include "shell/shell_state.h"
#include "viewer/message_viewer.h"

namespace {

constexpr int kNoMemory = -500;

void AddSystemMenu(HWND dialog) {
  HMENU menu = GetSystemMenu(dialog, FALSE);
  if (menu == 0) return;
  AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenu(menu, MF_STRING, IDM_EDIT_CUT, "Cut");
  AppendMenu(menu, MF_STRING, IDM_EDIT_COPY, "Copy");
  AppendMenu(menu, MF_STRING, IDM_EDIT_PASTE, "Paste");
  AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenu(menu, MF_STRING, IDM_EDIT_OPEN, "Open...");
  AppendMenu(menu, MF_STRING, IDM_EDIT_SAVE, "Save...");
  AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenu(menu, MF_STRING, IDM_EDIT_PRINT, "Print");
  AppendMenu(menu, MF_STRING, IDM_EDIT_EXTERNAL, "Edit with external editor...");
}

// keep_selection has the filter hold the control's caret while a button has the focus, which is
// why InsertLineBreak must refresh it. Whatever is registered here has to be unregistered in
// EndEditor.
void Register(HWND window, bool read_only) {
  FilterSlot slot;
  ClearFilterSlot(&slot);
  slot.window = window;
  slot.read_only = read_only ? 1 : 0;
  slot.keep_selection = 1;
  RegisterFilteredWindow(&slot, filter_registry);
}

void InitEditor(HWND dialog) {
  AddSystemMenu(dialog);
  HWND text = GetDlgItem(dialog, IDC_EDIT_TEXT);
  if (composed_record.body != 0) SetWindowText(text, BlockText(composed_record.body).c_str());
  HWND quoted = GetDlgItem(dialog, IDC_EDIT_QUOTED);
  // Both are needed: a text to quote and a control to show it in, since GetDlgItem gives 0 when
  // the dialog's template has none.
  if (quoted_text != 0 && quoted != 0) {
    SetWindowText(quoted, BlockText(quoted_text).c_str());
    // The answered message is read and copied, never changed.
    Register(quoted, true);
  }
  SetFocus(text);
  Register(text, false);
}

// The one place that calls EndDialog: the slots are given up first, as the window handles in them
// are dead once the dialog is gone.
void EndEditor(HWND dialog, int state) {
  UnregisterFilteredWindow(GetDlgItem(dialog, IDC_EDIT_TEXT), filter_registry);
  UnregisterFilteredWindow(GetDlgItem(dialog, IDC_EDIT_QUOTED), filter_registry);
  EndDialog(dialog, state);
}

// Stores the text and ends with `state`; the text stays open when it cannot be stored.
void Leave(HWND dialog, int state) {
  if (StoreEditorText(dialog, &composed_record) < 0) {
    ReportError(dialog, kNoMemory);
    return;
  }
  EndEditor(dialog, state);
}

// Stores before the recipients dialog opens, so that the record holds the current text while that
// dialog runs. Any result but kRecipientsLeave returns to the open editor.
void Deliver(HWND dialog) {
  if (StoreEditorText(dialog, &composed_record) < 0) {
    ReportError(dialog, kNoMemory);
    return;
  }
  if (RunRecipientsDialog(dialog) == kRecipientsLeave) EndEditor(dialog, kStateEnd);
}

void InsertLineBreak(HWND dialog) {
  HWND text = GetDlgItem(dialog, IDC_EDIT_TEXT);
  SendMessage(text, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>("\r\n"));
  // While a button has the focus the filter holds the caret it gives back to the text: that
  // caret is now after the break, or the next typing would go in before it.
  for (FilterSlot* slot = filter_registry; slot->end_marker == 0; ++slot) {
    // EM_GETSEL packs the start in the low word and the end in the high one. With "one" and the
    // caret at 3, the break moves it to 5, so 0x00050005 is saved.
    if (slot->free == 0 && slot->window == text) slot->saved_selection = static_cast<DWORD>(SendMessage(text, EM_GETSEL, 0, 0));
  }
}

bool FocusOnEditWindow(HWND dialog) {
  const HWND focus = GetFocus();
  return focus != 0 && (focus == GetDlgItem(dialog, IDC_EDIT_TEXT) || focus == GetDlgItem(dialog, IDC_EDIT_QUOTED));
}

// The first switch is a gate: Cut, Paste and the external editor act on the text wherever the
// focus is, while the other four pass only with the focus on an edit window and are run by the
// second switch. FALSE leaves a command to the dialog's usual handling.
BOOL SystemCommand(HWND dialog, UINT command) {
  switch (command) {
    case IDM_EDIT_OPEN:
    case IDM_EDIT_SAVE:
    case IDM_EDIT_PRINT:
    case IDM_EDIT_COPY:
      if (!FocusOnEditWindow(dialog)) {
        ReportError(dialog, kNoEditWindow);
        return TRUE;
      }
      break;
    case IDM_EDIT_CUT:
      SendDlgItemMessage(dialog, IDC_EDIT_TEXT, WM_CUT, 0, 0);
      return TRUE;
    case IDM_EDIT_PASTE:
      SendDlgItemMessage(dialog, IDC_EDIT_TEXT, WM_PASTE, 0, 0);
      return TRUE;
    case IDM_EDIT_EXTERNAL:
      EditExternally(dialog, IDC_EDIT_TEXT);
      return TRUE;
    default:
      return FALSE;
  }
  switch (command) {
    case IDM_EDIT_COPY:
      // The gate above lets the quoted text have the focus too, so a part of it can be copied into
      // a reply.
      SendMessage(GetFocus(), WM_COPY, 0, 0);
      break;
    case IDM_EDIT_PRINT:
      if (StoreEditorText(dialog, &composed_record) < 0) {
        ReportError(dialog, kNoMemory);
      } else {
        RunPrintDialog(dialog);
      }
      break;
    case IDM_EDIT_OPEN:
      LoadEditText(dialog, GetDlgItem(dialog, IDC_EDIT_TEXT));
      break;
    case IDM_EDIT_SAVE:
      SaveEditText(dialog, GetDlgItem(dialog, IDC_EDIT_TEXT));
      break;
    default:
      break;
  }
  return TRUE;
}

}  // namespace

int StoreEditorText(HWND dialog, MessageRecord* record) {
  std::string text = ControlText(dialog, IDC_EDIT_TEXT);
  // Just the copy is cut; the window keeps the longer text. Of 25009 characters the last 10 are
  // dropped, and body_length becomes 25000.
  if (text.size() > static_cast<size_t>(kBodyTextLimit)) {
    text.resize(kBodyTextLimit);
    ReportError(dialog, kTextCut);
  }
  return SetMessageBody(record, text.data(), text.size());
}

BOOL DLGCREATEMES(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      InitEditor(dialog);
      return FALSE;  // the focus is set
    case WM_SYSCOMMAND:
      return SystemCommand(dialog, static_cast<UINT>(wparam));
    case WM_COMMAND:
      switch (wparam) {
        case IDOK:
          InsertLineBreak(dialog);
          return TRUE;
        case IDC_EDIT_ADD_FILES:
          Leave(dialog, kStateAttachments);
          return TRUE;
        case IDC_EDIT_ENVELOPE:
          Leave(dialog, kStateEnvelope);
          return TRUE;
        case IDC_EDIT_DELIVER:
          Deliver(dialog);
          return TRUE;
        case IDC_EDIT_CANCEL:
        case IDCANCEL:
          // The composition ends and its record is released: the text needs no storing.
          EndEditor(dialog, kStateEnd);
          return TRUE;
        default:
          return FALSE;
      }
    default:
      return FALSE;
  }
}

int RunEditorDialog(HWND owner, bool reply) {
  const int state = DialogBox(instance, reply ? "MAILREPLY" : "TRANSMIT", owner, DLGCREATEMES);
  // A negative result means that the dialog could not be run; it names no next step, so the
  // composition ends.
  return state < 0 ? kStateEnd : state;
}

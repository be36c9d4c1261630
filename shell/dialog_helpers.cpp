/*
 * Wraps the messages and platform calls for dialog controls in plain functions. The Dlg functions
 * do the work, many of them through Send, which addresses a control by its dialog and identifier.
 * The short names at the end only fill in current_dialog, so they reach the intended controls only
 * while that variable names the right dialog; TranslateDialogEvent sets it for each message it is
 * given.
 */
#include "shell/dialog_helpers.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "shell/shell_state.h"

namespace {

// The cast to int keeps the list's error answers as negative numbers that callers can test with a
// plain comparison.
int Send(HWND dialog, int id, UINT message, WPARAM wparam, LPARAM lparam) {
  return static_cast<int>(SendDlgItemMessage(dialog, id, message, wparam, lparam));
}

LPARAM TextParam(const char* text) { return reinterpret_cast<LPARAM>(text); }

// Narrowing to a word first turns -1 into 65535, the 16-bit form of -1, whatever the width of
// WPARAM.
WPARAM Position(int position) { return static_cast<WPARAM>(static_cast<WORD>(position)); }

}  // namespace

int DlgInsertLine(HWND dialog, int id, int position, const char* text) {
  return Send(dialog, id, LB_INSERTSTRING, Position(position), TextParam(text));
}

int DlgAddLine(HWND dialog, int id, const char* text) { return Send(dialog, id, LB_ADDSTRING, 0, TextParam(text)); }

int DlgDeleteLine(HWND dialog, int id, int position) {
  // The position is not looked at here, and the answer is that of the reset message. Longer lists
  // return the answer of LB_DELETESTRING: the number of lines left, or a negative number when the
  // position has no line.
  if (DlgCountLines(dialog, id) == 1) return Send(dialog, id, LB_RESETCONTENT, 0, 0);
  return Send(dialog, id, LB_DELETESTRING, Position(position), 0);
}

int DlgCountLines(HWND dialog, int id) { return Send(dialog, id, LB_GETCOUNT, 0, 0); }

int DlgLineText(HWND dialog, int id, int position, char* buffer, int size) {
  // There is no room even for the NUL, so the buffer is not touched.
  if (size <= 0) return -1;
  // Emptied before the list is asked, so a caller that ignores a negative answer finds an empty
  // string and no stale text.
  buffer[0] = '\0';
  const int length = DlgLineLength(dialog, id, position);
  if (length < 0) return length;
  // The list copies whole lines: read into room of the line's own size, then cut.
  std::string line(static_cast<size_t>(length) + 1, '\0');
  Send(dialog, id, LB_GETTEXT, Position(position), reinterpret_cast<LPARAM>(line.data()));
  // One byte is set aside for the NUL: FIRST read into 4 bytes keeps min(5, 3) = 3 characters,
  // FIR, while the result is still 5. A result of size or more therefore tells the caller that the
  // line was cut.
  const size_t kept = std::min(static_cast<size_t>(length), static_cast<size_t>(size - 1));
  std::memcpy(buffer, line.data(), kept);
  buffer[kept] = '\0';
  return length;
}

int DlgLineLength(HWND dialog, int id, int position) {
  return Send(dialog, id, LB_GETTEXTLEN, Position(position), 0);
}

int DlgIsLineSelected(HWND dialog, int id, int position) {
  // LB_GETSEL answers a negative number for a position without a line; the test for more than 0
  // makes that read as not selected.
  return Send(dialog, id, LB_GETSEL, Position(position), 0) > 0 ? 1 : 0;
}

void DlgSetLineSelection(HWND dialog, int id, int position, int state) {
  // The arguments are the other way round from the neighbouring messages: the state goes in wParam
  // and the position in the low word of lParam.
  Send(dialog, id, LB_SETSEL, state != 0 ? TRUE : FALSE, MAKELPARAM(static_cast<WORD>(position), 0));
}

int DlgCurrentLine(HWND dialog, int id) { return Send(dialog, id, LB_GETCURSEL, 0, 0); }

// Position -1 leaves no line current.
void DlgSetCurrentLine(HWND dialog, int id, int position) { Send(dialog, id, LB_SETCURSEL, Position(position), 0); }

int DlgFindLine(HWND dialog, int id, const char* text) {
  // The search begins after the given position, so -1 makes it begin with the top line.
  return Send(dialog, id, LB_SELECTSTRING, Position(-1), TextParam(text));
}

void DlgEmptyList(HWND dialog, int id) { Send(dialog, id, LB_RESETCONTENT, 0, 0); }

void DlgRedrawControl(HWND dialog, int id, BOOL on) {
  HWND control = GetDlgItem(dialog, id);
  SendMessage(control, WM_SETREDRAW, on ? TRUE : FALSE, 0);
  if (!on) return;
  // Changes made while painting was off were not drawn, so the whole control is marked;
  // UpdateWindow then paints it before returning, without waiting for the message loop.
  InvalidateRect(control, nullptr, TRUE);
  UpdateWindow(control);
}

int DlgGetFieldText(HWND dialog, int id, char* buffer) {
  // The size passed counts the NUL, hence the added 1: all 1000 characters can arrive.
  return GetDlgItemText(dialog, id, buffer, kFieldTextLimit + 1);
}

void DlgSetFieldText(HWND dialog, int id, const char* text) { SetDlgItemText(dialog, id, text); }

// Gives the full length, which can be more than DlgGetFieldText copies: a field of 1200 characters
// answers 1200 and is read as 1000.
int DlgFieldTextLength(HWND dialog, int id) { return Send(dialog, id, WM_GETTEXTLENGTH, 0, 0); }

void DlgLimitFieldText(HWND dialog, int id, int count) { Send(dialog, id, EM_LIMITTEXT, static_cast<WPARAM>(count), 0); }

int DlgIsBoxChecked(HWND dialog, int id) { return static_cast<int>(IsDlgButtonChecked(dialog, id)); }

void DlgSetBoxCheck(HWND dialog, int id, int state) { CheckDlgButton(dialog, id, static_cast<UINT>(state)); }

void DlgCheckRadio(HWND dialog, int first, int last, int id) { CheckRadioButton(dialog, first, last, id); }

void DlgEnableItem(HWND dialog, int id, BOOL on) { EnableWindow(GetDlgItem(dialog, id), on ? TRUE : FALSE); }

// These forms read current_dialog anew at each call, so a message translated for another dialog in
// between redirects the calls that follow.
int InsertLine(int id, int position, const char* text) { return DlgInsertLine(current_dialog, id, position, text); }
int AddLine(int id, const char* text) { return DlgAddLine(current_dialog, id, text); }
int DeleteLine(int id, int position) { return DlgDeleteLine(current_dialog, id, position); }
int CountLines(int id) { return DlgCountLines(current_dialog, id); }
int LineText(int id, int position, char* buffer, int size) {
  return DlgLineText(current_dialog, id, position, buffer, size);
}
int LineLength(int id, int position) { return DlgLineLength(current_dialog, id, position); }
int IsLineSelected(int id, int position) { return DlgIsLineSelected(current_dialog, id, position); }
void SetLineSelection(int id, int position, int state) { DlgSetLineSelection(current_dialog, id, position, state); }
int CurrentLine(int id) { return DlgCurrentLine(current_dialog, id); }
void SetCurrentLine(int id, int position) { DlgSetCurrentLine(current_dialog, id, position); }
int FindLine(int id, const char* text) { return DlgFindLine(current_dialog, id, text); }
void EmptyList(int id) { DlgEmptyList(current_dialog, id); }
void RedrawControl(int id, BOOL on) { DlgRedrawControl(current_dialog, id, on); }
int GetFieldText(int id, char* buffer) { return DlgGetFieldText(current_dialog, id, buffer); }
void SetFieldText(int id, const char* text) { DlgSetFieldText(current_dialog, id, text); }
int FieldTextLength(int id) { return DlgFieldTextLength(current_dialog, id); }
void LimitFieldText(int id, int count) { DlgLimitFieldText(current_dialog, id, count); }
int IsBoxChecked(int id) { return DlgIsBoxChecked(current_dialog, id); }
void SetBoxCheck(int id, int state) { DlgSetBoxCheck(current_dialog, id, state); }
void CheckRadio(int first, int last, int id) { DlgCheckRadio(current_dialog, first, last, id); }
void EnableItem(int id, BOOL on) { DlgEnableItem(current_dialog, id, on); }

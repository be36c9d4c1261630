// The dialogs' helpers for their controls: one call to add a line to a list, read a field or
// tick a box, instead of a window message. Each helper comes twice: with the dialog as its
// first argument (the Dlg family) and without it, working on current_dialog (the modeless
// dialog whose message is being handled). Controls are named by their identifier; list
// positions count from 0 and -1 as an insert position means the end.
#pragma once

#include "platform/user/user.h"

// The longest text the field helpers copy; a buffer for them holds this and the NUL.
constexpr int kFieldTextLimit = 1000;

// With a dialog.
int DlgInsertLine(HWND dialog, int id, int position, const char* text);
int DlgAddLine(HWND dialog, int id, const char* text);  // the line's position
// A list that holds exactly one line is emptied, whatever the position.
int DlgDeleteLine(HWND dialog, int id, int position);
int DlgCountLines(HWND dialog, int id);
// Copies the line, cut to size - 1 characters; the line's length, or negative when none.
int DlgLineText(HWND dialog, int id, int position, char* buffer, int size);
int DlgLineLength(HWND dialog, int id, int position);
int DlgIsLineSelected(HWND dialog, int id, int position);  // 1 or 0
void DlgSetLineSelection(HWND dialog, int id, int position, int state);
int DlgCurrentLine(HWND dialog, int id);  // negative when none
void DlgSetCurrentLine(HWND dialog, int id, int position);
// Makes current the first line from the top that begins with the text (letter case
// ignored); its position, negative when none.
int DlgFindLine(HWND dialog, int id, const char* text);
void DlgEmptyList(HWND dialog, int id);
// Off stops the control's painting; on repaints the whole control at once.
void DlgRedrawControl(HWND dialog, int id, BOOL on);
// Copies at most kFieldTextLimit characters into `buffer` (kFieldTextLimit + 1 bytes).
int DlgGetFieldText(HWND dialog, int id, char* buffer);
void DlgSetFieldText(HWND dialog, int id, const char* text);
int DlgFieldTextLength(HWND dialog, int id);
void DlgLimitFieldText(HWND dialog, int id, int count);
int DlgIsBoxChecked(HWND dialog, int id);
void DlgSetBoxCheck(HWND dialog, int id, int state);
void DlgCheckRadio(HWND dialog, int first, int last, int id);
void DlgEnableItem(HWND dialog, int id, BOOL on);

// On current_dialog.
int InsertLine(int id, int position, const char* text);
int AddLine(int id, const char* text);
int DeleteLine(int id, int position);
int CountLines(int id);
int LineText(int id, int position, char* buffer, int size);
int LineLength(int id, int position);
int IsLineSelected(int id, int position);
void SetLineSelection(int id, int position, int state);
int CurrentLine(int id);
void SetCurrentLine(int id, int position);
int FindLine(int id, const char* text);
void EmptyList(int id);
void RedrawControl(int id, BOOL on);
int GetFieldText(int id, char* buffer);
void SetFieldText(int id, const char* text);
int FieldTextLength(int id);
void LimitFieldText(int id, int count);
int IsBoxChecked(int id);
void SetBoxCheck(int id, int state);
void CheckRadio(int first, int last, int id);
void EnableItem(int id, BOOL on);

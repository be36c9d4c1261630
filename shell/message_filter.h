// The dialog-message filter: one registry of up to 16 windows, each subclassed with FILTERPROC,
// that gives modeless dialogs their keyboard handling and lets edit controls act as read-only
// viewers or keep their selection while another control has the focus.
#pragma once

#include "platform/user/user.h"

struct FilterSlot {
  WORD end_marker = 0;       // 1 only in the extra slot after the last one
  WORD free = 0;             // 1: the slot is not in use
  HWND window = 0;
  WNDPROC own_procedure = nullptr;  // from before the subclassing, put back on removal
  WORD dialog_keys = 0;      // offer queued messages to the window as a dialog
  WORD read_only = 0;        // an edit control the keyboard must not change
  WORD keep_selection = 0;   // an edit control whose selection survives losing the focus
  WORD own_paint = 0;        // the window's painting is done by its dialog
  DWORD saved_selection = 0; // start in the low word, end in the high word
};

constexpr int kFilterSlots = 16;
// The registry: 16 slots and the end-marker slot.
extern FilterSlot filter_registry[kFilterSlots + 1];

// Paints a window registered with `own_paint` between BeginPaint and EndPaint; the dialog
// that owns such a window sets it.
using FilterPainter = void (*)(HWND window, HDC dc);
extern FilterPainter filter_own_painter;

void InitMessageFilter(FilterSlot* registry, int slots);
void ClearFilterSlot(FilterSlot* description);
// Returns 1, or 0 when all slots are in use (the window is then left as it was).
int RegisterFilteredWindow(const FilterSlot* description, FilterSlot* registry);
// Returns 1, or 0 when the window is not registered.
int UnregisterFilteredWindow(HWND window, FilterSlot* registry);
// Returns 1 when a registered dialog took the message; the loop dispatches it only on 0.
int FilterDialogMessage(FilterSlot* registry, MSG* message);

LRESULT FILTERPROC(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

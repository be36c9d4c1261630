/*
 * Subclasses registered windows and changes how they treat focus, painting and keys, according to
 * the flags in their slot. Registration copies a description into a free slot and puts FILTERPROC
 * in front of the window's procedure; FILTERPROC finds the slot again by window and passes on what
 * it does not consume. The message loop separately offers queued messages to the slots marked as
 * dialogs. Walks over a registry stop only at its end marker, so InitMessageFilter must run before
 * the other calls.
 */
#include "shell/message_filter.h"

FilterSlot filter_registry[kFilterSlots + 1];
FilterPainter filter_own_painter = nullptr;

namespace {

// Replaces the window's procedure; returns the one it had.
WNDPROC SubclassWindow(HWND window, WNDPROC procedure) {
  return reinterpret_cast<WNDPROC>(SetWindowLong(window, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(procedure)));
}

FilterSlot* FindSlot(FilterSlot* registry, HWND window) {
  for (FilterSlot* slot = registry; slot->end_marker == 0; ++slot) {
    if (slot->free == 0 && slot->window == window) return slot;
  }
  return nullptr;
}

// The keys a read-only viewer still takes: mouse button 1, Tab, the shift keys, Caps Lock,
// Space, the paging and arrow keys, Select, Print and Help.
bool ReadOnlyKeyPasses(WPARAM key) {
  // Insert (45) and Delete (46) fall in the gap between 42 and 47; Backspace (8) and Enter (13)
  // are missing as well.
  return key == 1 || key == 9 || (key >= 16 && key <= 18) || key == 20 || (key >= 32 && key <= 42) || key == 47;
}

}  // namespace

void InitMessageFilter(FilterSlot* registry, int slots) {
  for (int i = 0; i < slots; ++i) {
    ClearFilterSlot(&registry[i]);
    registry[i].free = 1;
  }
  // The marker goes at index `slots`, so the array must have one element more than the number
  // passed.
  ClearFilterSlot(&registry[slots]);
  registry[slots].end_marker = 1;
}

void ClearFilterSlot(FilterSlot* description) { *description = FilterSlot{}; }

int RegisterFilteredWindow(const FilterSlot* description, FilterSlot* registry) {
  for (FilterSlot* slot = registry; slot->end_marker == 0; ++slot) {
    if (slot->free == 0) continue;
    *slot = *description;
    // A marker copied from the description would end later walks here and hide the slots behind
    // it.
    slot->end_marker = 0;
    slot->own_procedure = SubclassWindow(description->window, FILTERPROC);
    slot->free = 0;
    return 1;
  }
  return 0;
}

int UnregisterFilteredWindow(HWND window, FilterSlot* registry) {
  FilterSlot* slot = FindSlot(registry, window);
  if (slot == nullptr) return 0;
  slot->free = 1;
  // A window that is already destroyed has no procedure to restore, but its slot is still given
  // back.
  if (IsWindow(window)) SubclassWindow(window, slot->own_procedure);
  ClearFilterSlot(slot);
  // Clearing sets `free` to 0, which means in use, so it has to be set again.
  slot->free = 1;
  return 1;
}

int FilterDialogMessage(FilterSlot* registry, MSG* message) {
  for (FilterSlot* slot = registry; slot->end_marker == 0; ++slot) {
    if (slot->free != 0 || slot->dialog_keys == 0 || !IsWindow(slot->window)) continue;
    if (IsDialogMessage(slot->window, message)) return 1;
  }
  return 0;
}

LRESULT FILTERPROC(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // A window procedure gets no registry argument, so the lookup uses filter_registry; a window
  // registered in another array would not be found.
  FilterSlot* slot = FindSlot(filter_registry, window);
  if (slot == nullptr) {
    MessageBox(0, "I can't activate the filter.", "Error", MB_OK | MB_ICONHAND | MB_SYSTEMMODAL);
    // No procedure of the window is known to pass the message to.
    return DefWindowProc(window, message, wparam, lparam);
  }
  switch (message) {
    case WM_SETFOCUS:
      if (slot->keep_selection) {
        SendMessage(window, EM_SETSEL, 0, static_cast<LPARAM>(slot->saved_selection));
      }
      break;
    case WM_KILLFOCUS:
      if (slot->keep_selection) {
        slot->saved_selection = static_cast<DWORD>(SendMessage(window, EM_GETSEL, 0, 0));
      }
      break;
    case WM_PAINT:
      if (slot->own_paint) {
        PAINTSTRUCT paint;
        // BeginPaint and EndPaint run even without a painter, since they validate the window and
        // WM_PAINT would otherwise keep coming.
        HDC dc = BeginPaint(window, &paint);
        if (filter_own_painter != nullptr) filter_own_painter(window, dc);
        EndPaint(window, &paint);
        return 0;
      }
      break;
    case WM_KEYDOWN:
    case WM_KEYUP:
      if (slot->read_only && !ReadOnlyKeyPasses(wparam)) return 0;
      break;
    case WM_CHAR:
    case WM_CUT:
    case WM_CLEAR:
      if (slot->read_only) return 0;
      break;
    default:
      break;
  }
  return CallWindowProc(slot->own_procedure, window, message, wparam, lparam);
}

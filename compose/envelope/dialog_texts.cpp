/*
 * Copies the text of a global block or a dialog control into a string the caller owns, so no lock
 * is left behind.
 */
#include "compose/envelope/dialog_texts.h"

#include <algorithm>

#include "shell/block_memory.h"

std::string BlockText(HGLOBAL block) {
  if (block == 0) return std::string();
  const auto* text = static_cast<const char*>(LockBlock(block));
  if (text == nullptr) return std::string();
  std::string copy(text, std::find(text, text + GlobalSize(block), '\0'));
  UnlockBlock(block);
  return copy;
}

std::string ControlText(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  // One byte more than the text for the NUL that GetWindowText writes; the resize drops it again.
  std::string text(static_cast<size_t>(GetWindowTextLength(control)) + 1, '\0');
  text.resize(static_cast<size_t>(GetWindowText(control, text.data(), static_cast<int>(text.size()))));
  return text;
}

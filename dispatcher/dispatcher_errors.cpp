// The boxes and texts for failed Dispatcher results.
#include <cstring>

#include "dispatcher/dispatcher_link.h"
#include "shell/errors.h"

const char* DispatcherErrorText() {
  const int code = DispatcherFetchErrorText(message_buffer, sizeof message_buffer);
  switch (code) {
    case -105:
      return "Network service not available.";
    case -103:
      return "Too many applications for Dispatcher.";
    case -102:
      return "A valid Username and Password is required.";
    default:
      return message_buffer;
  }
}

int ReportDispatcherError(HWND owner, int result) {
  if (result >= 0) return 0;
  constexpr const char* kCaption = "SORRY!";
  switch (result) {
    case -103:
      ShowBox(owner, BOXF_EXCLAIM, kCaption, "Too many applications for Dispatcher.", nullptr);
      break;
    case -102:
    case -29:
      ShowBox(owner, BOXF_EXCLAIM, kCaption, "Incorrect username or password.", nullptr);
      break;
    case -8:
      DispatcherFetchErrorText(message_buffer, sizeof message_buffer);
      ShowBox(owner, BOXF_EXCLAIM, kCaption, message_buffer, nullptr);
      break;
    default:
      break;
  }
  return result;
}

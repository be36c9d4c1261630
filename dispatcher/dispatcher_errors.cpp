// The boxes and texts for failed Dispatcher results.
#include <cstring>

#include "dispatcher/dispatcher_link.h"
#include "shell/errors.h"

// The result code picks a fixed text or the one just fetched. The fetched text lives in the shared
// message_buffer, so it must be used before that buffer is written again.
const char* DispatcherErrorText() {
  const int code = DispatcherFetchErrorText(message_buffer, sizeof message_buffer);
  switch (code) {
    case DERR_NO_SERVICE:
      return "Network service not available.";
    case DERR_TOO_MANY_APPS:
      return "Too many applications for Dispatcher.";
    case DERR_PASSWORD:
      return "A valid Username and Password is required.";
    default:
      return message_buffer;
  }
}

// Returns the failure code even where no box is shown, as for codes not listed here; results of 0
// and above become 0.
int ReportDispatcherError(HWND owner, int result) {
  if (result >= 0) return 0;
  constexpr const char* kCaption = "SORRY!";
  switch (result) {
    case DERR_TOO_MANY_APPS:
      ShowBox(owner, BOXF_EXCLAIM, kCaption, "Too many applications for Dispatcher.", nullptr);
      break;
    case DERR_PASSWORD:
    case DERR_NAME_REFUSED:
      ShowBox(owner, BOXF_EXCLAIM, kCaption, "Incorrect username or password.", nullptr);
      break;
    case DERR_TEXT_WAITING:
      // This code carries no text itself, so the text is fetched first.
      DispatcherFetchErrorText(message_buffer, sizeof message_buffer);
      ShowBox(owner, BOXF_EXCLAIM, kCaption, message_buffer, nullptr);
      break;
    default:
      break;
  }
  return result;
}

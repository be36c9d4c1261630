/*
 * Moves a route between a dialog control and a memory block holding its text. Reading cuts the
 * text to kRouteTextLimit, validates it and only then allocates a block, so the caller receives a
 * block only when every check has passed.
 */
#include "namesui/route_field.h"

#include <cstdio>
#include <cstring>

#include "compose/route_parser.h"
#include "names/name_table.h"
#include "platform/kernel/text.h"
#include "shell/block_memory.h"
#include "shell/dialog_helpers.h"
#include "shell/errors.h"

namespace {

constexpr int kComposedWarning = -11010;

bool Blank(const char* text) { return text[std::strspn(text, " ")] == '\0'; }

// Reads into kFieldTextLimit bytes rather than kRouteTextLimit, so an overlong route measures as
// too long instead of being cut to fit.
int RouteLength(HGLOBAL route) {
  char text[kFieldTextLimit + 1];
  ReadRouteText(route, text, sizeof text);
  return static_cast<int>(std::strlen(text));
}

}  // namespace

int TakeRouteField(HWND dialog, int id, bool canonical, HGLOBAL* route) {
  *route = 0;
  char text[kFieldTextLimit + 1] = "";
  DlgGetFieldText(dialog, id, text);
  text[kRouteTextLimit] = '\0';
  if (!canonical) AnsiUpper(text);
  if (const int checked = ValidateRouteText(text); checked < 0) return checked;
  if (Blank(text)) return 0;
  HGLOBAL made = MakeRouteText(text);
  if (made == 0) return ReportError(dialog, -500);
  if (canonical) {
    if (NormalizeRouteText(made) < 0) {
      FreeBlock(&made);
      return ReportError(dialog, -500);
    }
    // The canonical form puts a blank after each comma, which can make a route too long for
    // its field in the name file.
    if (RouteLength(made) > kRouteTextLimit) {
      FreeBlock(&made);
      std::snprintf(message_buffer, sizeof message_buffer, "A route has at most %d characters.", kRouteTextLimit);
      return ReportError(dialog, kComposedWarning);
    }
    char normal[kRouteTextLimit + 1];
    ReadRouteText(made, normal, sizeof normal);
    // Relies on FreeBlock setting made to 0, because made is handed to the caller next.
    if (Blank(normal)) FreeBlock(&made);
  }
  *route = made;
  return 0;
}

void ShowRouteField(HWND dialog, int id, HGLOBAL route) {
  char text[kRouteTextLimit + 1];
  ReadRouteText(route, text, sizeof text);
  DlgSetFieldText(dialog, id, text);
}

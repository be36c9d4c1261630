/*
 * Prints one names table through the print engine. PrintNamesList opens the job, writes the
 * heading and hands over to one of three routines by kind; each of them tests the table's count
 * first, then walks the names and sends the lines of each entry. What OpenPrintJob returns is not
 * tested, because the engine's calls do nothing without a job.
 */
#include "print/names_report.h"

#include <string>

#include "print/print_engine.h"
#include "shell/shell_state.h"

namespace {

// Indexed by NameKind, so the order here must follow that enumeration.
const char* const kHeadings[kNameKindCount] = {"Auto Login List", "Personal Address Book Contents",
                                               "Personal Mailing Lists", "Public Address Book Contents",
                                               "Public Mailing Lists"};

// `indent` blanks, the name, blanks up to 25 characters past its start, and the route when
// there is one.
std::string NameAndRoute(int indent, const char* name, const char* route) {
  std::string line(static_cast<size_t>(indent), ' ');
  line += name;
  size_t length = std::string(name).size();
  // A name of 25 characters or more gets no padding and its route follows directly. With indent 5,
  // CARLA gets 20 blanks and its route starts at column 30.
  if (length < 25) line.append(25 - length, ' ');
  if (route != nullptr) line += route;
  return line;
}

std::string RouteOf(HGLOBAL route) {
  char text[kRouteTextLimit + 1];
  ReadRouteText(route, text, sizeof text);
  return text;
}

void PrintLogins(HWND owner) {
  if (name_tables[Logins].count == 0) {
    PrintLine(owner, "Auto Login list is empty");
    return;
  }
  ForEachName(Logins, [owner](const char* name) {
    NameRecord record;
    GetName(name, Logins, &record);
    // An empty password field prints as ON, a filled one as OFF.
    std::string line = std::string("     ") + name +
                       (record.password[0] == '\0' ? " (Auto Password ON)" : " (Auto Password OFF)");
    PrintLine(owner, line.c_str());
    return true;
  });
}

void PrintAddressBook(HWND owner, NameKind kind) {
  if (name_tables[kind].count == 0) {
    PrintLine(owner, "Address book is empty");
    return;
  }
  // The text carries its own line end and PrintLine adds another, which leaves a blank line under
  // the titles.
  PrintLine(owner, "     Name                      Route\r\n");
  ForEachName(kind, [owner, kind](const char* name) {
    NameRecord record;
    GetName(name, kind, &record);
    std::string route = RouteOf(record.route);
    PrintLine(owner, NameAndRoute(5, name, record.route != 0 ? route.c_str() : nullptr).c_str());
    return true;
  });
}

void PrintMailingLists(HWND owner, NameKind kind) {
  if (name_tables[kind].count == 0) {
    PrintLine(owner, "Mailing List is empty");
    return;
  }
  PrintLine(owner, "Group   User                      Route\r\n");
  ForEachName(kind, [owner, kind](const char* name) {
    NameRecord list;
    GetName(name, kind, &list);
    PrintLine(owner, name);
    ForEachMember(list, [owner](const char* member, const char* route) {
      PrintLine(owner, NameAndRoute(8, member, route).c_str());
      return true;
    });
    PrintLine(owner, "");
    return true;
  });
}

}  // namespace

void PrintNamesList(NameKind kind) {
  // Must come before kHeadings is indexed.
  if (kind < 0 || kind >= kNameKindCount) return;
  HWND owner = main_window;
  OpenPrintJob("Names List", owner);
  PrintLine(owner, kHeadings[kind]);
  PrintLine(owner, "");
  if (kind == Logins) {
    PrintLogins(owner);
  } else if (IsListKind(kind)) {
    PrintMailingLists(owner, kind);
  } else {
    PrintAddressBook(owner, kind);
  }
  // Sends the last page and leaves the next one clean, so ClosePrintJob adds no empty page.
  NewPage(owner);
  ClosePrintJob(owner);
}

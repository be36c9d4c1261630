/*
 * Answers DDE window messages and turns bracketed execute strings into delivered messages.
 * HandleDdeMessage is the way in: it answers an initiate or a terminate on the spot and puts an
 * execute in a queue, from which one string at a time is read, split into commands, run and
 * acknowledged. A SENDSTR is parsed into a record, given a logged-in sender and passed to the
 * installed delivery. The queue, the busy flag and the delivery pointer are global, so
 * InstallMessageDelivery has to run before a SENDSTR can send.
 */
#include "dde/dde_server.h"

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "compose/delivery_log.h"
#include "dde/execute_scan.h"
#include "dde/message_command.h"
#include "mailbox/message_record.h"
#include "names/name_table.h"
#include "platform/user/user.h"
#include "shell/block_memory.h"
#include "shell/errors.h"

const DdeCommand DdeCommandTable[2] = {{"SENDSTR", DDE_COMMAND_SENDSTR}, {"NOP", DDE_COMMAND_NOP}};

namespace {

MessageDelivery installed_delivery = nullptr;

// An execute that arrived while another one ran (inside a box's or delivery's own loop); it
// is run once that one is done, since the route tree and the cipher state are global.
struct WaitingExecute {
  HWND window;
  HWND client;
  HGLOBAL block;
};
// Holds handles, not text: a block is read only when its turn comes, so it has to stay valid until
// its acknowledgement.
std::deque<WaitingExecute> waiting_executes;
bool executing = false;

std::string AtomName(ATOM atom, int size) {
  std::string name(static_cast<size_t>(size), '\0');
  const UINT length = atom == 0 ? 0 : GlobalGetAtomName(atom, name.data(), size);
  // Cuts off the NUL padding, which would make the comparison with the service or topic fail; atom
  // 0 gives an empty name that matches neither.
  name.resize(length);
  return name;
}

// An empty `from_name` becomes the first login in table order (-12001 shown when nobody is
// logged in); another one must be logged in (-11036 shown otherwise). 0 or the code.
int CheckDdeSender(HWND window, char* from_name) {
  if (from_name[0] == '\0') {
    ForEachName(Logins, [from_name](const char* login) {
      std::strncpy(from_name, login, kNameSize - 1);
      from_name[kNameSize - 1] = '\0';
      return false;
    });
    if (from_name[0] != '\0') return 0;
    return ReportError(window, DDE_NOBODY_LOGGED_IN);
  }
  if (NameExists(from_name, Logins)) return 0;
  return ReportError(window, DDE_SENDER_NOT_LOGGED_IN);
}

WORD SendString(HWND window, const std::string& argument) {
  if (argument.size() < 2) return DDE_RETURN_NOT_SENT;
  // The argument arrives with its quotes: the 11 characters of "SUBJECT:a" become the 9 between
  // them.
  const std::string command = argument.substr(1, argument.size() - 2);
  MessageRecord record;
  InitMessageRecord(&record);
  WORD code = DDE_RETURN_NOT_SENT;
  // The parse comes first because it fills from_name; the sender check then replaces an empty one
  // before delivery sees the record.
  if (ParseMessageCommand(command.c_str(), &record) >= 0 && CheckDdeSender(window, record.from_name) >= 0 && installed_delivery) {
    // A failure logged earlier must not be blamed on this delivery, so the log counts only when it
    // reaches SEVERITY_FAILURE during the call.
    const bool failed_before = LowestSeverity() <= SEVERITY_FAILURE;
    const int delivered = installed_delivery(&record);
    const bool failed_now = !failed_before && LowestSeverity() <= SEVERITY_FAILURE;
    code = delivered < 0 || failed_now ? DDE_RETURN_DELIVERY_FAILED : DDE_RETURN_OK;
  }
  ReleaseMessageRecord(&record);
  return code;
}

WORD RunCommand(HWND window, const std::string& command) {
  const DdeCommandParts parts = SplitDdeCommand(command);
  for (const DdeCommand& entry : DdeCommandTable) {
    if (parts.name != entry.name) continue;
    if (entry.number == DDE_COMMAND_SENDSTR) return SendString(window, parts.argument);
    return DDE_RETURN_OK;
  }
  // An unknown name costs a box but leaves the status alone, and the commands after it still run.
  ReportError(window, DDE_ILLEGAL_NAME, parts.name.c_str());
  return DDE_RETURN_OK;
}

void AnswerExecute(HWND window, HWND client, HGLOBAL block) {
  const char* locked = static_cast<const char*>(LockBlock(block));
  // A block that is not NUL-terminated is read to its end only.
  const std::string text = locked == nullptr ? std::string() : std::string(locked, strnlen(locked, GlobalSize(block)));
  if (locked != nullptr) UnlockBlock(block);
  bool rejected = false;
  const WORD status = RunExecuteString(window, text.c_str(), &rejected);
  // Posted before the box below, so that the client's answer does not wait for the user to close
  // it.
  PostMessage(client, WM_DDE_ACK, window, MAKELPARAM(status, block));
  if (rejected) ReportError(window, DDE_ILLEGAL_EXECUTE);
}

void Execute(HWND window, HWND client, HGLOBAL block) {
  waiting_executes.push_back({window, client, block});
  // A nested call only queues; the outer call's loop runs the entry before it returns.
  if (executing) return;
  executing = true;
  while (!waiting_executes.empty()) {
    const WaitingExecute next = waiting_executes.front();
    waiting_executes.pop_front();
    AnswerExecute(next.window, next.client, next.block);
  }
  executing = false;
}

}  // namespace

MessageDelivery InstallMessageDelivery(MessageDelivery deliver) {
  const MessageDelivery previous = installed_delivery;
  installed_delivery = deliver;
  return previous;
}

WORD RunExecuteString(HWND window, const char* text, bool* rejected) {
  std::vector<std::string> commands;
  *rejected = !ScanExecuteString(text, &commands);
  WORD code = DDE_RETURN_OK;
  // Commands found before a syntax error run all the same. The highest code wins: 0, 2 and 1 give
  // 0x8002.
  for (const std::string& command : commands) {
    const WORD ran = RunCommand(window, command);
    if (ran > code) code = ran;
  }
  return *rejected ? 0 : static_cast<WORD>(DDE_ACK_ACCEPTED | code);
}

bool HandleDdeMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) {
  const HWND client = static_cast<HWND>(wparam);
  *result = 0;
  switch (message) {
    case WM_DDE_INITIATE: {
      const ATOM application = LOWORD(lparam), topic = HIWORD(lparam);
      if (AtomName(application, 128) == kDdeService && AtomName(topic, 256) == kDdeTopic)
        SendMessage(client, WM_DDE_ACK, window, MAKELPARAM(application, topic));
      return true;
    }
    case WM_DDE_TERMINATE:
      PostMessage(client, WM_DDE_TERMINATE, window, 0);
      return true;
    case WM_DDE_POKE:
      return true;
    case WM_DDE_EXECUTE:
      Execute(window, client, static_cast<HGLOBAL>(HIWORD(lparam)));
      return true;
  }
  return false;
}

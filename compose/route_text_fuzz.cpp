// Fuzz target for route texts: the tokenizer at the route and name-file limits, the canonical
// form, validation and a whole resolution with aliases and mailing lists into route strings.
// Buffers are exactly as large as their callers make them, so any overrun shows.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "compose/delivery_log.h"
#include "compose/route_parser.h"
#include "compose/route_token.h"
#include "compose/route_tree.h"
#include "config/settings.h"
#include "names/name_table.h"
#include "shell/block_memory.h"
#include "shell/errors.h"

namespace {

void AddEntry(NameKind kind, const char* name, const char* route) {
  NameRecord record = FreshNameRecord(kind);
  std::snprintf(record.name, sizeof record.name, "%s", name);
  if (route != nullptr) record.route = MakeRouteText(route);
  AddName(&record, kind);
}

void AddMemberOf(NameRecord* list, const char* name, const char* route) {
  NameRecord member = FreshNameRecord(list->kind);
  std::snprintf(member.name, sizeof member.name, "%s", name);
  if (route != nullptr) member.route = MakeRouteText(route);
  AddRecordMember(list, &member);
}

// The names cover shapes that make resolving hard: an alias whose route is a group (NAME), an
// alias that leads to a list behind a hop (PUB), and two lists that contain each other. *TEAM
// holds *SUB and *SUB holds *TEAM, so following members blindly would not end.
void SetUpNames() {
  AddEntry(PersonalAddressBook, "NAME", "GW:(A,B)");
  AddEntry(PublicAddressBook, "PUB", "P:*TEAM");
  NameRecord team = FreshNameRecord(PersonalLists);
  std::snprintf(team.name, sizeof team.name, "*TEAM");
  AddMemberOf(&team, "ANN", nullptr);
  AddMemberOf(&team, "*SUB", nullptr);
  AddMemberOf(&team, "BOB", "X:(Y,Z)");
  AddMemberOf(&team, "NAME", nullptr);
  AddName(&team, PersonalLists);
  NameRecord sub = FreshNameRecord(PublicLists);
  std::snprintf(sub.name, sizeof sub.name, "*SUB");
  AddMemberOf(&sub, "C", nullptr);
  AddMemberOf(&sub, "*TEAM", nullptr);
  AddName(&sub, PublicLists);
  InitDeliveryLog();
}

// Everything goes back before the memory layer shuts down, so leak checks stay quiet.
void ReleaseNames() {
  for (int kind = 0; kind < kNameKindCount; ++kind) FreeNameTable(static_cast<NameKind>(kind));
  FreeBlock(&delivery_log.texts);
  FreeBlock(&delivery_log.severities);
}

// Kind 0, the end of the text, and the negative errors end the loop. The tokenizer puts nothing
// but a NUL into the buffer's last byte, so a buffer without a NUL means that this rule was
// broken, and the trap stops the run.
void Tokenize(const std::string& text, int limit) {
  std::vector<char> buffer(TokenBufferSize(limit));
  const char* at = text.c_str();
  for (int kind = 1; kind > 0;) {
    at = NextRouteToken(at, buffer.data(), limit, &kind);
    if (std::memchr(buffer.data(), 0, buffer.size()) == nullptr) __builtin_trap();
  }
}

void DrainRouteStrings(WORD bit) {
  std::vector<char> buffer(RoutePoolSize() + kRouteStringSlack);
  RewindRouteStrings();
  // An error does not end the loop: -10203 is nonzero too, and the route that failed has already
  // lost its bit, so the next call moves on.
  while (NextRouteString(buffer.data(), buffer.size(), bit) != 0) {
    if (std::memchr(buffer.data(), 0, buffer.size()) == nullptr) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = false;
  if (!ready) {
    SetUpNames();
    std::atexit(ReleaseNames);
    ready = true;
  }
  const char* chars = reinterpret_cast<const char*>(data);
  const std::string text = size == 0 ? std::string() : std::string(chars, strnlen(chars, size));
  Tokenize(text, kRouteTokenLimit);
  Tokenize(text, 23);
  ValidateRouteText(text.c_str());

  HGLOBAL field = AllocBlock(static_cast<DWORD>(text.size() + 1));
  if (field == 0) return 0;
  std::memcpy(LockBlock(field), text.c_str(), text.size() + 1);
  UnlockBlock(field);
  if (BeginRouteTree() == 0) {
    ResetRouteParser();
    if (AddRecipientText(field, LIST_TO) == 0 && AddRecipientText(field, LIST_BCC) == 0) {
      SettleListBits();
      // Takes the raw input size, not the length of the text cut at its first NUL, so one text can
      // run in both modes: a lone A is 1 byte and gives compressed strings, A with a NUL behind it
      // is 2 bytes and gives single routes.
      compress_routes = size % 2;
      DrainRouteStrings(LIST_TO);
      DrainRouteStrings(LIST_BCC);
    }
  }
  // Also needed when the text was refused halfway, because the partly built tree still holds its
  // blocks.
  EndRouteTree();
  FreeBlock(&field);
  ClearDeliveryLog();
  return 0;
}

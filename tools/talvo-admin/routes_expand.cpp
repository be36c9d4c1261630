// talvo-admin routes expand [--to T] [--cc T] [--bcc T] [--message FILE] [name files...]
//                           [--compressed|--uncompressed] [--json]
//
// Resolves the To, CC and BCC texts as a delivery does, against the name files given, and
// prints the canonical texts, the route strings of each list and the delivery log lines.
// The first-hop check is left out: it needs the Dispatcher, which is reached only through
// the window manager of a desktop session.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "compose/delivery_log.h"
#include "compose/route_parser.h"
#include "compose/route_tree.h"
#include "config/settings.h"
#include "names/name_files.h"
#include "names/name_table.h"
#include "platform/kernel/bytes.h"
#include "shell/block_memory.h"
#include "shell/errors.h"
#include "tools/talvo-admin/admin_verbs.h"
#include "tools/talvo-admin/arguments.h"
#include "tools/talvo-admin/console_shell.h"
#include "tools/talvo-admin/dump_tree.h"
#include "tools/talvo-admin/host_files.h"
#include "tools/talvo-admin/message_lists.h"

namespace {

// One recipient list. The name is both the option after "--" and the key in the output, and the
// bit selects the list in the route tree. An absent text prints as null, which differs from a list
// given as empty.
struct Field {
  const char* name;
  WORD bit;
  std::optional<std::string> text;
};

// An empty path means the option was not given, and such entries are skipped when paths are mapped
// and files loaded.
struct NameFileOption {
  const char* option;
  NameKind kind;
  std::string path;
};

struct Options {
  Field fields[3] = {{"to", LIST_TO, {}}, {"cc", LIST_CC, {}}, {"bcc", LIST_BCC, {}}};
  // The order here is the load order. Both the list of host paths and LoadNameFiles walk this
  // array, and they must agree on it.
  NameFileOption files[4] = {{"--book", PersonalAddressBook, ""},
                             {"--lists", PersonalLists, ""},
                             {"--public-book", PublicAddressBook, ""},
                             {"--public-lists", PublicLists, ""}};
  std::string message;
  bool compressed = true;
  bool json = false;
};

// An option that takes a value consumes the next argument. When it comes last, has_value is false,
// no branch accepts it and parsing fails, as for an unknown word. A repeated option keeps its last
// value.
bool ParseOptions(const AdminArguments& arguments, Options* options) {
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    const bool has_value = i + 1 < arguments.size();
    bool known = true;
    if (argument == "--json") {
      options->json = true;
    } else if (argument == "--compressed" || argument == "--uncompressed") {
      options->compressed = argument == "--compressed";
    } else if (argument == "--message" && has_value) {
      options->message = arguments[++i];
    } else {
      known = false;
      for (Field& field : options->fields) {
        // The reference still names the option after i has moved on to its value, so the remaining
        // comparisons are not made against the value.
        if (argument == std::string("--") + field.name && has_value) {
          std::string text;
          if (!TextArgument(arguments[++i], &text)) return false;
          field.text = text;
          known = true;
        }
      }
      for (NameFileOption& file : options->files) {
        if (!known && argument == file.option && has_value) {
          file.path = arguments[++i];
          known = true;
        }
      }
    }
    if (!known) return false;
  }
  return true;
}

// Copies up to the terminator or the end of the block, whichever comes first. A block that cannot
// be locked reads as empty.
std::string BlockText(HGLOBAL block) {
  const auto* text = static_cast<const char*>(LockBlock(block));
  if (text == nullptr) return std::string();
  std::string out(text, strnlen(text, GlobalSize(block)));
  UnlockBlock(block);
  return out;
}

// The extra byte holds the terminator, so "ab" asks for 3 bytes. The caller owns the block and
// must free it.
HGLOBAL MakeBlock(const std::string& text) {
  HGLOBAL block = AllocBlock(static_cast<DWORD>(text.size() + 1));
  if (auto* bytes = static_cast<char*>(LockBlock(block))) {
    std::memcpy(bytes, text.c_str(), text.size() + 1);
    UnlockBlock(block);
  }
  return block;
}

// The recipient lists of a message file, for the fields not given on the command line.
bool TakeMessageLists(Options* options) {
  MessageLists lists;
  if (!ReadMessageLists(options->message, &lists)) return false;
  const std::optional<std::string>* texts[3] = {&lists.to, &lists.cc, &lists.bcc};
  for (int i = 0; i < 3; ++i) {
    // The command line wins, even with an empty text: after --to "" the message's To list is
    // ignored, while its CC and BCC lists are still taken.
    if (!options->fields[i].text) options->fields[i].text = *texts[i];
  }
  return true;
}

// Renders the shared report list from an index onwards. A count taken before a step thus picks out
// that step's reports, and 0 gives them all.
DumpNode ReportsNode(size_t from) {
  DumpNode reports = DumpNode::Array();
  for (size_t i = from; i < ReportedTexts().size(); ++i) {
    DumpNode node = DumpNode::Object();
    node.Add("code", static_cast<int64_t>(ReportedTexts()[i].code)).Add("text", ReportedTexts()[i].text);
    reports.Append(std::move(node));
  }
  return reports;
}

// Loads the name files given and runs the cycle checks as a login change does.
DumpNode LoadNameFiles(const Options& options, const std::vector<std::string>& dos_paths, bool* all_loaded) {
  DumpNode files = DumpNode::Array();
  // dos_paths holds only the files given, so it needs its own index. With just --lists and
  // --public-lists, entries 1 and 3 of the options use paths 0 and 1.
  size_t next = 0;
  for (const NameFileOption& file : options.files) {
    if (file.path.empty()) continue;
    const size_t reports_before = ReportedTexts().size();
    int error_line = 0;
    const int result = LoadNameFileFrom(file.kind, dos_paths[next++].c_str(), &error_line);
    if (result != 0) *all_loaded = false;
    DumpNode node = DumpNode::Object();
    node.Add("option", file.option).Add("file", file.path).Add("result", static_cast<int64_t>(result));
    node.Add("entries", static_cast<int64_t>(name_tables[file.kind].count));
    if (error_line > 0) node.Add("error_line", static_cast<int64_t>(error_line));
    node.Add("reported", ReportsNode(reports_before));
    files.Append(std::move(node));
  }
  // Runs once all files are loaded. A kind that fails is emptied so that no recipient is expanded
  // through its lists. The file's node was built earlier, so it keeps the loaded entry count, and
  // the -10104 report appears only in the overall list.
  for (NameKind kind : {PersonalLists, PublicLists}) {
    if (CheckListCycles(kind)) continue;
    ReportError(0, -10104);
    FreeNameTable(kind);
    *all_loaded = false;
  }
  return files;
}

// Collects the strings of one list. The walk's position is shared, so it is rewound for each list.
// Zero ends the walk, a negative value is reported and the walk goes on to the next string, and a
// positive value means the buffer holds a string.
DumpNode RouteStrings(WORD bit) {
  DumpNode strings = DumpNode::Array();
  std::vector<char> buffer(RoutePoolSize() + kRouteStringSlack);
  RewindRouteStrings();
  for (;;) {
    const int more = NextRouteString(buffer.data(), buffer.size(), bit);
    if (more == 0) break;
    if (more < 0) {
      ReportError(0, more);
      continue;
    }
    strings.Append(DumpNode::Text(buffer.data()));
  }
  return strings;
}

// Pairs each log text with its severity, kept in a separate block as 16-bit values: entry 3 is at
// byte offset 6. The index must advance with each NextLogEntry call, and severity prints as 0 when
// that block cannot be locked.
DumpNode LogNode() {
  DumpNode lines = DumpNode::Array();
  const auto* severities = static_cast<const uint8_t*>(LockBlock(delivery_log.severities));
  char text[80];
  WORD index = 0;
  for (int more = FirstLogEntry(10, text, sizeof text); more == 1; more = NextLogEntry(10, text, sizeof text), ++index) {
    DumpNode line = DumpNode::Object();
    line.Add("severity", static_cast<int64_t>(severities != nullptr ? bytes::GetU16(severities + 2 * index) : 0));
    line.Add("text", text);
    lines.Append(std::move(line));
  }
  if (severities != nullptr) UnlockBlock(delivery_log.severities);
  return lines;
}

int Usage() {
  std::fprintf(stderr,
               "usage: talvo-admin routes expand [--to T] [--cc T] [--bcc T] [--message FILE]\n"
               "         [--book F] [--lists F] [--public-book F] [--public-lists F]\n"
               "         [--compressed|--uncompressed] [--json]\n");
  return kExitUsage;
}

}  // namespace

// Gathers the texts, loads the name tables, builds the route tree from the three lists and only
// then reads strings and log back. The tree, tables and log are global state, so everything is
// rendered into the dump before the cleanup at the end.
int RunRoutesExpand(const AdminArguments& arguments) {
  Options options;
  if (!ParseOptions(arguments, &options)) return Usage();
  // Must come before the name files are loaded, because ReadMessageLists clears the reported
  // errors when it finishes and would wipe out theirs.
  if (!options.message.empty() && !TakeMessageLists(&options)) {
    std::fprintf(stderr, "talvo-admin: cannot open %s\n", options.message.c_str());
    return kExitUnreadable;
  }
  std::vector<std::string> host_paths;
  for (const NameFileOption& file : options.files) {
    if (!file.path.empty()) host_paths.push_back(file.path);
  }
  std::vector<std::string> dos_paths;
  std::string why;
  if (!host_paths.empty() && !MapHostFiles(host_paths, &dos_paths, &why)) {
    std::fprintf(stderr, "talvo-admin: %s\n", why.c_str());
    return kExitUnreadable;
  }

  bool all_loaded = true;
  DumpNode dump = DumpNode::Object();
  dump.Add("name_files", LoadNameFiles(options, dos_paths, &all_loaded));
  compress_routes = options.compressed ? TRUE : FALSE;
  dump.AddBool("compressed", options.compressed);

  // The result keeps the first failure, and the later steps that depend on it are skipped.
  int result = InitDeliveryLog();
  if (result == 0) result = BeginRouteTree();
  ResetRouteParser();
  DumpNode fields = DumpNode::Object();
  for (Field& field : options.fields) {
    if (!field.text) {
      fields.AddNull(field.name);
      continue;
    }
    HGLOBAL block = MakeBlock(*field.text);
    // After a failure the remaining lists are not added but still printed, as they were given. If
    // CC fails, BCC appears in its original form.
    if (result == 0) result = AddRecipientText(block, field.bit);
    fields.Add(field.name, BlockText(block));  // in canonical form once it was added
    FreeBlock(&block);
  }
  dump.Add("canonical", std::move(fields));
  dump.Add("result", static_cast<int64_t>(result));
  DumpNode strings = DumpNode::Object();
  if (result == 0) {
    // Done once, after all three lists are in the tree and before any route string is read.
    SettleListBits();
    for (const Field& field : options.fields) strings.Add(field.name, RouteStrings(field.bit));
  }
  dump.Add("route_strings", std::move(strings));
  dump.Add("log", LogNode());
  // Taken after RouteStrings, which can add reports of its own.
  dump.Add("reported", ReportsNode(0));  // everything, the name files' reports included
  // Reached after a failed result too, so cleanup does not depend on how far the work got. All
  // kinds are freed, whether or not a file was given for them.
  EndRouteTree();
  for (int kind = 0; kind < kNameKindCount; ++kind) FreeNameTable(static_cast<NameKind>(kind));
  FreeBlock(&delivery_log.texts);
  FreeBlock(&delivery_log.severities);

  const std::string out = options.json ? dump.RenderJson() : dump.RenderText();
  std::fwrite(out.data(), 1, out.size(), stdout);
  // A name file that failed to load or a failed cycle check makes the exit code invalid even when
  // route strings were produced.
  return result == 0 && all_loaded ? kExitOk : kExitInvalid;
}

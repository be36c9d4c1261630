// talvo-admin names check FILE [--kind K] [--json]
//
// Reads a name file with the client's own reader and reports whether it loads, the line of
// the first error and what the client would have shown. Stored passwords are never printed.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include "names/name_files.h"
#include "names/name_table.h"
#include "platform/kernel/text.h"
#include "tools/talvo-admin/admin_verbs.h"
#include "tools/talvo-admin/console_shell.h"
#include "tools/talvo-admin/dump_tree.h"
#include "tools/talvo-admin/host_files.h"

namespace {

struct KindName {
  const char* name;
  NameKind kind;
};
constexpr KindName kKinds[] = {{"logins", Logins},
                               {"book", PersonalAddressBook},
                               {"lists", PersonalLists},
                               {"public-book", PublicAddressBook},
                               {"public-lists", PublicLists}};

const char* NameOfKind(NameKind kind) {
  for (const KindName& entry : kKinds) {
    if (entry.kind == kind) return entry.name;
  }
  return "";
}

std::optional<NameKind> KindNamed(const std::string& name) {
  for (const KindName& entry : kKinds) {
    if (name == entry.name) return entry.kind;
  }
  return std::nullopt;
}

// The kind a file's first line stands for, as the client's Open dialog decides it.
std::optional<NameKind> KindOfHeader(const std::string& host_path) {
  std::ifstream in(host_path, std::ios::binary);
  std::string line;
  std::getline(in, line, '\r');
  if (line == "[YOUR]") return Logins;
  if (line == "[THEIR]") return PersonalAddressBook;
  if (line == "[MAILLIST]") return PersonalLists;
  return std::nullopt;
}

DumpNode ReportsNode() {
  DumpNode reports = DumpNode::Array();
  for (const ConsoleReport& report : ReportedTexts()) {
    DumpNode node = DumpNode::Object();
    node.Add("code", static_cast<int64_t>(report.code)).Add("text", report.text);
    reports.Append(std::move(node));
  }
  return reports;
}

int Usage() {
  std::fprintf(stderr, "usage: talvo-admin names check FILE [--kind logins|book|lists|public-book|public-lists] [--json]\n");
  return kExitUsage;
}

}  // namespace

int RunNamesCheck(const AdminArguments& arguments) {
  std::string file;
  std::optional<NameKind> kind;
  bool json = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == "--json") {
      json = true;
    } else if (arguments[i] == "--kind" && i + 1 < arguments.size()) {
      kind = KindNamed(arguments[++i]);
      if (!kind) return Usage();
    } else if (file.empty() && arguments[i].rfind("--", 0) != 0) {
      file = arguments[i];
    } else {
      return Usage();
    }
  }
  if (file.empty()) return Usage();
  std::vector<std::string> dos_paths;
  std::string why;
  if (!MapHostFiles({file}, &dos_paths, &why)) {
    std::fprintf(stderr, "talvo-admin: %s\n", why.c_str());
    return kExitUnreadable;
  }
  if (!kind) kind = KindOfHeader(file);
  if (!kind) {
    std::fprintf(stderr, "talvo-admin: %s: not a valid name file (give --kind for a [ROUTES] file)\n", file.c_str());
    return kExitInvalid;
  }

  int error_line = 0;
  const int result = LoadNameFileFrom(*kind, dos_paths[0].c_str(), &error_line);
  DumpNode dump = DumpNode::Object();
  dump.Add("file", file).Add("kind", NameOfKind(*kind));
  dump.Add("result", static_cast<int64_t>(result));
  dump.AddBool("valid", result == 0);
  if (error_line > 0) {
    dump.Add("error_line", static_cast<int64_t>(error_line));
  } else {
    dump.AddNull("error_line");
  }
  dump.Add("reported", ReportsNode());
  dump.Add("entries", static_cast<int64_t>(name_tables[*kind].count));
  if (*kind == Logins) {
    int64_t with_password = 0;
    ForEachName(Logins, [&](const char* name) {
      NameRecord record;
      if (GetName(name, Logins, &record) == 0 && record.password[0] != '\0') ++with_password;
      std::memset(record.password, 0, sizeof record.password);
      return true;
    });
    dump.Add("with_password", with_password);
  }
  bool cycles_pass = true;
  if (IsListKind(*kind)) {
    int64_t members = 0;
    ForEachName(*kind, [&](const char* name) {
      NameRecord record;
      if (GetName(name, *kind, &record) == 0) members += record.member_count;
      return true;
    });
    dump.Add("members", members);
    // Lists named but defined in no file given fail the check as they would in the client.
    cycles_pass = CheckListCycles(*kind);
    dump.AddBool("cycle_check", cycles_pass);
  }
  FreeNameTable(*kind);

  const std::string out = json ? dump.RenderJson() : dump.RenderText();
  std::fwrite(out.data(), 1, out.size(), stdout);
  // Lists the client would refuse for a cycle are as invalid as a bad line.
  return result == 0 && cycles_pass ? kExitOk : kExitInvalid;
}

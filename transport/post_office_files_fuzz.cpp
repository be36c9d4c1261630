// Feeds arbitrary bytes to the readers of the post office's own files, as a damaged disk or a
// member of a shared post office could leave them: POSTOFFICE.INI, USERS, ROUTES, a
// Dispatcher's session list, and a spooled message's summary. The first byte chooses the file.
// Nothing may crash, and what was read must stay within the limits the readers promise.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/kernel/host_file.h"
#include "transport/message_summary.h"
#include "transport/post_office.h"
#include "transport/session_registry.h"

namespace {

char fuzz_root[] = "/tmp/talvo-po-files-fuzz-XXXXXX";

const std::string& PostOfficeDir() {
  static const std::string dir = [] {
    std::string po = std::string(::mkdtemp(fuzz_root)) + "/po";
    transport::PostOffice::Create(po, "FUZZPO");
    std::atexit([] { std::filesystem::remove_all(fuzz_root); });
    return po;
  }();
  return dir;
}

void Put(const std::string& path, const std::string& contents) {
  if (!platform::host::ReplaceFileAtomically(path, contents, 0600)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string& dir = PostOfficeDir();
  const std::string contents(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string ini = "[postoffice]\r\nname=FUZZPO\r\nversion=1\r\n";
  Put(dir + "/POSTOFFICE.INI", ini);
  Put(dir + "/USERS", "");
  Put(dir + "/ROUTES", "");
  transport::PostOffice office;
  switch (data[0] % 5) {
    case 0:
      Put(dir + "/POSTOFFICE.INI", contents);
      if (office.Open(dir) == transport::PO_OK && !transport::IsValidMailName(office.name())) std::abort();
      break;
    case 1: {
      Put(dir + "/USERS", contents);
      std::vector<transport::UserRecord> users;
      if (office.Open(dir) != transport::PO_OK) std::abort();
      if (office.Users(&users) == transport::PO_OK) {
        for (const auto& user : users) {
          if (!transport::IsValidMailName(user.name)) std::abort();
          transport::PostOffice::CheckPassword(user, "");
        }
      }
      break;
    }
    case 2: {
      Put(dir + "/ROUTES", contents);
      std::vector<transport::RouteRecord> routes;
      if (office.Open(dir) != transport::PO_OK) std::abort();
      if (office.Routes(&routes) == transport::PO_OK) {
        for (const auto& route : routes) {
          if (!transport::IsValidMailName(route.destination)) std::abort();
        }
      }
      break;
    }
    case 3: {
      std::filesystem::create_directories(dir + "/sessions");
      Put(dir + "/sessions/FUZZ.users", contents);
      std::vector<transport::SessionEntry> entries;
      transport::ListSessions(dir + "/sessions", &entries);
      break;
    }
    default: {
      Put(dir + "/message", contents);
      transport::MessageSummary summary;
      transport::ReadMessageSummary(dir + "/message", &summary);
      break;
    }
  }
  return 0;
}

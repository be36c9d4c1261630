// Feeds the Dispatcher's command handler arbitrary commands and blocks. Each input is a run of
// frames: one byte choosing the command (0x1000 + byte % 0x20), two bytes of lParam and up to
// 178 bytes of block. Nothing may crash, and no temporary file may outlive the core.
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/kernel/bytes.h"
#include "platform/kernel/memory.h"
#include "transport/dispatcher_core.h"
#include "transport/protocol.h"

namespace {

char fuzz_root[] = "/tmp/talvo-transport-fuzz-XXXXXX";

const std::string& PostOfficeDir() {
  static const std::string dir = [] {
    std::string po = std::string(::mkdtemp(fuzz_root)) + "/po";
    transport::PostOffice office;
    transport::PostOffice::Create(po, "FUZZPO");
    office.Open(po);
    office.AddUser("CAROL", "");
    office.AddUser("DAVE", "");
    office.SetRoute("PO2", "PO2", false);
    office.SetRoute("FAR", "PO2:FAR", false);
    std::atexit([] { std::filesystem::remove_all(fuzz_root); });
    return po;
  }();
  return dir;
}

void FreeReturnedBlock(const uint8_t* block, size_t offset) {
  HGLOBAL handle = bytes::GetU16(block + offset);
  if (handle != 0) GlobalFree(handle);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& dir = PostOfficeDir();
  {
    DispatcherCore core(dir, DispatcherOptions{});
    GlobalBlockIo io;
    size_t at = 0;
    while (at + 3 <= size) {
      WORD command = static_cast<WORD>(0x1000 + data[at] % 0x20);
      LPARAM lparam = static_cast<int16_t>(bytes::GetU16(data + at + 1));
      at += 3;
      uint8_t block[DISPATCHER_BLOCK_SIZE] = {};
      size_t take = std::min(sizeof block, size - at);
      std::memcpy(block, data + at, take);
      at += take;
      core.HandleCommand(command, block, io, 0x100, lparam);
      if (command == DCMD_READ) FreeReturnedBlock(block, block::kDataHandle);
      if (command == DCMD_FIND_ROUTE) FreeReturnedBlock(block, block::kRouteHandle);
      core.TakeNotifications();
      core.Poll();
    }
  }
  for (const char* sub : {"/spool/CAROL", "/spool/DAVE", "/queue/PO2"}) {
    for (const auto& entry : std::filesystem::directory_iterator(dir + sub)) {
      if (entry.path().filename().string().rfind(".tmp-", 0) == 0)
        ::abort();  // a half-written message stayed
      std::filesystem::remove(entry.path());
    }
  }
  return 0;
}

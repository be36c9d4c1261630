// Feeds arbitrary bytes to the settings reader as a MAIL.INI: every line, key and value of
// it must be read without harm, whatever boxes it shows.
#include <cstddef>
#include <cstdint>
#include <fstream>

#include "config/settings.h"
#include "files/file_services.h"
#include "platform/dos/scratch_drives.h"
#include "platform/headless/driver.h"
#include "shell/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static platform::dos::ScratchDrives* drives = [] {
    platform::headless::Install();
    InstallShellDialogs();
    PrepareFileErrorHandlers(2);
    InstallFileErrorHandler(FileErrorHandler);
    return new platform::dos::ScratchDrives();
  }();
  drives->MakeFile("FUZZ.INI", std::string(reinterpret_cast<const char*>(data), size));
  ReadSettingsFile("C:\\FUZZ.INI");
  platform::headless::ClearShownBoxes();
  return 0;
}

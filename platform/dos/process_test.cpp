/*
 * Runs the process services for real: scripts are started, temporary files made and the
 * environment read, with ScratchDrives supplying the drives. A started program is observed only
 * through the marker file it writes, because ExecProgram returns without waiting for it.
 */
#include "platform/dos/process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/dos/errors.h"
#include "platform/dos/files.h"
#include "platform/dos/names.h"
#include "platform/dos/scratch_drives.h"

namespace platform::dos {
namespace {

TEST(DosProcess, ProgramsStartDirectlyWithAnEmptyCommandLine) {
  ScratchDrives scratch;
  std::filesystem::path marker = scratch.base() / "ran";
  // The script records its arguments; a shell would have split "a b" and run "; touch".
  std::filesystem::path script = scratch.MakeFile(
      "BIN/Dispatch Program", "#!/bin/sh\necho \"args:$#\" > '" + marker.string() + "'\n");
  chmod(script.c_str(), 0755);
  // The host name holds a space, so its DOS path has to use the alias.
  std::string dos = "C:\\BIN\\" + ShortAlias("Dispatch Program");
  ASSERT_EQ(ExecProgram(dos.c_str()), 0);
  // Polls for at most 200 times 10 ms, about two seconds.
  for (int i = 0; i < 200 && !std::filesystem::exists(marker); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::ifstream in(marker);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "args:0");

  // Without this the second wait would be met by the first run's marker.
  std::filesystem::remove(marker);
  const std::string upper_host_path = UpperAscii(script.string());
  ASSERT_EQ(ExecProgram(upper_host_path.c_str()), 0) << upper_host_path;
  for (int i = 0; i < 200 && !std::filesystem::exists(marker); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(std::filesystem::exists(marker));

  EXPECT_EQ(ExecProgram("C:\\BIN\\MISSING.EXE"), -DOSERR_FILE_NOT_FOUND);
  EXPECT_EQ(ExecProgram("/NO/SUCH/PROGRAM"), -DOSERR_FILE_NOT_FOUND);
  scratch.MakeFile("BIN/DATA.TXT", "not a program");
  // Only the sign is checked, which leaves open which DOS error the failed start maps to.
  EXPECT_LT(ExecProgram("C:\\BIN\\DATA.TXT"), 0);
}

TEST(DosProcess, TemporaryFilesGetNewNamesWithThePrefix) {
  ScratchDrives scratch;
  char first[80];
  char second[80];
  ASSERT_EQ(MakeTempFileName("CORTALVO", first, sizeof first), 0);
  ASSERT_EQ(MakeTempFileName("CORTALVO", second, sizeof second), 0);
  // Both calls may start from the same suffix, as process and second can be equal; the second must
  // then step past the file already there.
  EXPECT_STRNE(first, second);
  EXPECT_EQ(std::string(first).rfind("C:\\TEMP\\~COR", 0), 0u) << first;
  EXPECT_EQ(std::strlen(first), std::strlen("C:\\TEMP\\~COR0000.TMP"));
  // Opening the path proves that the file was created, not just named.
  int handle = Open(first, OPEN_READ);
  EXPECT_GE(handle, 0);
  Close(handle);
  char tiny[4];
  EXPECT_EQ(MakeTempFileName("X", tiny, sizeof tiny), -DOSERR_NOT_ENOUGH_MEMORY);
}

TEST(DosProcess, TheProgramHasADosPathAndTheEnvironmentIsThere) {
  ScratchDrives scratch;
  char path[260];
  ASSERT_EQ(GetProgramPath(path, sizeof path), 0);
  EXPECT_EQ(path[1], ':');
  // The test binary's name is too long for 8.3, so its alias is expected; renaming the binary
  // means changing this line.
  EXPECT_NE(std::string(path).find("\\" + ShortAlias("platform_dos_tests")), std::string::npos) << path;
  bool found = false;
  setenv("TALVO_PROBE", "1", 1);
  // The strings are fetched after setenv, which may have moved the array.
  for (char** at = EnvironmentStrings(); *at != nullptr; ++at) found = found || std::strcmp(*at, "TALVO_PROBE=1") == 0;
  EXPECT_TRUE(found);
  unsetenv("TALVO_PROBE");
}

}  // namespace
}  // namespace platform::dos

/*
 * Runs the reporting operations on scratch drives and compares both the returned codes and the
 * reports that reach the handler. ReportedErrors::reports() gives the reports in order as pairs of
 * code and name, so a doubled, missing or misnamed report fails the comparison. The test between
 * two processes calls the DOS primitives directly, and the handler stack test installs handlers of
 * its own. Forced allocation failures and installed handlers outlive a test, so the tests that set
 * them directly also reset them.
 */
#include "files/file_services.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files/reported_errors.h"
#include "platform/dos/scratch_drives.h"
#include "platform/kernel/memory.h"

namespace {

using platform::dos::ScratchDrives;
using Reports = std::vector<FileErrorReport>;

TEST(FileServices, MissingFilesAndPathsAreReportedOnceWithThePath) {
  ScratchDrives scratch;
  scratch.MakeFile("MAIL/X.TXT");
  ReportedErrors errors;
  EXPECT_EQ(FsOpen("C:\\MAIL\\MISSING.TXT", 32), FERR_NOT_FOUND);
  EXPECT_EQ(FsOpen("C:\\NOWHERE\\X.TXT", 32), FERR_PATH_NOT_FOUND);
  EXPECT_EQ(FsCreate("C:\\NOWHERE\\X.TXT", 0), FERR_PATH_NOT_FOUND);
  EXPECT_EQ(FsDelete("C:\\MAIL\\GONE.TXT"), FERR_NOT_FOUND);
  EXPECT_EQ(FsRename("C:\\MAIL\\GONE.TXT", "C:\\MAIL\\NEW.TXT"), FERR_NOT_FOUND);
  EXPECT_EQ(FsChangeDirectory("C:\\NOWHERE"), DERR_CHANGE_DIRECTORY);
  // A missing parent gives the directory primitive's own code here, not FERR_PATH_NOT_FOUND as
  // with files.
  EXPECT_EQ(FsMakeDirectory("C:\\NOWHERE\\SUB"), DERR_MAKE_DIRECTORY);
  EXPECT_EQ(FsRemoveDirectory("C:\\NOWHERE"), DERR_REMOVE_DIRECTORY);
  EXPECT_EQ(FsSelectDrive("1:"), DERR_BAD_DRIVE);
  // Nine failing calls must give exactly nine reports in call order. The rename's entry carries
  // the old path, not NEW.TXT.
  EXPECT_EQ(ReportedErrors::reports(), (Reports{{FERR_NOT_FOUND, "C:\\MAIL\\MISSING.TXT"},
                                                {FERR_PATH_NOT_FOUND, "C:\\NOWHERE\\X.TXT"},
                                                {FERR_PATH_NOT_FOUND, "C:\\NOWHERE\\X.TXT"},
                                                {FERR_NOT_FOUND, "C:\\MAIL\\GONE.TXT"},
                                                {FERR_NOT_FOUND, "C:\\MAIL\\GONE.TXT"},
                                                {DERR_CHANGE_DIRECTORY, "C:\\NOWHERE"},
                                                {DERR_MAKE_DIRECTORY, "C:\\NOWHERE\\SUB"},
                                                {DERR_REMOVE_DIRECTORY, "C:\\NOWHERE"},
                                                {DERR_BAD_DRIVE, "1:"}}));
  // The path was registered under the code for the report only.
  char name[80];
  LookUpFileName(static_cast<WORD>(FERR_NOT_FOUND), name, sizeof name);
  EXPECT_STREQ(name, "");
}

TEST(FileServices, HandleFailuresNameTheFileGivenAtOpenTime) {
  ScratchDrives scratch;
  scratch.MakeFile("Names/default.nmy", "[YOUR]");
  ReportedErrors errors;
  const int writer = FsOpen("C:\\NAMES\\DEFAULT.NMY", 0x41);  // write only, others share
  ASSERT_GE(writer, 0);
  char buffer[8];
  // The handle is write only, so both kinds of read fail and are reported under the name FsOpen
  // registered.
  EXPECT_EQ(FsRead(writer, buffer, sizeof buffer), FERR_ACCESS_DENIED);
  EXPECT_EQ(FsReadLine(writer, buffer, sizeof buffer), FERR_ACCESS_DENIED);
  // Five bytes before the start of the file is not a valid position.
  EXPECT_EQ(FsSeek(writer, -5, 0), static_cast<LONG>(FERR_GENERAL));
  EXPECT_EQ(FsClose(writer), 0);
  EXPECT_EQ(FsRead(writer, buffer, sizeof buffer), FERR_GENERAL);  // closed: no name any more
  EXPECT_EQ(ReportedErrors::reports(), (Reports{{FERR_ACCESS_DENIED, "C:\\NAMES\\DEFAULT.NMY"},
                                                {FERR_ACCESS_DENIED, "C:\\NAMES\\DEFAULT.NMY"},
                                                {FERR_GENERAL, "C:\\NAMES\\DEFAULT.NMY"},
                                                {FERR_GENERAL, ""}}));
  // A handle number handed out again gets the new name.
  scratch.MakeFile("OTHER.TXT");
  const int again = FsOpen("C:\\OTHER.TXT", 0x41);
  // The next check depends on the number being reused: had FsClose left the old entry, the look-up
  // would find DEFAULT.NMY first.
  EXPECT_EQ(again, writer);
  FsRead(again, buffer, 1);
  EXPECT_EQ(ReportedErrors::reports().back(), (FileErrorReport{FERR_ACCESS_DENIED, "C:\\OTHER.TXT"}));
  FsClose(again);
}

TEST(FileServices, SharingViolationBetweenTwoOpensOfOneProcess) {
  ScratchDrives scratch;
  scratch.MakeFile("JOHNSON0/MAILBOX.IDX", "index");
  ReportedErrors errors;
  const int index = FsOpen("C:\\JOHNSON0\\MAILBOX.IDX", 0x12);
  ASSERT_GE(index, 0);
  EXPECT_EQ(FsOpen("C:\\JOHNSON0\\MAILBOX.IDX", 0x20), FERR_SHARING_VIOLATION);
  // Lower case reaches the same file, while the report keeps the path as the caller spelled it.
  EXPECT_EQ(FsOpen("c:\\johnson0\\mailbox.idx", kOpenShared), FERR_SHARING_VIOLATION);
  EXPECT_EQ(ReportedErrors::reports(), (Reports{{FERR_SHARING_VIOLATION, "C:\\JOHNSON0\\MAILBOX.IDX"},
                                                {FERR_SHARING_VIOLATION, "c:\\johnson0\\mailbox.idx"}}));
  FsClose(index);
  // The mode refused above succeeds once the first handle is closed, so that handle alone caused
  // the refusal.
  const int reader = FsOpen("C:\\JOHNSON0\\MAILBOX.IDX", 0x20);
  EXPECT_GE(reader, 0);
  FsClose(reader);
}

// A child process opens the file with `mode` and exits with 0 when that gave `expected`.
bool ChildOpenGives(const char* path, WORD mode, int expected) {
  const pid_t child = fork();
  if (child == 0) {
    const int result = DosOpen(path, mode);
    // A non-negative `expected` accepts any handle, since its number is not known beforehand.
    // _exit ends the child without running exit handlers or flushing the stdio buffers copied from
    // the parent, so test output is not written twice.
    _exit(result == expected || (expected >= 0 && result >= 0) ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // A child killed by a signal counts as a failure too.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(FileServices, SharingViolationBetweenTwoProcesses) {
  ScratchDrives scratch;
  scratch.MakeFile("JOHNSON0/MAILBOX.IDX", "index");
  const char* index_path = "C:\\JOHNSON0\\MAILBOX.IDX";
  const int index = DosOpen(index_path, 0x12);
  ASSERT_GE(index, 0);
  EXPECT_TRUE(ChildOpenGives(index_path, 0x12, FERR_SHARING_VIOLATION));
  EXPECT_TRUE(ChildOpenGives(index_path, 0x20, FERR_SHARING_VIOLATION));
  DosClose(index);
  // 0 stands for any handle here. The child's handle goes when the child exits, so the parent can
  // open the file next.
  EXPECT_TRUE(ChildOpenGives(index_path, 0x12, 0));

  // Readers that bar writers admit each other across processes but not a writer.
  const int reader = DosOpen(index_path, 32);
  ASSERT_GE(reader, 0);
  EXPECT_TRUE(ChildOpenGives(index_path, 32, 0));
  // 18 is the 0x12 used above, and 32 is 0x20.
  EXPECT_TRUE(ChildOpenGives(index_path, 18, FERR_SHARING_VIOLATION));
  DosClose(reader);
}

TEST(FileServices, HandlerStackSavesUpToItsCapacity) {
  struct Calls {
    // Each handler returns its own number, so the result of a run shows which one is installed.
    static int First(int, WORD) { return 1; }
    static int Second(int, WORD) { return 2; }
    static int Third(int, WORD) { return 3; }
  };
  ASSERT_EQ(PrepareFileErrorHandlers(1), 0);
  // Preparing the stack leaves an installed handler in place, so anything still installed is taken
  // off first.
  while (RemoveFileErrorHandler() == 0) {
  }
  EXPECT_EQ(RunFileErrorHandler(-1220, 0), -1220);  // no handler: the code unchanged
  EXPECT_EQ(RemoveFileErrorHandler(), HERR_NOTHING_INSTALLED);
  // Installing over nothing uses no room, so a capacity of 1 allows two handlers: one installed
  // and one saved.
  EXPECT_EQ(InstallFileErrorHandler(&Calls::First), 0);
  EXPECT_EQ(InstallFileErrorHandler(&Calls::Second), 0);  // First saved: the stack is full
  EXPECT_EQ(InstallFileErrorHandler(&Calls::Third), HERR_STACK_FULL);
  // The refused install of Third left Second in place.
  EXPECT_EQ(RunFileErrorHandler(-1220, 0), 2);
  EXPECT_EQ(RemoveFileErrorHandler(), 0);
  EXPECT_EQ(RunFileErrorHandler(-1220, 0), 1);
  EXPECT_EQ(RemoveFileErrorHandler(), 0);
  EXPECT_EQ(RunFileErrorHandler(-1220, 0), -1220);

  platform::memory::FailNextAllocations(1);
  EXPECT_EQ(PrepareFileErrorHandlers(2), -500);
  // Clears any failure still pending, so that later allocations succeed.
  platform::memory::FailNextAllocations(0);
  PrepareFileErrorHandlers(0);
}

TEST(FileServices, AReportIsMadeWithoutANameWhenTheRegistryCannotGrow) {
  ScratchDrives scratch;
  ReportedErrors errors;
  // The count is high so that more than the first allocation fails: creating the list and growing
  // it both need memory.
  platform::memory::FailNextAllocations(1000);
  EXPECT_EQ(FsOpen("C:\\MISSING.TXT", 32), FERR_NOT_FOUND);
  platform::memory::FailNextAllocations(0);
  EXPECT_EQ(ReportedErrors::reports(), (Reports{{FERR_NOT_FOUND, ""}}));
}

// 4, 6 and 15 have no code of their own and fall to -1200. The -2 checks that a negated number
// gives the same code as 2.
TEST(FileServices, DosErrorNumbersMapOntoTheFileCodes) {
  struct Case {
    int dos_error;
    int code;
  } cases[] = {{1, -1230}, {2, -1220}, {3, -1270}, {5, -1240}, {8, -1210}, {32, -1260},
               {33, -1250}, {80, -1280}, {4, -1200}, {6, -1200}, {15, -1200}, {-2, -1220}};
  for (const Case& c : cases) EXPECT_EQ(FileErrorFromDos(c.dos_error), c.code) << c.dos_error;
}

}  // namespace

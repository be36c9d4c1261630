/*
 * Checks the text for the four combinations of the two bits, then drives the toggles against a
 * headless window with a menu and a scratch drive, reading back the check marks and the bytes of
 * MAIL.INI. The toggle test works through shared globals, so it resets the window, the settings
 * path and the error handlers at its end.
 */
#include "incoming/incoming_options.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "config/settings.h"
#include "files/file_services.h"
#include "platform/dos/scratch_drives.h"
#include "platform/headless/driver.h"
#include "platform/user/api.h"
#include "shell/errors.h"
#include "shell/shell_state.h"

namespace {

namespace hl = platform::headless;

TEST(IncomingActionText, NamesEachCombination) {
  EXPECT_STREQ(IncomingActionText(0), "");
  EXPECT_STREQ(IncomingActionText(1), "BEEP");
  EXPECT_STREQ(IncomingActionText(2), "POPUP");
  EXPECT_STREQ(IncomingActionText(3), "BEEP,POPUP");
}

TEST(ToggleIncomingOption, FlipsOneBitChecksTheMenuAndSavesTheSetting) {
  InstallShellDialogs();
  hl::Install();
  PrepareFileErrorHandlers(2);
  InstallFileErrorHandler(FileErrorHandler);
  share_settings = FALSE;
  platform::dos::ScratchDrives drives;
  // The checks below compare the whole file, so a toggle has to replace this line, not append a
  // second one.
  drives.MakeFile("MAIL.INI", "INCOMING_ACTION=BEEP\r\n");
  std::strcpy(settings_path, "C:\\MAIL.INI");
  HMENU menu = CreatePopupMenu();
  AppendMenu(menu, MF_STRING, IDM_INCOMING_BEEP, "Incoming &Beep");
  AppendMenu(menu, MF_STRING, IDM_INCOMING_POPUP, "Incoming &Popup");
  main_window = CreateWindow("STATIC", "Main", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, 0,
                             menu, 0, nullptr);
  ASSERT_EQ(GetMenu(main_window), menu);
  auto checked = [&](UINT id) { return (GetMenuState(menu, id, MF_BYCOMMAND) & MF_CHECKED) != 0; };
  // Binary mode keeps the CR LF pair visible to the comparison.
  auto saved = [&] {
    std::ifstream in(drives.c() / "MAIL.INI", std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  };

  // Set directly, so ShowIncomingChecks alone has to bring the marks in line.
  incoming_action = INCOMING_BEEP;
  ShowIncomingChecks();
  EXPECT_TRUE(checked(IDM_INCOMING_BEEP));
  EXPECT_FALSE(checked(IDM_INCOMING_POPUP));

  ToggleIncomingOption(IDM_INCOMING_POPUP);
  EXPECT_EQ(incoming_action, 3);
  EXPECT_TRUE(checked(IDM_INCOMING_POPUP));
  EXPECT_EQ(saved(), "INCOMING_ACTION=BEEP,POPUP\r\n");

  // 3 ^ 1 = 2, then 2 ^ 2 = 0; the key stays in the file with an empty value.
  ToggleIncomingOption(IDM_INCOMING_BEEP);
  ToggleIncomingOption(IDM_INCOMING_POPUP);
  EXPECT_EQ(incoming_action, 0);
  EXPECT_FALSE(checked(IDM_INCOMING_BEEP));
  EXPECT_FALSE(checked(IDM_INCOMING_POPUP));
  EXPECT_EQ(saved(), "INCOMING_ACTION=\r\n");

  DestroyWindow(main_window);
  main_window = 0;
  settings_path[0] = '\0';
  RemoveFileErrorHandler();
  PrepareFileErrorHandlers(0);
}

}  // namespace

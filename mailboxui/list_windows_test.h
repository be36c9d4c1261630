// For the mailbox list's tests and benchmarks: a main window with the program's menu "Mail"
// and the list box 3000, made as the main window makes them, on the headless display.
#pragma once

#include "mailboxui/mailbox_list.h"
#include "platform/headless/driver.h"
#include "resources/talvo_resources.h"
#include "shell/shell_state.h"

inline void MakeListWindows() {
  platform::headless::Install();
  instance = 1;
  platform::RegisterResources(instance, TalvoResources());
  main_window = CreateWindow("STATIC", "Corvel Talvo", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 800, 400, 0,
                             LoadMenu(instance, "Mail"), instance, nullptr);
  mail_list_box = CreateWindow("ListBox", "", WS_CHILD | WS_VISIBLE | WS_VSCROLL | LBS_NOTIFY | LBS_MULTIPLESEL, 5,
                               10, 5, 10, main_window, 3000, instance, nullptr);
  ShowWindow(mail_list_box, SW_HIDE);
  RECT client;
  GetClientRect(main_window, &client);
  ResizeMailboxList(client.right, client.bottom);
}

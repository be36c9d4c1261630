// The stage of the benchmarks of keys and keyboard hooks: a desktop of their own on scratch
// drives, a hook library copied there as C:\KEYWATCH.EXE, the headless display with a shown,
// focused window of the bench's procedure, and a task of the desktop that the bench starts
// with that window and the library's DOS path. Everything is undone in reverse order.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/dos/scratch_drives.h"
#include "platform/headless/driver.h"
#include "platform/user/desktop_session.h"
#include "platform/user/user.h"
#include "tests/child_task.h"

class HookBenchDesktop {
 public:
  HookBenchDesktop(const char* library, const char* class_name, WNDPROC procedure) {
    namespace fs = std::filesystem;
    fs::copy_file(library, drives_.c() / "KEYWATCH.EXE");
    fs::permissions(drives_.c() / "KEYWATCH.EXE", fs::perms(0755));
    desktop_ = (drives_.base() / "desktop").string();
    joined_ = platform::user::JoinDesktopSession({desktop_}) == 0;
    if (!joined_) return;
    platform::headless::Install();
    WNDCLASS wc{};
    wc.lpfnWndProc = procedure;
    wc.lpszClassName = class_name;
    RegisterClass(&wc);
    window_ = CreateWindow(class_name, "Keys", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, 0, 0, 0, nullptr);
    ShowWindow(window_, SW_SHOW);
    SetActiveWindow(window_);
    SetFocus(window_);
  }
  ~HookBenchDesktop() {
    if (task_ > 0) {
      kill(task_, SIGKILL);
      waitpid(task_, nullptr, 0);
    }
    if (!joined_) return;
    DestroyWindow(window_);
    platform::user::LeaveDesktopSession();
  }
  HookBenchDesktop(const HookBenchDesktop&) = delete;
  HookBenchDesktop& operator=(const HookBenchDesktop&) = delete;

  bool joined() const { return joined_; }
  HWND window() const { return window_; }
  const platform::dos::ScratchDrives& drives() const { return drives_; }

  // Starts the task program beside the bench's own, on this desktop, with the arguments
  // "WINDOW C:\KEYWATCH.EXE"; it is killed when the stage ends.
  void StartTask(const char* name) {
    setenv("TALVO_DESKTOP", desktop_.c_str(), 1);
    const std::string program = child_task::ProgramBeside(name);
    const std::string arguments = std::to_string(window_) + " C:\\KEYWATCH.EXE";
    task_ = fork();
    if (task_ == 0) {
      execl(program.c_str(), program.c_str(), arguments.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }

 private:
  platform::dos::ScratchDrives drives_;
  std::string desktop_;
  bool joined_ = false;
  HWND window_ = 0;
  pid_t task_ = 0;
};

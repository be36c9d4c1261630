// The talvo program: its WinMain is the shell's program entry (shell/main/program_entry.cpp);
// platform_main supplies main().

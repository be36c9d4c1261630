// The command line and settings of the Dispatcher program, talvo-dispatcher:
//
//   --post-office DIR     the post office (else the setting TALVO_POSTOFFICE, else the local
//                         one under $XDG_DATA_HOME or ~/.local/share: talvo/postoffice)
//   --clients N           how many clients may register at once (1 to 64, default 8)
//   --network-login NAME  the answer to a login as "*" (default: the user's login name,
//                         upper-cased; an empty NAME: none)
//   --poll-interval MS    how often the spools are looked at (50 to 3600000, default 2000)
//   --desktop DIR         the desktop directory (else the desktop's own settings)
//
// The client starts the program with an empty command line, so every option has a default.
#pragma once

#include <string>
#include <vector>

#include "transport/dispatcher_core.h"

struct DispatcherProgramOptions {
  std::string post_office;
  std::string desktop;  // empty: the desktop's default
  DispatcherOptions core;
  bool help = false;
};

// The environment the defaults come from, passed in so tests need not change their own.
struct DispatcherEnvironment {
  std::string post_office_setting;  // TALVO_POSTOFFICE
  std::string data_home;            // XDG_DATA_HOME
  std::string home;                 // HOME
  std::string login_name;           // the user's login name
};

// This process's environment and the login name of its user.
DispatcherEnvironment CurrentDispatcherEnvironment();

// Parses the arguments (without the program name). Returns false with `problem` set for a
// wrong command line.
bool ParseDispatcherArgs(const std::vector<std::string>& args, const DispatcherEnvironment& environment,
                         DispatcherProgramOptions* options, std::string* problem);

// The usage text of --help and of a wrong command line.
const char* DispatcherUsage();

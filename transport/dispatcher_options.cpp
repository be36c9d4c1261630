/*
 * Turns the command line and the environment into the options the Dispatcher starts with. The
 * environment is gathered first into a plain struct and handed to the parser, which therefore
 * calls getenv nowhere itself. The parser resets the options, puts in the login name as a default,
 * lets each argument override what came before, and settles the network login and the post office
 * last. When it returns false the options may be half filled and only the problem text is of use.
 */
#include "transport/dispatcher_options.h"

#include <cstdlib>

#include "transport/post_office.h"

namespace {

// An unset variable and an empty one both come back as "", so DefaultPostOffice passes over
// either.
std::string Setting(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// A whole decimal number within [low, high].
bool ParseNumber(const std::string& text, long low, long high, long* value) {
  // Nine digits make at most 999999999, which fits even a 32-bit long, so the sum below cannot
  // overflow. Signs and spaces are refused as non-digits: "-1" fails at its first character.
  if (text.empty() || text.size() > 9) return false;
  long number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  if (number < low || number > high) return false;
  *value = number;
  return true;
}

// The first source that is not empty wins. With none set the result is empty, which the parser
// reports as an error unless help was asked for.
std::string DefaultPostOffice(const DispatcherEnvironment& environment) {
  if (!environment.post_office_setting.empty()) return environment.post_office_setting;
  if (!environment.data_home.empty()) return environment.data_home + "/talvo/postoffice";
  if (!environment.home.empty()) return environment.home + "/.local/share/talvo/postoffice";
  return "";
}

}  // namespace

DispatcherEnvironment CurrentDispatcherEnvironment() {
  DispatcherEnvironment environment;
  environment.post_office_setting = Setting("TALVO_POSTOFFICE");
  environment.data_home = Setting("XDG_DATA_HOME");
  environment.home = Setting("HOME");
  environment.login_name = transport::DesktopNetworkLogin();
  return environment;
}

bool ParseDispatcherArgs(const std::vector<std::string>& args, const DispatcherEnvironment& environment,
                         DispatcherProgramOptions* options, std::string* problem) {
  *options = DispatcherProgramOptions{};
  options->core.network_login = transport::UpperName(environment.login_name);
  bool post_office_given = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      options->help = true;
      // Parsing goes on after --help, so a wrong argument later in the line still fails.
      continue;
    }
    // The name is checked before its value is looked for, so a lone unknown option is reported as
    // unknown and not as lacking a value.
    const bool known = arg == "--post-office" || arg == "--desktop" || arg == "--network-login" ||
                       arg == "--clients" || arg == "--poll-interval";
    if (!known) {
      *problem = arg.rfind("-", 0) == 0 ? "Unknown option " + arg + "." : "Unknown argument " + arg + ".";
      return false;
    }
    if (i + 1 >= args.size()) {
      *problem = arg + " needs a value.";
      return false;
    }
    // The next argument is taken as the value whatever it looks like: "--desktop --clients" sets
    // the desktop directory to "--clients".
    const std::string& value = args[++i];
    long number = 0;
    if (arg == "--post-office") {
      if (value.empty()) {
        *problem = "--post-office needs a directory.";
        return false;
      }
      options->post_office = value;
      post_office_given = true;
    } else if (arg == "--desktop") {
      options->desktop = value;
    } else if (arg == "--network-login") {
      options->core.network_login = transport::UpperName(value);
      // The upper-cased form is what gets checked and kept. An empty value passes and means no
      // network login.
      if (!value.empty() && !transport::IsValidMailName(options->core.network_login)) {
        *problem = "--network-login: not a valid mail name.";
        return false;
      }
    } else if (arg == "--clients") {
      if (!ParseNumber(value, 1, 64, &number)) {
        *problem = "--clients takes a number from 1 to 64.";
        return false;
      }
      options->core.client_limit = static_cast<size_t>(number);
    } else if (arg == "--poll-interval") {
      if (!ParseNumber(value, 50, 3600000, &number)) {
        *problem = "--poll-interval takes milliseconds from 50 to 3600000.";
        return false;
      }
      // The range check above keeps the number within an int.
      options->core.poll_interval_ms = static_cast<int>(number);
    } else {
      *problem = "Unknown option " + arg + ".";
      return false;
    }
  }
  // A login name the post office could never hold answers "*" with nothing.
  if (!transport::IsValidMailName(options->core.network_login)) options->core.network_login.clear();
  if (!post_office_given) options->post_office = DefaultPostOffice(environment);
  if (options->post_office.empty() && !options->help) {
    *problem = "No post office: give --post-office DIR or set TALVO_POSTOFFICE.";
    return false;
  }
  return true;
}

const char* DispatcherUsage() {
  return "usage: talvo-dispatcher [--post-office DIR] [--clients N] [--network-login NAME]\n"
         "                        [--poll-interval MS] [--desktop DIR]\n"
         "The post office is DIR, else the setting TALVO_POSTOFFICE, else\n"
         "~/.local/share/talvo/postoffice. \"*\" logs in as NAME, by default the user's\n"
         "login name upper-cased. The spools are looked at every MS milliseconds (2000).\n";
}

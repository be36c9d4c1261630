/*
 * Checks how the command line and the environment combine into options, and that wrong command
 * lines are refused with a text. The environments are built by hand, so the results do not depend
 * on the machine or user running the tests. The second test reuses one options object throughout
 * and so also relies on the parser resetting it at each call.
 */
#include "transport/dispatcher_options.h"

#include <gtest/gtest.h>

namespace {

// The post office setting and the data directory stay empty, so the default falls through to the
// home directory.
DispatcherEnvironment Environment() {
  DispatcherEnvironment environment;
  environment.home = "/home/ann";
  environment.login_name = "ann";
  return environment;
}

TEST(DispatcherOptions, DefaultsComeFromTheSettingThenTheUsersDataDirectory) {
  struct Case {
    std::string setting, data_home;
    std::vector<std::string> args;
    std::string post_office;
  } cases[] = {
      {"", "", {}, "/home/ann/.local/share/talvo/postoffice"},
      {"", "/data", {}, "/data/talvo/postoffice"},
      {"/srv/po", "/data", {}, "/srv/po"},
      {"/srv/po", "", {"--post-office", "/mnt/po"}, "/mnt/po"},
  };
  // Each row adds a stronger source: home, then the data directory over it, then the setting over
  // both, then the option over the setting.
  for (const Case& c : cases) {
    DispatcherEnvironment environment = Environment();
    environment.post_office_setting = c.setting;
    environment.data_home = c.data_home;
    DispatcherProgramOptions options;
    std::string problem;
    ASSERT_TRUE(ParseDispatcherArgs(c.args, environment, &options, &problem)) << problem;
    EXPECT_EQ(options.post_office, c.post_office);
  }
  DispatcherProgramOptions options;
  std::string problem;
  ASSERT_TRUE(ParseDispatcherArgs({}, Environment(), &options, &problem));
  EXPECT_EQ(options.core.network_login, "ANN") << "the login name, upper-cased";
  EXPECT_EQ(options.core.client_limit, 8u);
  EXPECT_EQ(options.core.poll_interval_ms, 2000);
}

TEST(DispatcherOptions, EveryOptionAndEveryWrongCommandLine) {
  DispatcherProgramOptions options;
  std::string problem;
  ASSERT_TRUE(ParseDispatcherArgs(
      {"--clients", "3", "--network-login", "bob", "--poll-interval", "250", "--desktop", "/run/d"},
      Environment(), &options, &problem));
  EXPECT_EQ(options.core.client_limit, 3u);
  EXPECT_EQ(options.core.network_login, "BOB");
  EXPECT_EQ(options.core.poll_interval_ms, 250);
  EXPECT_EQ(options.desktop, "/run/d");
  // The object still holds BOB from the call above. The parser first resets it to ANN, and the
  // empty value then replaces that.
  ASSERT_TRUE(ParseDispatcherArgs({"--network-login", ""}, Environment(), &options, &problem));
  EXPECT_EQ(options.core.network_login, "") << "none: \"*\" is refused";

  // 0 and 65 lie just outside the range of 1 to 64, and 5 is below the shortest interval of 50.
  const std::vector<std::string> wrong[] = {
      {"--clients", "0"},        {"--clients", "65"},
      {"--clients", "2x"},       {"--poll-interval", "5"},
      {"--poll-interval", "-1"}, {"--network-login", "a:b"},
      {"--post-office", ""},     {"--post-office"},
      {"--verbose", "1"},        {"stray"},
  };
  for (const auto& args : wrong) {
    // Cleared each time, so that a text found afterwards must come from this call.
    problem.clear();
    EXPECT_FALSE(ParseDispatcherArgs(args, Environment(), &options, &problem)) << args[0];
    EXPECT_FALSE(problem.empty()) << args[0];
  }
  // What is wrong is named: an unknown option is not taken for one that lacks its value.
  const std::pair<std::vector<std::string>, std::string> named[] = {
      {{"--frob"}, "Unknown option --frob."},
      {{"-x", "1"}, "Unknown option -x."},
      {{"stray"}, "Unknown argument stray."},
      {{"--clients"}, "--clients needs a value."},
  };
  for (const auto& [args, text] : named) {
    EXPECT_FALSE(ParseDispatcherArgs(args, Environment(), &options, &problem)) << args[0];
    EXPECT_EQ(problem, text);
  }
  // With no setting, data directory or home there is nothing to derive a post office from.
  DispatcherEnvironment homeless;
  EXPECT_FALSE(ParseDispatcherArgs({}, homeless, &options, &problem)) << "no post office at all";
}

}  // namespace

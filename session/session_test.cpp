/*
 * Runs the login change against a scripted dispatcher and shell and checks who is left in the
 * Logins table, which logins were tried and what the user was shown. A test first sets up its
 * sources (ini text, logins file, dispatcher users, queued prompt answers), then calls
 * RunLoginChange or, for the name sources alone, DetermineUserName. The checks read back
 * user_name, the name table and the recorded logins, prompts, boxes and codes. A recorded login is
 * the name, a slash and the password tried, so nothing after the slash means an empty password.
 */
#include "session/session.h"

#include <gtest/gtest.h>

#include "session/session_fixture_test.h"

namespace {

using Strings = std::vector<std::string>;

class Session : public SessionFixture {};

// The lower-case smith of the ini text must come out as SMITH. No logins file is written here, so
// the one login and the count of 1 come from the user name alone.
TEST_F(Session, TalvoUserOfWinIniAsksNeitherTheDispatcherNorTheUser) {
  WriteWinIni("[Corvel Talvo]\nTALVOUSER=smith\n");
  // Each pair is a name and its password; the empty password lets the user in without a prompt.
  test_dispatcher.users = {{"SMITH", ""}};
  EXPECT_EQ(RunLoginChange(), 1);
  EXPECT_STREQ(user_name, "SMITH");
  EXPECT_EQ(test_dispatcher.logins, Strings{"SMITH/"});
  EXPECT_TRUE(recording_shell::Prompts().empty());
  // The added user is no unsaved change, and the user's mailbox is shown.
  EXPECT_EQ(name_tables[Logins].modified, 0);
  EXPECT_STREQ(current_mailbox_name, "SMITH");
  EXPECT_EQ(hl::TextOf(main_window), "Corvel Talvo - SMITH");
}

// The sources are tried in the order ini text, environment, dispatcher, prompt. Each row makes the
// earlier ones empty or unusable and names the one that must win.
TEST_F(Session, TheNameComesFromTheNextSourceWhenOneCannotServe) {
  struct Case {
    const char* win_ini;
    const char* environment;
    const char* who_answer;
    int who_result;
    Strings answers;  // the name prompt's
    const char* expected;
    std::vector<int> codes;
  };
  // One character over the limit of 23, so the name is refused with -11048 and not cut to fit.
  const char* too_long = "ABCDEFGHIJKLMNOPQRSTUVWX";  // 24 characters
  const Case cases[] = {
      {"", "jones", "SMITH", 0, {}, "JONES", {}},
      {too_long, "jones", "SMITH", 0, {}, "JONES", {-11048}},
      {"", too_long, "SMITH", 0, {}, "SMITH", {-11048}},
      {"", "", "SMITH", DERR_PASSWORD, {}, "SMITH", {}},       // -102 still names the user
      {"", "", "SMITH", DERR_NAME_REFUSED, {"ann"}, "ANN", {}},  // other results name nobody
      {"", "", "NOT A NAME*", 0, {"ann"}, "ANN", {}},            // nor does a bad name field
      {"", "", "", 0, {too_long, "ann"}, "ANN", {-11048}},        // a long answer is asked again
  };
  for (const Case& c : cases) {
    recording_shell::Reset();
    WriteWinIni(std::string("[Corvel Talvo]\nTALVOUSER=") + c.win_ini + "\n");
    // An empty value unsets the variable, so a name set by an earlier row or by the shell that
    // runs the tests cannot serve.
    if (c.environment[0] != '\0') setenv("TALVOUSER", c.environment, 1);
    else unsetenv("TALVOUSER");
    test_dispatcher.who_answer = c.who_answer;
    test_dispatcher.who_result = c.who_result;
    for (const std::string& answer : c.answers) recording_shell::QueueAnswer(answer);
    DetermineUserName();
    EXPECT_STREQ(user_name, c.expected) << c.win_ini << "|" << c.environment << "|" << c.who_answer;
    EXPECT_EQ(recording_shell::ReportedCodes(), c.codes) << c.expected;
    // One prompt for each queued answer: the last row needs two, since its 24 characters are
    // refused before ann is accepted.
    EXPECT_EQ(recording_shell::Prompts().size(), c.answers.size()) << c.expected;
  }
}

// Finding no name is reported with -11047 and leaves user_name empty, but the run goes on: ANN
// from the file is still logged in and counted.
TEST_F(Session, ACancelledNamePromptStillTriesTheLoginsFile) {
  test_dispatcher.who_result = DERR_NAME_REFUSED;
  test_dispatcher.users = {{"ANN", ""}};
  WriteLogins({"ANN"});
  EXPECT_EQ(RunLoginChange(), 1);  // the prompt's empty answer is a cancel
  EXPECT_STREQ(user_name, "");
  EXPECT_EQ(recording_shell::ReportedCodes(), std::vector<int>{-11047});
  EXPECT_EQ(PromptTexts(), Strings{"Enter User Login Name:"});
  EXPECT_EQ(LoginNames(), Strings{"ANN"});
}

// SMITH is tried with an empty password first; only the refusal brings up the prompt, and the
// typed answer makes the second attempt. When that fails too, the box is shown and the name leaves
// the list.
TEST_F(Session, APasswordIsAskedOnceAndAWrongOneRemovesTheUser) {
  WriteWinIni("[Corvel Talvo]\nTALVOUSER=SMITH\n");
  test_dispatcher.users = {{"SMITH", "SECRET"}, {"ANN", ""}};
  WriteLogins({"ANN", "SMITH"});
  recording_shell::QueueAnswer("guess");
  EXPECT_EQ(RunLoginChange(), 1);
  ASSERT_EQ(recording_shell::Prompts().size(), 1u);
  EXPECT_EQ(recording_shell::Prompts()[0].text, "Enter password for SMITH");
  EXPECT_TRUE(recording_shell::Prompts()[0].options & PROMPT_HIDDEN);
  // The options word holds flags and, under the mask, the prompt's limit.
  EXPECT_EQ(recording_shell::Prompts()[0].options & PROMPT_LIMIT_MASK, 16);
  EXPECT_EQ(test_dispatcher.logins, (Strings{"ANN/", "SMITH/", "SMITH/guess"}));
  EXPECT_EQ(BoxTexts(), Strings{"Incorrect username or password."});
  EXPECT_EQ(LoginNames(), Strings{"ANN"});
  // A removed user counts as an unsaved change, unlike an added one.
  EXPECT_EQ(name_tables[Logins].modified, 1);

  // The right answer logs the user in; the typed password is not kept in the list.
  FreeNameTable(Logins);
  recording_shell::Reset();
  recording_shell::QueueAnswer("SECRET");
  // The first run removed SMITH from the table and not from the file, so a fresh load finds both
  // names again.
  EXPECT_EQ(RunLoginChange(), 2);
  NameRecord smith = FreshNameRecord(Logins);
  ASSERT_EQ(GetName("SMITH", Logins, &smith), 0);
  EXPECT_STREQ(smith.password, "");
}

// A logins line can carry a password after a semicolon. The refused name stands in the middle,
// which shows that removing it neither skips CAROL nor changes the order.
TEST_F(Session, RefusedLoginsLeaveTheOthersInOrder) {
  WriteWinIni("[Corvel Talvo]\nTALVOUSER=ANN\n");
  test_dispatcher.users = {{"ANN", ""}, {"CAROL", "PW"}};
  WriteLogins({"ANN", "BOB;PW", "CAROL;PW"});
  EXPECT_EQ(RunLoginChange(), 2);
  EXPECT_EQ(LoginNames(), (Strings{"ANN", "CAROL"}));
  EXPECT_EQ(BoxTexts(), Strings{"Incorrect username or password."});
  EXPECT_STREQ(current_mailbox_name, "ANN");

  // Everybody refused: nobody is left and the count is 0.
  FreeNameTable(Logins);
  test_dispatcher.users.clear();
  EXPECT_EQ(RunLoginChange(), 0);
  EXPECT_TRUE(LoginNames().empty());
}

// The first login meets -11006 and ends the run: BOB is not tried, and nobody is removed, since a
// missing dispatcher says nothing about the names.
TEST_F(Session, AGoneDispatcherStopsTheRunAndRemovesNobody) {
  WriteWinIni("[Corvel Talvo]\nTALVOUSER=ANN\n");
  WriteLogins({"ANN", "BOB"});
  test_dispatcher.forced_result = -11006;
  EXPECT_EQ(RunLoginChange(), 0);
  EXPECT_EQ(test_dispatcher.logins, Strings{"ANN/"});
  EXPECT_EQ(recording_shell::ReportedCodes(), std::vector<int>{-11006});
  EXPECT_TRUE(BoxTexts().empty());
  EXPECT_EQ(LoginNames(), (Strings{"ANN", "BOB"}));
  EXPECT_EQ(name_tables[Logins].modified, 0);  // nothing for a save prompt to write
}

// The hook calls LoginAll from inside both logins. Each nested call must return 2, the number of
// names, without starting logins of its own.
TEST_F(Session, LoginAllEnteredAgainAnswersAtOnce) {
  test_dispatcher.users = {{"ANN", ""}, {"BOB", ""}};
  WriteLogins({"ANN", "BOB"});
  WriteWinIni("[Corvel Talvo]\nTALVOUSER=ANN\n");
  std::vector<int> nested;
  test_dispatcher.during_login = [&nested] { nested.push_back(LoginAll()); };
  EXPECT_EQ(RunLoginChange(), 2);
  EXPECT_EQ(nested, (std::vector<int>{2, 2}));
  EXPECT_EQ(test_dispatcher.logins, (Strings{"ANN/", "BOB/"}));
}

TEST_F(Session, ADamagedLoginsFileKeepsItsReadableEntriesAndTheUser) {
  WriteWinIni("[Corvel Talvo]\nTALVOUSER=SMITH\n");
  test_dispatcher.users = {{"ANN", ""}, {"SMITH", ""}};
  WriteLogins({"ANN", "(BAD"});
  EXPECT_EQ(RunLoginChange(), 2);
  EXPECT_EQ(LoginNames(), (Strings{"ANN", "SMITH"}));
  EXPECT_FALSE(recording_shell::ReportedCodes().empty());  // the file's load message
}

}  // namespace

// The server on a window of this process, talked to by a client window of the same process;
// deliveries go to a recording stand-in installed for each test.
#include "dde/dde_server.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mailbox/message_record.h"
#include "names/logins_fixture_test.h"
#include "platform/headless/driver.h"
#include "platform/kernel/memory.h"
#include "platform/user/user.h"
#include "shell/block_memory.h"
#include "shell/errors.h"
#include "shell/testing/recording_shell.h"

namespace {

namespace hl = platform::headless;

// Copies of the fields the tests compare, because SendString releases the record as soon as
// delivery returns.
struct Sent {
  std::string from, to, subject;
  bool operator==(const Sent&) const = default;
};
std::vector<Sent> sent;
// What RecordingDelivery returns; a negative value plays a failed delivery.
int delivery_result = 0;

// Handle 0 stands for a list that was not given and reads as empty text.
std::string BlockText(HGLOBAL block) {
  if (block == 0) return "";
  std::string text(static_cast<const char*>(LockBlock(block)));
  UnlockBlock(block);
  return text;
}

int RecordingDelivery(MessageRecord* record) {
  sent.push_back({record->from_name, BlockText(record->to_list), record->subject});
  return delivery_result;
}

// For an execute, low is the status word and high the block; for an initiate they are the
// application and topic atoms.
struct Answer {
  UINT message;
  HWND from;
  WORD low, high;
};
std::vector<Answer> answers;

LRESULT ClientProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_DDE_ACK || message == WM_DDE_TERMINATE) {
    answers.push_back({message, static_cast<HWND>(wparam), LOWORD(lparam), HIWORD(lparam)});
    return 0;
  }
  return DefWindowProc(window, message, wparam, lparam);
}

// Passes on what HandleDdeMessage declines, as a main window's procedure would.
LRESULT ServerProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  LRESULT result = 0;
  if (HandleDdeMessage(window, message, wparam, lparam, &result)) return result;
  return DefWindowProc(window, message, wparam, lparam);
}

HGLOBAL TextBlock(const std::string& text) {
  // One byte more than the text, for the NUL that is copied along with it.
  HGLOBAL block = GlobalAlloc(GHND | GMEM_DDESHARE, static_cast<DWORD>(text.size() + 1));
  std::memcpy(GlobalLock(block), text.c_str(), text.size() + 1);
  GlobalUnlock(block);
  return block;
}

class DdeServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    recording_shell::Reset();
    hl::Install();
    hl::SetWatchdog(5000);
    // A window class can be registered only once per process, while SetUp runs for each test.
    static bool registered = false;
    if (!registered) {
      WNDCLASS server{}, client{};
      server.lpfnWndProc = ServerProc;
      server.lpszClassName = "DdeServerTest";
      client.lpfnWndProc = ClientProc;
      client.lpszClassName = "DdeClientTest";
      registered = RegisterClass(&server) != 0 && RegisterClass(&client) != 0;
    }
    server_window = CreateWindow("DdeServerTest", "Server", WS_OVERLAPPEDWINDOW, 0, 0, 80, 32, 0, 0, 0, nullptr);
    client_window = CreateWindow("DdeClientTest", "Client", WS_OVERLAPPEDWINDOW, 0, 0, 80, 32, 0, 0, 0, nullptr);
    sent.clear();
    answers.clear();
    delivery_result = 0;
    InstallMessageDelivery(RecordingDelivery);
    // JONES comes first in table order although SMITH is given first; TheSenderIsALogin relies on
    // that.
    SetLogins({"SMITH", "JONES"});
  }
  void TearDown() override {
    // The delivery pointer outlives the fixture, so it is taken out again here.
    InstallMessageDelivery(nullptr);
    SetLogins({});
    DestroyWindow(server_window);
    DestroyWindow(client_window);
    EXPECT_FALSE(hl::WatchdogFired());
  }
  void Pump() {
    MSG msg;
    while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
  }
  // Sends the execute string and gives the status word of the acknowledgement, which must
  // name the block.
  WORD Execute(const std::string& text) {
    // Leaves only the answers to this string, so that exactly one can be demanded below.
    answers.clear();
    HGLOBAL block = TextBlock(text);
    SendMessage(server_window, WM_DDE_EXECUTE, client_window, MAKELPARAM(0, block));
    // The acknowledgement is posted, not sent, so it reaches ClientProc only through this loop.
    Pump();
    // The server does not free the block; the client does, once the acknowledgement is in.
    GlobalFree(block);
    EXPECT_EQ(answers.size(), 1u) << text;
    // 0xFFFF is no status the server gives, so the caller's comparison fails too, and answers[0]
    // is not read from an empty list.
    if (answers.size() != 1) return 0xFFFF;
    EXPECT_EQ(answers[0].message, static_cast<UINT>(WM_DDE_ACK));
    EXPECT_EQ(answers[0].from, server_window);
    EXPECT_EQ(answers[0].high, block) << text;
    return answers[0].low;
  }

  HWND server_window = 0, client_window = 0;
};

// Each row gives a string, its status word, the boxes shown and the subjects delivered. Text
// before a "[" is skipped, but text after the last "]" rejects the string, even a single blank. A
// rejected string gets status 0, yet the commands before the error have already run, as the rows
// with both -12016 and a subject show.
TEST_F(DdeServerTest, ExecuteStrings) {
  struct Case {
    std::string text;
    WORD status;
    std::vector<int> codes;
    std::vector<std::string> subjects;  // of the messages sent, in order
  };
  // Names are upper-cased but not trimmed, so "[ SENDSTR" is unknown while "[sendstr" works. A "]"
  // inside quotes does not end a command, and a backslash keeps the quote after it from closing
  // the quoted part. In the row with a(b) the last character is a quote, not ")", so everything
  // after the first "(" is the argument.
  const Case cases[] = {
      {"[NOP]", 0x8000, {}, {}},
      {"", 0x8000, {}, {}},
      {"junk before [NOP][NOP]", 0x8000, {}, {}},
      {"[NOP] ", 0, {-12016}, {}},
      {"[NOP]\r\n", 0, {-12016}, {}},
      {"NOP", 0, {-12016}, {}},
      {"[NOP", 0, {-12016}, {}},
      {"[NOP][FOO][NOP]", 0x8000, {-10101}, {}},
      {"[SENDSTR(\"SUBJECT:a\")] ", 0, {-12016}, {"a"}},
      {"[ SENDSTR(\"SUBJECT:a\")]", 0x8000, {-10101}, {}},
      {"[sendstr(\"SUBJECT:a\")]", 0x8000, {}, {"a"}},
      {"[SENDSTR(\"SUBJECT:a]b\")]", 0x8000, {}, {"a]b"}},
      {"[SENDSTR(\"SUBJECT:say \\\"hi]\\\"\")]", 0x8000, {}, {"say \\\"hi]\\\""}},
      {"[SENDSTR(\"SUBJECT:a\")  \t]", 0x8000, {}, {"a"}},
      {"[SENDSTR(\"SUBJECT:a(b)\"]", 0x8000, {}, {"a(b)"}},
      {"[SENDSTR(\"SUBJECT:a)]", 0, {-12016}, {}},
      {"[SENDSTR(\"SUBJECT:1\")][SENDSTR(\"SUBJECT:2\")]", 0x8000, {}, {"1", "2"}},
      {"[SENDSTR(\"SUBJECT:1\")][SENDSTR(\"SUBJECT:2)]", 0, {-12016}, {"1"}},
      {"[SENDSTR]", 0x8001, {}, {}},
      {"[SENDSTR(x)]", 0x8001, {}, {}},
      {"[SENDSTR(\")]", 0, {-12016}, {}},
      {"[SENDSTR(\"FROM:nobody#SUBJECT:a\")]", 0x8001, {-11036}, {}},
      {"[SENDSTR(\"FROM:nobody\")][SENDSTR(\"SUBJECT:b\")]", 0x8001, {-11036}, {"b"}},
  };
  // Taken before the loop: the record's blocks and the string's own block must be gone after each
  // row.
  const size_t blocks_before = platform::memory::LiveBlockCount();
  for (const Case& c : cases) {
    recording_shell::Reset();
    sent.clear();
    EXPECT_EQ(Execute(c.text), c.status) << c.text;
    EXPECT_EQ(platform::memory::LiveBlockCount(), blocks_before) << "a block left behind by " << c.text;
    EXPECT_EQ(recording_shell::ReportedCodes(), c.codes) << c.text;
    std::vector<std::string> subjects;
    for (const Sent& s : sent) subjects.push_back(s.subject);
    EXPECT_EQ(subjects, c.subjects) << c.text;
  }
  // The box names the command as it was looked up: upper-cased, with its blanks kept.
  recording_shell::Reset();
  Execute("[ SENDSTR(\"x\")][Nop ]");
  EXPECT_EQ(recording_shell::Reports()[0].extra, " SENDSTR");
  EXPECT_EQ(recording_shell::Reports()[1].extra, "NOP ");
}

TEST_F(DdeServerTest, TheSenderIsALogin) {
  // The names are given in lower case and reach delivery as JONES.
  Execute("[SENDSTR(\"TO:jones#FROM:jones\")][SENDSTR(\"TO:smith\")]");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], (Sent{"JONES", "JONES", ""}));
  // Without FROM: the first login in table order.
  EXPECT_EQ(sent[1].from, "JONES");
  // With no logins an empty sender cannot be filled in, so nothing is delivered and the count
  // stays at 2.
  SetLogins({});
  EXPECT_EQ(Execute("[SENDSTR(\"TO:smith\")]"), 0x8001);
  EXPECT_EQ(recording_shell::ReportedCodes(), std::vector<int>{DDE_NOBODY_LOGGED_IN});
  EXPECT_EQ(sent.size(), 2u);
}

// Covers the three return codes: 2 for a failed delivery, 1 for nothing sent, 0 for success.
TEST_F(DdeServerTest, TheLowByteTellsWhatDeliveryDid) {
  delivery_result = -10204;
  EXPECT_EQ(Execute("[SENDSTR(\"TO:x\")]"), 0x8002);
  delivery_result = 0;
  // The first command gives 0 and the second 1, since nobody is not logged in; the higher one
  // makes 0x8001.
  EXPECT_EQ(Execute("[SENDSTR(\"TO:x\")][SENDSTR(\"FROM:nobody\")]"), 0x8001);
  InstallMessageDelivery(nullptr);
  EXPECT_EQ(Execute("[SENDSTR(\"TO:x\")]"), 0x8001);
  // One record from each of the first two strings; the unknown sender and the missing delivery
  // added none.
  EXPECT_EQ(sent.size(), 2u);
  // A string the parse cannot hold sends nothing.
  InstallMessageDelivery(RecordingDelivery);
  EXPECT_EQ(Execute("[SENDSTR(\"MESSAGE:" + std::string(70000, 'm') + "\")]"), 0x8001);
  EXPECT_EQ(sent.size(), 2u);
}

// The -12016 box comes after the acknowledgement has been posted.
int AckAlreadyPosted = -1;
// Stands in for the box and looks for the acknowledgement at the moment the box would open.
int CheckAckBeforeBox(HWND, int code, const char*) {
  MSG msg;
  // PM_NOREMOVE leaves the message queued, since Execute still has to receive it. The flag stays
  // -1 if the box never comes.
  if (code == DDE_ILLEGAL_EXECUTE) AckAlreadyPosted = PeekMessage(&msg, 0, WM_DDE_ACK, WM_DDE_ACK, PM_NOREMOVE) ? 1 : 0;
  return code;
}

TEST_F(DdeServerTest, ARejectedStringIsAcknowledgedBeforeItsBox) {
  // The reporter is global, so the previous one is put back before the test ends.
  const ErrorReporter previous = InstallErrorReporter(CheckAckBeforeBox);
  EXPECT_EQ(Execute("[NOP"), 0);
  InstallErrorReporter(previous);
  EXPECT_EQ(AckAlreadyPosted, 1);
}

// A megabyte each of valid commands, of an unclosed quote and of opening brackets. The last two
// are rejected at the first command, whose search runs to the end of the text and is not repeated.
TEST_F(DdeServerTest, LongAndUnterminatedStringsEndWithAnAnswer) {
  std::string long_string;
  while (long_string.size() < 1024 * 1024) long_string += "[NOP]";
  EXPECT_EQ(Execute(long_string), 0x8000);
  EXPECT_EQ(Execute("[SENDSTR(\"" + std::string(1024 * 1024, 'q')), 0);
  EXPECT_EQ(Execute(std::string(1024 * 1024, '[')), 0);
  EXPECT_TRUE(sent.empty());
}

// An execute that arrives while a delivery runs (a box's loop dispatching it) waits until
// that one is acknowledged, and is answered with its own block.
HWND nested_server = 0, nested_client = 0;
// Still 0 until the first delivery has nested, which keeps the second one from nesting again.
HGLOBAL nested_block = 0;
// The number of deliveries recorded when the nested send returned; 99 shows that no nesting took
// place.
size_t answers_when_nested = 99;
int NestingDelivery(MessageRecord* record) {
  sent.push_back({record->from_name, BlockText(record->to_list), record->subject});
  if (nested_block == 0) {
    nested_block = TextBlock("[SENDSTR(\"SUBJECT:second\")]");
    // Returns at once, because the server is busy and only queues the string.
    SendMessage(nested_server, WM_DDE_EXECUTE, nested_client, MAKELPARAM(0, nested_block));
    answers_when_nested = sent.size();
  }
  return 0;
}

TEST_F(DdeServerTest, AnExecuteDuringDeliveryWaitsForItsEnd) {
  nested_server = server_window;
  nested_client = client_window;
  nested_block = 0;
  InstallMessageDelivery(NestingDelivery);
  HGLOBAL first = TextBlock("[SENDSTR(\"SUBJECT:first\")]");
  // Both strings have run by the time this returns, since the outer call empties the queue; the
  // two acknowledgements are still posted.
  SendMessage(server_window, WM_DDE_EXECUTE, client_window, MAKELPARAM(0, first));
  Pump();
  EXPECT_EQ(answers_when_nested, 1u);  // the second had not run inside the first's delivery
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].subject, "first");
  EXPECT_EQ(sent[1].subject, "second");
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].high, first);
  // Answers keep the order of arrival, each with its own block.
  EXPECT_EQ(answers[1].high, nested_block);
  EXPECT_EQ(answers[1].low, 0x8000);
  GlobalFree(first);
  // Freed only now, because the server reads the nested block after the first string is done.
  GlobalFree(nested_block);
}

// Service and topic must match exactly, including case and trailing blanks; a missing one (atom 0)
// is not a wildcard here. An initiate that does not match gets no answer.
TEST_F(DdeServerTest, InitiateTerminateAndTheRest) {
  struct Case {
    const char* application;
    const char* topic;
    bool answered;
  };
  const Case cases[] = {
      {"CORTALVO", "SENDMAIL", true},  {"cortalvo", "SENDMAIL", false}, {"CORTALVO", "sendmail", false},
      {"CORTALVO", nullptr, false},    {nullptr, "SENDMAIL", false},    {"CORTALVO ", "SENDMAIL", false},
  };
  for (const Case& c : cases) {
    answers.clear();
    const ATOM application = c.application ? GlobalAddAtom(c.application) : 0;
    const ATOM topic = c.topic ? GlobalAddAtom(c.topic) : 0;
    // The answer to an initiate is sent, not posted, so it is there without a Pump.
    SendMessage(server_window, WM_DDE_INITIATE, client_window, MAKELPARAM(application, topic));
    if (c.answered) {
      ASSERT_EQ(answers.size(), 1u);
      EXPECT_EQ(answers[0].from, server_window);
      EXPECT_EQ(answers[0].low, application);
      EXPECT_EQ(answers[0].high, topic);
    } else {
      EXPECT_TRUE(answers.empty()) << (c.application ? c.application : "") << "/" << (c.topic ? c.topic : "");
    }
    // Windows matches atom names without regard to case and keeps the first spelling, so a
    // leftover CORTALVO could stand in for the next row's cortalvo.
    if (application) GlobalDeleteAtom(application);
    if (topic) GlobalDeleteAtom(topic);
  }
  answers.clear();
  SendMessage(server_window, WM_DDE_TERMINATE, client_window, 0);
  EXPECT_TRUE(answers.empty());  // posted, not sent
  Pump();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].message, static_cast<UINT>(WM_DDE_TERMINATE));
  EXPECT_EQ(answers[0].from, server_window);

  LRESULT result = 0;
  EXPECT_TRUE(HandleDdeMessage(server_window, WM_DDE_POKE, client_window, 0, &result));
  // These are left to the default procedure, which HandleDdeMessage signals by returning false.
  for (UINT other : {WM_DDE_ADVISE, WM_DDE_UNADVISE, WM_DDE_ACK, WM_DDE_DATA, WM_DDE_REQUEST})
    EXPECT_FALSE(HandleDdeMessage(server_window, other, client_window, 0, &result)) << other;
}

}  // namespace

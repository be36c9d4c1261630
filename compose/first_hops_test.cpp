// The first-hop check against a Dispatcher window of this process that knows some hops and
// offers alternate routes for others.
#include "compose/first_hops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "compose/delivery_log.h"
#include "compose/route_parser.h"
#include "compose/route_tree.h"
#include "config/settings.h"
#include "dispatcher/dispatcher_link.h"
#include "names/name_table.h"
#include "platform/headless/driver.h"
#include "shell/errors.h"
#include "platform/kernel/bytes.h"
#include "platform/kernel/memory.h"
#include "platform/user/user.h"
#include "shell/block_memory.h"

namespace {

namespace hl = platform::headless;

// These variables are shared by the fake Dispatcher and the tests. SetUp resets them, so a test
// changes them in its own body.
std::set<std::string> known_hops;
std::map<std::string, std::string> alternate_routes;
std::vector<std::string> commands;  // what the Dispatcher was asked, in order
bool memory_runs_out = false;       // after the Dispatcher's answer

// Answers requests from a block with fixed offsets: the application name at 128, the destination
// at 152, and the handle of the route text put at 176. A refusal is -1 cut to 16 bits, that is
// 65535.
LRESULT FakeDispatcherProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != DISPATCHER_MESSAGE) return DefWindowProc(window, message, wparam, lparam);
  auto* block = reinterpret_cast<uint8_t*>(lparam);
  char destination[24];
  bytes::GetText(block + 152, 24, destination, sizeof destination);
  char application[24];
  bytes::GetText(block + 128, 24, application, sizeof application);
  if (std::strcmp(application, "CORTALVO") != 0) return static_cast<WORD>(-1);
  if (wparam == DCMD_LOOKUP) {
    commands.push_back(std::string("lookup ") + destination);
    return known_hops.count(destination) != 0 ? 0 : static_cast<WORD>(-1);
  }
  if (wparam == DCMD_FIND_ROUTE) {
    commands.push_back(std::string("route ") + destination);
    auto found = alternate_routes.find(destination);
    if (found == alternate_routes.end()) return static_cast<WORD>(-1);
    // The route text travels in a global block of its own; the fake keeps no handle to it after
    // answering.
    HGLOBAL text = GlobalAlloc(GHND, static_cast<DWORD>(found->second.size() + 1));
    std::memcpy(GlobalLock(text), found->second.c_str(), found->second.size() + 1);
    GlobalUnlock(text);
    bytes::PutU16(block + 176, text);
    // The answer is already allocated here, so the route still arrives and the shortage strikes
    // the code that stores it.
    if (memory_runs_out) platform::memory::FailNextAllocations(1000);
    return 0;
  }
  return static_cast<WORD>(-1);
}

// Writes a tree back as route text: siblings joined by commas, a single child after a colon,
// several children in parentheses. RELAY with the children FAR (above BOB) and ANN gives
// "RELAY:(FAR:BOB,ANN)"; an empty tree gives "".
std::string Dump(const RouteNode* first) {
  std::string out;
  for (const RouteNode* node = first; node != nullptr; node = node->next_sibling) {
    if (!out.empty()) out += ",";
    out += node->name;
    if (node->first_child == nullptr) continue;
    const bool group = node->first_child->next_sibling != nullptr;
    out += group ? ":(" + Dump(node->first_child) + ")" : ":" + Dump(node->first_child);
  }
  return out;
}

std::vector<std::string> LogLines() {
  std::vector<std::string> lines;
  char text[80];
  // The walk goes on while the calls return 1, so an empty log gives an empty vector.
  for (int more = FirstLogEntry(10, text, sizeof text); more == 1; more = NextLogEntry(10, text, sizeof text)) {
    lines.push_back(text);
  }
  return lines;
}

// Gives each test a new Dispatcher window and delivery log, and fails the test in TearDown if the
// watchdog fired.
class FirstHops : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallShellDialogs();
    hl::Install();
    hl::SetWatchdog(5000);
    // The window class outlives a single test, so it is registered once, while the window is
    // created anew each time.
    static bool registered = false;
    if (!registered) {
      WNDCLASS wc{};
      wc.lpfnWndProc = FakeDispatcherProc;
      wc.lpszClassName = "FakeDispatcher";
      registered = RegisterClass(&wc) != 0;
    }
    dispatcher_window = CreateWindow("FakeDispatcher", "Dispatcher", WS_OVERLAPPEDWINDOW, 0, 0, 80, 32, 0, 0, 0, nullptr);
    ASSERT_NE(dispatcher_window, 0);
    ASSERT_EQ(InitDeliveryLog(), 0);
    known_hops = {"HUB", "RELAY"};
    alternate_routes.clear();
    commands.clear();
    memory_runs_out = false;
    compress_routes = 1;
  }
  void TearDown() override {
    // A simulated shortage is ended before the cleanup, so that it cannot reach the next test.
    platform::memory::FailNextAllocations(0);
    EndRouteTree();
    DestroyWindow(dispatcher_window);
    dispatcher_window = 0;
    FreeBlock(&delivery_log.texts);
    FreeBlock(&delivery_log.severities);
    EXPECT_FALSE(hl::WatchdogFired());
  }

  // Resolves the fields as delivery does, up to and including the check.
  int Check(const std::string& to, const std::string& cc = "") {
    // EXPECT is used because gtest's ASSERT macros need a function that returns void.
    EXPECT_EQ(BeginRouteTree(), 0);
    ResetRouteParser();
    // The To text is parsed before the CC text, each under its own list bit, into the same tree.
    for (const auto& [text, bit] : {std::pair{to, LIST_TO}, std::pair{cc, LIST_CC}}) {
      if (text.empty()) continue;
      HGLOBAL block = AllocBlock(static_cast<DWORD>(text.size() + 1));
      std::memcpy(LockBlock(block), text.c_str(), text.size() + 1);
      UnlockBlock(block);
      EXPECT_EQ(AddRecipientText(block, bit), 0);
      FreeBlock(&block);
    }
    return CheckFirstHops();
  }

  // Returns the route strings of one list. Rewinding at each call lets a test ask for LIST_TO and
  // then LIST_CC; the buffer is sized from the route pool so that long routes fit.
  std::vector<std::string> Strings(WORD bit) {
    SettleListBits();
    RewindRouteStrings();
    std::vector<std::string> out;
    std::vector<char> buffer(RoutePoolSize() + kRouteStringSlack);
    while (NextRouteString(buffer.data(), buffer.size(), bit) == 1) out.push_back(buffer.data());
    return out;
  }
};

// Traces each row from the To text to the resulting tree and log. With "FAR:BOB" and the alternate
// "RELAY:FAR", FAR is not found, BOB is hung below RELAY:FAR, and RELAY is then looked up and
// confirmed.
TEST_F(FirstHops, KnownUnknownAndAlternateHops) {
  struct Case {
    const char* to;
    std::map<std::string, std::string> alternates;
    const char* tree;  // first hops in the order they were first mentioned
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"HUB:A, RELAY:B", {}, "HUB:A,RELAY:B", {}},
      {"FAR:BOB", {{"FAR", "RELAY:FAR"}}, "RELAY:FAR:BOB", {"FAR: Alternate route found.", "FAR: Not found."}},
      {"NOPE:X, HUB:A", {}, "HUB:A", {"NOPE: No routes available.", "NOPE: Not found."}},
      // The new first hop joins a hop of the same name that was confirmed already.
      {"RELAY:ANN, FAR:BOB", {{"FAR", "RELAY:FAR"}}, "RELAY:(FAR:BOB,ANN)",
       {"FAR: Alternate route found.", "FAR: Not found."}},
      // An alternate route that is not one plain route would serve the recipients twice.
      {"FAR:BOB", {{"FAR", "RELAY:(X,FAR)"}}, "", {"FAR: No routes available.", "FAR: Not found."}},
      {"FAR:BOB", {{"FAR", std::string(200, 'R')}}, "", {"FAR: No routes available.", "FAR: Not found."}},
      {"FAR:BOB", {{"FAR", "RELAY:\"unclosed"}}, "", {"FAR: No routes available.", "FAR: Not found."}},
      {"FAR:BOB", {{"FAR", ""}}, "", {"FAR: No routes available.", "FAR: Not found."}},
      // An alternate route through another unknown hop is followed in its turn.
      {"FAR:BOB", {{"FAR", "MID:FAR"}, {"MID", "RELAY:MID"}}, "RELAY:MID:FAR:BOB",
       {"FAR: Alternate route found.", "FAR: Not found.", "MID: Alternate route found.", "MID: Not found."}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.to);
    alternate_routes = test.alternates;
    // One log serves all rows, so the lines of the row before must go first.
    ClearDeliveryLog();
    ASSERT_EQ(Check(test.to), 0);
    EXPECT_EQ(Dump(RouteRoot()->first_child), test.tree);
    std::vector<std::string> log = LogLines();
    // Sorting frees the comparison from the order of the log walk; the expected lines in the table
    // are therefore written in sorted order.
    std::sort(log.begin(), log.end());
    EXPECT_EQ(log, test.log);
  }
  // Dropped hops are only logged, so no row may bring up a message box.
  EXPECT_TRUE(hl::ShownBoxes().empty());
}

// The grafted nodes take the list bits of the hop they replace: B came from the CC text and must
// appear, with its new route, under LIST_CC alone.
TEST_F(FirstHops, GraftedRecipientsKeepTheirLists) {
  alternate_routes = {{"FAR", "RELAY:FAR"}};
  ASSERT_EQ(Check("HUB:A", "FAR:B"), 0);
  EXPECT_EQ(Strings(LIST_TO), std::vector<std::string>{"HUB:A"});
  EXPECT_EQ(Strings(LIST_CC), std::vector<std::string>{"RELAY:FAR:B"});
}

// ONE leads to TWO and TWO back to ONE, the count rising by one each time: ONE 0, TWO 1, ONE 2 and
// so on. At 8 the hop is ONE again and is refused before a ninth route is asked for, hence the
// even or odd test on the limit. HUB is not affected.
TEST_F(FirstHops, AlternateRoutesThatCircleEndAtTheBound) {
  alternate_routes = {{"ONE", "TWO:X"}, {"TWO", "ONE:Y"}};
  ASSERT_EQ(Check("ONE:BOB, HUB:ANN"), 0);
  EXPECT_EQ(Dump(RouteRoot()->first_child), "HUB:ANN");
  const std::vector<std::string> log = LogLines();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), std::string(kAlternateRouteLimit % 2 == 0 ? "ONE" : "TWO") + kTooManyAlternates);
  const size_t asked = std::count_if(commands.begin(), commands.end(), [](const std::string& c) { return c.rfind("route ", 0) == 0; });
  EXPECT_EQ(asked, static_cast<size_t>(kAlternateRouteLimit));
}

TEST_F(FirstHops, NoDispatcherDropsEveryHop) {
  DestroyWindow(dispatcher_window);
  // With the window gone both the lookup and the route request fail. The hop is dropped, yet the
  // check returns 0, since a lost hop is a log entry and not an error.
  ASSERT_EQ(Check("HUB:A"), 0);
  EXPECT_EQ(Dump(RouteRoot()->first_child), "");
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"HUB: Not found.", "HUB: No routes available."}));
}

TEST_F(FirstHops, AnAlternateRouteThatCannotBeStoredEndsTheCheckWithTheConfirmedHops) {
  // The route is 6 + 150 = 156 characters, within the limit of 199, so it passes the plain-route
  // test and fails only when parsed.
  alternate_routes = {{"FAR", "RELAY:" + std::string(150, 'F')}};
  memory_runs_out = true;
  EXPECT_EQ(Check("FAR:B, HUB:" + std::string(150, 'A')), -500);
  platform::memory::FailNextAllocations(0);
  ASSERT_EQ(hl::ShownBoxes().size(), 1u);
  EXPECT_EQ(hl::ShownBoxes()[0].text, "Not enough memory for requested operation.");
  // Hops still waiting at the failure are dropped, so this also shows that HUB was confirmed
  // before FAR was tried.
  EXPECT_EQ(Dump(RouteRoot()->first_child), "HUB:" + std::string(150, 'A'));
}

}  // namespace

// The conversation against server windows of this process that answer in the ways a server
// of the desktop might: well, wrongly, twice, or not at all.
#include "tools/talvo-dde/conversation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/user/user.h"

namespace {

// How the server treats an execute. Even kDeaf still answers the initiate and the terminate; it is
// silent only about the execute.
enum class Manner { kAccept, kAcceptLowByte, kRefuse, kStrayThenAccept, kTerminate, kDeaf };
// Global because a window procedure is handed no test object; SetUp resets it along with `seen`.
Manner manner = Manner::kAccept;
std::vector<std::string> seen;  // what the servers were sent, in order

// An atom name has at most 255 characters, so 256 bytes hold it with its zero.
std::string AtomText(ATOM atom) {
  char name[256] = {};
  GlobalGetAtomName(atom, name, sizeof name);
  return name;
}

LRESULT ServerProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  const HWND client = static_cast<HWND>(wparam);
  // A block handle only for an execute; in an initiate the same word is the topic's atom.
  const WORD block = HIWORD(lparam);
  switch (message) {
    case WM_DDE_INITIATE:
      // Sent, not posted: Converse collects answers only until its broadcast returns, and a posted
      // one would come too late. The comparison is exact, so "cortalvo" gets no answer.
      if (AtomText(LOWORD(lparam)) == "CORTALVO" && AtomText(HIWORD(lparam)) == "SENDMAIL")
        SendMessage(client, WM_DDE_ACK, window, lparam);
      return 0;
    case WM_DDE_EXECUTE: {
      // The text is copied before the acknowledgement, because Converse frees the block once its
      // wait is over.
      seen.push_back("execute " + std::to_string(window) + " " +
                     static_cast<const char*>(GlobalLock(block)));
      GlobalUnlock(block);
      // Names a block the client never sent and is posted ahead of the real answer, so the client
      // has to pass over it and keep waiting.
      if (manner == Manner::kStrayThenAccept) PostMessage(client, WM_DDE_ACK, window, MAKELPARAM(0, block + 7));
      if (manner == Manner::kTerminate) PostMessage(client, WM_DDE_TERMINATE, window, 0);
      if (manner == Manner::kDeaf || manner == Manner::kTerminate) return 0;
      // Bit 0x8000 means accepted. With it set, a low byte of 0 gives kExitDone and 0x8001 gives
      // kExitNothingSent; 0 is a refusal.
      WORD status = manner == Manner::kRefuse ? 0 : manner == Manner::kAcceptLowByte ? 0x8001 : 0x8000;
      PostMessage(client, WM_DDE_ACK, window, MAKELPARAM(status, block));
      return 0;
    }
    case WM_DDE_TERMINATE:
      seen.push_back("terminate " + std::to_string(window));
      // Converse waits for this reply after its own terminate; without it that wait would last
      // until the deadline.
      PostMessage(client, WM_DDE_TERMINATE, window, 0);
      return 0;
  }
  return DefWindowProc(window, message, wparam, lparam);
}

class ConversationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The class stays registered for the whole process, so one registration serves all the tests.
    static bool registered = false;
    if (!registered) {
      WNDCLASS wc{};
      wc.lpfnWndProc = ServerProc;
      wc.lpszClassName = "FakeDdeServer";
      registered = RegisterClass(&wc) != 0;
    }
    seen.clear();
    manner = Manner::kAccept;
  }
  HWND Server() {
    HWND window = CreateWindow("FakeDdeServer", "Server", WS_OVERLAPPEDWINDOW, 0, 0, 8, 16, 0, 0, 0, nullptr);
    servers.push_back(window);
    return window;
  }
  void TearDown() override {
    for (HWND window : servers) DestroyWindow(window);
    // Each Converse adds both atoms and deletes them again, so one still found here means that a
    // path left without deleting.
    EXPECT_EQ(GlobalFindAtom("CORTALVO"), 0);  // the conversation's atoms are gone
    EXPECT_EQ(GlobalFindAtom("SENDMAIL"), 0);
  }
  ConversationResult Run(const std::string& text, int milliseconds = 5000) {
    return Converse("CORTALVO", "SENDMAIL", Transaction::kExecute, text, "",
                    std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds));
  }
  std::vector<HWND> servers;
};

TEST_F(ConversationTest, TheAnswerGivesTheExit) {
  const HWND server = Server();
  struct Case {
    Manner manner;
    int exit;
    int status;
  };
  const Case cases[] = {
      {Manner::kAccept, kExitDone, 0x8000},
      {Manner::kAcceptLowByte, kExitNothingSent, 0x8001},
      {Manner::kRefuse, kExitRefused, 0},
      {Manner::kStrayThenAccept, kExitDone, 0x8000},  // an answer naming no block sent is ignored
      {Manner::kTerminate, kExitServerEnded, -1},
  };
  for (const Case& c : cases) {
    manner = c.manner;
    // The cases share one server, so the record starts afresh for seen[0] to be this case's
    // execute.
    seen.clear();
    const ConversationResult result = Run("[NOP]");
    EXPECT_EQ(result.exit, c.exit) << static_cast<int>(c.manner);
    // -1 stands apart from a refusal, whose status is 0: it means that no acknowledgement came.
    EXPECT_EQ(result.status, c.status) << static_cast<int>(c.manner);
    EXPECT_EQ(result.server, server);
    ASSERT_FALSE(seen.empty());
    // Only the first entry is compared, since a terminate follows in some cases but not after
    // kTerminate, where the server has already ended the conversation.
    EXPECT_EQ(seen[0], "execute " + std::to_string(server) + " [NOP]");
  }
}

TEST_F(ConversationTest, OneServerIsKeptAndTheOthersLetGo) {
  const HWND first = Server();
  const HWND second = Server();
  const ConversationResult result = Run("[NOP]");
  EXPECT_EQ(result.exit, kExitDone);
  EXPECT_EQ(result.server, first);
  // The second server is let go before the first gets its execute. The first must also be the
  // first to answer the broadcast, as Converse keeps whichever does.
  const std::vector<std::string> expected = {"terminate " + std::to_string(second), "execute " + std::to_string(first) + " [NOP]",
                                             "terminate " + std::to_string(first)};
  EXPECT_EQ(seen, expected);
}

TEST_F(ConversationTest, NoServerAndADeafServer) {
  ConversationResult result = Converse("cortalvo", "SENDMAIL", Transaction::kExecute, "[NOP]", "",
                                       std::chrono::steady_clock::now() + std::chrono::seconds(5));
  EXPECT_EQ(result.exit, kExitNoServer);  // with no server window at all
  Server();
  // A server exists now, but it does not answer to the lower-case name.
  result = Converse("cortalvo", "SENDMAIL", Transaction::kExecute, "[NOP]", "",
                    std::chrono::steady_clock::now() + std::chrono::seconds(5));
  EXPECT_EQ(result.exit, kExitNoServer);
  EXPECT_TRUE(seen.empty());
  manner = Manner::kDeaf;
  // The server never acknowledges, so the short timeout keeps the test quick.
  result = Run("[NOP]", 200);
  EXPECT_EQ(result.exit, kExitTimeout);
  EXPECT_EQ(result.status, -1);
  // ServerProc has no case for a request, so this times out whatever `manner` is.
  result = Converse("CORTALVO", "SENDMAIL", Transaction::kRequest, "ITEM", "",
                    std::chrono::steady_clock::now() + std::chrono::milliseconds(200));
  EXPECT_EQ(result.exit, kExitTimeout);
}

}  // namespace

/*
 * Drives DispatcherCore through FakeClient windows on a post office in a temporary directory, and
 * checks the answers, the queued notifications and the files left in the spool. A client
 * registers, logs in, gets a descriptor, opens a channel on it, moves the stream in chunks and
 * closes; the close settles whether a message is stored or, on receipt, removed. Two cores in a
 * test meet only through the directory, so one learns of the other's deliveries when it polls.
 * Notifications gather in a core until TakeNotifications empties it, which is why tests drain them
 * before counting. Several tests let one core end and start another on the same directory to see
 * what lasts.
 */
#include "transport/dispatcher_core.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "transport/descriptor.h"
#include "transport/test_support.h"

namespace {

using namespace transport_test;

// The limit of 8 is above the three clients a core has at most here, so only the registration
// test, which passes 2, reaches it. The window 0x0777 is the value that comes back as lparam in
// the ready notifications.
DispatcherOptions Options(size_t limit = 8, const std::string& network_login = "") {
  DispatcherOptions options;
  options.client_limit = limit;
  options.network_login = network_login;
  options.window = 0x0777;
  return options;
}

class DispatcherCoreTest : public ::testing::Test {
 protected:
  TempDir temp_;
  // Must stay declared after temp_: members are initialised in the order of declaration, and
  // MakePostOffice needs temp_ already built.
  std::string dir_ = MakePostOffice(temp_);
  std::string Spool(const std::string& user) { return dir_ + "/spool/" + user; }
};

TEST_F(DispatcherCoreTest, RegistrationStopsAtTheLimitAndAnnouncesALoginChange) {
  DispatcherCore core(dir_, Options(2));
  ASSERT_EQ(core.open_result(), 0);
  FakeClient a(&core, 0x100), b(&core, 0x200), c(&core, 0x300);
  EXPECT_EQ(a.Register(), 0);
  EXPECT_EQ(b.Register(), 0);
  EXPECT_EQ(c.Register(), DERR_TOO_MANY_APPS);
  EXPECT_EQ(a.Register(), 0) << "registering again is no new client";
  auto notes = core.TakeNotifications();
  // Nothing was taken earlier, so the counts cover all four Register calls: two notes for 0x100,
  // one for 0x200, and none for 0x300, whose registration was refused.
  EXPECT_EQ(CountNotes(notes, 0x100, DNOTE_LOGIN_CHANGED), 2u);
  EXPECT_EQ(CountNotes(notes, 0x200, DNOTE_LOGIN_CHANGED), 1u);
  EXPECT_EQ(CountNotes(notes, 0x300, DNOTE_LOGIN_CHANGED), 0u);
  EXPECT_EQ(a.Send(DCMD_UNREGISTER, 0x100), 0);
  EXPECT_EQ(c.Register(), 0) << "a place became free";
}

TEST_F(DispatcherCoreTest, LoginAnswersByNameAndPassword) {
  DispatcherCore core(dir_, Options(8, "ANN"));
  FakeClient client(&core, 0x100);
  ASSERT_EQ(client.Register(), 0);
  // The settled name is what the block's mail name field holds afterwards, on a refusal too. "*"
  // turns into the network login ANN even when the password is wrong, while DAVE and ann come back
  // as they were given.
  struct Case {
    const char* name;
    const char* password;
    int16_t result;
    const char* settled;
  } cases[] = {
      {"ANN", "SECRET", 0, "ANN"},
      {"ANN", "secret", DERR_PASSWORD, "ANN"},
      {"ANN", "", DERR_PASSWORD, "ANN"},
      {"CAROL", "", 0, "CAROL"},
      {"DAVE", "X", DERR_NAME_REFUSED, "DAVE"},
      {"ann", "SECRET", DERR_NAME_REFUSED, "ann"},  // names compare exactly
      {"*", "", DERR_PASSWORD, "ANN"},
      {"*", "SECRET", 0, "ANN"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(client.Login(c.name, c.password), c.result) << c.name << "/" << c.password;
    EXPECT_EQ(client.MailNameField(), c.settled) << c.name;
    // All 24 bytes are checked, not just those up to the first zero, and after refused logins as
    // well as successful ones.
    for (size_t i = 0; i < 24; ++i)
      ASSERT_EQ(client.block()[i], 0) << "the password is not left in the block";
  }
}

TEST_F(DispatcherCoreTest, LoginAsStarWithoutNetworkLoginAndWithoutRegistration) {
  DispatcherCore core(dir_, Options(8, ""));
  FakeClient client(&core, 0x100);
  EXPECT_EQ(client.Login("CAROL", ""), DERR_TEXT_WAITING);
  EXPECT_EQ(client.ErrorText(), "Register with the Dispatcher before logging in.");
  ASSERT_EQ(client.Register(), 0);
  EXPECT_EQ(client.Login("*", ""), DERR_NAME_REFUSED);
  core.SetNetworkLogin("CAROL");
  // Nothing was taken since the core started, so this count includes the note from the
  // registration as well as the one from the change of network login.
  EXPECT_EQ(CountNotes(core.TakeNotifications(), 0x100, DNOTE_LOGIN_CHANGED), 2u);
  EXPECT_EQ(client.Login("*", ""), 0);
  EXPECT_EQ(client.MailNameField(), "CAROL");
}

TEST_F(DispatcherCoreTest, MailToALocalUserIsAnnouncedByTheOtherDispatcherAndReadBackWhole) {
  DispatcherCore sender_core(dir_, Options());
  DispatcherCore receiver_core(dir_, Options());
  FakeClient sender(&sender_core, 0x100), receiver(&receiver_core, 0x200);
  ASSERT_EQ(sender.Register(), 0);
  ASSERT_EQ(sender.Login("ANN", "SECRET"), 0);
  ASSERT_EQ(receiver.Register(), 0);
  ASSERT_EQ(receiver.Login("BOB", "HUNTER2"), 0);
  // Registering and logging in queue notes of their own. Draining them here is what makes notes[0]
  // below the mail notice.
  receiver_core.TakeNotifications();

  // 70000 is above 65535, the most the 16-bit count in a block can name, so no single write could
  // carry this stream.
  Bytes stream = MakeStream("ANN", "BOB", 70000);
  ASSERT_EQ(sender.Deliver("BOB", stream), 0);
  ASSERT_EQ(FilesIn(Spool("BOB")).size(), 1u);
  // Window 0x200 is registered with the other core, so this one has nobody to tell. The receiver's
  // core finds the file in the directory when it polls.
  EXPECT_EQ(CountNotes(sender_core.TakeNotifications(), 0x200, DNOTE_MAIL_ARRIVED), 0u);

  receiver_core.Poll();
  auto notes = receiver_core.TakeNotifications();
  ASSERT_EQ(CountNotes(notes, 0x200, DNOTE_MAIL_ARRIVED), 1u);
  // The notice's block carries the user at offset 0 and the post office at offset 24, both as
  // zero-terminated text.
  EXPECT_STREQ(reinterpret_cast<const char*>(notes[0].block.data()), "BOB");
  EXPECT_STREQ(reinterpret_cast<const char*>(notes[0].block.data() + 24), "MAINPO");
  receiver_core.Poll();
  EXPECT_TRUE(receiver_core.TakeNotifications().empty()) << "announced once";

  Bytes received;
  EXPECT_EQ(receiver.Fetch("BOB", &received, 1000), 0);
  EXPECT_EQ(received, stream);
  EXPECT_TRUE(FilesIn(Spool("BOB")).empty()) << "received mail leaves the spool";
  uint8_t descriptor[128];
  EXPECT_EQ(receiver.GetIncoming(descriptor), DERR_FAILED);
}

TEST_F(DispatcherCoreTest, MailToAUserLoggedInOnTheSameDispatcherIsAnnouncedAtOnce) {
  DispatcherCore core(dir_, Options());
  FakeClient ann(&core, 0x100), bob(&core, 0x200);
  ASSERT_EQ(ann.Register(), 0);
  ASSERT_EQ(bob.Register(), 0);
  ASSERT_EQ(ann.Login("ANN", "SECRET"), 0);
  ASSERT_EQ(bob.Login("BOB", "HUNTER2"), 0);
  core.TakeNotifications();
  Bytes stream = MakeStream("ANN", "BOB", 100);  // small enough for inline writes
  // Up to 128 bytes travel in the command block itself. A larger count needs a global memory
  // handle, as the write cases in BadInput show.
  ASSERT_EQ(ann.Deliver("BOB", stream, 128), 0);
  // No Poll comes in between: BOB is logged in on the very core that stores the message, so the
  // delivery itself queues the notice.
  EXPECT_EQ(CountNotes(core.TakeNotifications(), 0x200, DNOTE_MAIL_ARRIVED), 1u);
  Bytes received;
  EXPECT_EQ(bob.Fetch("BOB", &received, 128), 0);
  EXPECT_EQ(received, stream);
}

TEST_F(DispatcherCoreTest, ABrokenTransferDeliversNothing) {
  Bytes stream = MakeStream("ANN", "BOB", 50000);
  {
    DispatcherCore core(dir_, Options());
    FakeClient ann(&core, 0x100);
    ASSERT_EQ(ann.Register(), 0);
    ASSERT_EQ(ann.Login("ANN", "SECRET"), 0);
    // Closed after half of the stream.
    uint8_t descriptor[128];
    ASSERT_EQ(ann.Lookup("BOB", descriptor), 0);
    int16_t channel = ann.Open(descriptor, "BOB", CHANNEL_SEND);
    ASSERT_GT(channel, 0);
    ASSERT_EQ(ann.Write(channel, stream.data(), 16384), 16384);
    // Only 16384 bytes of a longer stream have arrived, so the close refuses instead of storing a
    // short message, and the part already written has to go from the spool.
    EXPECT_EQ(ann.Close(channel), DERR_TEXT_WAITING);
    EXPECT_NE(ann.ErrorText().find("broke off"), std::string::npos);
    EXPECT_TRUE(FilesIn(Spool("BOB")).empty());
    // Left open when the Dispatcher goes.
    channel = ann.Open(descriptor, "BOB", CHANNEL_SEND);
    // The channel is still open when the scope ends, so it is the end of the core, not a close,
    // that must remove the half-written file.
    ASSERT_EQ(ann.Write(channel, stream.data(), 16384), 16384);
  }
  EXPECT_TRUE(FilesIn(Spool("BOB")).empty()) << "not even a temporary file is left";

  DispatcherCore core(dir_, Options());
  FakeClient ann(&core, 0x100);
  ASSERT_EQ(ann.Register(), 0);
  ASSERT_EQ(ann.Login("ANN", "SECRET"), 0);
  // A core recognises a stream it has stored before and does not store it twice. This resend
  // therefore also shows that neither broken attempt was recorded as a delivery; if one had been,
  // the close would answer 0 and the spool would stay empty.
  ASSERT_EQ(ann.Deliver("BOB", stream), 0);
  EXPECT_EQ(FilesIn(Spool("BOB")).size(), 1u) << "the whole resend arrives once";
}

TEST_F(DispatcherCoreTest, AReceiptThatBreaksLeavesTheMessageToBeAnnouncedAgain) {
  Bytes stream = MakeStream("ANN", "BOB", 40000);
  {
    DispatcherCore core(dir_, Options());
    FakeClient ann(&core, 0x100);
    ASSERT_EQ(ann.Register(), 0);
    ASSERT_EQ(ann.Login("ANN", "SECRET"), 0);
    ASSERT_EQ(ann.Deliver("BOB", stream), 0);
  }
  DispatcherCore core(dir_, Options());
  FakeClient bob(&core, 0x200);
  ASSERT_EQ(bob.Register(), 0);
  ASSERT_EQ(bob.Login("BOB", "HUNTER2"), 0);
  EXPECT_EQ(CountNotes(core.TakeNotifications(), 0x200, DNOTE_MAIL_ARRIVED), 1u) << "announced at login";

  uint8_t descriptor[128];
  ASSERT_EQ(bob.GetIncoming(descriptor), 0);
  int16_t channel = bob.Open(descriptor, "BOB", CHANNEL_RECEIVE);
  ASSERT_GT(channel, 0);
  Bytes part(16384);
  ASSERT_EQ(bob.Read(channel, part.data(), part.size()), 16384);
  // Only a close after the stream has been read to its end counts as a receipt. Here 16384 bytes
  // were read of a longer stream, so the file stays and the client is told there is an error text.
  EXPECT_EQ(bob.Close(channel), DERR_TEXT_WAITING);
  EXPECT_EQ(FilesIn(Spool("BOB")).size(), 1u);

  // The notice given at login has been used up, yet the broken receipt makes the message count as
  // new again, so this poll must announce it a second time.
  core.Poll();
  EXPECT_EQ(CountNotes(core.TakeNotifications(), 0x200, DNOTE_MAIL_ARRIVED), 1u) << "announced again";
  Bytes received;
  ASSERT_EQ(bob.Fetch("BOB", &received), 0);
  EXPECT_EQ(received, stream);
  EXPECT_TRUE(FilesIn(Spool("BOB")).empty());
}

TEST_F(DispatcherCoreTest, AReceiptCutByTheDispatcherEndingLeavesTheMessage) {
  Bytes stream = MakeStream("ANN", "CAROL", 1000);
  {
    DispatcherCore core(dir_, Options());
    FakeClient carol(&core, 0x100);
    ASSERT_EQ(carol.Register(), 0);
    ASSERT_EQ(carol.Login("CAROL", ""), 0);
    ASSERT_EQ(carol.Deliver("CAROL", stream), 0);
    uint8_t descriptor[128];
    ASSERT_EQ(carol.GetIncoming(descriptor), 0);
    int16_t channel = carol.Open(descriptor, "CAROL", CHANNEL_RECEIVE);
    uint8_t part[100];
    // With 100 bytes read and the channel still open, the core goes away. Its hold on the message
    // has to end with it, or the next core could not offer the message to CAROL.
    ASSERT_EQ(carol.Read(channel, part, sizeof part), 100);
  }
  DispatcherCore core(dir_, Options());
  FakeClient carol(&core, 0x100);
  ASSERT_EQ(carol.Register(), 0);
  ASSERT_EQ(carol.Login("CAROL", ""), 0);
  Bytes received;
  ASSERT_EQ(carol.Fetch("CAROL", &received), 0);
  EXPECT_EQ(received, stream);
}

TEST_F(DispatcherCoreTest, TwoDispatchersOfOneUserHandTheMessageOutOnce) {
  DispatcherCore first(dir_, Options()), second(dir_, Options());
  FakeClient a(&first, 0x100), b(&second, 0x200);
  for (FakeClient* client : {&a, &b}) {
    ASSERT_EQ(client->Register(), 0);
    ASSERT_EQ(client->Login("CAROL", ""), 0);
  }
  ASSERT_EQ(a.Deliver("CAROL", MakeStream("CAROL", "CAROL", 10)), 0);
  uint8_t descriptor[128];
  ASSERT_EQ(a.GetIncoming(descriptor), 0);
  int16_t channel = a.Open(descriptor, "CAROL", CHANNEL_RECEIVE);
  ASSERT_GT(channel, 0);
  uint8_t other[128];
  EXPECT_EQ(b.GetIncoming(other), DERR_FAILED) << "the message being read is not offered";
  // The second client uses the descriptor handed to the first, as happens when both cores listed
  // the message before either opened it. Open answers a positive channel number, so a refusal
  // shows as 0 and the reason has to come from the error text.
  EXPECT_EQ(b.Open(descriptor, "CAROL", CHANNEL_RECEIVE), 0);
  EXPECT_EQ(b.ErrorText(), "The message is being received elsewhere.");
  second.Poll();
  EXPECT_EQ(CountNotes(second.TakeNotifications(), 0x200, DNOTE_MAIL_ARRIVED), 0u);
  Bytes rest(200);
  // The loop has to run until a read yields nothing more, because a close before the end of the
  // stream would leave the message waiting.
  while (a.Read(channel, rest.data(), rest.size()) > 0) {
  }
  EXPECT_EQ(a.Close(channel), 0);
  // The same descriptor now names a message that is gone, and the text differs from the one for a
  // message still held by another reader.
  EXPECT_EQ(b.Open(descriptor, "CAROL", CHANNEL_RECEIVE), 0);
  EXPECT_EQ(b.ErrorText(), "The message is no longer waiting.");
}

TEST_F(DispatcherCoreTest, TwoProcessesWritingToOneSpoolLoseNothing) {
  constexpr int kEach = 40;
  pid_t children[2];
  for (int child = 0; child < 2; ++child) {
    children[child] = ::fork();
    ASSERT_GE(children[child], 0);
    // The child reports through its exit status, since failures recorded by gtest in a forked
    // process never reach the parent. It leaves by _exit so that the fixture's destructors do not
    // run in the child while the parent and the other child still use the directory.
    if (children[child] == 0) {
      int failures = 0;
      {
        // The inner scope ends the core in the normal way before _exit, which runs no destructors.
        DispatcherCore core(dir_, Options());
        FakeClient ann(&core, 0x100);
        failures += ann.Register() != 0 || ann.Login("CAROL", "") != 0;
        for (int i = 0; i < kEach; ++i) {
          // Size and last argument together make each stream different: with i = 7, child 0 sends
          // 5007 and 7, child 1 sends 5007 and 1007. Equal streams from the same sender to the
          // same user would be stored once, and the count of 80 files would not be reached.
          failures +=
              ann.Deliver("CAROL", MakeStream("CAROL", "CAROL", 5000 + i, child * 1000 + i), 1024) != 0;
        }
      }
      ::_exit(failures == 0 ? 0 : 1);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::vector<Bytes> expected;
  for (int child = 0; child < 2; ++child) {
    for (int i = 0; i < kEach; ++i)
      expected.push_back(MakeStream("CAROL", "CAROL", 5000 + i, child * 1000 + i));
  }
  std::vector<std::string> files = FilesIn(Spool("CAROL"));
  ASSERT_EQ(files.size(), expected.size());
  for (const std::string& file : files) {
    std::ifstream in(Spool("CAROL") + "/" + file, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    Bytes content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The two children interleave freely, so a file may match any stream still expected. Erasing
    // the match means a message stored twice fails on its second file.
    auto found = std::find(expected.begin(), expected.end(), content);
    ASSERT_NE(found, expected.end()) << file << " is not one of the messages sent";
    expected.erase(found);
  }
}

TEST_F(DispatcherCoreTest, DestinationsAndRoutes) {
  DispatcherCore core(dir_, Options());
  FakeClient ann(&core, 0x100);
  ASSERT_EQ(ann.Register(), 0);
  ASSERT_EQ(ann.Login("ANN", "SECRET"), 0);
  // FAR is known only through the route PO2:FAR, so a lookup refuses it just as it refuses NOBODY.
  // DCMD_FIND_ROUTE, used further down, is the command that answers for it.
  struct Case {
    const char* name;
    int16_t result;
    transport::DestinationKind kind;
  } cases[] = {
      {"BOB", 0, transport::DestinationKind::kLocalUser},
      {"PO2", 0, transport::DestinationKind::kPostOffice},
      {"GW", 0, transport::DestinationKind::kGateway},
      {"FAR", DERR_FAILED, transport::DestinationKind::kNone},
      {"NOBODY", DERR_FAILED, transport::DestinationKind::kNone},
  };
  for (const Case& c : cases) {
    uint8_t descriptor[128];
    EXPECT_EQ(ann.Lookup(c.name, descriptor), c.result) << c.name;
    transport::Descriptor decoded;
    if (c.result == 0) {
      ASSERT_TRUE(transport::DecodeDescriptor(descriptor, &decoded)) << c.name;
      EXPECT_EQ(decoded.kind, c.kind) << c.name;
      EXPECT_EQ(decoded.name, c.name);
    }
  }
  EXPECT_EQ(ann.ErrorText(), "NOBODY is not a known destination.");

  ann.Clear();
  bytes::PutText(ann.block() + block::kMailName, 24, "FAR");
  ASSERT_EQ(ann.Send(DCMD_FIND_ROUTE), 0);
  // The route text comes back in a global memory block that belongs to the caller from then on, so
  // the caller unlocks and frees it.
  HGLOBAL text = bytes::GetU16(ann.block() + block::kRouteHandle);
  ASSERT_NE(text, 0);
  EXPECT_STREQ(static_cast<const char*>(GlobalLock(text)), "PO2:FAR");
  GlobalUnlock(text);
  GlobalFree(text);
  bytes::PutText(ann.block() + block::kMailName, 24, "NOWHERE");
  EXPECT_EQ(ann.Send(DCMD_FIND_ROUTE), DERR_FAILED);
  // The block was not cleared since the successful request, so the failed one must zero this field
  // itself. Otherwise the handle freed above would still stand there and a client might free it
  // again.
  EXPECT_EQ(bytes::GetU16(ann.block() + block::kRouteHandle), 0);

  // Mail for a post office known by its link waits in that post office's queue.
  ASSERT_EQ(ann.Deliver("PO2", MakeStream("ANN", "PO2:ZED", 300)), 0);
  EXPECT_EQ(FilesIn(dir_ + "/queue/PO2").size(), 1u);
  // So does mail for one known only by a route, when a client sends to it all the same.
  ASSERT_EQ(ann.Deliver("FAR", MakeStream("ANN", "FAR:ZED", 300)), 0);
  EXPECT_EQ(FilesIn(dir_ + "/queue/FAR").size(), 1u);
}

TEST_F(DispatcherCoreTest, SendingNeedsALogin) {
  DispatcherCore core(dir_, Options());
  FakeClient nobody(&core, 0x100);
  ASSERT_EQ(nobody.Register(), 0);
  uint8_t descriptor[128];
  // Looking a name up asks only for a registration; it is opening a channel for sending that asks
  // for a login.
  ASSERT_EQ(nobody.Lookup("BOB", descriptor), 0);
  EXPECT_EQ(nobody.Open(descriptor, "BOB", CHANNEL_SEND), 0);
  EXPECT_EQ(nobody.ErrorText(), "Log in before sending mail.");
}

TEST_F(DispatcherCoreTest, OnlyTheLoggedInUserReceivesHisMail) {
  DispatcherCore core(dir_, Options());
  FakeClient ann(&core, 0x100), carol(&core, 0x200);
  ASSERT_EQ(ann.Register(), 0);
  ASSERT_EQ(ann.Login("ANN", "SECRET"), 0);
  ASSERT_EQ(carol.Register(), 0);
  ASSERT_EQ(carol.Login("CAROL", ""), 0);
  ASSERT_EQ(ann.Deliver("BOB", MakeStream("ANN", "BOB", 10)), 0);
  std::string id = FilesIn(Spool("BOB")).at(0);
  // A descriptor is plain bytes in the client's hands, so one can be built without GetIncoming.
  // This one names BOB's real file, which leaves the core's own check of who is logged in on this
  // window as the thing that refuses it.
  transport::Descriptor forged{transport::DestinationKind::kWaiting, "BOB", "MAINPO", id, 0};
  uint8_t descriptor[128];
  transport::EncodeDescriptor(forged, descriptor);
  EXPECT_EQ(carol.Open(descriptor, "BOB", CHANNEL_RECEIVE), 0);
  EXPECT_EQ(carol.ErrorText(), "BOB is not logged in.");
  EXPECT_EQ(carol.Open(descriptor, "CAROL", CHANNEL_RECEIVE), 0) << "the name must match the descriptor";
  // Name and descriptor both say CAROL now, so only the check of the id can refuse this one.
  // Joined to CAROL's spool directory, "../BOB/" and the file name would lead to BOB's message.
  forged = {transport::DestinationKind::kWaiting, "CAROL", "MAINPO", "../BOB/" + id, 0};
  transport::EncodeDescriptor(forged, descriptor);
  EXPECT_EQ(carol.Open(descriptor, "CAROL", CHANNEL_RECEIVE), 0) << "no path from a descriptor";
  EXPECT_EQ(FilesIn(Spool("BOB")).size(), 1u);
}

TEST_F(DispatcherCoreTest, ChangingAPassword) {
  DispatcherCore core(dir_, Options());
  FakeClient client(&core, 0x100);
  ASSERT_EQ(client.Register(), 0);
  // The block holds texts of 24 bytes each: the user at 24, the current password at 48 and the new
  // one at 72. The client is registered but not logged in, so the current password alone decides.
  auto change = [&](const char* name, const char* current, const char* fresh) {
    client.Clear();
    bytes::PutText(client.block(), 24, "CORTALVO");
    bytes::PutText(client.block() + 24, 24, name);
    bytes::PutText(client.block() + 48, 24, current);
    bytes::PutText(client.block() + 72, 24, fresh);
    return client.Send(DCMD_CHANGE_PASSWORD);
  };
  EXPECT_EQ(change("BOB", "WRONG", "WRONG"), DERR_PASSWORD);
  EXPECT_EQ(change("BOB", "HUNTER2", "HUNTER2"), 0) << "the same password only checks";
  EXPECT_EQ(change("NOBODY", "X", "Y"), DERR_NAME_REFUSED);
  EXPECT_EQ(change("BOB", "HUNTER2", "TIGER"), 0);
  // The two password fields fill bytes 48 to 95, and both are checked after a change that
  // succeeded.
  for (size_t i = 48; i < 96; ++i) ASSERT_EQ(client.block()[i], 0) << "passwords are cleared from the block";
  EXPECT_EQ(client.Login("BOB", "HUNTER2"), DERR_PASSWORD);
  EXPECT_EQ(client.Login("BOB", "TIGER"), 0);
}

TEST_F(DispatcherCoreTest, FindRequestAndStartAnnounceTheWindow) {
  DispatcherCore core(dir_, Options());
  core.Announce();
  FakeClient client(&core, 0x100);
  client.Clear();
  // This client has not registered, and the request is answered all the same. The 0 says only that
  // the request was taken; the window comes by notification.
  EXPECT_EQ(client.Send(DCMD_FIND_DISPATCHER), 0);
  auto notes = core.TakeNotifications();
  // Notes keep the order in which they were queued: first the broadcast from Announce, then the
  // answer meant for the asking window alone.
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].target, HWND_BROADCAST);
  EXPECT_EQ(notes[0].wparam, DNOTE_READY);
  EXPECT_EQ(notes[0].lparam, 0x0777);
  EXPECT_EQ(notes[1].target, 0x100);
  EXPECT_EQ(notes[1].lparam, 0x0777);
}

TEST_F(DispatcherCoreTest, UnregisteringEndsTheClientsTransfersAndLogins) {
  DispatcherCore core(dir_, Options());
  FakeClient ann(&core, 0x100);
  ASSERT_EQ(ann.Register(), 0);
  ASSERT_EQ(ann.Login("ANN", "SECRET"), 0);
  uint8_t descriptor[128];
  ASSERT_EQ(ann.Lookup("BOB", descriptor), 0);
  int16_t channel = ann.Open(descriptor, "BOB", CHANNEL_SEND);
  ASSERT_GT(channel, 0);
  EXPECT_EQ(ann.Send(DCMD_UNREGISTER, 0x100), 0);
  // DERR_FAILED is the answer for a channel that does not exist, whereas a broken transfer would
  // give DERR_TEXT_WAITING. Unregistering has therefore already ended the transfer and dropped its
  // number.
  EXPECT_EQ(ann.Close(channel), DERR_FAILED);
  EXPECT_TRUE(FilesIn(Spool("BOB")).empty());
  std::vector<transport::SessionEntry> sessions;
  // The session list is read from the directory, so this checks the record on disk and not just
  // what the core remembers.
  ASSERT_TRUE(transport::ListSessions(dir_ + "/sessions", &sessions));
  EXPECT_TRUE(sessions.empty());
}

TEST_F(DispatcherCoreTest, AMissingPostOfficeAnswersNoService) {
  // A directory that cannot be opened does not stop the construction. The core keeps the result in
  // open_result and answers commands that need the post office with DERR_NO_SERVICE.
  DispatcherCore core(temp_.path() + "/nothing", Options());
  EXPECT_NE(core.open_result(), 0);
  FakeClient client(&core, 0x100);
  EXPECT_EQ(client.Register(), DERR_NO_SERVICE);
  EXPECT_EQ(client.ErrorText(), "The post office cannot be reached.");
  // The text could be fetched just before, yet the command itself answers DERR_NO_SERVICE and not
  // the 0 it gives when the post office is open.
  EXPECT_EQ(client.Send(DCMD_ERROR_TEXT), DERR_NO_SERVICE);
  // It can still be found, so the client hears -105 rather than that nothing is installed.
  EXPECT_EQ(client.Send(DCMD_FIND_DISPATCHER), 0);
  auto notes = core.TakeNotifications();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].wparam, DNOTE_READY);
  EXPECT_EQ(notes[0].lparam, 0x0777);
}

// Bad input from a client is answered with an error and changes nothing.
TEST_F(DispatcherCoreTest, BadInput) {
  DispatcherCore core(dir_, Options());
  FakeClient ann(&core, 0x100);
  ASSERT_EQ(ann.Register(), 0);
  ASSERT_EQ(ann.Login("ANN", "SECRET"), 0);
  ASSERT_EQ(ann.Deliver("BOB", MakeStream("ANN", "BOB", 10)), 0);
  uint8_t send_descriptor[128];
  ASSERT_EQ(ann.Lookup("BOB", send_descriptor), 0);
  // This channel stays open through all the cases below. Some of them write to it wrongly, and the
  // close at the end of the test shows what that did to the transfer.
  int16_t send = ann.Open(send_descriptor, "BOB", CHANNEL_SEND);
  ASSERT_GT(send, 0);

  struct Case {
    const char* what;
    std::function<int16_t()> run;
    int16_t result;
  };
  // Sets the bytes from the first offset up to, but not including, the second. No value passed in
  // is zero, so the text fields in that range run into each other without a terminator.
  auto fill = [&](size_t from, size_t to, uint8_t value) {
    std::memset(ann.block() + from, value, to - from);
  };
  std::vector<Case> cases = {
      {"unterminated name in lookup",
       [&] {
         ann.Clear();
         fill(0, 178, 'A');
         return ann.Send(DCMD_LOOKUP);
       },
       DERR_FAILED},
      {"unterminated login texts",
       [&] {
         ann.Clear();
         fill(0, 176, 'B');
         // Bytes 176 and 177 hold the window, which is why the fill stops at 176. With a
         // registered window there, the login fails on its name and not for want of a
         // registration.
         bytes::PutU16(ann.block() + 176, 0x100);
         return ann.Send(DCMD_LOGIN);
       },
       DERR_NAME_REFUSED},
      {"unterminated route request",
       [&] {
         ann.Clear();
         fill(128, 176, 'C');
         return ann.Send(DCMD_FIND_ROUTE);
       },
       DERR_FAILED},
      {"unterminated password change",
       [&] {
         ann.Clear();
         fill(0, 178, 'D');
         return ann.Send(DCMD_CHANGE_PASSWORD);
       },
       DERR_NAME_REFUSED},
      {"write beyond 128 without a block",
       [&] {
         ann.Clear();
         bytes::PutU16(ann.block(), send);
         // In a write the channel stands at 0, the memory handle at 2 and the count at 4. No
         // handle is set here, and 200 bytes do not fit the 128 that may lie in the block.
         bytes::PutU16(ann.block() + 4, 200);
         return ann.Send(DCMD_WRITE);
       },
       DERR_TEXT_WAITING},
      {"write with a block smaller than the count",
       [&] {
         // The count of 300 is twice the size of this memory, so the core has to compare the two
         // before copying. The refused write leaves the handle with the caller, who frees it.
         HGLOBAL small = GlobalAlloc(GHND, 150);
         ann.Clear();
         bytes::PutU16(ann.block(), send);
         bytes::PutU16(ann.block() + 2, small);
         bytes::PutU16(ann.block() + 4, 300);
         int16_t r = ann.Send(DCMD_WRITE);
         GlobalFree(small);
         return r;
       },
       DERR_TEXT_WAITING},
      {"read on a channel never opened",
       [&] {
         ann.Clear();
         bytes::PutU16(ann.block(), 4321);
         bytes::PutU16(ann.block() + 4, 500);
         return ann.Send(DCMD_READ);
       },
       DERR_FAILED},
      {"read on a sending channel",
       [&] {
         ann.Clear();
         bytes::PutU16(ann.block(), send);
         bytes::PutU16(ann.block() + 4, 10);
         return ann.Send(DCMD_READ);
       },
       DERR_FAILED},
      {"write on a channel never opened",
       [&] {
         ann.Clear();
         bytes::PutU16(ann.block(), 4321);
         bytes::PutU16(ann.block() + 4, 10);
         return ann.Send(DCMD_WRITE);
       },
       DERR_FAILED},
      {"close of a channel never opened", [&] { return ann.Close(4321); }, DERR_FAILED},
      {"unknown command",
       [&] {
         ann.Clear();
         return ann.Send(0x1013);
       },
       DERR_FAILED},
      {"no block",
       [&] {
         GlobalBlockIo io;
         return core.HandleCommand(DCMD_LOOKUP, nullptr, io, 0x100, 0);
       },
       DERR_FAILED},
      {"garbage descriptor",
       [&] {
         uint8_t junk[128];
         std::memset(junk, 0x5A, sizeof junk);
         return ann.Open(junk, "ANN", CHANNEL_RECEIVE);
       },
       0},
      {"unknown direction", [&] { return ann.Open(send_descriptor, "BOB", 3); }, 0},
      {"get incoming for an unknown window",
       [&] {
         ann.Clear();
         // Neither the window in the block, 0x999, nor the 0 passed to HandleCommand is
         // registered. The error text is kept for window 0, where the client named unnamed finds
         // it below.
         bytes::PutU16(ann.block() + 176, 0x999);
         GlobalBlockIo io;
         return core.HandleCommand(DCMD_GET_INCOMING, ann.block(), io, 0, 0);
       },
       DERR_TEXT_WAITING},
  };
  // The cases share one client and one channel and run in this order, so the state left by one is
  // what the next meets. The error text checked after the loop depends on which case came last for
  // this window.
  for (const Case& c : cases) {
    EXPECT_EQ(c.run(), c.result) << c.what;
    std::string text = ann.ErrorText();
    // This matters for the unterminated names too: a run of 178 letters must not come back whole
    // inside the text.
    EXPECT_LT(text.size(), 80u) << c.what;
  }
  FakeClient unnamed(&core, 0);
  EXPECT_EQ(unnamed.ErrorText().substr(0, 8), "Register") << "answered to the window that failed";
  // The case after the unknown direction failed for window 0, so it did not replace this text, and
  // fetching the text in every round did not use it up.
  EXPECT_EQ(ann.ErrorText(), "Unknown transfer direction.");
  ann.Clear();
  ann.Send(0x1013);
  EXPECT_EQ(ann.ErrorText(), "Unknown command 0x1013.");
  GlobalBlockIo io;
  core.HandleCommand(0x1013, nullptr, io, 0x100, 0);  // unknown commands never carry a block
  EXPECT_EQ(ann.ErrorText(), "Unknown command 0x1013.");
  EXPECT_EQ(ann.Close(send), DERR_TEXT_WAITING) << "a send after a bad write is discarded";
  EXPECT_EQ(FilesIn(Spool("BOB")).size(), 1u) << "the waiting message is untouched";
}

TEST_F(DispatcherCoreTest, AStreamThatIsNotAMessageIsRefused) {
  DispatcherCore core(dir_, Options());
  FakeClient ann(&core, 0x100);
  ASSERT_EQ(ann.Register(), 0);
  ASSERT_EQ(ann.Login("ANN", "SECRET"), 0);
  Bytes trailing = MakeStream("ANN", "BOB", 10);
  trailing.push_back('X');
  Bytes bad_tag = MakeStream("ANN", "BOB", 10);
  bad_tag[0] = '#';
  Bytes truncated = MakeStream("ANN", "BOB", 1000);
  truncated.resize(truncated.size() - 7);
  // One stream has a byte too many, one a wrong first byte and one lacks its last 7 bytes. Such
  // damage may show at a write or only at the close, so any negative answer will do.
  for (const Bytes& stream : {trailing, bad_tag, truncated}) EXPECT_LT(ann.Deliver("BOB", stream), 0);
  EXPECT_TRUE(FilesIn(Spool("BOB")).empty());
}

TEST_F(DispatcherCoreTest, TheErrorTextTellsOfTheCallersLastCommandOnly) {
  DispatcherCore core(dir_, Options());
  FakeClient ann(&core, 0x100), carol(&core, 0x200);
  for (FakeClient* client : {&ann, &carol}) ASSERT_EQ(client->Register(), 0);
  ASSERT_EQ(ann.Login("ANN", "SECRET"), 0);
  uint8_t descriptor[128];
  EXPECT_EQ(ann.Lookup("NOBODY", descriptor), DERR_FAILED);
  EXPECT_EQ(carol.Login("BOB", "WRONG"), DERR_PASSWORD);
  EXPECT_EQ(ann.ErrorText(), "NOBODY is not a known destination.") << "not the other client's failure";
  EXPECT_EQ(ann.ErrorText(), "NOBODY is not a known destination.") << "asking twice";
  EXPECT_EQ(carol.ErrorText(), "Wrong password for BOB.");
  // A command that succeeds clears the caller's text, while asking for the text leaves it in
  // place.
  EXPECT_EQ(ann.Lookup("BOB", descriptor), 0);
  ann.Clear();
  EXPECT_EQ(ann.Send(DCMD_ERROR_TEXT), 0) << "after a command that succeeded";
  EXPECT_EQ(ann.ErrorText(), "");
}

TEST_F(DispatcherCoreTest, AFullDiskIsWhatTheCloseReports) {
  DispatcherCore core(dir_, Options());
  FakeClient ann(&core, 0x100);
  ASSERT_EQ(ann.Register(), 0);
  ASSERT_EQ(ann.Login("ANN", "SECRET"), 0);
  Bytes stream = MakeStream("ANN", "BOB", 200000);
  // Files may not grow beyond 64 KB: the spool's write fails as on a full disk.
  struct rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
  // soft one again without special rights.
  small.rlim_cur = 65536;
  // Writing past the limit raises SIGXFSZ, which ends the process by default. With the signal
  // ignored, the write fails with an error the core can handle.
  auto saved_handler = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // Results are only stored here and checked after the limit is restored. An ASSERT in between
  // would return early and leave the tests that follow with the 64 KB limit.
  int16_t delivered = ann.Deliver("BOB", stream);
  std::string text = ann.ErrorText();
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, saved_handler);
  EXPECT_EQ(delivered, DERR_TEXT_WAITING);
  // The client must hear of the failed storing, not the "broke off" text that a stream cut short
  // by the client gets.
  EXPECT_EQ(text, "Mail for BOB cannot be stored (disk full?).");
  EXPECT_TRUE(FilesIn(Spool("BOB")).empty()) << "nothing of it is kept";
  ASSERT_EQ(ann.Deliver("BOB", stream), 0) << "with room again";
  EXPECT_EQ(FilesIn(Spool("BOB")).size(), 1u);
}

TEST_F(DispatcherCoreTest, APostOfficeOutOfReachAtStartIsUsedOnceItIsBack) {
  std::string away = temp_.path() + "/away";
  ASSERT_EQ(::rename(dir_.c_str(), away.c_str()), 0);
  DispatcherCore core(dir_, Options());
  FakeClient ann(&core, 0x100);
  EXPECT_EQ(ann.Register(), DERR_NO_SERVICE);
  EXPECT_EQ(ann.ErrorText(), "The post office cannot be reached.");
  ASSERT_EQ(::rename(away.c_str(), dir_.c_str()), 0);
  EXPECT_EQ(ann.Register(), 0) << "tried again on the next command";
  EXPECT_EQ(core.open_result(), 0);
  EXPECT_EQ(ann.Login("ANN", "SECRET"), 0);
  std::vector<transport::SessionEntry> sessions;
  ASSERT_TRUE(transport::ListSessions(dir_ + "/sessions", &sessions));
  ASSERT_EQ(sessions.size(), 1u) << "and the session is recorded";
  EXPECT_EQ(sessions[0].user, "ANN");
}

// Mail another Dispatcher stores or receives while this one keeps its spool in memory.
TEST_F(DispatcherCoreTest, ASpoolChangedBehindTheDispatchersBackIsFollowed) {
  DispatcherCore here(dir_, Options()), other(dir_, Options());
  FakeClient carol(&here, 0x100), sender(&other, 0x200);
  ASSERT_EQ(carol.Register(), 0);
  ASSERT_EQ(carol.Login("CAROL", ""), 0);
  ASSERT_EQ(sender.Register(), 0);
  ASSERT_EQ(sender.Login("ANN", "SECRET"), 0);
  here.TakeNotifications();
  std::vector<Bytes> streams;
  for (uint32_t i = 0; i < 3; ++i) {
    streams.push_back(MakeStream("ANN", "CAROL", 100 + i, i + 1));
    ASSERT_EQ(sender.Deliver("CAROL", streams.back()), 0);
  }
  here.Poll();
  EXPECT_EQ(CountNotes(here.TakeNotifications(), 0x100, DNOTE_MAIL_ARRIVED), 1u) << "found, told once";
  here.Poll();
  EXPECT_EQ(CountNotes(here.TakeNotifications(), 0x100, DNOTE_MAIL_ARRIVED), 0u);

  // The oldest is taken away behind its back: the next receipt is the second message.
  std::vector<std::string> files = FilesIn(Spool("CAROL"));
  ASSERT_EQ(files.size(), 3u);
  // Unlinking directly leaves the core with a memory of a file that no longer exists. The fetch
  // has to step over it to the next message instead of failing. Taking files[0] as the oldest
  // relies on the names sorting in order of arrival.
  ASSERT_EQ(::unlink((Spool("CAROL") + "/" + files[0]).c_str()), 0);
  Bytes received;
  ASSERT_EQ(carol.Fetch("CAROL", &received), 0);
  EXPECT_EQ(received, streams[1]);
  // A link or FIFO named like a message is passed over, not followed nor waited on.
  std::string fifo = Spool("CAROL") + "/0000000000000001-0000000000000001.msg";
  // Opening a FIFO for reading normally blocks until a writer appears, so a core that opened this
  // entry like an ordinary file would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // If the link were followed, the post office's USERS file would be read as though it were a
  // waiting message.
  ASSERT_EQ(::symlink((dir_ + "/USERS").c_str(), (Spool("CAROL") + "/0000000000000002-0000000000000002.msg").c_str()),
            0);
  here.Poll();
  ASSERT_EQ(carol.Fetch("CAROL", &received), 0);
  EXPECT_EQ(received, streams[2]);

  // One more arrives from the other Dispatcher after this one believed the spool empty.
  streams.push_back(MakeStream("ANN", "CAROL", 500, 9));
  ASSERT_EQ(sender.Deliver("CAROL", streams.back()), 0);
  uint8_t descriptor[128];
  here.TakeNotifications();
  here.Poll();
  EXPECT_EQ(CountNotes(here.TakeNotifications(), 0x100, DNOTE_MAIL_ARRIVED), 1u);
  ASSERT_EQ(carol.Fetch("CAROL", &received), 0);
  EXPECT_EQ(received, streams[3]);
  // The FIFO and the link still lie in the spool, yet neither is offered as mail.
  EXPECT_EQ(carol.GetIncoming(descriptor), DERR_FAILED);
}

// A Dispatcher killed after its client read a message whole, before the close: the message
// waits still, and the next Dispatcher announces it once and hands out each message once.
TEST_F(DispatcherCoreTest, ADispatcherKilledBetweenAnnouncingAndRemovingLosesAndDoublesNothing) {
  std::vector<Bytes> streams;
  {
    DispatcherCore core(dir_, Options());
    FakeClient ann(&core, 0x100);
    ASSERT_EQ(ann.Register(), 0);
    ASSERT_EQ(ann.Login("ANN", "SECRET"), 0);
    for (uint32_t i = 0; i < 3; ++i) {
      streams.push_back(MakeStream("ANN", "CAROL", 2000 + i, i + 20));
      ASSERT_EQ(ann.Deliver("CAROL", streams.back()), 0);
    }
  }
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    DispatcherCore core(dir_, Options());
    FakeClient carol(&core, 0x100);
    uint8_t descriptor[128];
    // A failure here exits normally, so the WIFSIGNALED check in the parent tells it apart from
    // the intended end by SIGKILL.
    if (carol.Register() != 0 || carol.Login("CAROL", "") != 0 || carol.GetIncoming(descriptor) != 0) ::_exit(1);
    int16_t channel = carol.Open(descriptor, "CAROL", CHANNEL_RECEIVE);
    Bytes buffer(65536);
    // The message is read to its end, so only the close is missing for it to count as received.
    // SIGKILL then lets no destructor run, and the core has no chance to give the message back in
    // an orderly way.
    while (channel > 0 && carol.Read(channel, buffer.data(), 16384) > 0) {
    }
    ::kill(::getpid(), SIGKILL);
    ::_exit(2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child got as far as the close";
  EXPECT_EQ(FilesIn(Spool("CAROL")).size(), 3u) << "nothing lost";

  // The killed process's hold on the first message must have ended with it, or the first fetch
  // below would yield the second message.
  DispatcherCore core(dir_, Options());
  FakeClient carol(&core, 0x100);
  ASSERT_EQ(carol.Register(), 0);
  ASSERT_EQ(carol.Login("CAROL", ""), 0);
  core.Poll();
  // Nothing was taken since this core started, so the single notice covers the login and the poll
  // together, although three messages are waiting.
  EXPECT_EQ(CountNotes(core.TakeNotifications(), 0x100, DNOTE_MAIL_ARRIVED), 1u) << "announced once";
  for (const Bytes& stream : streams) {
    Bytes received;
    ASSERT_EQ(carol.Fetch("CAROL", &received), 0);
    EXPECT_EQ(received, stream) << "in order, each once";
  }
  uint8_t descriptor[128];
  EXPECT_EQ(carol.GetIncoming(descriptor), DERR_FAILED);
  EXPECT_TRUE(FilesIn(Spool("CAROL")).empty());
  core.TakeNotifications();
  core.Poll();
  EXPECT_TRUE(core.TakeNotifications().empty()) << "nothing announced after the last receipt";
}

// The client lost the answer to its close and sends the same stream again: stored once,
// whether it still waits or has been received meanwhile, and by a restarted Dispatcher too.
TEST_F(DispatcherCoreTest, ASendRetriedAfterALostAnswerIsStoredOnce) {
  Bytes stream = MakeStream("ANN", "BOB", 40000, 77);
  {
    DispatcherCore core(dir_, Options());
    FakeClient ann(&core, 0x100);
    ASSERT_EQ(ann.Register(), 0);
    ASSERT_EQ(ann.Login("ANN", "SECRET"), 0);
    ASSERT_EQ(ann.Deliver("BOB", stream), 0);
    // Reaching the same result with chunks of 1000 means the stream is recognised by its content,
    // not by how the writes were cut.
    ASSERT_EQ(ann.Deliver("BOB", stream, 1000), 0) << "the same stream in other chunks";
    EXPECT_EQ(FilesIn(Spool("BOB")).size(), 1u);
  }
  DispatcherCore core(dir_, Options());
  FakeClient ann(&core, 0x100), bob(&core, 0x200), carol(&core, 0x300);
  ASSERT_EQ(ann.Register(), 0);
  ASSERT_EQ(ann.Login("ANN", "SECRET"), 0);
  // The first core is gone, so what it knew of the stream has to be kept in the post office
  // directory.
  ASSERT_EQ(ann.Deliver("BOB", stream), 0) << "a restarted Dispatcher knows it";
  EXPECT_EQ(FilesIn(Spool("BOB")).size(), 1u);
  ASSERT_EQ(bob.Register(), 0);
  ASSERT_EQ(bob.Login("BOB", "HUNTER2"), 0);
  Bytes received;
  ASSERT_EQ(bob.Fetch("BOB", &received), 0);
  EXPECT_EQ(received, stream);
  // The file has left BOB's spool by now, so comparing with waiting messages would not be enough:
  // the record of a delivery has to outlive the message.
  ASSERT_EQ(ann.Deliver("BOB", stream), 0) << "received meanwhile";
  EXPECT_TRUE(FilesIn(Spool("BOB")).empty());

  // The same bytes from another sender, or to another destination, are another message.
  ASSERT_EQ(carol.Register(), 0);
  ASSERT_EQ(carol.Login("CAROL", ""), 0);
  // The stream was made with ANN as its sender, but CAROL is logged in on this client. It is the
  // login that sets the two deliveries apart, since the bytes are the same.
  ASSERT_EQ(carol.Deliver("BOB", stream), 0);
  EXPECT_EQ(FilesIn(Spool("BOB")).size(), 1u);
  ASSERT_EQ(ann.Deliver("CAROL", stream), 0);
  EXPECT_EQ(FilesIn(Spool("CAROL")).size(), 1u);
}

}  // namespace

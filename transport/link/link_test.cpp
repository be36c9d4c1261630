// The link's message format, the receiving side (the real talvo-postoffice receive, fed as an
// MTA's pipe feeds it) and the runner against a sendmail program that answers as told.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "platform/kernel/bytes.h"
#include "transport/link/link_config.h"
#include "transport/link/link_message.h"
#include "transport/link/link_runner.h"
#include "transport/link/link_submit.h"
#include "transport/link/return_address.h"
#include "transport/link/stream_records.h"
#include "transport/spool.h"
#include "transport/test_support.h"

using namespace transport;
using namespace transport::link;
using transport_test::Bytes;
using transport_test::MakeStream;
using transport_test::TempDir;

namespace {

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A file that cannot be opened reads as an empty string, so a missing file and an empty one look
// the same to the caller.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The streams waiting in a spool or queue, oldest first.
std::vector<std::string> Waiting(const std::string& dir) {
  std::vector<SpoolEntry> entries;
  ListSpool(dir, &entries);
  std::vector<std::string> streams;
  for (const SpoolEntry& entry : entries) streams.push_back(Slurp(dir + "/" + entry.id));
  return streams;
}

// A stream record: tag, flags 0, length, body.
std::string Record(char tag, const std::string& body) {
  // Byte 0 is the tag, byte 1 the flags, bytes 2 to 5 the body's length, and the body starts at 6.
  // A B record for "PO1:ANN" has a body of 8 bytes with its NUL and takes 14 in all.
  std::string record(6, '\0');
  record[0] = tag;
  bytes::PutU32(reinterpret_cast<uint8_t*>(record.data()) + 2, static_cast<uint32_t>(body.size()));
  return record + body;
}
// Text bodies end in a NUL, which the record's length counts.
std::string TextOf(char tag, const std::string& text) { return Record(tag, text + std::string(1, '\0')); }

// `stream` (one of MakeStream's: R, H, M, E) as a post office stores it when it came from PO1:
// the same bytes, but a B record before the M record that routes replies back through PO1.
std::string Returned(const std::string& stream, const std::string& back = "PO1:ANN") {
  // Steps over exactly two records, R and H, so the stream must begin with those and hold no B
  // yet. With an R body of 8 bytes and an H body of 94, `at` becomes 14 and then 114, where the
  // new record goes in.
  const uint8_t* data = reinterpret_cast<const uint8_t*>(stream.data());
  size_t at = 6 + bytes::GetU32(data + 2);
  at += 6 + bytes::GetU32(data + at + 2);
  return stream.substr(0, at) + TextOf('B', back) + stream.substr(at);
}

// The bytes count up from `seed`, so two different seeds give keys that differ in every byte.
LinkKey TestKey(uint8_t seed) {
  LinkKey key;
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(seed + i);
  return key;
}

TEST(LinkMessage, BuiltMessagesParseBackWithTheirTagForOddNames) {
  // Names with a space, a byte beyond ASCII, a percent sign, and characters that have a meaning of
  // their own in a mail address: each has to survive the trip through mail headers.
  const char* const senders[] = {"PO1", "SALES OFFICE", "CAF\xC9 100%", "A.B@C<D>"};
  for (const char* sender : senders) {
    LinkMessage message{sender, std::string("PO2:(BOB,J SMITH)"), LinkMessageId(sender, "0001-0002.msg"),
                        Text(MakeStream("ANN", "PO2:BOB", 200)), ""};
    std::string text = BuildLinkMessage(message, TestKey(1), "talvo@po1.test", "talvo@po2.test", 1700000000);
    // Each LF must follow a CR, because SMTP ends its lines with both.
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
      ASSERT_EQ(text[at - 1], '\r') << sender;
    }
    LinkMessage parsed;
    std::string problem;
    // Parsing needs no key: it only takes the text apart. Whether the tag is right is a separate
    // question, asked of TagMatches below, which has nothing but the key and the parsed fields to
    // go by.
    ASSERT_TRUE(ParseLinkMessage(text, &parsed, &problem)) << sender << ": " << problem;
    EXPECT_EQ(parsed.sender, sender);
    EXPECT_EQ(parsed.route, message.route);
    EXPECT_EQ(parsed.message_id, message.message_id);
    EXPECT_EQ(parsed.stream, message.stream);
    EXPECT_TRUE(TagMatches(TestKey(1), parsed)) << sender;
    EXPECT_FALSE(TagMatches(TestKey(2), parsed)) << sender;
  }
  // Two post offices can have a queue file of the same name, so the sender has to count in the
  // Message-ID; otherwise one message would pass for a copy of the other.
  EXPECT_NE(LinkMessageId("PO1", "a.msg"), LinkMessageId("PO3", "a.msg"));
}

TEST(LinkRoutes, TheRouteSentForAQueuedStream) {
  // A route that already starts at its first hop is sent as it is, and a bare BOB gets "PO2:" put
  // in front. Where the choice carries "PO2:FAR", that takes the place of the leading FAR, so
  // "FAR:X" leaves as "PO2:FAR:X". In the GW case the colon inside the quotes must not be taken
  // for the end of a hop.
  struct Case {
    LinkChoice choice;
    const char* destination;
    const char* own_route;
    const char* sent;
  } cases[] = {
      {{"PO2", ""}, "PO2", "PO2:BOB", "PO2:BOB"},
      {{"PO2", ""}, "PO2", "PO2:(BOB,ANN)", "PO2:(BOB,ANN)"},
      {{"PO2", ""}, "PO2", "PO2:FAR:X", "PO2:FAR:X"},
      {{"PO2", ""}, "PO2", "BOB", "PO2:BOB"},  // a route that does not name its first hop
      {{"PO2", "PO2:FAR"}, "FAR", "FAR:X", "PO2:FAR:X"},
      {{"PO2", "PO2:FAR"}, "FAR", "FAR", "PO2:FAR"},
      {{"GW", ""}, "GW", "GW\"a:b\":X", "GW\"a:b\":X"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DestinationRoute(c.choice, c.destination, c.own_route), c.sent) << c.own_route;
  }
  std::string stream = Text(MakeStream("ANN", "PO2:FAR:ZED", 30));
  std::string moved = WithRoute(stream, "FAR:ZED");
  std::string route;
  ASSERT_TRUE(StreamRoute(moved, &route));
  EXPECT_EQ(route, "FAR:ZED");
  // The new route is shorter, so everything after it moves; the ends are therefore compared by
  // counting back from the last byte.
  EXPECT_EQ(moved.substr(moved.size() - 40), stream.substr(stream.size() - 40));
}

// Two post offices' worth of files: PO2 (users BOB, CAROL; a link back to PO1 and a route on
// to FAR), which receives, and the key PO1 tags with.
class Receive : public ::testing::Test {
 protected:
  // TestKey(7) is the key both sides share: a message built with it passes the tag check, one
  // built with another seed does not.
  void SetUp() override {
    ASSERT_EQ(PostOffice::Create(dir_, "PO2"), 0);
    PostOffice office;
    ASSERT_EQ(office.Open(dir_), 0);
    ASSERT_EQ(office.AddUser("BOB", ""), 0);
    ASSERT_EQ(office.AddUser("CAROL", ""), 0);
    ASSERT_EQ(office.SetRoute("PO1", "PO1", false), 0);
    ASSERT_EQ(office.SetRoute("FAR", "FAR", false), 0);
    LinkRecord link;
    link.name = "PO1";
    link.to = "talvo@po1.test";
    ASSERT_EQ(SetLink(dir_, link), 0);
    ASSERT_TRUE(WriteLinkKey(dir_, "PO1", TestKey(7)));
  }

  // The Message-ID is derived from `queued_id`. A test that wants a second message taken must pass
  // another id, or receive treats it as a copy of the first.
  LinkMessage Message(const std::string& route, const std::string& queued_id = "0001-0001.msg") {
    return {"PO1", route, LinkMessageId("PO1", queued_id), Text(MakeStream("ANN", route, 100)), ""};
  }
  std::string Built(const LinkMessage& message, const LinkKey& key) {
    return BuildLinkMessage(message, key, "talvo@po1.test", "talvo@po2.test", 1700000000);
  }
  // Runs the real receive with `text` on standard input; its status and log.
  int Run(const std::string& text, std::string* log = nullptr) {
    std::string in = temp_.path() + "/in", err = temp_.path() + "/err";
    // The unnamed stream is closed at the end of this statement, so the whole text is in the file
    // before the tool reads it.
    std::ofstream(in, std::ios::binary) << text;
    std::string command = std::string("'") + TALVO_POSTOFFICE_TOOL + "' receive --post-office '" + dir_ + "' <'" +
                          in + "' 2>'" + err + "'";
    int status = std::system(command.c_str());
    if (log != nullptr) *log = Slurp(err);
    // Gives -1 when the shell itself did not exit normally, which matches none of the expected
    // statuses.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Spool(const char* user) { return dir_ + "/spool/" + user; }

  // Must stay declared before `dir_`, whose initial value is built from its path.
  TempDir temp_;
  std::string dir_ = temp_.path() + "/po2";
};

TEST_F(Receive, AStreamArrivesByteForByteAndOnlyOnceHoweverOftenTheMtaDelivers) {
  LinkMessage message = Message("PO2:BOB");
  std::string text = Built(message, TestKey(7));
  std::string log;
  ASSERT_EQ(Run(text, &log), 0) << log;
  ASSERT_EQ(Waiting(Spool("BOB")), std::vector<std::string>{Returned(message.stream)});
  // Folded headers and LF lines, as some MTAs pass them, are the same message.
  std::string lf;
  for (char c : text) {
    if (c != '\r') lf.push_back(c);
  }
  // A copy is answered with 0, not with an error: the MTA then counts it as delivered and stops
  // trying. The LF form must be known as the same message although its bytes differ.
  for (const std::string& again : {text, lf}) {
    ASSERT_EQ(Run(again, &log), 0) << log;
    EXPECT_NE(log.find("taken already"), std::string::npos) << log;
  }
  EXPECT_EQ(Waiting(Spool("BOB")).size(), 1u);
  // After BOB's client took it, a late copy still finds it taken.
  std::vector<SpoolEntry> entries;
  ListSpool(Spool("BOB"), &entries);
  // Takes the stream out the way a client does, claim first and then removal, so that the spool no
  // longer shows it was ever there.
  std::unique_ptr<SpoolClaim> claim;
  ASSERT_EQ(SpoolClaim::Take(Spool("BOB"), entries[0].id, &claim), SpoolClaim::Outcome::kClaimed);
  ASSERT_TRUE(claim->Remove());
  claim.reset();
  // With the spool empty, only a lasting record of the Message-ID can stop this copy from being
  // stored again.
  ASSERT_EQ(Run(text, &log), 0) << log;
  EXPECT_TRUE(Waiting(Spool("BOB")).empty());
}

TEST_F(Receive, ForgedDamagedAndStrayMessagesAreRefusedAndNothingIsStored) {
  LinkMessage good = Message("PO2:BOB");
  std::string text = Built(good, TestKey(7));
  LinkMessage cut = good;
  // An E record with an empty body is 6 bytes, just its header. The shortened stream is tagged
  // afresh when built, so the tag matches and only the check for the E record can refuse it.
  cut.stream.resize(cut.stream.size() - 6);  // the E record gone, tagged as it is
  LinkMessage stray = Message("PO3:BOB");
  LinkMessage unknown_po = good;
  // Changed before the message is built, so this one is also tagged in good order; what it lacks
  // is a link at PO2 to check it against.
  unknown_po.sender = "PO9";
  std::string altered = text;
  // Swaps one base64 letter for another, A for B or anything else for A. The text still decodes,
  // so the tag has to catch the change.
  altered[altered.size() - 10] = altered[altered.size() - 10] == 'A' ? 'B' : 'A';
  std::string foreign = text;
  // An asterisk is not in the base64 alphabet, so this one fails in decoding, before any tag is
  // compared.
  foreign[foreign.size() - 20] = '*';
  std::string swapped_route = text;
  // 22 is the length of "X-Talvo-Route: PO2:BOB". CAROL is a real user here, so the route itself
  // is good and only the tag can give the change away.
  swapped_route.replace(swapped_route.find("X-Talvo-Route: PO2:BOB"), 22, "X-Talvo-Route: PO2:CAROL");
  // The statuses are those of sysexits.h: 65 for bad data and 77 for a sender that is not allowed.
  // Neither is 75, which would ask the MTA to try again.
  struct Case {
    const char* what;
    std::string text;
    int status;
    const char* logged;
  } cases[] = {
      {"a tag under another key", Built(good, TestKey(8)), 65, "tag does not match"},
      {"an altered stream", altered, 65, "tag does not match"},
      {"an altered route", swapped_route, 65, "tag does not match"},
      {"a truncated base64 part", text.substr(0, text.size() - 7), 65, "truncated"},
      {"base64 with a foreign byte", foreign, 65, "damaged"},
      {"a stream without its E record", Built(cut, TestKey(7)), 65, "no E record"},
      {"a route not through PO2", Built(stray, TestKey(7)), 65, "does not lead through this post office"},
      {"a post office without a link here", Built(unknown_po, TestKey(7)), 77, "no link to PO9"},
      {"an ordinary mail", "From: <a@b>\r\nSubject: hi\r\n\r\nhello\r\n", 65, "not one of a post office link"},
      {"nothing at all", "", 65, "no body"},
  };
  // All cases run against the same post office, and the checks after the loop cover what any of
  // them may have left behind.
  for (const Case& c : cases) {
    std::string log;
    EXPECT_EQ(Run(c.text, &log), c.status) << c.what << "\n" << log;
    EXPECT_NE(log.find(c.logged), std::string::npos) << c.what << "\n" << log;
  }
  EXPECT_TRUE(Waiting(Spool("BOB")).empty());
  EXPECT_TRUE(Waiting(Spool("CAROL")).empty());
  // A refused message must not cause a notice to PO1 either.
  EXPECT_TRUE(Waiting(dir_ + "/queue/PO1").empty());
  // The refusals left the real message's Message-ID unspent.
  EXPECT_EQ(Run(text), 0);
  EXPECT_EQ(Waiting(Spool("BOB")).size(), 1u);
}

TEST_F(Receive, GroupsNextHopsAndUnknownRecipients) {
  LinkMessage group = Message("PO2:(BOB,CAROL)", "0001-0001.msg");
  ASSERT_EQ(Run(Built(group, TestKey(7))), 0);
  // Each member of the group gets the whole stream with the group's full route still in it, so
  // both copies are the same bytes.
  EXPECT_EQ(Waiting(Spool("BOB")), std::vector<std::string>{Returned(group.stream)});
  EXPECT_EQ(Waiting(Spool("CAROL")), std::vector<std::string>{Returned(group.stream)});

  // On to FAR, as a stream sent there from PO2 would be.
  LinkMessage onward = Message("PO2:FAR:(ZED,YAN)", "0001-0002.msg");
  ASSERT_EQ(Run(Built(onward, TestKey(7))), 0);
  std::vector<std::string> queued = Waiting(dir_ + "/queue/FAR");
  ASSERT_EQ(queued.size(), 1u);
  std::string route;
  ASSERT_TRUE(StreamRoute(queued[0], &route));
  // PO2 takes its own name off the front, so "PO2:FAR:(ZED,YAN)" goes on as "FAR:(ZED,YAN)".
  EXPECT_EQ(route, "FAR:(ZED,YAN)");

  // A recipient PO2 does not know: the sender hears of it through the link back.
  LinkMessage lost = Message("PO2:(BOB,NOBODY)", "0001-0003.msg");
  std::string log;
  // One unknown name does not refuse the message: BOB gets his copy, the sender gets a notice, and
  // the MTA is told 0.
  ASSERT_EQ(Run(Built(lost, TestKey(7)), &log), 0) << log;
  // One stream from the group message above and one from this.
  EXPECT_EQ(Waiting(Spool("BOB")).size(), 2u);
  queued = Waiting(dir_ + "/queue/PO1");
  ASSERT_EQ(queued.size(), 1u);
  ASSERT_TRUE(StreamRoute(queued[0], &route));
  EXPECT_EQ(route, "PO1:ANN");
  EXPECT_NE(queued[0].find("PO2 knows no NOBODY"), std::string::npos);
  ASSERT_EQ(Run(Built(lost, TestKey(7))), 0);
  EXPECT_EQ(Waiting(dir_ + "/queue/PO1").size(), 1u) << "one notice, however often it comes";

  // The notice goes back the way a reply would, also to a sender beyond PO1.
  LinkMessage far = Message("PO2:NOBODY", "0001-0004.msg");
  // Gives the stream a B record of its own, as if ANN sat at HUB behind PO1. Receive puts PO1 in
  // front, which makes the notice's route "PO1:HUB:ANN".
  far.stream = Returned(far.stream, "HUB:ANN");
  ASSERT_EQ(Run(Built(far, TestKey(7)), &log), 0) << log;
  queued = Waiting(dir_ + "/queue/PO1");
  ASSERT_EQ(queued.size(), 2u);
  // Two notices wait by now and their order is not relied on, so the route is looked for in both.
  std::vector<std::string> routes(2);
  ASSERT_TRUE(StreamRoute(queued[0], &routes[0]) && StreamRoute(queued[1], &routes[1]));
  EXPECT_NE(std::find(routes.begin(), routes.end(), "PO1:HUB:ANN"), routes.end()) << routes[0] << ", " << routes[1];
}

// A reply goes to the stored stream's B record (else its from name): it must lead back through
// the post office the stream came from, whole, however long it grows; a return address too long
// to carry refuses the message rather than store one cut short, which could name another user.
TEST_F(Receive, TheReturnAddressLeadsBackThroughTheSendingPostOffice) {
  // Builds an H record with a body of 94 bytes. The from name goes in at offset 54 over zeros, so
  // what follows it is already a NUL: a name of 23 letters fills 54 to 76 and has its NUL at 77.
  auto header = [](const std::string& from) {
    std::string body(94, '\0');
    body.replace(0, 4, "Ping");
    body.replace(30, 3, "BOB");
    body.replace(54, from.size(), from);
    body[90] = 1;
    return Record('H', body);
  };
  // The streams are put together by hand from these pieces, so that each case can spell out the
  // exact bytes expected in the spool.
  const std::string route = TextOf('R', "PO2:BOB"), text = TextOf('M', "hello"), end = Record('E', "");
  const std::string name23(23, 'N');
  const std::string at_limit(kRouteRecordLimit - 1 - 4, 'L');  // "PO1:" and the NUL fill the limit
  // Where a B record has text, PO1 is put in front of it, and several routes are gathered in
  // brackets behind one "PO1:". Where there is none, the from name serves, and the new B goes
  // directly before M, behind records such as D and T. All other records must come out unchanged.
  struct Case {
    const char* what;
    std::string sent;
    std::string stored;  // empty: refused
  } cases[] = {
      {"a B record", route + header("ANN") + TextOf('B', "ANN") + text + end,
       route + header("ANN") + TextOf('B', "PO1:ANN") + text + end},
      {"a B with a route", route + header("ANN") + TextOf('B', "HUB:ANN") + text + end,
       route + header("ANN") + TextOf('B', "PO1:HUB:ANN") + text + end},
      {"no B: one from the from name, where B stands",
       route + header("ANN") + TextOf('D', "PO2:BOB") + TextOf('T', "trail") + text + Record('P', "x") + end,
       route + header("ANN") + TextOf('D', "PO2:BOB") + TextOf('T', "trail") + TextOf('B', "PO1:ANN") + text +
           Record('P', "x") + end},
      {"no B, the longest from name, grows whole", route + header(name23) + text + end,
       route + header(name23) + TextOf('B', "PO1:" + name23) + text + end},
      {"an empty B: the from name", route + header("ANN") + TextOf('B', "") + text + end,
       route + header("ANN") + TextOf('B', "PO1:ANN") + text + end},
      {"several routes, each through PO1", route + header("ANN") + TextOf('B', "ANN,HUB:CAROL") + text + end,
       route + header("ANN") + TextOf('B', "PO1:(ANN,HUB:CAROL)") + text + end},
      {"no B and no from name: nothing to route", route + header("") + text + end, route + header("") + text + end},
      {"a B at the limit", route + header("ANN") + TextOf('B', at_limit) + text + end,
       route + header("ANN") + TextOf('B', "PO1:" + at_limit) + text + end},
      {"a B past the limit", route + header("ANN") + TextOf('B', at_limit + "L") + text + end, ""},
      {"a B far past the limit", route + header("ANN") + Record('B', std::string(1u << 20, 'L')) + text + end, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case needs its own Message-ID, or every one after the first accepted would be dropped
    // as a copy.
    LinkMessage message = Message("PO2:BOB", "0003-" + std::to_string(++n) + ".msg");
    message.stream = c.sent;
    std::string log;
    const int status = Run(Built(message, TestKey(7)), &log);
    std::vector<std::string> stored = Waiting(Spool("BOB"));
    // Nothing expected in the spool means the message must be refused for good with 65, and for
    // this very reason, not for some other damage.
    if (c.stored.empty()) {
      EXPECT_EQ(status, 65) << c.what << "\n" << log;
      EXPECT_NE(log.find("its return address is too long"), std::string::npos) << c.what << "\n" << log;
      EXPECT_TRUE(stored.empty()) << c.what;
    } else {
      EXPECT_EQ(status, 0) << c.what << "\n" << log;
      // Compared as a boolean, since the records hold NULs and long runs that would make a poor
      // failure message.
      EXPECT_TRUE(stored.size() == 1 && stored[0] == c.stored) << c.what;
    }
    // Empties the spool after each case, so that the next one finds nothing but its own stream.
    // The lambda returns its list by value, which keeps it alive for the whole loop.
    for (const SpoolEntry& entry : [&] {
           std::vector<SpoolEntry> entries;
           ListSpool(Spool("BOB"), &entries);
           return entries;
         }()) {
      ::unlink((Spool("BOB") + "/" + entry.id).c_str());
    }
  }
}

// A stream far larger than what receive holds at once: stored while it arrives, byte for byte,
// its copy for the next hop with its own R record; damage at its very end stores nothing and
// leaves no temporary behind.
TEST_F(Receive, ALargeStreamIsStoredWhileItArrivesAndDamageAtItsEndStoresNothing) {
  LinkMessage message = Message("PO2:(BOB,FAR:ZED)");
  // 3 MiB of message body, the size that makes this test differ from the ones above.
  message.stream = Text(MakeStream("ANN", "PO2:(BOB,FAR:ZED)", 3u << 20, 9));
  std::string text = Built(message, TestKey(7));
  std::string altered = text;
  // The change sits 12 bytes before the end, so receive has taken in nearly the whole stream
  // before it can learn that the tag is wrong.
  altered[altered.size() - 12] = altered[altered.size() - 12] == 'A' ? 'B' : 'A';
  std::string log;
  ASSERT_EQ(Run(altered, &log), 65) << log;
  // Looks at the plain file names in both target directories, not just at the streams listed as
  // waiting.
  for (const std::string& dir : {Spool("BOB"), dir_ + "/queue/FAR"}) {
    for (const std::string& name : transport_test::FilesIn(dir)) {
      EXPECT_EQ(name.find(".tmp-"), std::string::npos) << dir << ": " << name;
    }
  }
  EXPECT_TRUE(Waiting(Spool("BOB")).empty());
  // The same Message-ID as the altered copy: the refusal must not have used it up.
  ASSERT_EQ(Run(text, &log), 0) << log;
  // (Compared as booleans: a difference would print megabytes.)
  EXPECT_TRUE(Waiting(Spool("BOB")) == std::vector<std::string>{Returned(message.stream)});
  // The copy for FAR has the new B record too, and differs from BOB's only in its route.
  EXPECT_TRUE(Waiting(dir_ + "/queue/FAR") == std::vector<std::string>{WithRoute(Returned(message.stream), "FAR:ZED")});
}

// receive under a failing disk or killed at any file operation: it says 75 (or dies), and the
// MTA's next try stores each copy exactly once, whole.
TEST_F(Receive, AFaultAtAnyStepLeavesNothingHalfStoredAndTheRetryStoresOnce) {
  LinkMessage message = Message("PO2:(BOB,CAROL)");
  std::string text = Built(message, TestKey(7));
  std::string in = temp_.path() + "/in";
  std::ofstream(in, std::ios::binary) << text;
  // Counts the rounds in which receive did not end with 0, for the check at the end.
  int struck = 0;
  for (const char* op : {"open", "write", "fsync", "rename"}) {
    for (const char* action : {"eio", "kill"}) {
      // The number says which call of that operation is hit. Once it is higher than the calls
      // receive makes, nothing strikes and the run simply succeeds, which the loop accepts.
      for (int n = 1; n <= 12; ++n) {
        // Makes, for example, "write:3:eio" for an I/O error at the third write.
        std::string fault = std::string(op) + ":" + std::to_string(n) + ":" + action;
        // The settings stand before the command, so the shell gives them to the tool alone. The
        // ASAN option lets a sanitizer build start although another library is loaded ahead of its
        // runtime.
        std::string command = "LD_PRELOAD='" + std::string(TALVO_FAULT_SHIM) + "' TALVO_FAULT=" + fault +
                              " TALVO_FAULT_PATH='" + dir_ + "' ASAN_OPTIONS=verify_asan_link_order=0 '" +
                              TALVO_POSTOFFICE_TOOL + "' receive --post-office '" + dir_ + "' <'" + in +
                              "' 2>/dev/null";
        int status = std::system(command.c_str());
        bool done = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (!done) {
          ++struck;
          // The shell between gives a killed program's status as 128 + the signal.
          EXPECT_TRUE(WEXITSTATUS(status) == 75 || WEXITSTATUS(status) == 128 + SIGKILL) << fault << ": " << status;
          // Runs without the fault and with the same text, as an MTA would after a 75 or a crash;
          // it must succeed whatever the first try left behind.
          ASSERT_EQ(Run(text), 0) << fault << ": the MTA's next try";
        }
        for (const char* user : {"BOB", "CAROL"}) {
          // Holds wherever the fault struck. If BOB's copy was already in place when the run
          // failed, the retry has to add CAROL's and leave BOB's alone.
          ASSERT_EQ(Waiting(Spool(user)), std::vector<std::string>{Returned(message.stream)}) << fault << ", " << user;
        }
        // The next round starts from an empty spool and a fresh Message-ID.
        for (const char* user : {"BOB", "CAROL"}) {
          std::vector<SpoolEntry> entries;
          ListSpool(Spool(user), &entries);
          for (const SpoolEntry& entry : entries) ::unlink((Spool(user) + "/" + entry.id).c_str());
        }
        // `fault` differs in every round, which makes the Message-ID new each time even when
        // `struck` has not moved.
        message = Message("PO2:(BOB,CAROL)", "0002-" + std::to_string(struck) + fault + ".msg");
        text = Built(message, TestKey(7));
        std::ofstream(in, std::ios::binary | std::ios::trunc) << text;
      }
    }
  }
  // Of the 96 rounds (4 operations, 2 actions, 12 positions) at least 30 must really fail. Without
  // this the test would pass just as well if no fault were ever injected.
  EXPECT_GE(struck, 30) << "the faults should strike many steps";
}

// The sending side: PO1 with user ANN, a link to PO2 and a route to FAR through PO2.
void MakeSendingPostOffice(const std::string& dir) {
  ASSERT_EQ(PostOffice::Create(dir, "PO1"), 0);
  PostOffice office;
  ASSERT_EQ(office.Open(dir), 0);
  ASSERT_EQ(office.AddUser("ANN", ""), 0);
  ASSERT_EQ(office.SetRoute("PO2", "PO2", false), 0);
  ASSERT_EQ(office.SetRoute("FAR", "PO2:FAR", false), 0);
}

// The runner at PO1, its link to PO2 through a sendmail program that keeps what it is given
// and exits with the status in its "answer" file.
class Runner : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeSendingPostOffice(dir_);
    // The script names each input after the number of files already there: 0.eml, then 1.eml and
    // so on. It saves the text before it looks up its exit status, so refused tries are kept as
    // well.
    std::ofstream(sendmail_) << "#!/bin/sh\nn=$(ls '" << temp_.path() << "/sent' | wc -l)\ncat > '" << temp_.path()
                             << "/sent/'$n.eml\nexit $(cat '" << temp_.path() << "/answer')\n";
    ::chmod(sendmail_.c_str(), 0700);
    ::mkdir((temp_.path() + "/sent").c_str(), 0700);
    // The script reads this file on every run, so it has to exist before the first one.
    Answer(0);
    LinkRecord link;
    link.name = "PO2";
    link.to = "talvo@po2.test";
    link.sendmail = sendmail_;
    ASSERT_EQ(SetLink(dir_, link), 0);
    ASSERT_TRUE(WriteLinkKey(dir_, "PO2", TestKey(3)));
  }
  // Takes effect from the next run of the script, so a test can change the MTA's mood halfway
  // through.
  void Answer(int status) { std::ofstream(temp_.path() + "/answer") << status << "\n"; }
  // Stores a stream through SpoolWriter, like any other writer to the queue. The directories are
  // made here because a destination such as ELSEWHERE has neither a link nor a route to bring one
  // about.
  void Queue(const std::string& destination, const std::string& route, uint32_t seed) {
    std::string dir = dir_ + "/queue/" + destination;
    MakeDirectory(dir_ + "/queue");
    MakeDirectory(dir);
    std::unique_ptr<SpoolWriter> writer = SpoolWriter::Begin(dir);
    Bytes stream = MakeStream("ANN", route, 50, seed);
    ASSERT_TRUE(writer->Write(stream.data(), stream.size()));
    // Commit gives the new entry's id; an empty one means the stream was not stored.
    ASSERT_FALSE(writer->Commit().empty());
  }
  // Reads 0.eml, 1.eml and so on up to the first number that is missing, so the result holds one
  // message per try in the order they were made. Each is also checked against TestKey(3), the key
  // SetUp stored for the link.
  std::vector<LinkMessage> Sent() {
    std::vector<LinkMessage> sent;
    for (int i = 0;; ++i) {
      std::string path = temp_.path() + "/sent/" + std::to_string(i) + ".eml";
      if (::access(path.c_str(), F_OK) != 0) return sent;
      LinkMessage message;
      std::string problem;
      EXPECT_TRUE(ParseLinkMessage(Slurp(path), &message, &problem)) << problem;
      EXPECT_TRUE(TagMatches(TestKey(3), message));
      sent.push_back(message);
    }
  }
  // The first wait is 1 second, the longest 8, and after 60 the runner gives up. Its clock is
  // `now_`, read through `this`: tests move time by hand without sleeping, and the runner must not
  // outlive the fixture.
  LinkRunner MakeRunner() {
    RunnerOptions options;
    options.retry_min_ms = 1000;
    options.retry_max_ms = 8000;
    options.give_up_ms = 60000;
    options.now_ms = [this] { return now_; };
    return LinkRunner(dir_, options, nullptr);
  }

  // Declared first because `dir_` and `sendmail_` are built from its path.
  TempDir temp_;
  std::string dir_ = temp_.path() + "/po1";
  std::string sendmail_ = temp_.path() + "/sendmail";
  int64_t now_ = 1700000000000;
};

TEST_F(Runner, StreamsLeaveInOrderOnlyOnceAccepted) {
  Queue("PO2", "PO2:BOB", 1);
  Queue("PO2", "PO2:CAROL", 2);
  Queue("FAR", "FAR:ZED", 3);
  Queue("ELSEWHERE", "ELSEWHERE:X", 4);  // no route, no link: it waits
  LinkRunner runner = MakeRunner();
  // Counts the streams that left their queues: two for PO2 and one for FAR, while ELSEWHERE's
  // stays.
  EXPECT_EQ(runner.RunOnce(), 3);
  std::vector<LinkMessage> sent = Sent();
  ASSERT_EQ(sent.size(), 3u);
  // FAR's own queue is served through the link to PO2, so its route has "PO2:" in front by the
  // time it is sent.
  EXPECT_EQ(sent[0].route, "PO2:FAR:ZED");  // queues go by name, each in order
  EXPECT_EQ(sent[1].route, "PO2:BOB");
  EXPECT_EQ(sent[2].route, "PO2:CAROL");
  EXPECT_EQ(sent[1].sender, "PO1");
  EXPECT_TRUE(Waiting(dir_ + "/queue/PO2").empty());
  EXPECT_EQ(Waiting(dir_ + "/queue/ELSEWHERE").size(), 1u);
  // The reason is kept per queue, and a queue that has nothing to wait for has none.
  EXPECT_EQ(WaitingReason(dir_, "ELSEWHERE"), "no route to ELSEWHERE");
  EXPECT_EQ(WaitingReason(dir_, "FAR"), "");
}

TEST_F(Runner, TemporaryFailuresWaitLongerEachTimeThenTheSenderIsTold) {
  Queue("PO2", "PO2:BOB", 1);
  Queue("PO2", "PO2:CAROL", 2);
  Answer(75);
  LinkRunner runner = MakeRunner();
  // One try was made, but nothing left the queue, so the count is 0.
  EXPECT_EQ(runner.RunOnce(), 0);
  ASSERT_EQ(Sent().size(), 1u) << "the second waits behind the first";
  std::map<std::string, RetryState> states = ReadRetryStates(dir_, "PO2");
  ASSERT_EQ(states.size(), 1u);
  // The first wait is retry_min_ms.
  EXPECT_EQ(states.begin()->second.next_try_ms, now_ + 1000);
  EXPECT_NE(states.begin()->second.reason.find("failed for now"), std::string::npos);
  // One millisecond short of the due time; the step of 1 below reaches it exactly.
  now_ += 999;
  EXPECT_EQ(runner.RunOnce(), 0);
  EXPECT_EQ(Sent().size(), 1u) << "not before its time";
  now_ += 1;
  runner.RunOnce();
  // The second failure doubles the wait from 1000 to 2000 ms.
  EXPECT_EQ(ReadRetryStates(dir_, "PO2").begin()->second.next_try_ms, now_ + 2000);
  // The MTA takes mail again: both leave, the first with the Message-ID of its first try.
  Answer(0);
  now_ += 2000;
  EXPECT_EQ(runner.RunOnce(), 2);
  std::vector<LinkMessage> sent = Sent();
  // One failed try, one failed retry and then the two accepted make four. Entries 0 to 2 are the
  // first stream and entry 3 is the second.
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0].message_id, sent[2].message_id);
  EXPECT_NE(sent[2].message_id, sent[3].message_id);
  EXPECT_TRUE(ReadRetryStates(dir_, "PO2").empty());
  // The sender hears nothing of failures that passed.
  EXPECT_TRUE(Waiting(dir_ + "/spool/ANN").empty());

  // Failing past the give-up time returns it.
  Queue("PO2", "PO2:BOB", 5);
  Answer(75);
  // Each round moves the clock by 8000 ms, the longest wait, so a try is due every time. The ninth
  // round runs 64000 ms after the first, past the limit of 60000; 20 merely keeps a broken runner
  // from looping forever.
  for (int i = 0; i < 20 && !Waiting(dir_ + "/queue/PO2").empty(); ++i) {
    runner.RunOnce();
    now_ += 8000;
  }
  EXPECT_TRUE(Waiting(dir_ + "/queue/PO2").empty());
  std::vector<std::string> notices = Waiting(dir_ + "/spool/ANN");
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].find("to PO2:BOB could not be delivered"), std::string::npos);
  // The 60000 ms of give_up_ms, in words for the reader of the notice.
  EXPECT_NE(notices[0].find("it could not be sent for 1 minute: "), std::string::npos);
}

TEST_F(Runner, AStreamThatCannotBeReadToItsEndIsNeverHandedOverCutShort) {
  LinkRecord link;
  ASSERT_EQ(FindLink(dir_, "PO2", &link), 0);
  // The stream field stays empty because SubmitMessage gets the bytes from its reader.
  LinkMessage message{"PO1", "PO2:BOB", LinkMessageId("PO1", "0001-0001.msg"), "", ""};
  std::string stream = Text(MakeStream("ANN", "PO2:BOB", 200000));
  // The disk gives up after the first block.
  StreamReader failing = [&](uint8_t* out, size_t size, uint64_t offset) -> long {
    if (offset > 0) return -1;
    size_t n = std::min<uint64_t>(size, stream.size());
    std::memcpy(out, stream.data(), n);
    return static_cast<long>(n);
  };
  // The script's answer is still 0, so it would have accepted whatever it was given. The result
  // must therefore come from the failed read, not from the program's exit status.
  SubmitResult result = SubmitMessage(link, "", message, std::string(64, '0'), failing, stream.size(), 0);
  EXPECT_EQ(result.outcome, Submitted::kTemporary) << result.reason;
  EXPECT_EQ(result.reason, "the queued message cannot be read");
}

TEST_F(Runner, APermanentRefusalReturnsANoticeNamingRecipientAndReason) {
  Queue("PO2", "PO2:BOB", 1);
  // Any status other than 0 and 75 counts as final.
  Answer(67);
  LinkRunner runner = MakeRunner();
  // The refused stream counts as dealt with: it has left the queue although it was not delivered.
  EXPECT_EQ(runner.RunOnce(), 1);
  EXPECT_TRUE(Waiting(dir_ + "/queue/PO2").empty());
  std::vector<std::string> notices = Waiting(dir_ + "/spool/ANN");
  ASSERT_EQ(notices.size(), 1u);
  std::string from, subject;
  ASSERT_TRUE(StreamSender(notices[0], &from, &subject));
  EXPECT_EQ(from, "POSTMASTER");
  EXPECT_EQ(subject, "Undeliverable: Test message");
  EXPECT_NE(notices[0].find("to PO2:BOB could not be delivered"), std::string::npos);
  EXPECT_NE(notices[0].find("exited 67"), std::string::npos);
  std::string route;
  ASSERT_TRUE(StreamRoute(notices[0], &route));
  // ANN is a user of this very post office, so the notice goes straight to her spool, with no hop
  // in its route.
  EXPECT_EQ(route, "ANN");
}

}  // namespace

namespace {

// `status` is the tool's exit status, or -1 if the shell did not exit normally.
struct ToolRun {
  int status;
  std::string out;
  std::string err;
};

// The link verbs of the real talvo-postoffice.
class LinkTool : public ::testing::Test {
 protected:
  void SetUp() override { MakeSendingPostOffice(dir_); }
  // `args` goes to the shell as it stands, so a test has to put its own quotes round a word with a
  // space, as in 'a b@c'. `input` reaches the tool as its standard input.
  ToolRun Tool(const std::string& args, const std::string& input = "") {
    std::string in = temp_.path() + "/in", out = temp_.path() + "/out", err = temp_.path() + "/err";
    std::ofstream(in) << input;
    std::string command = std::string("'") + TALVO_POSTOFFICE_TOOL + "' --dir '" + dir_ + "' " + args + " <'" + in +
                          "' >'" + out + "' 2>'" + err + "'";
    int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(out), Slurp(err)};
  }

  TempDir temp_;
  std::string dir_ = temp_.path() + "/po1";
};

TEST_F(LinkTool, LinksAreSetListedAndRemovedWithTheirSecretsKeptPrivate) {
  struct Case {
    const char* args;
    int status;
    const char* says;
  } refused[] = {
      {"link set po2", 1, "--to needs"},
      {"link set po2 --to nobody", 1, "--to needs"},
      {"link set po2 --to a@b --relay mail.test", 1, "--relay needs HOST:PORT"},
      {"link set po2 --to a@b --relay mail.test:99999", 1, "--relay needs HOST:PORT"},
      {"link set po2 --to a@b --sendmail sendmail", 1, "absolute path"},
      {"link set po2 --to a@b --relay h:25 --sendmail /usr/sbin/sendmail", 1, "not both"},
      {"link set po2 --to a@b --starttls always", 1, "--starttls takes"},
      {"link set po2 --to a@b --password-stdin", 1, "needs --auth-user"},
      {"link set po2 --to 'a b@c'", 1, "--to needs"},
      {"link set po2 --to a@b --key-file /nonexistent", 1, "does not hold a link key"},
      {"link set po2 --to a@b --password s3cret", 2, "not taken from the command line"},
      {"link test po9", 1, "No link to PO9"},
      {"link remove po9", 1, ""},
  };
  for (const Case& c : refused) {
    ToolRun run = Tool(c.args);
    EXPECT_EQ(run.status, c.status) << c.args;
    // Both outputs are searched together, since a case does not say which of them carries the
    // message.
    EXPECT_NE((run.out + run.err).find(c.says), std::string::npos) << c.args << ": " << run.out << run.err;
  }
  // Most of the refused commands name po2, so a link stored before its arguments were checked
  // would show up here.
  EXPECT_EQ(Tool("link list").out.find("PO2"), std::string::npos) << "a refused set stores nothing";

  // The password comes on standard input and holds a space, which must be kept as part of it.
  ToolRun set = Tool("link set po2 --to talvo@po2.test --relay mail.test:2525 --starttls required "
                     "--auth-user po1 --password-stdin",
                     "pass word\n");
  ASSERT_EQ(set.status, 0) << set.err;
  // Compares the whole output, so a new or reordered field has to be entered here too. The name
  // given as po2 is stored in capitals.
  EXPECT_EQ(Tool("--json link list").out,
            "{\"ok\":true,\"links\":[{\"name\":\"PO2\",\"to\":\"talvo@po2.test\",\"via\":\"mail.test:2525\","
            "\"starttls\":\"required\",\"auth_user\":\"po1\",\"from\":\"talvo@localhost\"}]}\n");
  struct stat info;
  for (const char* secret : {"/links/PO2.key", "/links/PO2.auth"}) {
    ASSERT_EQ(::stat((dir_ + secret).c_str(), &info), 0) << secret;
    // The mask leaves the permission bits alone: only the owner may read or write these files.
    EXPECT_EQ(info.st_mode & 0777, 0600u) << secret;
  }
  EXPECT_EQ(Slurp(dir_ + "/links/PO2.auth"), "pass word\n");
  // LINKS holds the settings of the links; the password belongs in the .auth file alone.
  EXPECT_EQ(Slurp(dir_ + "/LINKS").find("pass word"), std::string::npos);
  // Set again, only what is given changes; the key stays.
  std::string key = Tool("link key po2").out;
  // The key is printed as 64 characters and a newline.
  ASSERT_EQ(key.size(), 65u);
  // A relay and a sendmail program are refused in one command, but setting the one later takes the
  // link over from the other.
  ASSERT_EQ(Tool("link set po2 --sendmail /usr/sbin/sendmail").status, 0);
  EXPECT_EQ(Tool("link key po2").out, key);
  EXPECT_NE(Tool("link list").out.find("sendmail /usr/sbin/sendmail"), std::string::npos);
  // Another side's key is taken from its file.
  std::string other = temp_.path() + "/other.key";
  std::ofstream(other) << std::string(64, 'a') << "\n";
  ASSERT_EQ(Tool("link set po2 --key-file '" + other + "'").status, 0);
  EXPECT_EQ(Tool("link key po2").out, std::string(64, 'a') + "\n");

  ASSERT_EQ(Tool("link remove po2").status, 0);
  EXPECT_EQ(Tool("--json link list").out, "{\"ok\":true,\"links\":[]}\n");
  // A key left behind would be found again by a later link of the same name.
  EXPECT_NE(::stat((dir_ + "/links/PO2.key").c_str(), &info), 0) << "the key goes with the link";
  EXPECT_NE(::stat((dir_ + "/links/PO2.auth").c_str(), &info), 0);
}

TEST_F(LinkTool, TheQueueListSaysWhyMailWaits) {
  std::string queue = dir_ + "/queue/PO2";
  MakeDirectory(dir_ + "/queue");
  MakeDirectory(queue);
  std::unique_ptr<SpoolWriter> writer = SpoolWriter::Begin(queue);
  Bytes stream = MakeStream("ANN", "PO2:BOB", 10);
  ASSERT_TRUE(writer->Write(stream.data(), stream.size()));
  std::string id = writer->Commit();
  // 11 is the length of "waiting":" with its quotes, so the cut runs from the first byte of the
  // value to its closing quote. Without such a field the whole output is returned, and the failing
  // check then shows it.
  auto waiting = [&] {
    std::string out = Tool("--json queue list").out;
    size_t at = out.find("\"waiting\":\"");
    return at == std::string::npos ? out : out.substr(at + 11, out.find('"', at + 11) - at - 11);
  };
  EXPECT_EQ(waiting(), "no link to PO2");
  ASSERT_EQ(Tool("link set po2 --to talvo@po2.test").status, 0);
  // Setting the link also made its key, so nothing stands in the way of sending any more.
  EXPECT_EQ(waiting(), "to be sent");
  // Writes a retry record by hand, with tabs between the fields, instead of running a link that
  // fails. The 3 comes back as "(try 3)" and the last field as the reason.
  std::string line = id + "\t1\t3\t1767225600000\tthe server answered 451: busy\n";
  ASSERT_TRUE(platform::host::ReplaceFileAtomically(dir_ + "/links/PO2.retry", line, 0600));
  std::string why = waiting();
  // Only the start is checked here, as the time that follows is not compared.
  EXPECT_EQ(why.rfind("retry at ", 0), 0u) << why;
  EXPECT_NE(why.find("(try 3): the server answered 451: busy"), std::string::npos) << why;
  EXPECT_NE(Tool("queue list").out.find("(try 3): the server answered 451: busy"), std::string::npos);
  ASSERT_EQ(::unlink((dir_ + "/links/PO2.key").c_str()), 0);
  // The retry record is still there, but a missing key outranks it: no retry could succeed without
  // one.
  EXPECT_EQ(waiting(), "the key of the link to PO2 cannot be read");
}

}  // namespace

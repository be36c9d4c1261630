// Delivery against the real Dispatcher program: this process is the client, the Dispatcher a
// child on a post office in a temporary directory; the streams are read back from the
// recipients' spools and the sender's own mailbox.
#include "compose/delivery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cipher/cipher.h"
#include "compose/delivery_log.h"
#include "compose/outgoing_message.h"
#include "config/settings.h"
#include "dispatcher/link_processes_test.h"
#include "dispatcher/transfer_channel.h"
#include "files/file_services.h"
#include "mailbox/current_mailbox.h"
#include "mailbox/mail_date.h"
#include "mailbox/mailbox_store.h"
#include "mailbox/receipt.h"
#include "mailbox/stream_layout.h"
#include "platform/dos/scratch_drives.h"
#include "platform/headless/driver.h"
#include "platform/kernel/memory.h"
#include "shell/block_memory.h"
#include "shell/errors.h"

namespace {

namespace fs = std::filesystem;
using link_testing::Bytes;

// One record of a message stream, with its header taken apart: the body holds only the bytes after
// the header.
struct Record {
  char tag;
  uint8_t flags;
  Bytes body;
};
using Stream = std::vector<Record>;

// Steps from header to header until fewer bytes than a header remain. A length that runs past the
// end is cut to what is there, so a broken-off stream gives a short last body instead of a read
// beyond the buffer.
Stream Parse(const Bytes& raw) {
  Stream stream;
  for (size_t at = 0; at + kStreamHeaderSize <= raw.size();) {
    const StreamHeader header = DecodeStreamHeader(raw.data() + at);
    at += kStreamHeaderSize;
    const size_t length = std::min<size_t>(header.length, raw.size() - at);
    stream.push_back({header.tag, header.flags, Bytes(raw.begin() + at, raw.begin() + at + length)});
    at += length;
  }
  return stream;
}

// The tags in stream order as one string, so a single comparison checks which records exist and
// how they are ordered.
std::string Tags(const Stream& stream) {
  std::string tags;
  for (const Record& r : stream) tags += r.tag;
  return tags;
}
// Returns the first record with the tag, or null. The pointer goes into `stream` and is good only
// as long as that vector lives unchanged.
const Record* Find(const Stream& stream, char tag) {
  for (const Record& r : stream) {
    if (r.tag == tag) return &r;
  }
  return nullptr;
}
std::string Text(const Stream& stream, char tag) {
  const Record* r = Find(stream, tag);
  return r == nullptr ? "<none>" : std::string(reinterpret_cast<const char*>(r->body.data()));
}
// The message flags are the 16 bits at byte 90 of the H body; the stream must contain an H record.
WORD HeaderFlags(const Stream& stream) { return bytes::GetU16(Find(stream, 'H')->body.data() + 90); }
// Bits 6 and 7 hold the copy kind: 0x40 gives 1 for a CC copy and 0x80 gives 2 for a BCC copy.
int CopyKind(const Stream& stream) { return (HeaderFlags(stream) >> 6) & 3; }

// Level 11 takes in whatever was recorded, because with the starting threshold of 11 an entry's
// severity is below that. Reading restarts the log's shared cursor.
std::vector<std::string> LogLines() {
  std::vector<std::string> lines;
  char text[128];
  for (int more = FirstLogEntry(SEVERITY_NONE, text, sizeof text); more == 1;
       more = NextLogEntry(SEVERITY_NONE, text, sizeof text)) {
    lines.push_back(text);
  }
  return lines;
}
int Count(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

// Global because the listing hook is a plain function pointer, which can't carry a fixture with
// it. SetUp empties it for each test.
std::vector<std::pair<int16_t, IndexRecord>> listed;
void RememberListing(int16_t entry, const IndexRecord& record) { listed.push_back({entry, record}); }

// Gives each test a post office with five users, a scratch C: drive with CAROL's mail folder, and
// a record from CAROL that has a subject and a body but no recipients.
class Delivery : public testing::Test {
 protected:
  void SetUp() override {
    // Only prepared here, not started: some tests run without a Dispatcher, and one starts it with
    // a special environment.
    ASSERT_TRUE(stage_.Prepare({"HUB", "BULKHUB", "A", "B", "C"}));
    InstallShellDialogs();
    platform::headless::Install();
    platform::headless::SetWatchdog(20000);
    InstallDispatcherChannelIo(DispatcherRead, DispatcherWrite);
    InstallKeptCopyListing(RememberListing);
    listed.clear();
    std::snprintf(mailbox_directory, sizeof mailbox_directory, "%s", "C:\\MAIL\\");
    fs::create_directories(drives_.c() / "MAIL");
    std::snprintf(current_mailbox_name, sizeof current_mailbox_name, "%s", "CAROL");
    // These settings are program globals that the bulk test changes, so each test puts them back
    // to compressed routes and no bulk server.
    compress_routes = 1;
    bulk_server[0] = '\0';
    bulk_count = 0;
    ASSERT_EQ(InitDeliveryLog(), 0);
    InitMessageRecord(&record_);
    std::snprintf(record_.from_name, sizeof record_.from_name, "%s", "CAROL");
    std::snprintf(record_.subject, sizeof record_.subject, "%s", "Plans");
    // 16 is the length of the text without its NUL.
    ASSERT_EQ(SetMessageBody(&record_, "See you at noon.", 16), 0);
  }
  void TearDown() override {
    ReleaseMessageRecord(&record_);
    InstallKeptCopyListing(nullptr);
    stage_.End();
  }

  void StartDispatcher(const std::vector<std::string>& environment = {}) { ASSERT_TRUE(stage_.Start(environment)); }
  void StopDispatcher() { stage_.Stop(); }

  // A null CC or BCC leaves that list as it was in the record.
  void Address(const char* to, const char* cc = nullptr, const char* bcc = nullptr) {
    ASSERT_EQ(SetRecordText(&record_.to_list, to), 0);
    if (cc != nullptr) {
      ASSERT_EQ(SetRecordText(&record_.cc_list, cc), 0);
    }
    if (bcc != nullptr) {
      ASSERT_EQ(SetRecordText(&record_.bcc_list, bcc), 0);
    }
  }

  // The streams stored in the spool of `user`, oldest first (not the temporaries of a broken
  // transfer, which the Dispatcher never announces).
  std::vector<Stream> Spool(const std::string& user) {
    std::vector<Stream> streams;
    for (const fs::path& file : stage_.Spooled(user)) streams.push_back(Parse(link_testing::ReadBytes(file)));
    return streams;
  }

  // The streams stored in CAROL's own mailbox, in entry order, and their index records.
  std::vector<Stream> OwnMailbox(std::vector<IndexRecord>* index = nullptr) {
    // The mailbox is walked once to collect the entries and then read in a second loop. Each entry
    // goes in at the front, turning the walk's order round, and its index record does the same, so
    // stream i and index record i belong together.
    std::vector<Stream> streams;
    MailboxSlot* slot = OpenMailbox("CAROL", mailbox_directory, false);
    if (slot == nullptr) return streams;
    IndexRecord record{};
    std::vector<int> entries;
    for (int e = FirstMessage(slot, AllMessages(), &record); e >= 0; e = NextMessage(slot, AllMessages(), &record)) {
      entries.insert(entries.begin(), e);
      if (index != nullptr) index->insert(index->begin(), record);
    }
    for (int e : entries) {
      Bytes raw;
      // An entry that can't be selected still adds an empty stream, which keeps the positions in
      // step with the index records.
      if (SelectMessage(slot, static_cast<int16_t>(e)) == 0) {
        uint8_t chunk[4096];
        for (int n; (n = ReadMessageBytes(slot, chunk, sizeof chunk)) > 0;) raw.insert(raw.end(), chunk, chunk + n);
      }
      streams.push_back(Parse(raw));
    }
    MailboxClose(slot, false);
    return streams;
  }

  // Declared before the stage, so the drives are destroyed after it.
  platform::dos::ScratchDrives drives_;
  link_testing::DispatcherStage stage_;
  MessageRecord record_{};
};

// One address in each list must give three copies that differ in route and kind. The second send
// starts from a record the first one has changed (canonical texts, copy kind), and must still
// write the same streams.
TEST_F(Delivery, EachListGoesAsItsOwnCopyWithItsKindAndASecondSendWritesTheSame) {
  StartDispatcher();
  Address("hub:a", "HUB:B", "HUB:C");
  for (int round = 0; round < 2; ++round) {
    // The Dispatcher stores a byte-identical stream of one sender only once (a retried send),
    // so the second round waits for the clock stamped into H to move on.
    for (const MailTime stamp = CurrentMailTime(); round == 1 && CurrentMailTime() == stamp;) {
    }
    ASSERT_EQ(DeliverMessage(&record_), 0);
    EXPECT_EQ(record_.recipients, 0u);
    // The BCC copy goes out last, so its kind is the one left in the record.
    EXPECT_EQ(CopyKindOf(&record_), COPY_KIND_BCC);
  }
  const std::vector<Stream> copies = Spool("HUB");
  ASSERT_EQ(copies.size(), 6u);
  // The To text was typed as "hub:a"; the routes are expected in capitals.
  const std::map<std::string, int> kinds = {{"HUB:A", 0}, {"HUB:B", 1}, {"HUB:C", 2}};
  for (const Stream& copy : copies) {
    ASSERT_EQ(Tags(copy), "RHDCBME");  // no I: the blind list is not kept
    // Stops at an unexpected route here, because kinds.at below would throw for it.
    ASSERT_TRUE(kinds.count(Text(copy, 'R'))) << Text(copy, 'R');
    EXPECT_EQ(CopyKind(copy), kinds.at(Text(copy, 'R')));
    EXPECT_EQ(Text(copy, 'B'), "CAROL");
    EXPECT_EQ(Text(copy, 'D'), "HUB:A");
    // The name at byte 30 of H is the first hop alone, the same in all three copies, while R has
    // the whole route.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Find(copy, 'H')->body.data() + 30)), "HUB");
  }
  // The spool is read oldest first, so copies 0 to 2 are the first round and 3 to 5 the second, in
  // the same list order.
  for (int i = 0; i < 3; ++i) {
    // The second round repeats the first, stamps aside (H bytes 78-85).
    Stream first = copies[i], second = copies[i + 3];
    // Record 1 is H, as the tags checked above show.
    for (Stream* s : {&first, &second}) std::fill_n((*s)[1].body.begin() + 78, 8, 0);
    EXPECT_EQ(Tags(first), Tags(second));
    for (size_t r = 0; r < first.size(); ++r) EXPECT_EQ(first[r].body, second[r].body) << first[r].tag;
  }
  // Log lines name the first hop and not the route, so two rounds of three copies give six equal
  // lines.
  EXPECT_EQ(Count(LogLines(), "HUB: Delivery ended."), 6);
  EXPECT_TRUE(OwnMailbox().empty());
}

// A stands in both lists and gets one copy of kind 0; B, which is only in the blind list, gets its
// own of kind 2.
TEST_F(Delivery, ARecipientInToAndBccIsServedOnceAsTo) {
  StartDispatcher();
  Address("A", nullptr, "A, B");
  ASSERT_EQ(DeliverMessage(&record_), 0);
  const std::vector<Stream> a = Spool("A"), b = Spool("B");
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(CopyKind(a[0]), 0);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(CopyKind(b[0]), 2);
}

// CAROL is both the owner of the current mailbox and a recipient, so two copies land there: the
// kept one and the addressed one. Her spool stays empty because neither passes through the
// Dispatcher.
TEST_F(Delivery, TheOwnMailboxAndTheKeptCopyAreStoredWithoutTheDispatcher) {
  StartDispatcher();
  Address("CAROL, A");
  record_.keep_copy = 1;
  ASSERT_EQ(DeliverMessage(&record_), 0);
  EXPECT_TRUE(Spool("CAROL").empty());
  EXPECT_EQ(Spool("A").size(), 1u);
  std::vector<IndexRecord> index;
  const std::vector<Stream> own = OwnMailbox(&index);
  ASSERT_EQ(own.size(), 2u);
  EXPECT_EQ(Text(own[0], 'R'), "");  // the kept copy, written before any route string
  EXPECT_EQ(Text(own[1], 'R'), "CAROL");
  // Both are stored as read, the addressed copy included.
  for (const IndexRecord& r : index) EXPECT_EQ(r.is_new, 0);
  ASSERT_EQ(listed.size(), 2u);
  // The listing is told of each stored message in the order of storing, with its entry index.
  EXPECT_EQ(listed[0].first, 0);
  EXPECT_EQ(listed[1].first, 1);
  EXPECT_EQ(Count(LogLines(), "CAROL: Delivery ended."), 2);
}

TEST_F(Delivery, WithoutRecipientsOnlyAKeptCopyIsMadeElseNothing) {
  // No Dispatcher at all: neither case needs one.
  record_.keep_copy = 1;
  ASSERT_EQ(DeliverMessage(&record_), 0);
  std::vector<IndexRecord> index;
  const std::vector<Stream> own = OwnMailbox(&index);
  ASSERT_EQ(own.size(), 1u);
  // There is no D record, since the To text is empty.
  EXPECT_EQ(Tags(own[0]), "RHBME");
  EXPECT_EQ(Text(own[0], 'R'), "");
  EXPECT_EQ(index[0].is_new, 0);
  EXPECT_EQ(listed.size(), 1u);

  record_.keep_copy = 0;
  // Boxes are collected across deliveries; emptied here, the count below is this delivery's alone.
  platform::headless::ClearShownBoxes();
  EXPECT_EQ(DeliverMessage(&record_), NO_RECIPIENTS);
  ASSERT_EQ(platform::headless::ShownBoxes().size(), 1u);
  EXPECT_EQ(platform::headless::ShownBoxes()[0].text, "No recipients specified.");
  // Still the one message of the first delivery: the refused one stored and listed nothing.
  EXPECT_EQ(OwnMailbox().size(), 1u);
  EXPECT_EQ(listed.size(), 1u);
}

TEST_F(Delivery, NoMemoryForTheSenderTextShowsMinus500AndSendsNothing) {
  StartDispatcher();
  Address("A");
  // With a kept copy asked for, the empty mailbox below shows that the failure comes before that
  // copy too, not just before the first transfer.
  record_.keep_copy = 1;
  platform::headless::ClearShownBoxes();
  platform::memory::FailNextAllocations(1);
  EXPECT_EQ(DeliverMessage(&record_), -500);
  platform::memory::FailNextAllocations(0);
  ASSERT_EQ(platform::headless::ShownBoxes().size(), 1u);
  EXPECT_EQ(platform::headless::ShownBoxes()[0].text, "Not enough memory for requested operation.");
  EXPECT_TRUE(Spool("A").empty());
  EXPECT_TRUE(OwnMailbox().empty());
}

TEST_F(Delivery, BulkMailGoesThroughTheBulkServerFromTheCount) {
  StartDispatcher();
  std::snprintf(bulk_server, sizeof bulk_server, "%s", "BULKHUB");
  // "A, B" stays below the count and goes out normally, while "A, B, C" reaches it. The two
  // addresses behind HUB are expected to go through the bulk server as well.
  bulk_count = 3;
  const struct {
    const char* to;
    BOOL compress;
    std::vector<std::string> bulk_routes;  // empty: delivered normally
  } cases[] = {
      {"A, B", 1, {}},
      {"A, B, C", 1, {"BULKHUB:(A,B,C)"}},
      {"A, B, C", 0, {"BULKHUB:A", "BULKHUB:B", "BULKHUB:C"}},
      {"HUB:A, HUB:B", 1, {"BULKHUB:HUB:(B,A)"}},
  };
  // The spool keeps growing from case to case, so the streams from this index on are the ones of
  // the current case.
  size_t before = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to);
    compress_routes = c.compress;
    Address(c.to);
    const size_t a_before = Spool("A").size();
    ASSERT_EQ(DeliverMessage(&record_), 0);
    const std::vector<Stream> bulk = Spool("BULKHUB");
    std::vector<std::string> routes;
    for (size_t i = before; i < bulk.size(); ++i) routes.push_back(Text(bulk[i], 'R'));
    // Sorted, as the order in which the copies go out isn't what is tested.
    std::sort(routes.begin(), routes.end());
    EXPECT_EQ(routes, c.bulk_routes);
    before = bulk.size();
    if (c.bulk_routes.empty()) {
      EXPECT_EQ(Spool("A").size(), a_before + 1);
    }
  }
  // HUB occurs only as a later hop behind BULKHUB, so nothing may have been handed to it directly.
  EXPECT_TRUE(Spool("HUB").empty());
}

TEST_F(Delivery, BulkWithoutAServerIsLoggedAndDeliveredNormally) {
  StartDispatcher();
  Address("A");
  // The flag asks for bulk handling whatever the count; SetUp left the server name empty, so the
  // message must still reach A.
  SetMessageFlag(&record_, MSGF_BULK, true);
  ASSERT_EQ(DeliverMessage(&record_), 0);
  EXPECT_EQ(Spool("A").size(), 1u);
  EXPECT_EQ(Count(LogLines(), kNoBulkServer), 1);
}

// Adds one file attachment and one object to the record, both with their data in files on the
// scratch drive that a test can remove or shorten.
class DeliveryWithParts : public Delivery {
 protected:
  void SetUp() override {
    Delivery::SetUp();
    WriteSources();
    AttachmentEntry attachment{};
    std::snprintf(attachment.name, sizeof attachment.name, "%s", "NOTE.TXT");
    std::snprintf(attachment.path, sizeof attachment.path, "%s", "C:\\DATA\\NOTE.TXT");
    record_.attachments = Block(&attachment, sizeof attachment);
    record_.attachment_count = 1;
    ObjectEntry object{};
    bytes::PutText(object.descriptor + kObjectName, kObjectNameSize, "Picture");
    bytes::PutText(object.descriptor + kObjectKindField, kObjectKindSize, kObjectKind);
    // The length of "object data". A stream takes the object's size from this field, so it has to
    // agree with the file WriteSources makes.
    bytes::PutU32(object.descriptor + kObjectDataSize, 11);
    std::snprintf(object.data_path, sizeof object.data_path, "%s", "C:\\DATA\\OBJ.DAT");
    record_.objects = Block(&object, sizeof object);
    record_.object_count = 1;
  }
  // Writes both files anew, replacing what is there, so a loop can call it to bring back a source
  // that an earlier case removed.
  void WriteSources() {
    fs::create_directories(drives_.c() / "DATA");
    std::ofstream(drives_.c() / "DATA" / "NOTE.TXT", std::ios::binary) << "attached bytes";
    std::ofstream(drives_.c() / "DATA" / "OBJ.DAT", std::ios::binary) << "object data";
  }
  // Copies the data into a new global memory block, the form in which the record refers to its
  // attachment and object tables.
  static HGLOBAL Block(const void* data, size_t size) {
    HGLOBAL block = AllocBlock(static_cast<DWORD>(size));
    std::memcpy(LockBlock(block), data, size);
    UnlockBlock(block);
    return block;
  }
};

TEST_F(DeliveryWithParts, APasswordEnciphersTheBodiesAndKeepsObjectDescriptorsReadable) {
  StartDispatcher();
  Address("A");
  SetMessagePassword(&record_, "secret");
  ASSERT_EQ(DeliverMessage(&record_), 0);
  const std::vector<Stream> copies = Spool("A");
  ASSERT_EQ(copies.size(), 1u);
  const Stream& copy = copies[0];
  EXPECT_EQ(Tags(copy), "RHDBAMPOE");
  // 0x80 marks the enciphered bodies: message text, attachment data and object. The A record keeps
  // flags of 1.
  for (char tag : {'M', 'P', 'O'}) EXPECT_EQ(Find(copy, tag)->flags, 0x80) << tag;
  EXPECT_EQ(Find(copy, 'A')->flags, 1);
  const Bytes& body = Find(copy, 'M')->body;
  EXPECT_EQ(std::search(body.begin(), body.end(), std::begin("noon"), std::end("noon") - 1), body.end());
  const Bytes& object = Find(copy, 'O')->body;
  // The O body is a descriptor of 144 bytes followed by the 11 data bytes. Only the part after the
  // descriptor is enciphered, so the object's name can be read without the password.
  ASSERT_EQ(object.size(), 144u + 11u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(object.data())), "Picture");
  EXPECT_NE(std::string(object.begin() + 144, object.end()), "object data");
}

TEST_F(DeliveryWithParts, AMissingAttachmentFailsEveryCopyWithNothingSent) {
  StartDispatcher();
  Address("A, HUB:B");
  record_.keep_copy = 1;
  fs::remove(drives_.c() / "DATA" / "NOTE.TXT");
  // The result is 0 although no copy succeeds, because the routes were resolved and failed copies
  // are only logged.
  ASSERT_EQ(DeliverMessage(&record_), 0);
  EXPECT_TRUE(Spool("A").empty());
  EXPECT_TRUE(Spool("HUB").empty());
  EXPECT_TRUE(OwnMailbox().empty());
  EXPECT_TRUE(listed.empty());
  const std::vector<std::string> lines = LogLines();
  // Two recipients and the kept copy give three failures, each named by its first hop or by the
  // mailbox owner.
  for (const char* line : {"A: Error in delivery.", "HUB: Error in delivery.", "CAROL: Error in delivery."}) {
    EXPECT_EQ(Count(lines, line), 1) << line;
  }
  EXPECT_EQ(LowestSeverity(), SEVERITY_FAILURE);
}

TEST_F(Delivery, ADispatcherThatDiesDuringACopyFailsItAndEveryLaterOneWithoutHanging) {
  // The Dispatcher is killed as it opens A's spool file, or at its first write into it.
  Address("A, B");
  record_.keep_copy = 1;
  for (const char* fault : {"open:1:kill", "write:1:kill"}) {
    SCOPED_TRACE(fault);
    // The shim is loaded into the Dispatcher alone, through its environment, and acts on A's spool
    // path. AddressSanitizer would otherwise refuse to start behind another preloaded library,
    // hence its option.
    StartDispatcher({std::string("LD_PRELOAD=") + TALVO_FAULT_SHIM, "ASAN_OPTIONS=verify_asan_link_order=0",
                     std::string("TALVO_FAULT=") + fault, "TALVO_FAULT_PATH=" + stage_.office() + "/spool/A"});
    // Emptied for each fault, so the counts of 1 below don't add up over the two rounds.
    ASSERT_EQ(ClearDeliveryLog(), 0);
    ASSERT_EQ(DeliverMessage(&record_), 0);
    StopDispatcher();
    const std::vector<std::string> lines = LogLines();
    EXPECT_EQ(Count(lines, "A: Error in delivery."), 1);
    // The fault concerns A's spool only; B fails because the process that should take its copy is
    // gone.
    EXPECT_EQ(Count(lines, "B: Error in delivery."), 1);
    EXPECT_EQ(Count(lines, "CAROL: Delivery ended."), 1);  // the kept copy needs no Dispatcher
    EXPECT_TRUE(Spool("A").empty());
    EXPECT_TRUE(Spool("B").empty());
  }
}

TEST_F(Delivery, LongRecipientTextsAreResolvedOrRefusedWithLinesThatFit) {
  StartDispatcher();
  std::string many;
  for (int i = 0; i < 200; ++i) many += i == 0 ? "A" : ", A";  // 1,000 characters
  // The name is 71 characters with its asterisk, leaving 8 of a line's 79 for the outcome, so it
  // has to be cut.
  const std::string unknown_list = "A, *" + std::string(70, 'L');  // names no list; too long for a log line
  const struct {
    std::string to;
    int result;
  } cases[] = {{many, 0}, {unknown_list, 0}, {std::string(1000, ':'), -10204}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to.substr(0, 20));
    ASSERT_EQ(ClearDeliveryLog(), 0);
    Address(c.to.c_str());
    EXPECT_EQ(DeliverMessage(&record_), c.result);
    for (const std::string& line : LogLines()) EXPECT_LT(line.size(), 80u) << line;
    if (c.to == unknown_list) {
      const std::vector<std::string> lines = LogLines();
      // rfind with position 0 tests whether the line starts with the text. The start of the name
      // must survive the cut.
      EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("*LLLL", 0) == 0; }));
    }
  }
  // One copy from the 200 repeated names and one from the list with the unknown name; the address
  // of colons is refused before anything is sent.
  EXPECT_EQ(Spool("A").size(), 2u);
}

TEST_F(DeliveryWithParts, AMissingSourceFailsTheStreamBeforeItsFirstByte) {
  // Neither a Dispatcher nor a mailbox to undo it: the file shows what was written.
  const struct {
    const char* what;
    const char* missing;
  } cases[] = {{"attachment", "NOTE.TXT"}, {"object", "OBJ.DAT"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Restores both files first, so that exactly one source is missing in each case.
    WriteSources();
    fs::remove(drives_.c() / "DATA" / c.missing);
    const int handle = FsCreate("C:\\DATA\\OUT.STR", 0);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(WriteMessageStream(TransferChannel{CHANNEL_FILE, static_cast<WORD>(handle)}, &record_), -1);
    FsClose(handle);
    // The O record comes near the end of a stream, so an empty file in the object case shows that
    // the check runs ahead of the very first record.
    EXPECT_EQ(fs::file_size(drives_.c() / "DATA" / "OUT.STR"), 0u);
  }
}

TEST_F(DeliveryWithParts, AKeptCopyWhoseWriteFailsLeavesNoEntryBehind) {
  // The object's data file is shorter than its descriptor says: the stream breaks off in O.
  std::ofstream(drives_.c() / "DATA" / "OBJ.DAT", std::ios::binary | std::ios::trunc) << "obj";
  // The file exists, so the check of the sources passes, and the failure comes only while its 3
  // bytes are written against a descriptor of 11.
  record_.keep_copy = 1;
  ASSERT_EQ(DeliverMessage(&record_), 0);
  EXPECT_TRUE(OwnMailbox().empty());
  EXPECT_TRUE(listed.empty());
  EXPECT_EQ(Count(LogLines(), "CAROL: Error in delivery."), 1);
  size_t files = 0;
  // The index file may stay, but a message file left without an entry would be counted here.
  for (const auto& entry : fs::recursive_directory_iterator(drives_.c() / "MAIL")) {
    files += entry.is_regular_file() && entry.path().filename() != "MAILBOX.IDX";
  }
  EXPECT_EQ(files, 0u);
}

TEST_F(DeliveryWithParts, AStoredAttachmentIsCopiedOnlyFromASoundSource) {
  // A kept copy holds the attachment that the next message forwards from the mailbox.
  StartDispatcher();
  // Without the object and without recipients, this delivery just stores one kept copy with its
  // attachment.
  record_.object_count = 0;
  record_.keep_copy = 1;
  ASSERT_EQ(DeliverMessage(&record_), 0);
  const std::vector<Stream> own = OwnMailbox();
  ASSERT_EQ(own.size(), 1u);
  DWORD offset = 0, m_offset = 0;
  // Adds up header and body sizes until P is reached, so `offset` is where its header begins in
  // the stored message. The start of M is noted on the way as a position that holds a valid record
  // of the wrong kind.
  for (const Record& r : own[0]) {
    if (r.tag == 'P') break;
    if (r.tag == 'M') m_offset = offset;
    offset += static_cast<DWORD>(kStreamHeaderSize + r.body.size());
  }
  const Bytes original = Find(own[0], 'P')->body;
  fs::path message_file;
  for (const auto& entry : fs::recursive_directory_iterator(drives_.c() / "MAIL")) {
    if (entry.is_regular_file() && entry.path().filename() != "MAILBOX.IDX") message_file = entry.path();
  }
  ASSERT_FALSE(message_file.empty());

  const struct {
    const char* what;
    DWORD offset;
    bool truncate;
    bool delivered;
  } cases[] = {{"sound", offset, false, true}, {"wrong tag", m_offset, false, false}, {"truncated", offset, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Keeps the P header and ten bytes of its body, so the header promises more than the file
    // still holds.
    if (c.truncate) fs::resize_file(message_file, offset + kStreamHeaderSize + 10);
    MessageRecord forward;
    InitMessageRecord(&forward);
    std::snprintf(forward.from_name, sizeof forward.from_name, "%s", "CAROL");
    AttachmentEntry stored{};
    // Marks the attachment as lying in a mailbox message, found by mailbox name, message index and
    // record offset instead of a path.
    stored.stored = 1;
    std::snprintf(stored.in_mailbox.mailbox_name, sizeof stored.in_mailbox.mailbox_name, "%s", "CAROL");
    stored.in_mailbox.message_index = 0;
    stored.in_mailbox.record_offset = c.offset;
    forward.attachments = Block(&stored, sizeof stored);
    forward.attachment_count = 1;
    ASSERT_EQ(SetRecordText(&forward.to_list, "A"), 0);
    ASSERT_EQ(ClearDeliveryLog(), 0);
    const size_t before = Spool("A").size();
    ASSERT_EQ(DeliverMessage(&forward), 0);
    ReleaseMessageRecord(&forward);
    const std::vector<Stream> copies = Spool("A");
    if (c.delivered) {
      ASSERT_EQ(copies.size(), before + 1);
      // The forwarded message has no text of its own, so there is no M record.
      EXPECT_EQ(Tags(copies.back()), "RHDBPE");
      // The attachment's bytes must arrive exactly as they were stored.
      EXPECT_EQ(Find(copies.back(), 'P')->body, original);
    } else {
      EXPECT_EQ(copies.size(), before);
      EXPECT_EQ(Count(LogLines(), "A: Error in delivery."), 1);
    }
  }
}

TEST_F(Delivery, AReceiptGoesOutThroughDelivery) {
  StartDispatcher();
  // SendReceipt sends through this hook, so the test connects it to delivery itself and takes it
  // out again before the checks.
  InstallReceiptDelivery(DeliverMessage);
  MessageRecord message;
  InitMessageRecord(&message);
  // The message stands for one received from A, so the receipt must arrive in A's spool.
  std::snprintf(message.from_name, sizeof message.from_name, "%s", "A");
  std::snprintf(message.subject, sizeof message.subject, "%s", "Contract");
  message.flags |= MSGF_CERTIFIED;
  EXPECT_EQ(SendReceipt(&message, RECEIPT_READ), 0);
  InstallReceiptDelivery(nullptr);
  ReleaseMessageRecord(&message);
  const std::vector<Stream> receipts = Spool("A");
  ASSERT_EQ(receipts.size(), 1u);
  // The subject is the first field of the H body, starting at byte 0.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Find(receipts[0], 'H')->body.data())), "Rcpt: Contract");
  EXPECT_EQ(Text(receipts[0], 'B'), "CAROL");
}

}  // namespace

/*
 * Compares the built message text and the trail lines with expected strings, including blocks that
 * end without a NUL, counts that do not fit their block and allocations made to fail. The fixture
 * prepares a record with fixed names, date and time and sets the global current_mailbox_name,
 * which AppendTrailLine reads for the line it adds. Blocks returned by the tested functions belong
 * to the test, and the helper that reads them as strings also frees them.
 */
#include "mailbox/message_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "mailbox/current_mailbox.h"
#include "platform/kernel/memory.h"
#include "compose/outgoing_message.h"
#include "shell/block_memory.h"

namespace {

HGLOBAL Block(const std::string& bytes) {  // exactly these bytes, no NUL added
  HGLOBAL block = AllocBlock(static_cast<DWORD>(bytes.size()));
  std::memcpy(LockBlock(block), bytes.data(), bytes.size());
  UnlockBlock(block);
  return block;
}

HGLOBAL Text(const std::string& text) { return NewTextBlock(text.c_str()); }

// Bounded by the block's size, so it also reads blocks that hold no NUL. The block stays with its
// owner.
std::string TextOf(HGLOBAL block) {
  const auto* text = static_cast<const char*>(LockBlock(block));
  std::string out(text, strnlen(text, GlobalSize(block)));
  UnlockBlock(block);
  return out;
}

std::string Taken(HGLOBAL block) {  // the text of a block the caller owns, freed
  std::string text = TextOf(block);
  FreeBlock(&block);
  return text;
}

// Copies the name without a NUL: a name as long as the field fills it to the last byte, and the
// expected text of a shorter one counts on the bytes added by the resize being zero.
void Attach(MessageRecord* record, const std::string& name) {
  const int16_t index = record->attachment_count++;
  ReAllocBlock(&record->attachments, (index + 1) * sizeof(AttachmentEntry));
  auto* entries = static_cast<AttachmentEntry*>(LockBlock(record->attachments));
  std::memcpy(entries[index].name, name.data(), std::min(name.size(), sizeof entries[index].name));
  UnlockBlock(record->attachments);
}

std::string DateText(MailDate date) {
  char text[kMailDateTextSize];
  FormatMailDate(date, text);
  return text;
}
std::string TimeText(MailTime time) {
  char text[kMailTimeTextSize];
  FormatMailTime(time, text);
  return text;
}

// A trail line as it must be: label at 0, name at 15, date at 39, time at 48, CR LF at 68.
std::string Line(const std::string& label, const std::string& name, const std::string& date, const std::string& time) {
  // The columns are plain numbers here, not the header's constants, so a changed constant shows up
  // as a failing test. Each replace overwrites as many characters as it puts in, which keeps the
  // line at 70.
  std::string line(70, ' ');
  line.replace(0, label.size(), label);
  line.replace(15, name.size(), name);
  line.replace(39, date.size(), date);
  line.replace(48, time.size(), time);
  line.replace(68, 2, "\r\n");
  return line;
}

class MessageText : public ::testing::Test {
 protected:
  void SetUp() override {
    InitMessageRecord(&record_);
    std::strcpy(record_.to_name, "BOB");
    std::strcpy(record_.from_name, "ALICE");
    std::strcpy(record_.subject, "lunch");
    record_.date = MakeMailDate(1991, 12, 30);
    record_.time = MakeMailTime(13, 45);
    std::strcpy(current_mailbox_name, "CAROL");
    live_ = platform::memory::LiveBlockCount();
  }
  void TearDown() override {
    // Disarms a failure that a test has requested but not used up, so that it cannot hit an
    // allocation made later.
    platform::memory::FailNextAllocations(0);
    ReleaseMessageRecord(&record_);
    current_mailbox_name[0] = '\0';
  }
  MessageRecord record_;
  size_t live_ = 0;
};

// Both a list and a name are set for To and From, and the list has to win. The trail line brings
// its own CR LF and the builder adds another, hence the empty line before the body.
TEST_F(MessageText, EveryPartInItsPlace) {
  record_.to_list = Text("BOB,HUB:DAVE");
  record_.sender_text = Text("HUB:ALICE");
  record_.trail = Text(Line(kOriginatedBy, "ALICE", "12-29-91", " 9:05a"));
  record_.body = Text("See you at noon.");
  record_.cc_list = Text("ERIC");
  Attach(&record_, "MENU.TXT");
  Attach(&record_, "MAP.PCX");
  EXPECT_EQ(Taken(BuildMessageText(&record_)),
            "To: BOB,HUB:DAVE\r\nFrom: HUB:ALICE\r\nSubject: lunch\r\nDate: 12-30-91    Time:  1:45p\r\n\r\n" +
                Line(kOriginatedBy, "ALICE", "12-29-91", " 9:05a") +
                "\r\nSee you at noon.\r\n\r\ncc: ERIC\r\n\r\nencl: MENU.TXT MAP.PCX ");
}

TEST_F(MessageText, FallbacksAndAbsentParts) {
  struct Case {
    const char* what;
    void (*change)(MessageRecord*);
    const char* text;
  };
  const Case cases[] = {
      {"names stand in for the lists", [](MessageRecord*) {},
       "To: BOB\r\nFrom: ALICE\r\nSubject: lunch\r\nDate: 12-30-91    Time:  1:45p\r\n\r\n"},
      {"unset date and midnight", [](MessageRecord* r) { r->date = 0, r->time = 0; },
       "To: BOB\r\nFrom: ALICE\r\nSubject: lunch\r\nDate:     Time: 12:00a\r\n\r\n"},
      {"objects only: encl with nothing after it", [](MessageRecord* r) { r->object_count = 2; },
       "To: BOB\r\nFrom: ALICE\r\nSubject: lunch\r\nDate: 12-30-91    Time:  1:45p\r\n\r\n\r\n\r\nencl: "},
      {"an empty body block", [](MessageRecord* r) { r->body = AllocBlock(2); },
       "To: BOB\r\nFrom: ALICE\r\nSubject: lunch\r\nDate: 12-30-91    Time:  1:45p\r\n\r\n"},
      {"full fields without their NUL",
       [](MessageRecord* r) {
         // The whole field is filled, its last byte included, yet 23 of the 24 characters are
         // expected: the place of the NUL is not read as text.
         std::memset(r->to_name, 'T', sizeof r->to_name);
         std::memset(r->subject, 'S', sizeof r->subject);
       },
       "To: TTTTTTTTTTTTTTTTTTTTTTT\r\nFrom: ALICE\r\nSubject: SSSSSSSSSSSSSSSSSSSSSSSSSSSSS\r\n"
       "Date: 12-30-91    Time:  1:45p\r\n\r\n"},
  };
  for (const Case& c : cases) {
    // The copy shares its block handles with record_. That works because this test gives record_
    // no blocks, so what is released through the copy is not released again in TearDown.
    MessageRecord record = record_;
    c.change(&record);
    EXPECT_EQ(Taken(BuildMessageText(&record)), c.text) << c.what;
    ReleaseMessageRecord(&record);
  }
}

// A damaged stored message: texts that lost their NUL, a count the array does not hold, a
// name that fills its field. Nothing is read past a block (the sanitizer build sees it).
TEST_F(MessageText, DamagedBlocksEndWhereTheyEnd) {
  record_.to_list = Block("BOB");
  record_.trail = Block("TRAIL");
  record_.body = Block("body");
  record_.cc_list = Block("CC");
  Attach(&record_, "ABCDEFGHIJKLMNOP");  // 16 characters for 14 bytes
  record_.attachment_count = 5;          // the block holds one
  EXPECT_EQ(Taken(BuildMessageText(&record_)),
            "To: BOB\r\nFrom: ALICE\r\nSubject: lunch\r\nDate: 12-30-91    Time:  1:45p\r\n\r\nTRAIL\r\nbody"
            "\r\n\r\ncc: CC\r\n\r\nencl: ABCDEFGHIJKLMN ");
  // With no objects either, neither count is above 0, so the whole encl part has to be missing and
  // not just its names.
  record_.attachment_count = -3;  // nothing is named, nothing announced
  EXPECT_EQ(Taken(BuildMessageText(&record_)).find("encl"), std::string::npos);
}

TEST_F(MessageText, NoMemoryGivesZero) {
  record_.body = Text("text");
  // Counted after the body exists, so an equal count afterwards means the failed call left no
  // block behind.
  const size_t live = platform::memory::LiveBlockCount();
  platform::memory::FailNextAllocations(1);
  EXPECT_EQ(BuildMessageText(&record_), HGLOBAL{0});
  EXPECT_EQ(platform::memory::LiveBlockCount(), live);
}

TEST_F(MessageText, FirstTrailLineForAMessageWithoutTrail) {
  const std::string today = DateText(CurrentMailDate());
  // The minute may turn during the call, so the time is taken on both sides of it and the line may
  // carry either one.
  const std::string before = TimeText(CurrentMailTime());
  HGLOBAL trail = AppendTrailLine("ALICE", record_.date, record_.time, kForwardedBy, 0);
  const std::string after = TimeText(CurrentMailTime());
  ASSERT_NE(trail, HGLOBAL{0});
  // Two lines of 70 characters and one NUL.
  EXPECT_EQ(GlobalSize(trail), 141u);
  const std::string text = Taken(trail);
  ASSERT_EQ(text.size(), 140u);
  EXPECT_EQ(text.substr(0, 70), Line(kOriginatedBy, "ALICE", "12-30-91", " 1:45p"));
  // The second line starts at 70 and its time at column 48, so the six characters at 118 tell
  // which of the two times was used.
  const std::string now = text.substr(48 + 70, 6) == after ? after : before;
  EXPECT_EQ(text.substr(70), Line(kForwardedBy, "CAROL", today, now));
}

TEST_F(MessageText, FurtherLinesGoAtTheEndOfTheText) {
  std::memset(current_mailbox_name, 'N', kMailNameSize - 1);  // 23 characters, the most
  const std::string first = Line(kOriginatedBy, "ALICE", "12-30-91", " 1:45p");
  struct Case {
    const char* what;
    std::string block;  // the trail's bytes
    std::string kept;   // the text the new line follows
  };
  const Case cases[] = {
      {"one line", first + '\0', first},
      {"spare bytes after the NUL", first + std::string(30, '\0'), first},
      {"a trail that lost its NUL", first, first},
  };
  for (const Case& c : cases) {
    HGLOBAL trail = Block(c.block);
    // The sender, date and time belong to the opening line; with a trail already there they must
    // not appear anywhere.
    HGLOBAL grown = AppendTrailLine("IGNORED", 0, 0, kRepliedBy, trail);
    ASSERT_EQ(grown, trail) << c.what;
    const std::string text = Taken(grown);
    ASSERT_EQ(text.size(), c.kept.size() + 70) << c.what;
    EXPECT_EQ(text.substr(0, c.kept.size()), c.kept) << c.what;
    const std::string line = text.substr(c.kept.size());
    EXPECT_EQ(line.substr(0, 15), kRepliedBy) << c.what;
    // The longest name fills 23 of the 24 columns, so one blank still parts it from the date.
    EXPECT_EQ(line.substr(15, 24), std::string(23, 'N') + ' ') << c.what;
    EXPECT_EQ(line.substr(39, 8), DateText(CurrentMailDate())) << c.what;
    EXPECT_EQ(line.substr(54, 14), std::string(14, ' ')) << c.what;
    EXPECT_EQ(line.substr(68), "\r\n") << c.what;
  }
}

TEST_F(MessageText, NoMemoryForTheTrailKeepsTheOldOne) {
  const std::string first = Line(kOriginatedBy, "ALICE", "12-30-91", " 1:45p");
  HGLOBAL trail = Text(first);
  // The failure hits the resize. The trail must come through with its text unchanged, and it is
  // still the test's to free.
  platform::memory::FailNextAllocations(1);
  EXPECT_EQ(AppendTrailLine("ALICE", 0, 0, kForwardedBy, trail), HGLOBAL{0});
  EXPECT_EQ(Taken(trail), first);

  // The same failure without a trail: here the block that cannot be had is the new one, and
  // nothing may be left allocated.
  const size_t live = platform::memory::LiveBlockCount();
  platform::memory::FailNextAllocations(1);
  EXPECT_EQ(AppendTrailLine("ALICE", 0, 0, kForwardedBy, 0), HGLOBAL{0});
  EXPECT_EQ(platform::memory::LiveBlockCount(), live);
}

}  // namespace

// Receiving mail from the real Dispatcher program: this test process is CAROL's client (main
// window with the menu and the list box, the link, the mailbox on a scratch drive C:), the
// Dispatcher runs as a child on a post office of its own. Messages reach it either sent through
// the link (the Dispatcher then announces them) or put straight into CAROL's spool, as a
// damaged one would arrive from another post office.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "config/settings.h"
#include "dispatcher/link_processes_test.h"
#include "dispatcher/transfer_channel.h"
#include "files/fault_child.h"
#include "files/file_errors.h"
#include "incoming/incoming_mail.h"
#include "incoming/incoming_options.h"
#include "incoming/mail_alert.h"
#include "incoming/tune_player.h"
#include "mailbox/mailbox_store.h"
#include "mailboxui/mailbox_list.h"
#include "platform/dos/scratch_drives.h"
#include "platform/pc/speaker_ports.h"
#include "platform/sound/bell_sink.h"
#include "platform/sound/recording_sink.h"
#include "platform/user/automation.h"
#include "resources/talvo_resources.h"
#include "shell/errors.h"
#include "shell/message_filter.h"
#include "shell/shell_state.h"

namespace {

using link_testing::Bytes;
using link_testing::PutRecord;
namespace fs = std::filesystem;
namespace headless = platform::headless;

// A stream from ANN to CAROL with the subject, sent 01-02-99 at 9:30, with one P record.
Bytes StreamFromAnn(const char* subject) {
  Bytes stream;
  PutRecord(&stream, 'R', Bytes{'C', 'A', 'R', 'O', 'L', 0});
  Bytes header(94, 0);
  bytes::PutText(header.data(), 30, subject);
  bytes::PutText(header.data() + 30, 24, "CAROL");
  bytes::PutText(header.data() + 54, 24, "ANN");
  bytes::PutU32(header.data() + 78, (9u << 24) | (30u << 16));
  bytes::PutU32(header.data() + 82, ((99u * 256 + 1) << 16) | (2u << 8));
  bytes::PutU16(header.data() + 90, 1);  // second class
  PutRecord(&stream, 'H', header);
  PutRecord(&stream, 'M', Bytes{'H', 'i', '.', 0});
  PutRecord(&stream, 'P', Bytes(68, 0));
  PutRecord(&stream, 'E', {});
  return stream;
}

Bytes ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class IncomingMail : public testing::Test {
 protected:
  void SetUp() override {
    // The post office and the desktop lie outside the drives, whose files alone a fault test
    // counts.
    char pattern[] = "/tmp/talvo-incoming-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    outside_ = pattern;
    office_ = outside_ + "/po";
    desktop_ = outside_ + "/desktop";
    fs::create_directories(drives_.c() / "MAIL");
    ASSERT_TRUE(link_testing::MakePostOffice(office_));
    ASSERT_TRUE(link_testing::JoinAsClient(desktop_));
    InstallShellDialogs();
    InitMessageFilter(filter_registry, kFilterSlots);  // as the program's start does
    PrepareFileErrorHandlers(2);
    InstallFileErrorHandler(FileErrorHandler);
    headless::ClearShownBoxes();
    instance = 1;
    platform::RegisterResources(instance, TalvoResources());
    mail_list_box = CreateWindow("ListBox", "", WS_CHILD | WS_VISIBLE | LBS_NOTIFY | LBS_MULTIPLESEL, 5, 10, 5, 10,
                                 main_window, 3000, instance, nullptr);
    std::strcpy(mailbox_directory, "C:\\MAIL\\");
    std::strcpy(current_mailbox_name, "CAROL");
    ClearMailboxList();
    incoming_action = INCOMING_BEEP | INCOMING_POPUP;
    popup_delay = 0;
    tune_repeat = 0;
    sink_ = static_cast<platform::sound::RecordingSink*>(
        platform::pc::InstallSoundSink(std::make_unique<platform::sound::RecordingSink>()));
    InstallMailArrivalHandler(HandleIncomingMail);
    InstallDispatcherChannelIo(DispatcherRead, DispatcherWrite);
  }
  void TearDown() override {
    InstallMailArrivalHandler(nullptr);
    if (alert_window != 0) SendMessage(alert_window, WM_COMMAND, IDC_ALERT_OK, 0);
    StopTune();
    ReleaseListMailbox();
    UnregisterFromDispatcher();
    StopDispatcher();
    DestroyWindow(main_window);
    main_window = mail_list_box = 0;
    platform::user::LeaveDesktopSession();
    platform::pc::InstallSoundSink(nullptr);
    std::error_code ignored;
    if (!outside_.empty()) fs::remove_all(outside_, ignored);
  }

  // Logging in, the Dispatcher reads CAROL's spool and announces what waits there.
  void StartDispatcher() {
    // A Dispatcher that was killed holds the desktop's instance until its window is gone.
    const HWND old = dispatcher_window;
    ASSERT_TRUE(old == 0 || headless::RunUntil([old] { return !IsWindow(old); }, 10000));
    dispatcher_pid_ = link_testing::StartDispatcher(office_, desktop_);
    ASSERT_GT(dispatcher_pid_, 0);
    ASSERT_TRUE(link_testing::ConnectAsCarol()) << "no DNOTE_READY or no login";
  }
  void StopDispatcher() {
    if (dispatcher_pid_ <= 0) return;
    kill(dispatcher_pid_, SIGKILL);
    waitpid(dispatcher_pid_, nullptr, 0);
    dispatcher_pid_ = 0;
  }

  // Sends the stream to CAROL through the link; the Dispatcher announces it once it is stored.
  static void Send(const Bytes& stream) {
    uint8_t descriptor[block::kDescriptorSize] = {};
    ASSERT_EQ(DispatcherLookup("CAROL", descriptor), 0);
    const int channel = DispatcherOpenChannel(descriptor, "CAROL", CHANNEL_SEND);
    ASSERT_GT(channel, 0);
    ASSERT_EQ(DispatcherWrite(static_cast<WORD>(channel), stream.data(), static_cast<WORD>(stream.size())),
              static_cast<int>(stream.size()));
    ASSERT_EQ(DispatcherCloseChannel(static_cast<WORD>(channel)), 0);
  }
  // Puts the stream into CAROL's spool as a message file; returns its path.
  fs::path Spool(const Bytes& stream, const char* name) {
    const fs::path folder = fs::path(office_) / "spool" / "CAROL";
    fs::create_directories(folder);
    const fs::path path = folder / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(stream.data()),
                                                static_cast<std::streamsize>(stream.size()));
    return path;
  }
  size_t Waiting() const {
    const fs::path folder = fs::path(office_) / "spool" / "CAROL";
    if (!fs::exists(folder)) return 0;
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator(folder)) count += entry.path().extension() == ".msg";
    return count;
  }
  // The subjects of CAROL's live entries, newest first.
  static std::vector<std::string> StoredSubjects() {
    std::vector<std::string> subjects;
    MailboxSlot* slot = OpenMailbox("CAROL", mailbox_directory, false);
    if (slot == nullptr) return subjects;
    IndexRecord record{};
    for (int entry = FirstMessage(slot, AllMessages(), &record); entry >= 0;
         entry = NextMessage(slot, AllMessages(), &record)) {
      subjects.push_back(record.subject);
    }
    MailboxClose(slot, false);
    return subjects;
  }
  static bool BoxShown() { return !headless::ShownBoxes().empty(); }
  fs::path MailboxFolder() const { return drives_.c() / "MAIL" / "CAROL0"; }
  static std::string LineText(int line) {
    char text[kListLineSize] = "";
    SendMessage(mail_list_box, LB_GETTEXT, line, reinterpret_cast<LPARAM>(text));
    return text;
  }
  static std::vector<std::string> BoxTexts() {
    std::vector<std::string> texts;
    for (const auto& box : headless::ShownBoxes()) texts.push_back(box.text);
    return texts;
  }

  platform::dos::ScratchDrives drives_;
  std::string outside_, office_, desktop_;
  pid_t dispatcher_pid_ = 0;
  platform::sound::RecordingSink* sink_ = nullptr;
};

TEST_F(IncomingMail, AnAnnouncedMessageIsStoredWholeListedWithItsSendingTimeAndAnnounced) {
  StartDispatcher();
  const int beeps = platform::user::BeepCount();
  const Bytes stream = StreamFromAnn("Budget");
  Send(stream);
  ASSERT_TRUE(headless::RunUntil([] { return alert_window != 0; }, 10000)) << "no alert";

  EXPECT_EQ(ReadBytes(MailboxFolder() / "AAAAAAAB"), stream) << "the new mailbox's entry 0";
  EXPECT_EQ(Waiting(), 0u);
  EXPECT_EQ(StoredSubjects(), std::vector<std::string>{"Budget"});
  // Class 2, attachments, new; the sending date and time of the H record.
  const std::string line = LineText(0);
  EXPECT_EQ(line.substr(0, 5), "2--AN");
  EXPECT_NE(line.find("ANN"), std::string::npos);
  EXPECT_NE(line.find("01-02-99"), std::string::npos) << line;
  EXPECT_NE(line.find(" 9:30a"), std::string::npos) << line;
  EXPECT_EQ(LineMessageIndex(0), 0);
  ASSERT_NE(list_mailbox, nullptr) << "the main window holds the mailbox";

  EXPECT_TRUE(TuneSounding());
  EXPECT_EQ(platform::user::BeepCount(), beeps + 1) << "the terminal's bell, once";
  EXPECT_EQ(platform::user::HostTitle(), "Talvo: 1 new message");
  char text[32] = "";
  GetDlgItemText(alert_window, IDC_ALERT_FROM, text, sizeof text);
  EXPECT_STREQ(text, "ANN");
  GetDlgItemText(alert_window, IDC_ALERT_SUBJECT, text, sizeof text);
  EXPECT_STREQ(text, "Budget");

  // A refill shows the arrival date of the index instead.
  FillMailboxList();
  EXPECT_EQ(LineText(0).find("01-02-99"), std::string::npos) << LineText(0);
}

TEST_F(IncomingMail, ATuneThatSoundsAsTheBellRingsItOnceWithNoBeepBesides) {
  int rings = 0;
  platform::pc::InstallSoundSink(std::make_unique<platform::sound::BellSink>([&rings] { ++rings; }));
  StartDispatcher();
  const int beeps = platform::user::BeepCount();
  Send(StreamFromAnn("Bell"));
  ASSERT_TRUE(headless::RunUntil([] { return alert_window != 0; }, 10000));
  ASSERT_TRUE(headless::RunUntil([&rings] { return rings > 0; }, 10000)) << "the tune rang no bell";
  EXPECT_EQ(rings, 1);
  EXPECT_EQ(platform::user::BeepCount(), beeps);
}

TEST_F(IncomingMail, ADamagedStreamIsReportedOnceStoresNothingAndStaysWaiting) {
  const Bytes whole = StreamFromAnn("Whole");
  Bytes no_end(whole.begin(), whole.end() - 6);
  Bytes length_past_data = whole;
  bytes::PutU32(length_past_data.data() + 18 + 94 + 2, 5000);  // the M record's length
  length_past_data.resize(length_past_data.size() - 6);
  Bytes unterminated = whole;
  std::memset(unterminated.data() + 18 + 54, 'X', 24);  // the sender's name without its NUL
  Bytes no_header;
  PutRecord(&no_header, 'M', Bytes{'x', 0});
  PutRecord(&no_header, 'E', {});
  const struct {
    const char* what;
    Bytes stream;
  } cases[] = {{"no E record", no_end},
               {"a length past the data", length_past_data},
               {"an H record without its NULs", unterminated},
               {"no H record", no_header}};

  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    headless::ClearShownBoxes();
    const fs::path spooled = Spool(c.stream, "0000000000000001-0000000000000001.msg");
    StartDispatcher();
    ASSERT_TRUE(headless::RunUntil(BoxShown, 10000));
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Mail for CAROL came incomplete; it stays waiting."});
    EXPECT_TRUE(StoredSubjects().empty());
    EXPECT_FALSE(fs::exists(MailboxFolder() / "AAAAAAAB")) << "the new message file is removed";
    EXPECT_EQ(Waiting(), 1u) << "the Dispatcher keeps it";
    EXPECT_EQ(alert_window, 0);
    StopDispatcher();
    fs::remove(spooled);
  }
  StartDispatcher();
  // The guard was released every time: the next message is taken in.
  Send(whole);
  ASSERT_TRUE(headless::RunUntil([] { return alert_window != 0; }, 10000));
  EXPECT_EQ(StoredSubjects(), std::vector<std::string>{"Whole"});
}

// Stands for a box shown while the first notice is handled: the damaged message is taken away
// and a second notice comes in the box's loop.
int renotify_reports = 0;
fs::path damaged_message;
int NoticeDuringTheBox(HWND, int, const char*) {
  if (++renotify_reports == 1) {
    fs::remove(damaged_message);
    HandleIncomingMail("CAROL");
  }
  return 0;
}

TEST_F(IncomingMail, ANoticeThatComesWhileOneIsHandledIsHandledAfterIt) {
  damaged_message = Spool(Bytes{'M', 0, 1, 0, 0, 0}, "0000000000000001-0000000000000001.msg");
  Spool(StreamFromAnn("Second"), "0000000000000002-0000000000000002.msg");
  renotify_reports = 0;
  ErrorReporter shown = InstallErrorReporter(NoticeDuringTheBox);
  StartDispatcher();
  const bool stored = headless::RunUntil([] { return alert_window != 0; }, 10000);
  InstallErrorReporter(shown);
  EXPECT_TRUE(stored) << "the remembered notice was not handled";
  EXPECT_EQ(renotify_reports, 1);
  EXPECT_EQ(StoredSubjects(), std::vector<std::string>{"Second"}) << "the remembered notice was handled";
  EXPECT_EQ(Waiting(), 0u);
}

pid_t victim = 0;
int ReadThenKill(WORD channel, uint8_t* buffer, WORD count) {
  if (victim > 0) {
    kill(victim, SIGKILL);
    waitpid(victim, nullptr, 0);
    victim = 0;
  }
  return DispatcherRead(channel, buffer, count);
}

TEST_F(IncomingMail, ADispatcherGoneMidTransferLeavesTheMessageWaitingAndTheGuardFree) {
  Spool(StreamFromAnn("Survivor"), "0000000000000001-0000000000000001.msg");
  InstallDispatcherChannelIo(ReadThenKill, DispatcherWrite);
  StartDispatcher();
  victim = dispatcher_pid_;
  dispatcher_pid_ = 0;
  const bool shown = headless::RunUntil(BoxShown, 10000);
  InstallDispatcherChannelIo(DispatcherRead, DispatcherWrite);
  ASSERT_TRUE(shown);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Mail for CAROL came incomplete; it stays waiting."});
  EXPECT_TRUE(StoredSubjects().empty());
  EXPECT_EQ(Waiting(), 1u);

  // A new Dispatcher announces the waiting message at the login, and it is taken in.
  StartDispatcher();
  ASSERT_TRUE(headless::RunUntil([] { return alert_window != 0; }, 10000)) << "the guard was left set";
  EXPECT_EQ(StoredSubjects(), std::vector<std::string>{"Survivor"});
}

TEST_F(IncomingMail, ARefusedCloseRemovesTheEntryAndTheMessageHandedOutAgainIsStoredOnce) {
  Spool(StreamFromAnn("Twice"), "0000000000000001-0000000000000001.msg");
  // An append-only spool folder: the Dispatcher cannot let the message go and refuses the close.
  const std::string folder = office_ + "/spool/CAROL";
  if (std::system(("chattr +a '" + folder + "' 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "chattr +a is not allowed here";
  }
  StartDispatcher();
  const bool shown = headless::RunUntil(BoxShown, 10000);
  ASSERT_EQ(std::system(("chattr -a '" + folder + "'").c_str()), 0);
  ASSERT_TRUE(shown);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"The received message cannot leave the spool."});
  EXPECT_TRUE(StoredSubjects().empty()) << "the entry went with the refusal";
  EXPECT_EQ(alert_window, 0);
  ASSERT_EQ(Waiting(), 1u);

  HandleIncomingMail("CAROL");
  EXPECT_EQ(StoredSubjects(), std::vector<std::string>{"Twice"});
  EXPECT_EQ(Waiting(), 0u);
}

TEST_F(IncomingMail, AMessageStoredBeforeItsCloseWasAnsweredIsNotStoredAgain) {
  const Bytes stream = StreamFromAnn("Once");
  Spool(stream, "0000000000000001-0000000000000001.msg");
  StartDispatcher();  // its notice waits in the queue meanwhile
  // The receipt as it was when the answer to its close was lost: stored, with its mark.
  uint8_t descriptor[block::kDescriptorSize] = {};
  ASSERT_EQ(DispatcherGetIncoming(descriptor), 0);
  BYTE mark[kIndexEntryTailSize];
  ReceivedMark(descriptor, mark);
  MailboxSlot* slot = OpenMailbox("CAROL", mailbox_directory, true);
  ASSERT_NE(slot, nullptr);
  const int entry = AddMessage(slot);
  ASSERT_EQ(entry, 0);
  ASSERT_EQ(MarkEntry(slot, static_cast<int16_t>(entry), mark), 0);
  ASSERT_EQ(WriteMessageBytes(slot, stream.data(), static_cast<WORD>(stream.size())),
            static_cast<int>(stream.size()));
  IndexRecord record{};
  std::strcpy(record.subject, "Once");
  ASSERT_EQ(WriteIndexRecord(slot, record), 0);
  MailboxClose(slot, false);

  EXPECT_TRUE(headless::RunUntil([this] { return Waiting() == 0; }, 10000))
      << "read to its end and closed, so the Dispatcher let it go";
  EXPECT_EQ(StoredSubjects(), std::vector<std::string>{"Once"});
  EXPECT_EQ(alert_window, 0);
  EXPECT_TRUE(BoxTexts().empty());
}

// Run as a child under the fault library, whose every pwrite under the scratch drives is
// counted: the first two write the new entry and its mark, the fourth is in the copy. With
// TALVO_TEST_FAULT_FILE naming the index, CAROL's mailbox is there before the mail comes.
TEST_F(IncomingMail, FullDiskChild) {
  if (!fault_child::InChild()) GTEST_SKIP() << "the child of AFullDiskWhileStoring...";
  unsetenv("LD_PRELOAD");  // the Dispatcher runs without faults
  const std::string file = std::getenv("TALVO_TEST_FAULT_FILE");
  if (file == "MAILBOX.IDX") {
    MailboxSlot* slot = OpenMailbox("CAROL", mailbox_directory, true);
    ASSERT_NE(slot, nullptr);
    MailboxClose(slot, false);
  }
  Spool(StreamFromAnn("Full"), "0000000000000001-0000000000000001.msg");
  StartDispatcher();
  const bool shown = headless::RunUntil(BoxShown, 10000);
  ASSERT_TRUE(shown);
  // The file services report the failed write, naming the file; nothing else is shown for it.
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Error opening file C:\\MAIL\\CAROL0\\" + file});
  EXPECT_TRUE(StoredSubjects().empty());
  EXPECT_FALSE(fs::exists(MailboxFolder() / "AAAAAAAB"));
  EXPECT_EQ(alert_window, 0);
  // The channel was closed before the stream's end, so the Dispatcher kept the message.
  EXPECT_TRUE(headless::RunUntil([this] { return Waiting() == 1; }, 10000));
}

TEST(IncomingMailUnderFault, AFullDiskWhileStoringIsReportedOnceWithTheFileAndTheDispatcherKeepsTheMessage) {
  const std::string drives = (fs::temp_directory_path() / "talvo-dos-").string();
  struct Case {
    const char* fault;
    const char* file;
  } const cases[] = {
      {"pwrite:4:enospc", "AAAAAAAB"},     // the copy into the new mailbox's message file
      {"pwrite:1:enospc", "MAILBOX.IDX"},  // the new entry in the index of a mailbox opened quietly
  };
  for (const Case& c : cases) {
    setenv("TALVO_TEST_FAULT_FILE", c.file, 1);
    EXPECT_EQ(fault_child::Run("IncomingMail.FullDiskChild", c.fault, drives), 0) << c.fault;
  }
  unsetenv("TALVO_TEST_FAULT_FILE");
}

}  // namespace

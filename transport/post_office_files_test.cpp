// What another member of a shared post office may plant in it (links, FIFOs, stale files), and
// the modes of what the post office's programs create, whatever the umask.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "transport/recent_sends.h"
#include "transport/session_registry.h"
#include "transport/spool.h"
#include "transport/test_support.h"

namespace {

using namespace transport;
using namespace transport_test;

// Follows links and gives an empty string when the file cannot be opened, so comparing the result
// with expected text also fails when the file is gone.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Uses lstat, so a link would report its own mode and not its target's. The mask 07777 keeps the
// set-group-ID bit, without which 02770 would read as 0770.
mode_t ModeOf(const std::string& path) {
  struct stat info;
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Sets a umask for the life of the object.
class Umask {
 public:
  // The umask belongs to the whole process. umask() returns the mask it replaces, and the
  // destructor puts that back so that later cases and tests are not affected.
  explicit Umask(mode_t mask) : saved_(::umask(mask)) {}
  ~Umask() { ::umask(saved_); }

 private:
  mode_t saved_;
};

// Shaped like the name of a real message, so only the kind of the file can keep a planted entry
// out of a spool's listing.
const char kMessageId[] = "0000000000000001-0000000000000001.msg";

class PlantedFilesTest : public ::testing::Test {
 protected:
  // A file outside the post office that only its owner may read: what a link aims at.
  std::string Outside(const std::string& content) {
    // Every call writes the same path again. The stream is a temporary, closed at the end of its
    // statement, so the content is on file before the mode is set to exactly 0600.
    std::string path = temp_.path() + "/outside";
    std::ofstream(path) << content;
    ::chmod(path.c_str(), 0600);
    return path;
  }

  TempDir temp_;
  // Must stay declared after temp_: members are initialized in order of declaration, and this
  // initializer already uses the directory.
  std::string dir_ = MakePostOffice(temp_);
};

TEST_F(PlantedFilesTest, LinksAtTheNamesOfReplacementsAreNeverWrittenThrough) {
  std::string outside = Outside("root only\n");
  PostOffice office;
  ASSERT_EQ(office.Open(dir_), PO_OK);
  // The names a replacement once was written under, planted before every kind of change.
  for (const char* name : {"/USERS.new", "/ROUTES.new", "/USERS.tmp", "/.tmp-USERS"}) {
    ASSERT_EQ(::symlink(outside.c_str(), (dir_ + name).c_str()), 0);
  }
  // Adding a user and setting a password both change USERS, and setting a route changes ROUTES, so
  // the links planted for both files are put to the test.
  EXPECT_EQ(office.AddUser("DAVE", "PW"), PO_OK);
  EXPECT_EQ(office.SetPassword("ANN", "NEWPW"), PO_OK);
  EXPECT_EQ(office.SetRoute("PO3", "PO3", false), PO_OK);

  SessionRegistry registry;
  ASSERT_TRUE(registry.Join(office.SessionsDir()));
  // The name contains the registry's id, which is known only after Join, so this link is planted
  // between Join and Publish.
  std::string planted = office.SessionsDir() + "/" + registry.id() + ".users.new";
  ASSERT_EQ(::symlink(outside.c_str(), planted.c_str()), 0);
  EXPECT_TRUE(registry.Publish({"ANN"}));

  // Writing through a link would change the text, and setting a mode through it would change the
  // 0600; both are checked.
  EXPECT_EQ(Slurp(outside), "root only\n");
  EXPECT_EQ(ModeOf(outside), 0600);
  // Finding DAVE shows that the change reached the real USERS file and was not simply dropped.
  UserRecord dave;
  EXPECT_EQ(office.FindUser("DAVE", &dave), PO_OK);
}

TEST_F(PlantedFilesTest, ALinkOrFifoInThePlaceOfAPostOfficeFileIsAnErrorNotAHang) {
  // These are well-formed USERS lines for two users without passwords. A reader that followed the
  // link would succeed, so an error can only come from refusing the link.
  std::string outside = Outside("ANN\t\nBOB\t\n");
  struct Case {
    const char* file;
    bool fifo;
  };
  for (const Case& test : {Case{"/USERS", false}, Case{"/USERS", true}, Case{"/ROUTES", true}, Case{"/LOCK", true}}) {
    TempDir temp;
    std::string dir = MakePostOffice(temp);
    std::string path = dir + test.file;
    ::unlink(path.c_str());
    // A plain open of a FIFO for reading waits until a writer appears, and none ever does here, so
    // a careless reader would hang the test instead of failing it.
    ASSERT_EQ(test.fifo ? ::mkfifo(path.c_str(), 0600) : ::symlink(outside.c_str(), path.c_str()), 0);
    PostOffice office;
    // Open has to succeed with any of these three files replaced; the error is expected only from
    // the read that follows.
    ASSERT_EQ(office.Open(dir), PO_OK);
    std::vector<UserRecord> users;
    std::vector<RouteRecord> routes;
    // The LOCK case goes through Users(), which must fail although USERS itself is intact, because
    // the lock cannot be taken.
    int16_t result = std::string(test.file) == "/ROUTES" ? office.Routes(&routes) : office.Users(&users);
    EXPECT_EQ(result, PO_ERR_IO) << test.file << (test.fifo ? " as a FIFO" : " as a link");
    EXPECT_TRUE(users.empty());
  }
  // POSTOFFICE.INI has a loop of its own because there the failure already shows in Open, and with
  // a different error.
  for (bool fifo : {false, true}) {
    TempDir temp;
    std::string dir = MakePostOffice(temp);
    std::string ini = dir + "/POSTOFFICE.INI";
    std::ofstream(outside) << "[postoffice]\nname=EVILPO\n";
    ::unlink(ini.c_str());
    ASSERT_EQ(fifo ? ::mkfifo(ini.c_str(), 0600) : ::symlink(outside.c_str(), ini.c_str()), 0);
    EXPECT_EQ(PostOffice().Open(dir), PO_ERR_NOT_POST_OFFICE) << (fifo ? "a FIFO" : "a link");
  }
}

TEST_F(PlantedFilesTest, ALinkOrFifoNamedAsAMessageIsNeitherListedNorServed) {
  std::string outside = Outside("");
  {
    // A genuine message stream is behind the link, so its content gives no reason to turn it away.
    Bytes stream = MakeStream("EVE", "BOB", 100);
    std::ofstream(outside, std::ios::binary).write(reinterpret_cast<const char*>(stream.data()),
                                                   static_cast<std::streamsize>(stream.size()));
  }
  std::string spool = dir_ + "/spool/BOB";
  for (bool fifo : {false, true}) {
    SCOPED_TRACE(fifo ? "a FIFO" : "a link");
    std::string path = spool + "/" + kMessageId;
    ::unlink(path.c_str());
    // The second pass first unlinks what the first one planted. In the first pass there is nothing
    // to unlink, so that result is not checked.
    ASSERT_EQ(fifo ? ::mkfifo(path.c_str(), 0600) : ::symlink(outside.c_str(), path.c_str()), 0);

    std::vector<SpoolEntry> entries;
    ASSERT_TRUE(ListSpool(spool, &entries));
    EXPECT_TRUE(entries.empty());
    ASSERT_TRUE(ListSpool(spool, &entries, false));
    EXPECT_TRUE(entries.empty());
    // Probe and Take must both answer as if the name did not exist, not as if another claim held
    // it.
    EXPECT_EQ(SpoolClaim::Probe(spool, kMessageId), SpoolClaim::State::kGone);
    std::unique_ptr<SpoolClaim> claim;
    EXPECT_EQ(SpoolClaim::Take(spool, kMessageId, &claim), SpoolClaim::Outcome::kGone);

    // The same rule seen by a client: after the login and a poll, no mail notification arrives and
    // a fetch finds nothing.
    DispatcherCore core(dir_, DispatcherOptions{});
    FakeClient client(&core, 0x100);
    ASSERT_EQ(client.Register(), 0);
    ASSERT_EQ(client.Login("BOB", "HUNTER2"), 0);
    core.Poll();
    EXPECT_EQ(CountNotes(core.TakeNotifications(), 0x100, DNOTE_MAIL_ARRIVED), 0u);
    Bytes received;
    EXPECT_EQ(client.Fetch("BOB", &received), -1000) << "nothing to receive";
  }
}

TEST_F(PlantedFilesTest, AForcedRemovalRemovesNothingThroughALinkInThePlaceOfASpool) {
  std::string outside = temp_.path() + "/precious";
  ASSERT_TRUE(std::filesystem::create_directory(outside));
  std::ofstream(outside + "/" + kMessageId) << "kept";
  std::ofstream(outside + "/notes") << "kept";
  std::string spool = dir_ + "/spool/BOB";
  // The real spool has to go first, or symlink would fail because the name is taken.
  std::filesystem::remove_all(spool);
  ASSERT_EQ(::symlink(outside.c_str(), spool.c_str()), 0);
  PostOffice office;
  ASSERT_EQ(office.Open(dir_), PO_OK);
  EXPECT_EQ(office.RemoveUser("BOB", true), PO_OK);
  // One of the two files has a message's name and the other does not, so neither deleting messages
  // nor deleting everything through the link would go unnoticed.
  EXPECT_EQ(FilesIn(outside), (std::vector<std::string>{kMessageId, "notes"}));
  // The removal above succeeded, so the name BOB is free again and the error comes from the link
  // that still occupies the spool's path.
  EXPECT_EQ(office.AddUser("BOB", "PW"), PO_ERR_IO) << "nor is the link taken for a spool";
}

TEST_F(PlantedFilesTest, StaleTemporariesAndTheFilesOfEndedDispatchersAreRemoved) {
  std::string sessions = dir_ + "/sessions";
  SessionRegistry live;
  ASSERT_TRUE(live.Join(sessions));
  std::vector<std::string> stale = {dir_ + "/.tmp-USERS.0123456789abcdef", sessions + "/.tmp-x.users.0011",
                                    sessions + "/ended-1-00000000.lock", sessions + "/ended-1-00000000.users"};
  // A young lock nobody holds goes too: a Dispatcher that has only just made it finds it
  // gone once it holds it, and joins under a new id.
  stale.push_back(sessions + "/young-2-00000000.lock");
  std::vector<std::string> young = {dir_ + "/.tmp-ROUTES.00000000000000ff"};
  // Access and modification time are both set to 1000 seconds after the epoch, in 1970, which is
  // older than any sensible age limit.
  struct timespec old_times[2] = {{1000, 0}, {1000, 0}};
  for (const std::string& path : stale) {
    std::ofstream(path) << "x";
    // The young lock keeps its present time, so its removal shows that a lock is judged by whether
    // it is held and not by its age.
    if (path.find("young") == std::string::npos) {
      ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old_times, 0), 0);
    }
  }
  for (const std::string& path : young) std::ofstream(path) << "x";
  // The live Dispatcher's own files are as old, but its lock is held.
  for (const char* suffix : {".lock", ".users"}) {
    ASSERT_EQ(::utimensat(AT_FDCWD, (sessions + "/" + live.id() + suffix).c_str(), old_times, 0), 0);
  }

  // Constructing the core is enough to trigger the clean-up; no poll or login comes before the
  // checks.
  DispatcherCore core(dir_, DispatcherOptions{});
  ASSERT_EQ(core.open_result(), PO_OK);
  for (const std::string& path : stale) EXPECT_NE(::access(path.c_str(), F_OK), 0) << path;
  for (const std::string& path : young) EXPECT_EQ(::access(path.c_str(), F_OK), 0) << path;
  for (const char* suffix : {".lock", ".users"}) {
    EXPECT_EQ(::access((sessions + "/" + live.id() + suffix).c_str(), F_OK), 0) << suffix;
  }
}

TEST(PostOfficeModesTest, PrivateUnlessMadeForAGroupWhateverTheUmask) {
  struct Case {
    mode_t umask;
    bool group;
    mode_t folder, file;
  };
  // With umask 0 nothing is masked, so private modes must be asked for explicitly. With 077 a
  // plain create of 0660 would end as 0600, so group modes must be set regardless of the mask.
  const Case cases[] = {
      {022, false, 0700, 0600},
      {0, false, 0700, 0600},
      {022, true, 02770, 0660},
      {077, true, 02770, 0660},
  };
  // The process's own group, to which it may give its files without special rights.
  const std::string group_name = ::getgrgid(::getgid())->gr_name;
  for (const Case& test : cases) {
    // The mask is printed in decimal: 022 appears as 18 and 077 as 63.
    SCOPED_TRACE(std::string("umask ") + std::to_string(test.umask) + (test.group ? " group" : " private"));
    // Set before the directory and the post office are made, so that everything created below is
    // subject to it.
    Umask mask(test.umask);
    TempDir temp;
    std::string dir = temp.path() + "/po";
    ASSERT_EQ(PostOffice::Create(dir, "MAINPO", test.group ? group_name : ""), PO_OK);
    PostOffice office;
    ASSERT_EQ(office.Open(dir), PO_OK);
    ASSERT_EQ(office.AddUser("ANN", "SECRET"), PO_OK);
    ASSERT_EQ(office.SetRoute("PO2", "PO2", false), PO_OK);
    auto writer = SpoolWriter::Begin(office.SpoolDir("ANN"));
    ASSERT_TRUE(writer);
    Bytes stream = MakeStream("BOB", "ANN", 10);
    ASSERT_TRUE(writer->Write(stream.data(), stream.size()));
    std::string id = writer->Commit();
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(NoteReceived(office.SpoolDir("ANN"), id));  // the journal beside the spool
    {
      DirectoryLock lock;
      ASSERT_TRUE(lock.Acquire(dir + "/LOCK", LockKind::kShared));
    }
    SessionRegistry registry;
    // Publish is not called: Join alone must leave both the .lock and the .users file that are
    // checked below.
    ASSERT_TRUE(registry.Join(office.SessionsDir()));

    // PO2's queue exists because the route text equalled the destination, which made PO2 a direct
    // link.
    for (const std::string& folder : {dir, dir + "/spool", dir + "/queue", dir + "/sessions", office.SpoolDir("ANN"),
                                      office.QueueDir("PO2")}) {
      EXPECT_EQ(ModeOf(folder), test.folder) << folder;
    }
    // The journal .ANN.sends lies in spool/ itself. Its leading dot keeps it from clashing with a
    // user's directory, since mail names cannot start with one.
    for (const std::string& file : {dir + "/POSTOFFICE.INI", dir + "/USERS", dir + "/ROUTES", dir + "/LOCK",
                                    dir + "/spool/.ANN.sends",
                                    office.SpoolDir("ANN") + "/" + id, office.SessionsDir() + "/" + registry.id() + ".lock",
                                    office.SessionsDir() + "/" + registry.id() + ".users"}) {
      EXPECT_EQ(ModeOf(file), test.file) << file;
    }
  }
  // The process id keeps the path from colliding with that of another run. An unknown group has an
  // error of its own.
  EXPECT_EQ(PostOffice::Create(std::string("/tmp/never-made-") + std::to_string(::getpid()), "MAINPO",
                               "no-such-group-here"),
            PO_ERR_NO_GROUP);
}

}  // namespace

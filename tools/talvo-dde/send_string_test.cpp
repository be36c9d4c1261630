/*
 * Checks BuildSendString against exact execute strings and against values it must refuse. Each
 * case fills a SendOptions, calls the builder, and looks at the returned flag together with either
 * the string or the reason. The attachment case needs mapped drives, so it sets up a ScratchDrives
 * object first.
 */
#include "tools/talvo-dde/send_string.h"

#include <gtest/gtest.h>

#include "platform/dos/scratch_drives.h"

namespace {

TEST(SendStringTest, BuildsOneSendStringWithDosLineEnds) {
  SendOptions options;
  options.to = "jones, *staff";
  options.subject = "Build 42";
  options.message_class = "!";
  // An option that is on shows up as a field name with nothing after its colon, such as
  // CERTIFIED:, while bulk stays false and leaves no field.
  options.certified = options.keep_copy = true;
  options.password = "Secret";
  options.message = "line one\nline two\r\nsaid \"hi\" [ok]\n";
  std::string execute, why;
  ASSERT_TRUE(BuildSendString(options, &execute, &why)) << why;
  // Pins the field order, with MESSAGE last, and shows that quotes and brackets inside the message
  // travel unescaped.
  EXPECT_EQ(execute,
            "[SENDSTR(\"TO:jones, *staff#SUBJECT:Build 42#CLASS:!#ENCRYPT:Secret#CERTIFIED:#KEEP COPY:"
            "#MESSAGE:line one\r\nline two\r\nsaid \"hi\" [ok]\r\n\")]");
}

TEST(SendStringTest, AttachmentsBecomeDosPaths) {
  platform::dos::ScratchDrives drives;
  SendOptions options;
  options.to = "x";
  // The second path goes through SUB and back out, so it must come out as C:\A.TXT.
  options.attachments = {(drives.c() / "BUILD.LOG").string(), (drives.c() / "SUB" / ".." / "A.TXT").string()};
  std::string execute, why;
  ASSERT_TRUE(BuildSendString(options, &execute, &why)) << why;
  EXPECT_EQ(execute, "[SENDSTR(\"TO:x#ATTACHMENTS:C:\\BUILD.LOG,C:\\A.TXT#MESSAGE:\")]");
  options.attachments = {"/nowhere/file.txt"};
  EXPECT_FALSE(BuildSendString(options, &execute, &why));
  EXPECT_NE(why.find("no mapped drive"), std::string::npos) << why;
}

TEST(SendStringTest, ValuesNoCommandStringCanCarryAreRefused) {
  struct Case {
    const char* what;
    SendOptions options;
  };
  auto with = [](auto change) {
    SendOptions options;
    options.to = "x";
    change(options);
    return options;
  };
  // Both length cases overrun 65,534: one by a single character, the other because 65,534 line
  // feeds double to 131,068.
  const Case cases[] = {
      {"a # in the subject", with([](SendOptions& o) { o.subject = "a#b"; })},
      {"a # in the message", with([](SendOptions& o) { o.message = "issue #4"; })},
      {"a NUL in the message", with([](SendOptions& o) { o.message = std::string("a\0b", 3); })},
      {"a message too long", with([](SendOptions& o) { o.message = std::string(65535, 'm'); })},
      {"LF growing it past the limit", with([](SendOptions& o) { o.message = std::string(65534, '\n'); })},
      {"a quote and a ] that end the command early", with([](SendOptions& o) { o.subject = "a\"]"; })},
      {"a backslash before the closing quote", with([](SendOptions& o) { o.message = "ends in \\"; })},
  };
  for (const Case& c : cases) {
    std::string execute, why;
    EXPECT_FALSE(BuildSendString(c.options, &execute, &why)) << c.what << ": " << execute;
    EXPECT_FALSE(why.empty()) << c.what;
  }
  // Exactly 65,534 characters with no line feed to expand is the longest message that passes.
  std::string execute, why;
  EXPECT_TRUE(BuildSendString(with([](SendOptions& o) { o.message = std::string(65534, 'm'); }), &execute, &why));
}

}  // namespace

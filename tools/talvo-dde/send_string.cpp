/*
 * Builds the execute string that asks a client to send one message. BuildSendString converts the
 * message's line ends, turns the attachments into DOS paths and joins the given fields with "#"
 * into a single SENDSTR command. The result is then parsed again with the project's own scanner
 * and accepted only if exactly that command comes back. Each step that can fail sets *why and
 * stops the build, so a caller may use the string only after a true return.
 */
#include "tools/talvo-dde/send_string.h"

#include <filesystem>

#include "dde/execute_scan.h"
#include "platform/dos/drives.h"

namespace {

constexpr size_t kLongestMessage = 65534;  // the record counts the text and its zero in 16 bits

// Appends KEYWORD:value, as in TO:Ann#CC:Bob. A "#" inside a value would start a new field, so it
// is refused, and the command stays as it was.
bool Field(const char* keyword, const std::string& value, std::string* command, std::string* why) {
  if (value.find('#') != std::string::npos) {
    *why = std::string(keyword) + " holds a \"#\", which no command string can carry";
    return false;
  }
  if (value.find('\0') != std::string::npos) {
    *why = std::string(keyword) + " holds a NUL byte";
    return false;
  }
  if (!command->empty()) *command += '#';
  *command += keyword;
  *command += ':';
  *command += value;
  return true;
}

bool DosPaths(const std::vector<std::string>& host_paths, std::string* list, std::string* why) {
  for (const std::string& host : host_paths) {
    std::error_code error;
    // The error_code overload reports failure without throwing. Normalizing works on the text
    // alone: "." and ".." go, but links are not followed.
    const std::string absolute = std::filesystem::absolute(host, error).lexically_normal().string();
    std::string dos;
    if (error || !platform::dos::HostPathToDos(absolute, &dos)) {
      *why = "attachment " + host + " lies on no mapped drive";
      return false;
    }
    // The comma separates the paths in the list, so one inside a path would split it.
    if (dos.find_first_of(", ") != std::string::npos) {
      *why = "attachment " + host + " has a DOS path with a blank or a comma: " + dos;
      return false;
    }
    if (!list->empty()) *list += ',';
    *list += dos;
  }
  return true;
}

}  // namespace

std::string WithCrLf(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (size_t i = 0; i < text.size(); ++i) {
    // Looks back in the source, not the output: "a\nb" becomes "a\r\nb", an existing "\r\n" stays,
    // and a lone "\r" is left alone.
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

bool ReadsBackAsOneSendString(const std::string& execute, const std::string& command) {
  std::vector<std::string> commands;
  if (!ScanExecuteString(execute, &commands) || commands.size() != 1) return false;
  const DdeCommandParts parts = SplitDdeCommand(commands[0]);
  // The argument still has its quotes, so one character is cut from each end. The size test comes
  // first, or size() - 2 could wrap around.
  return parts.name == "SENDSTR" && parts.argument.size() >= 2 &&
         parts.argument.substr(1, parts.argument.size() - 2) == command;
}

bool BuildSendString(const SendOptions& options, std::string* execute, std::string* why) {
  std::string command;
  const std::string message = WithCrLf(options.message);
  // Measured after the conversion, which can lengthen the text. With its zero, 65534 characters
  // make 65535, the most 16 bits can count.
  if (message.size() > kLongestMessage) {
    *why = "the message has " + std::to_string(message.size()) + " characters; at most 65534 can be sent";
    return false;
  }
  std::string attachments;
  if (!DosPaths(options.attachments, &attachments, why)) return false;
  struct Value {
    const char* keyword;
    // A reference, yet the empty strings given for the flags below live as long as the array,
    // because brace initialization extends them. A constructor in Value would end that.
    const std::string& value;
    bool given;
  };
  const Value values[] = {
      {"TO", options.to, true},
      {"CC", options.cc, !options.cc.empty()},
      {"BCC", options.bcc, !options.bcc.empty()},
      {"FROM", options.from, !options.from.empty()},
      {"SUBJECT", options.subject, !options.subject.empty()},
      {"ATTACHMENTS", attachments, !attachments.empty()},
      {"CLASS", options.message_class, !options.message_class.empty()},
      {"ENCRYPT", options.password, !options.password.empty()},
      {"CERTIFIED", std::string(), options.certified},
      {"BULK", std::string(), options.bulk},
      {"KEEP COPY", std::string(), options.keep_copy},
      {"MESSAGE", message, true},
  };
  for (const Value& v : values)
    if (v.given && !Field(v.keyword, v.value, &command, why)) return false;
  *execute = "[SENDSTR(\"" + command + "\")]";
  // *execute is already filled at this point, even when the check rejects it.
  if (!ReadsBackAsOneSendString(*execute, command)) {
    *why = "the text would not reach the client as one message (a quote before a \"]\"?)";
    return false;
  }
  return true;
}

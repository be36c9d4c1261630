// The execute string of one message: a single SENDSTR command whose quoted argument is a
// command string built from the options, checked to read back the same way in the server.
#pragma once

#include <string>
#include <vector>

struct SendOptions {
  std::string to, cc, bcc, from, subject, message_class, password;
  std::vector<std::string> attachments;  // host paths, as given
  std::string message;                   // as read: LF or CR LF line ends
  bool certified = false;
  bool bulk = false;
  bool keep_copy = false;
};

// The message text as the client keeps it: every line feed not already after a carriage
// return gets one.
std::string WithCrLf(const std::string& text);

// Builds "[SENDSTR(\"...\")]" into *execute. False, with *why, when a value cannot travel:
// a "#" or a NUL in it, a MESSAGE over 65,534 characters, an attachment that lies on no
// mapped drive (paths are turned into DOS paths through the drive mapping), or a string the
// server's scan would not read back as this one SENDSTR.
bool BuildSendString(const SendOptions& options, std::string* execute, std::string* why);

// True when the execute string reads back as exactly one SENDSTR whose argument, less its
// first and last character, is `command`.
bool ReadsBackAsOneSendString(const std::string& execute, const std::string& command);

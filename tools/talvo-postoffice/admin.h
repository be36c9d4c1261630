// The post office's admin command line, talvo-postoffice:
//
//   create DIR --name NAME
//   user add NAME [--password-stdin | --no-password]
//   user remove NAME [--force]
//   user list
//   user passwd NAME [--password-stdin]
//   route set DEST ROUTE [--gateway]
//   route remove DEST
//   route list
//   spool list [USER]
//   queue list                      (and why each message waits)
//   link set PO --to ADDRESS [--relay HOST:PORT | --sendmail PATH] [--starttls MODE]
//            [--auth-user NAME --password-stdin] [--from ADDRESS] [--key-file FILE]
//   link list | link remove PO | link test PO | link key PO
//   receive --post-office DIR       one message of a link from an MTA (receive.h)
//
// Every verb but create takes the post office from --dir DIR or the environment variable
// TALVO_POSTOFFICE; each has a --json form. Passwords come from a prompt with echo off, or one
// line of standard input with --password-stdin; never from the command line, and they are
// never printed.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// Runs one command; returns the exit status (0 done, 1 failed, 2 wrong usage).
int RunPostOfficeCommand(const std::vector<std::string>& args, std::FILE* in, std::FILE* out, std::FILE* err);

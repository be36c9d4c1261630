// talvo-postoffice receive: takes one message of a post office link from standard input, as
// an MTA's pipe transport runs it, and stores its stream as local mail or queues it for the
// next hop. The exit status follows sysexits.h, so the MTA knows what to do with the message.
#pragma once

#include <cstdio>
#include <string>

constexpr int kReceiveDone = 0;         // stored, or a copy already taken dropped
constexpr int kReceiveUsage = 64;       // EX_USAGE
constexpr int kReceiveBadMessage = 65;  // EX_DATAERR: damaged, altered, not one of ours
constexpr int kReceiveNoUser = 67;      // EX_NOUSER: a recipient unknown and no way back to say so
constexpr int kReceiveTryLater = 75;    // EX_TEMPFAIL: the post office cannot take it now
constexpr int kReceiveRefused = 77;     // EX_NOPERM: from a post office without a link here

int ReceiveLinkMessage(const std::string& post_office, std::FILE* in, std::FILE* log);

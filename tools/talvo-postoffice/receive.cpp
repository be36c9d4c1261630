#include "tools/talvo-postoffice/receive.h"

#include <time.h>
#include <unistd.h>

#include <vector>

#include "compose/route_parser.h"
#include "platform/kernel/text.h"
#include "shell/errors.h"
#include "transport/files.h"
#include "transport/link/link_config.h"
#include "transport/link/link_message.h"
#include "transport/link/stream_records.h"
#include "transport/post_office.h"
#include "transport/recent_sends.h"
#include "transport/spool.h"
#include "transport/stream_check.h"

using namespace transport;

namespace {

constexpr size_t kMessageLimit = 512u << 20;

int QuietRouteError(HWND, int code, const char*) { return code; }

// A copy to store: the folder and the stream it gets.
struct Copy {
  std::string dir;
  std::string stream;
  std::string label;
};

// The route text of a subtree: the node, then its one child or its children in parentheses
// (the tree keeps them newest first).
std::string SubtreeText(const RouteNode* node) {
  std::string text = node->name;
  std::vector<const RouteNode*> children;
  for (const RouteNode* child = node->first_child; child != nullptr; child = child->next_sibling)
    children.insert(children.begin(), child);
  if (children.size() == 1) return text + ":" + SubtreeText(children[0]);
  if (children.empty()) return text;
  text += ":(";
  for (size_t i = 0; i < children.size(); ++i) text += (i ? "," : "") + SubtreeText(children[i]);
  return text + ")";
}

class Receiver {
 public:
  Receiver(const std::string& dir, std::FILE* log) : dir_(dir), log_(log) {}
  int Run(std::FILE* in);

 private:
  int Say(int status, const std::string& text) {
    std::fprintf(log_, "talvo-postoffice receive: %s\n", ShownText(text).c_str());
    return status;
  }
  int Refuse(int status, const std::string& why) {
    std::string from = message_.sender.empty() ? "" : " from " + message_.sender;
    std::string id = message_.message_id.empty() ? "" : " <" + message_.message_id + ">";
    return Say(status, "refused" + id + from + ": " + why);
  }
  enum class Plan { kReady, kBadRoute, kTryLater };
  // The copies the route asks for; `unknown` gets the recipients this post office has not.
  Plan PlanCopies(std::vector<Copy>* copies, std::vector<std::string>* unknown, std::string* problem);
  int ReturnUnknown(const std::vector<std::string>& unknown);
  // Stores a copy once per Message-ID; false when it cannot be stored now.
  bool Store(const Copy& copy);

  std::string dir_;
  std::FILE* log_;
  PostOffice office_;
  link::LinkMessage message_;
};

int Receiver::Run(std::FILE* in) {
  if (office_.Open(dir_) != PO_OK) return Say(kReceiveTryLater, dir_ + ": the post office cannot be opened");
  std::string text;
  char buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
    if (text.size() + got > kMessageLimit) return Refuse(kReceiveBadMessage, "the message is too large");
    text.append(buffer, got);
  }
  if (std::ferror(in)) return Say(kReceiveTryLater, "standard input cannot be read");
  std::string problem;
  if (!link::ParseLinkMessage(text, &message_, &problem)) return Refuse(kReceiveBadMessage, problem);
  link::LinkRecord record;
  int16_t found = link::FindLink(dir_, message_.sender, &record);
  if (found == PO_ERR_NO_ROUTE) return Refuse(kReceiveRefused, "this post office has no link to " + message_.sender);
  link::LinkKey key;
  if (found != PO_OK || !link::ReadLinkKey(dir_, message_.sender, &key))
    return Say(kReceiveTryLater, "the key of the link to " + message_.sender + " cannot be read");
  bool genuine = link::TagMatches(key, message_);
  sodium_memzero(key.data(), key.size());
  if (!genuine) return Refuse(kReceiveBadMessage, "its tag does not match: forged or altered");
  StreamCheck check;
  check.Feed(reinterpret_cast<const uint8_t*>(message_.stream.data()), message_.stream.size());
  if (!check.complete()) return Refuse(kReceiveBadMessage, "the stream is cut short or damaged (no E record)");

  // One receive at a time, so a message the MTA hands over twice at once is stored once.
  DirectoryLock lock;
  if (!MakeDirectory(dir_ + "/links") || !lock.Acquire(dir_ + "/links/RECEIVE.lock", LockKind::kExclusive))
    return Say(kReceiveTryLater, "the post office cannot be locked");
  std::vector<Copy> copies;
  std::vector<std::string> unknown;
  Plan plan = PlanCopies(&copies, &unknown, &problem);
  if (plan == Plan::kBadRoute) return Refuse(kReceiveBadMessage, problem);
  if (plan == Plan::kTryLater) return Say(kReceiveTryLater, "the users and routes cannot be read now");
  for (const Copy& copy : copies) {
    if (!Store(copy)) return Say(kReceiveTryLater, "mail for " + copy.label + " cannot be stored now");
  }
  int status = unknown.empty() ? kReceiveDone : ReturnUnknown(unknown);
  if (status == kReceiveDone)
    Say(kReceiveDone, "took <" + message_.message_id + "> from " + message_.sender + " for " + message_.route);
  return status;
}

Receiver::Plan Receiver::PlanCopies(std::vector<Copy>* copies, std::vector<std::string>* unknown,
                                    std::string* problem) {
  const ErrorReporter previous = InstallErrorReporter(QuietRouteError);
  route_parser.list_bit = LIST_TO;
  int parsed = ParseRouteText(message_.route.c_str(), false);
  InstallErrorReporter(previous);
  RouteNode* root = RouteRoot();
  if (parsed != 0 || root == nullptr || root->first_child == nullptr) {
    EndRouteTree();
    *problem = "its route is not valid";
    return Plan::kBadRoute;
  }
  Plan plan = Plan::kReady;
  for (const RouteNode* hop = root->first_child; hop != nullptr && plan == Plan::kReady; hop = hop->next_sibling) {
    if (office_.name() != hop->name || hop->first_child == nullptr) {
      *problem = "its route " + message_.route + " does not lead through this post office, " + office_.name();
      plan = Plan::kBadRoute;
      break;
    }
    for (const RouteNode* next = hop->first_child; next != nullptr; next = next->next_sibling) {
      // Only a name the files say is not there is unknown; files that cannot be read now are not.
      int16_t found = PO_ERR_NO_USER;
      if (IsValidMailName(next->name)) {
        if (next->first_child == nullptr) {
          UserRecord user;
          found = office_.FindUser(next->name, &user);
        } else {
          RouteRecord route;
          found = office_.FindRoute(next->name, &route);
        }
      }
      if (found == PO_OK && next->first_child == nullptr) {
        // The stream as it was sent, byte for byte.
        copies->push_back({office_.SpoolDir(next->name), message_.stream, next->name});
      } else if (found == PO_OK) {
        // On to the next hop, as a stream sent there from here would be.
        std::string rest = SubtreeText(next);
        copies->push_back({office_.QueueDir(next->name), link::WithRoute(message_.stream, rest), rest});
      } else if (found == PO_ERR_NO_USER || found == PO_ERR_NO_ROUTE) {
        unknown->push_back(SubtreeText(next));
      } else {
        plan = Plan::kTryLater;
        break;
      }
    }
  }
  EndRouteTree();
  return plan;
}

bool Receiver::Store(const Copy& copy) {
  if (!MakeDirectory(copy.dir)) return false;
  StreamDigest digest;
  digest.Feed(reinterpret_cast<const uint8_t*>(message_.message_id.data()), message_.message_id.size());
  std::string key = digest.Finish("link " + message_.sender, copy.label);
  if (WasStored(copy.dir, key)) {
    Say(kReceiveDone, "dropped <" + message_.message_id + "> for " + copy.label + ": taken already");
    return true;
  }
  std::unique_ptr<SpoolWriter> writer = SpoolWriter::Begin(copy.dir);
  if (!writer || !writer->Write(reinterpret_cast<const uint8_t*>(copy.stream.data()), copy.stream.size()))
    return false;
  return !writer->Commit([&](const std::string& id) { return NoteStoring(copy.dir, key, id); }).empty();
}

// Tells the sender, through the link back, which recipients this post office does not know.
int Receiver::ReturnUnknown(const std::vector<std::string>& unknown) {
  std::string names;
  for (const std::string& name : unknown) names += (names.empty() ? "" : ", ") + name;
  std::string from, subject;
  link::StreamSender(message_.stream, &from, &subject);
  RouteRecord back;
  int16_t found = from.empty() ? PO_ERR_NO_ROUTE : office_.FindRoute(message_.sender, &back);
  if (found != PO_OK && found != PO_ERR_NO_ROUTE) return Say(kReceiveTryLater, "the routes cannot be read now");
  if (found != PO_OK) return Refuse(kReceiveNoUser, "no such recipient here: " + names);
  std::string route = message_.sender + ":" + from;
  std::string text = "Your message \"" + subject + "\" to " + message_.route + " could not be delivered.\r\n\r\n" +
                     "Reason: " + office_.name() + " knows no " + names + ".\r\n";
  Copy notice{office_.QueueDir(message_.sender),
              link::NonDeliveryStream(from, "Undeliverable: " + subject, text, ::time(nullptr)), route};
  notice.stream = link::WithRoute(notice.stream, route);
  if (!Store(notice)) return Say(kReceiveTryLater, "the non-delivery notice for " + route + " cannot be stored now");
  return Say(kReceiveDone, "returned <" + message_.message_id + "> for " + names + " to " + route);
}

}  // namespace

int ReceiveLinkMessage(const std::string& post_office, std::FILE* in, std::FILE* log) {
  return Receiver(post_office, log).Run(in);
}

#include "tools/talvo-postoffice/receive.h"

#include <time.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "compose/route_parser.h"
#include "platform/kernel/text.h"
#include "shell/errors.h"
#include "transport/files.h"
#include "transport/link/link_config.h"
#include "transport/link/link_message.h"
#include "transport/link/return_address.h"
#include "transport/link/stream_records.h"
#include "transport/post_office.h"
#include "transport/recent_sends.h"
#include "transport/spool.h"
#include "transport/stream_check.h"

using namespace transport;

namespace {

constexpr size_t kMessageLimit = 512u << 20;  // of the stream
constexpr size_t kHeaderLimit = 1u << 20;
constexpr size_t kHeadKept = 64u << 10;  // the start of the stream, for its H record

int QuietRouteError(HWND, int code, const char*) { return code; }

// A copy to store: its folder, the route its R record gets (empty: the stream as it came), and
// while the body arrives, its writer (none when this Message-ID was taken there before).
struct Copy {
  std::string dir;
  std::string route;
  std::string label;
  std::string journal_key;  // what the folder's journal knows this copy by
  std::unique_ptr<SpoolWriter> writer;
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
  // Starts the copy's file, unless the folder has taken this Message-ID before; false when it
  // cannot be started now.
  bool Begin(Copy* copy);
  // Hands decoded stream bytes to the tag, the check and the copies; false when a copy cannot
  // be written (`too_large` set when the stream passes the limit instead, or the editor's
  // too_long() when its return address cannot be carried).
  bool Pass(const std::string& bytes, bool* too_large);
  // Writes the stream's bytes, as the editor gives them, into every copy.
  bool WriteAll(const std::string& bytes, bool route_record);
  // Flushes a copy and renames it into place, noting its Message-ID in the folder's journal.
  bool Commit(Copy* copy);
  int ReturnUnknown(const std::vector<std::string>& unknown);

  std::string dir_;
  std::FILE* log_;
  PostOffice office_;
  link::LinkMessage message_;  // its stream stays empty: the stream passes through
  std::vector<Copy> copies_;
  std::unique_ptr<link::TagState> tag_;
  StreamCheck check_;
  uint64_t size_ = 0;
  // What the copies get: the stream with its return address routed back through the sender.
  std::unique_ptr<link::ReturnAddressEditor> editor_;
  std::string head_;  // the first kHeadKept bytes of the stream
};

int Receiver::Run(std::FILE* in) {
  if (office_.Open(dir_) != PO_OK) return Say(kReceiveTryLater, dir_ + ": the post office cannot be opened");
  // The header, up to its empty line; what came after it begins the body.
  std::string text;
  size_t header_size = 0, body = std::string::npos;
  char buffer[65536];
  size_t got = 0;
  while (body == std::string::npos && (got = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
    text.append(buffer, got);
    body = link::LinkMessageBody(text, &header_size);
    if (body == std::string::npos && text.size() > kHeaderLimit)
      return Refuse(kReceiveBadMessage, "the message header is too large");
  }
  if (std::ferror(in)) return Say(kReceiveTryLater, "standard input cannot be read");
  if (body == std::string::npos) return Refuse(kReceiveBadMessage, "the message has no body");
  std::string problem;
  if (!link::ParseLinkHeader(text.substr(0, header_size), &message_, &problem))
    return Refuse(kReceiveBadMessage, problem);
  link::LinkRecord record;
  int16_t found = link::FindLink(dir_, message_.sender, &record);
  if (found == PO_ERR_NO_ROUTE) return Refuse(kReceiveRefused, "this post office has no link to " + message_.sender);
  link::LinkKey key;
  if (found != PO_OK || !link::ReadLinkKey(dir_, message_.sender, &key))
    return Say(kReceiveTryLater, "the key of the link to " + message_.sender + " cannot be read");
  tag_ = std::make_unique<link::TagState>(key, message_);
  sodium_memzero(key.data(), key.size());
  editor_ = std::make_unique<link::ReturnAddressEditor>(
      message_.sender, [this](const std::string& bytes, bool route_record) { return WriteAll(bytes, route_record); });

  // One receive at a time, so a message the MTA hands over twice at once is stored once.
  DirectoryLock lock;
  if (!MakeDirectory(dir_ + "/links") || !lock.Acquire(dir_ + "/links/RECEIVE.lock", LockKind::kExclusive))
    return Say(kReceiveTryLater, "the post office cannot be locked");
  std::vector<std::string> unknown;
  Plan plan = PlanCopies(&copies_, &unknown, &problem);
  if (plan == Plan::kBadRoute) return Refuse(kReceiveBadMessage, problem);
  if (plan == Plan::kTryLater) return Say(kReceiveTryLater, "the users and routes cannot be read now");
  for (Copy& copy : copies_) {
    if (!Begin(&copy)) return Say(kReceiveTryLater, "mail for " + copy.label + " cannot be stored now");
  }

  // The body, decoded as it comes into every copy's file. Until the tag is checked at its end
  // the files are temporaries, which any refusal removes.
  link::Base64Decoder decoder;
  std::string decoded;
  bool too_large = false;
  bool written = true;
  bool fed = decoder.Feed(text.data() + body, text.size() - body, &decoded, &problem);
  std::string().swap(text);
  while (fed) {
    if (!Pass(decoded, &too_large)) {
      written = false;
      break;
    }
    decoded.clear();
    got = std::fread(buffer, 1, sizeof buffer, in);
    if (got == 0) break;
    fed = decoder.Feed(buffer, got, &decoded, &problem);
  }
  if (too_large) return Refuse(kReceiveBadMessage, "the message is too large");
  if (editor_->too_long()) return Refuse(kReceiveBadMessage, "its return address is too long");
  if (!fed) return Refuse(kReceiveBadMessage, problem);
  if (!written) return Say(kReceiveTryLater, "the mail cannot be stored now");
  if (std::ferror(in)) return Say(kReceiveTryLater, "standard input cannot be read");
  decoded.clear();
  if (!decoder.Finish(&decoded, &problem)) return Refuse(kReceiveBadMessage, problem);
  if (!Pass(decoded, &too_large) || !editor_->Finish()) {
    if (too_large) return Refuse(kReceiveBadMessage, "the message is too large");
    if (editor_->too_long()) return Refuse(kReceiveBadMessage, "its return address is too long");
    return Say(kReceiveTryLater, "the mail cannot be stored now");
  }
  std::string expected = tag_->Finish();
  if (message_.tag.size() != expected.size() ||
      sodium_memcmp(expected.data(), message_.tag.data(), expected.size()) != 0) {
    return Refuse(kReceiveBadMessage, "its tag does not match: forged or altered");
  }
  if (!check_.complete()) return Refuse(kReceiveBadMessage, "the stream is cut short or damaged (no E record)");
  for (Copy& copy : copies_) {
    if (!Commit(&copy)) return Say(kReceiveTryLater, "mail for " + copy.label + " cannot be stored now");
  }
  int status = unknown.empty() ? kReceiveDone : ReturnUnknown(unknown);
  if (status == kReceiveDone)
    Say(kReceiveDone, "took <" + message_.message_id + "> from " + message_.sender + " for " + message_.route);
  return status;
}

bool Receiver::Pass(const std::string& bytes, bool* too_large) {
  if (bytes.empty()) return true;
  size_ += bytes.size();
  if (size_ > kMessageLimit) {
    *too_large = true;
    return false;
  }
  tag_->Update(bytes);
  check_.Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  if (head_.size() < kHeadKept) head_.append(bytes, 0, kHeadKept - head_.size());
  return editor_->Feed(bytes.data(), bytes.size());
}

bool Receiver::WriteAll(const std::string& bytes, bool route_record) {
  for (Copy& copy : copies_) {
    if (!copy.writer) continue;
    // A copy for the next hop gets its own R record.
    const std::string& start = route_record && !copy.route.empty() ? link::WithRoute(bytes, copy.route) : bytes;
    if (!copy.writer->Write(reinterpret_cast<const uint8_t*>(start.data()), start.size())) return false;
  }
  return true;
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
        copies->push_back({office_.SpoolDir(next->name), "", next->name, "", nullptr});
      } else if (found == PO_OK) {
        // On to the next hop, as a stream sent there from here would be.
        std::string rest = SubtreeText(next);
        copies->push_back({office_.QueueDir(next->name), rest, rest, "", nullptr});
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

bool Receiver::Begin(Copy* copy) {
  if (!MakeDirectory(copy->dir)) return false;
  StreamDigest digest;
  digest.Feed(reinterpret_cast<const uint8_t*>(message_.message_id.data()), message_.message_id.size());
  copy->journal_key = digest.Finish("link " + message_.sender, copy->label);
  if (WasStored(copy->dir, copy->journal_key)) {
    Say(kReceiveDone, "dropped <" + message_.message_id + "> for " + copy->label + ": taken already");
    return true;
  }
  copy->writer = SpoolWriter::Begin(copy->dir);
  return copy->writer != nullptr;
}

bool Receiver::Commit(Copy* copy) {
  if (!copy->writer) return true;
  const std::string& dir = copy->dir;
  const std::string& key = copy->journal_key;
  bool committed = !copy->writer->Commit([&](const std::string& id) { return NoteStoring(dir, key, id); }).empty();
  copy->writer.reset();
  return committed;
}

// Tells the sender, through the link back, which recipients this post office does not know.
int Receiver::ReturnUnknown(const std::vector<std::string>& unknown) {
  std::string names;
  for (const std::string& name : unknown) names += (names.empty() ? "" : ", ") + name;
  std::string from, subject;
  link::StreamSender(head_, &from, &subject);
  // Back to the sender as a reply would go.
  const std::string& route = editor_->return_address();
  RouteRecord back;
  int16_t found = route.empty() ? PO_ERR_NO_ROUTE : office_.FindRoute(message_.sender, &back);
  if (found != PO_OK && found != PO_ERR_NO_ROUTE) return Say(kReceiveTryLater, "the routes cannot be read now");
  if (found != PO_OK) return Refuse(kReceiveNoUser, "no such recipient here: " + names);
  std::string text = "Your message \"" + subject + "\" to " + message_.route + " could not be delivered.\r\n\r\n" +
                     "Reason: " + office_.name() + " knows no " + names + ".\r\n";
  std::string stream = link::WithRoute(link::NonDeliveryStream(from, "Undeliverable: " + subject, text, ::time(nullptr)),
                                       route);
  Copy notice{office_.QueueDir(message_.sender), "", route, "", nullptr};
  if (!Begin(&notice) ||
      (notice.writer && !notice.writer->Write(reinterpret_cast<const uint8_t*>(stream.data()), stream.size())) ||
      !Commit(&notice)) {
    return Say(kReceiveTryLater, "the non-delivery notice for " + route + " cannot be stored now");
  }
  return Say(kReceiveDone, "returned <" + message_.message_id + "> for " + names + " to " + route);
}

}  // namespace

int ReceiveLinkMessage(const std::string& post_office, std::FILE* in, std::FILE* log) {
  return Receiver(post_office, log).Run(in);
}

/*
 * Turns an outline of help topics into a binary tree of menu and text nodes linked by 16-bit
 * offsets. Parse cuts the source into lines and lets Header hang each '>' line in the tree, Check
 * then rejects trees the format cannot hold, and Write lays the nodes out in Preorder and fills
 * them in. The tree in topics_ is what the steps share, so Write relies on a Parse that succeeded.
 * The first fault ends the work, and its message goes back to the caller with an empty file.
 */
#include "tools/helpc/help_compiler.h"

#include <algorithm>

#include "platform/kernel/bytes.h"

namespace helpc {
namespace {

struct Topic {
  std::string title;
  int line = 0;   // of its header
  int depth = 0;  // 0 = the root menu, 1 = its topics, ...
  std::vector<std::string> lines;
  // Indexes into the compiler's topics_, not pointers, because that vector moves its elements as
  // it grows.
  std::vector<size_t> children;
  // Place of the node in the file; meaningful only after the first pass of Write.
  size_t offset = 0;
};

bool IsBlank(std::string_view line) { return line.find_first_not_of(" \t") == std::string_view::npos; }

std::string_view TrimRight(std::string_view text) {
  size_t end = text.find_last_not_of(" \t");
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

bool IsMenu(const Topic& topic) { return !topic.children.empty(); }

// The text of a text topic: its lines without the blank ones at either end, joined by CR LF.
std::string TextOf(const Topic& topic) {
  // Only the ends are trimmed; blank lines between two paragraphs stay in the text.
  size_t first = 0;
  size_t last = topic.lines.size();
  while (first < last && IsBlank(topic.lines[first])) ++first;
  while (last > first && IsBlank(topic.lines[last - 1])) --last;
  std::string text;
  for (size_t i = first; i < last; ++i) {
    if (i > first) text += "\r\n";
    text += topic.lines[i];
  }
  return text;
}

// Must agree with what Write stores: a 4-byte head, then either the text or, for each child, a
// 2-byte offset and a title field.
size_t NodeSize(const Topic& topic, const std::string& text) {
  return IsMenu(topic) ? 4 + topic.children.size() * (2 + kTitleFieldBytes) : 4 + text.size();
}

class Compiler {
 public:
  explicit Compiler(const std::string& file_name) : file_name_(file_name) { topics_.push_back(Topic{}); }

  int Parse(std::string_view source) {
    // Its size is one more than the current depth, so a size of 1 means that no header has been
    // seen yet.
    std::vector<size_t> open = {0};  // the topic at each depth on the way to the current one
    int line_number = 0;
    while (!source.empty()) {
      size_t end = source.find('\n');
      std::string_view line = source.substr(0, end);
      source = end == std::string_view::npos ? std::string_view() : source.substr(end + 1);
      ++line_number;
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      // Runs before comments are skipped, so a ';' line must be plain ASCII as well.
      for (char c : line) {
        auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80 || (byte < 0x20 && c != '\t') || byte == 0x7F) {
          return Fail(line_number, "only printable ASCII characters and tabs may be used");
        }
      }
      if (!line.empty() && line[0] == ';') continue;
      if (!line.empty() && line[0] == '>') {
        if (int result = Header(line, line_number, &open); result < 0) return result;
        continue;
      }
      // Drops one leading backslash whatever follows it, so a text line that should begin with a
      // backslash needs two.
      if (!line.empty() && line[0] == '\\') line.remove_prefix(1);  // "\>" and "\;" start a text line
      if (open.size() == 1) {
        if (IsBlank(line)) continue;
        return Fail(line_number, "text before the first topic");
      }
      topics_[open.back()].lines.emplace_back(TrimRight(line));
    }
    return Check();
  }

  int Write(std::vector<uint8_t>* file) {
    std::vector<std::string> texts(topics_.size());
    size_t next = 0;
    // Offsets are settled in a first pass because a menu comes before its children in the file and
    // yet stores where they start.
    for (size_t i : Preorder()) {  // the root comes first, at offset 0
      Topic& topic = topics_[i];
      if (!IsMenu(topic)) texts[i] = TextOf(topic);
      topic.offset = next;
      next += NodeSize(topic, texts[i]);
      if (next > kMaxHelpFileBytes) {
        return Fail(topic.line, "the help file grows past 65536 bytes at this topic; 16-bit offsets reach no further");
      }
    }
    // The zero fill also sets the second byte of each node, which is not written below.
    file->assign(next, 0);
    for (size_t i = 0; i < topics_.size(); ++i) {
      const Topic& topic = topics_[i];
      uint8_t* node = file->data() + topic.offset;
      if (IsMenu(topic)) {
        node[0] = 'M';
        bytes::PutU16(node + 2, static_cast<uint16_t>(topic.children.size()));
        // The titles start after all the offsets: with 3 children the offsets are at node + 4, 6
        // and 8 and the titles begin at node + 10.
        uint8_t* titles = node + 4 + 2 * topic.children.size();
        for (size_t k = 0; k < topic.children.size(); ++k) {
          const Topic& child = topics_[topic.children[k]];
          bytes::PutU16(node + 4 + 2 * k, static_cast<uint16_t>(child.offset));
          bytes::PutText(titles + k * kTitleFieldBytes, kTitleFieldBytes, child.title.c_str());
        }
      } else {
        node[0] = 'T';
        // The cast loses nothing, as Check has refused texts over 65535 bytes.
        bytes::PutU16(node + 2, static_cast<uint16_t>(texts[i].size()));
        std::copy(texts[i].begin(), texts[i].end(), node + 4);
      }
    }
    return 0;
  }

  const std::string& error() const { return error_; }

 private:
  int Header(std::string_view line, int line_number, std::vector<size_t>* open) {
    size_t depth = line.find_first_not_of('>');
    if (depth == std::string_view::npos) depth = line.size();
    std::string_view title = TrimRight(line.substr(depth));
    size_t start = title.find_first_not_of(" \t");
    title = start == std::string_view::npos ? std::string_view() : title.substr(start);
    // A header may go at most one level below the current topic. After a ">" topic the size is 2,
    // so ">>" is accepted and ">>>" fails.
    if (depth > open->size()) {
      return Fail(line_number, "a topic of level " + std::to_string(depth) + " must follow one of level " +
                                   std::to_string(depth - 1));
    }
    if (depth >= static_cast<size_t>(kMaxMenuLevels) + 1) {
      return Fail(line_number, "menus nest at most four levels deep (the root and three below it)");
    }
    if (title.empty()) return Fail(line_number, "a topic needs a title");
    if (title.size() > kMaxTitleLength) {
      return Fail(line_number, "the title \"" + std::string(title) + "\" is longer than 24 characters");
    }
    // Closes the topics at this depth and deeper, which leaves the parent last. With {0, 1, 2}
    // open, a new ">" topic cuts the list to {0}, becomes a child of the root and leaves {0, 3}.
    // The line starts with '>', so depth is at least 1 and the root always stays.
    open->resize(depth);
    size_t parent = open->back();
    Topic topic;
    topic.title = std::string(title);
    topic.line = line_number;
    topic.depth = static_cast<int>(depth);
    topics_.push_back(std::move(topic));
    topics_[parent].children.push_back(topics_.size() - 1);
    open->push_back(topics_.size() - 1);
    return 0;
  }

  // Waits for the end of the source, because a topic with text may still gain children further
  // down.
  int Check() {
    if (topics_[0].children.empty()) return Fail(1, "the help has no topics");
    for (const Topic& topic : topics_) {
      if (topic.depth == 0) continue;
      bool has_text = false;
      for (const auto& line : topic.lines) has_text = has_text || !IsBlank(line);
      if (IsMenu(topic) && has_text) {
        return Fail(topic.line, "the topic \"" + topic.title + "\" has both a text and topics below it");
      }
      if (!IsMenu(topic) && !has_text) return Fail(topic.line, "the topic \"" + topic.title + "\" has no text");
      // Measures the trimmed text with its CR LF pairs, since that is the length the 16-bit field
      // has to hold.
      if (!IsMenu(topic) && TextOf(topic).size() > 0xFFFF) {
        return Fail(topic.line, "the text of \"" + topic.title + "\" is longer than 65535 bytes");
      }
    }
    return 0;
  }

  std::vector<size_t> Preorder() const {
    std::vector<size_t> order;
    std::vector<size_t> stack = {0};
    while (!stack.empty()) {
      size_t i = stack.back();
      stack.pop_back();
      order.push_back(i);
      const auto& children = topics_[i].children;
      // Pushed in reverse so that the first child is popped first. If the root has children 1 and
      // 4, and 1 has 2 and 3, the order is 0, 1, 2, 3, 4.
      for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
    }
    return order;
  }

  // Returns -1 so that callers can record the message and leave in one statement.
  int Fail(int line, const std::string& message) {
    error_ = file_name_ + ":" + std::to_string(line) + ": " + message;
    return -1;
  }

  std::string file_name_;
  std::vector<Topic> topics_;  // [0] is the root menu
  std::string error_;
};

}  // namespace

int CompileHelpSource(std::string_view source, const std::string& file_name, std::vector<uint8_t>* file,
                      std::string* error) {
  Compiler compiler(file_name);
  // Write runs only if Parse returned 0. On failure the file is cleared; on success *error is left
  // as it was.
  if (compiler.Parse(source) < 0 || compiler.Write(file) < 0) {
    *error = compiler.error();
    file->clear();
    return -1;
  }
  return 0;
}

}  // namespace helpc

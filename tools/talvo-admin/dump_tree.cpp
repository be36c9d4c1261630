/*
 * Builds a report as a tree of values and writes it as JSON or as indented text. Objects and
 * arrays share one ordered member list, in which appended elements have an empty key, and both
 * renderings walk it recursively, two blanks deeper at each level. The stream writes a report of
 * the same layout piece by piece: its constructor prints the head, Append adds an element to the
 * closing array, and Finish ends it. They must run in that order, because the separators and
 * brackets depend on the number of elements written so far.
 */
#include "tools/talvo-admin/dump_tree.h"

#include <cstdio>
#include <utility>

#include "platform/kernel/text.h"

namespace {

// Text for a terminal, its lines indented.
std::string PlainText(const std::string& text, int indent) {
  std::string out;
  for (char c : ShownText(text, true)) {
    out.push_back(c);
    if (c == '\n') out += std::string(static_cast<size_t>(indent), ' ');
  }
  return out;
}

}  // namespace

// Members keep the order in which they were added, and a repeated key gives a second member
// instead of replacing the first. Returning *this lets calls be chained.
DumpNode& DumpNode::Add(const std::string& key, DumpNode value) {
  members_.emplace_back(key, std::move(value));
  return *this;
}

DumpNode DumpNode::Text(const std::string& text) {
  DumpNode node(Kind::kText);
  node.text_ = text;
  return node;
}

DumpNode DumpNode::Number(int64_t number) {
  DumpNode node(Kind::kNumber);
  node.number_ = number;
  return node;
}

DumpNode& DumpNode::Add(const std::string& key, const std::string& text) { return Add(key, Text(text)); }

DumpNode& DumpNode::Add(const std::string& key, int64_t number) { return Add(key, Number(number)); }

DumpNode& DumpNode::AddBool(const std::string& key, bool value) {
  DumpNode node(Kind::kBool);
  // A bool is kept in number_ as 1 or 0, and ScalarText turns it back into a word.
  node.number_ = value ? 1 : 0;
  return Add(key, std::move(node));
}

DumpNode& DumpNode::AddNull(const std::string& key) { return Add(key, DumpNode(Kind::kNull)); }

DumpNode& DumpNode::Append(DumpNode value) { return Add(std::string(), std::move(value)); }

// Text, objects and arrays fall to the empty default; the renderers deal with those kinds before
// they call this.
std::string DumpNode::ScalarText() const {
  switch (kind_) {
    case Kind::kNumber: return std::to_string(number_);
    case Kind::kBool: return number_ ? "true" : "false";
    case Kind::kNull: return "null";
    default: return std::string();
  }
}

std::string DumpNode::RenderJson() const {
  std::string out;
  RenderJsonInto(&out, 0);
  return out + "\n";
}

// The caller has already written the indent and the key, so the value starts in mid-line; indent
// serves the lines after the first. No newline follows the value, since a comma may have to come
// next.
void DumpNode::RenderJsonInto(std::string* out, int indent) const {
  if (kind_ == Kind::kText) {
    *out += JsonText(text_);
    return;
  }
  if (kind_ != Kind::kObject && kind_ != Kind::kArray) {
    *out += ScalarText();
    return;
  }
  const bool object = kind_ == Kind::kObject;
  if (members_.empty()) {
    *out += object ? "{}" : "[]";
    return;
  }
  const std::string inner(static_cast<size_t>(indent + 2), ' ');
  *out += object ? "{\n" : "[\n";
  for (size_t i = 0; i < members_.size(); ++i) {
    *out += inner;
    if (object) *out += JsonText(members_[i].first) + ": ";
    members_[i].second.RenderJsonInto(out, indent + 2);
    *out += i + 1 < members_.size() ? ",\n" : "\n";
  }
  *out += std::string(static_cast<size_t>(indent), ' ') + (object ? "}" : "]");
}

std::string DumpNode::RenderText() const {
  std::string out;
  RenderTextInto(&out, 0);
  return out;
}

// Writes the members of this node, so a node without any, such as a lone scalar, gives no output.
void DumpNode::RenderTextInto(std::string* out, int indent) const {
  const std::string pad(static_cast<size_t>(indent), ' ');
  for (size_t i = 0; i < members_.size(); ++i) {
    const auto& [key, value] = members_[i];
    // The dash label brings its own blank while a key's colon does not, hence the extra blank
    // added for objects below.
    const std::string label = kind_ == Kind::kArray ? "- " : key + ":";
    if (value.kind_ == Kind::kObject || value.kind_ == Kind::kArray) {
      if (value.members_.empty()) {
        *out += pad + label + (kind_ == Kind::kArray ? "" : " ") + (value.kind_ == Kind::kArray ? "(none)" : "{}") + "\n";
        continue;
      }
      if (kind_ == Kind::kArray) {
        // "- " takes the place of the indent of the element's first line.
        std::string element;
        // At indent 2 the element's lines begin with four blanks. The first four characters become
        // "  - ", which is just as wide, so the later lines stay aligned with the text after the
        // dash.
        value.RenderTextInto(&element, indent + 2);
        element.replace(0, static_cast<size_t>(indent + 2), pad + "- ");
        *out += element;
        continue;
      }
      *out += pad + label + "\n";
      value.RenderTextInto(out, indent + 2);
    } else if (value.kind_ == Kind::kText) {
      *out += pad + label + (kind_ == Kind::kArray ? "" : " ") + PlainText(value.text_, indent + 2) + "\n";
    } else {
      *out += pad + label + (kind_ == Kind::kArray ? "" : " ") + value.ScalarText() + "\n";
    }
  }
}

// Prints the head at once and, for JSON, leaves the object and its last array open. Every head
// member can end in a comma because the streamed key always follows.
DumpStream::DumpStream(const DumpNode& head, std::string key, bool json, std::FILE* out)
    : key_(std::move(key)), json_(json), out_(out) {
  std::string text;
  if (json_) {
    text = "{\n";
    for (const auto& [name, value] : head.members_) {
      text += "  " + JsonText(name) + ": ";
      value.RenderJsonInto(&text, 2);
      text += ",\n";
    }
    text += "  " + JsonText(key_) + ": [";
  } else {
    head.RenderTextInto(&text, 0);
  }
  std::fputs(text.c_str(), out_);
}

void DumpStream::Append(const DumpNode& element) {
  std::string text;
  if (json_) {
    // The comma goes before an element and not after it, as it is not yet known whether another
    // one will come.
    text = count_ == 0 ? "\n    " : ",\n    ";
    element.RenderJsonInto(&text, 4);
  } else {
    // The key's line waits for the first element, because Finish writes "(none)" on that line when
    // there are none.
    if (count_ == 0) text = key_ + ":\n";
    // As an array element of the whole tree: "- " in place of the first line's indent.
    std::string lines;
    element.RenderTextInto(&lines, 4);
    text += lines.replace(0, 4, "  - ");
  }
  ++count_;
  std::fputs(text.c_str(), out_);
}

// Call it once, after the last Append; without it the JSON stays unclosed. With no elements the
// bracket closes on its own line as "[]", as in the rendering of a whole tree. Text that has
// elements needs no ending.
void DumpStream::Finish() {
  if (json_) std::fputs(count_ == 0 ? "]\n}\n" : "\n  ]\n}\n", out_);
  else if (count_ == 0) std::fputs((key_ + ": (none)\n").c_str(), out_);
}

#include "tools/talvo-admin/dump_tree.h"

#include <cstdio>
#include <utility>

#include "platform/kernel/cp1252.h"

namespace {

void PutUtf8(std::string* out, uint32_t code) {
  if (code < 0x80) {
    out->push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (code >> 6)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xE0 | (code >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

std::string Hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : Utf8FromWindows1252(text)) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          out += "\\u" + Hex(byte, 4);
        } else {
          out.push_back(c);
        }
    }
  }
  return out + "\"";
}

// Text for a terminal: line ends kept, other control bytes shown as \xNN.
std::string PlainText(const std::string& text, int indent) {
  std::string out;
  const std::string utf8 = Utf8FromWindows1252(text);
  for (size_t i = 0; i < utf8.size(); ++i) {
    const char c = utf8[i];
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') continue;
    if (c == '\n') {
      out += "\n" + std::string(static_cast<size_t>(indent), ' ');
    } else if ((byte < 0x20 && c != '\t') || byte == 0x7F) {
      out += "\\x" + Hex(byte, 2);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

std::string Utf8FromWindows1252(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    const char32_t code = platform::Cp1252ToUnicode(byte);
    PutUtf8(&out, code == 0 ? byte : static_cast<uint32_t>(code));
  }
  return out;
}

namespace {

// The code point of the UTF-8 sequence at `at` (moved past it); false for a byte that does not
// begin a whole, shortest-form sequence.
bool NextCodePoint(const std::string& text, size_t* at, uint32_t* code) {
  const auto lead = static_cast<uint8_t>(text[*at]);
  const int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || *at + static_cast<size_t>(length) > text.size()) return false;
  uint32_t value = length == 1 ? lead : lead & (0x7F >> length);
  for (int i = 1; i < length; ++i) {
    const auto next = static_cast<uint8_t>(text[*at + static_cast<size_t>(i)]);
    if ((next & 0xC0) != 0x80) return false;
    value = (value << 6) | (next & 0x3F);
  }
  constexpr uint32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kShortest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
  *at += static_cast<size_t>(length);
  *code = value;
  return true;
}

}  // namespace

bool Windows1252FromUtf8(const std::string& text, std::string* out) {
  std::string converted;
  for (size_t at = 0; at < text.size();) {
    uint32_t code = 0;
    if (!NextCodePoint(text, &at, &code)) {
      *out = text;
      return true;
    }
    const int byte = platform::UnicodeToCp1252(code);
    if (byte < 0) return false;
    converted.push_back(static_cast<char>(byte));
  }
  *out = converted;
  return true;
}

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
  node.number_ = value ? 1 : 0;
  return Add(key, std::move(node));
}

DumpNode& DumpNode::AddNull(const std::string& key) { return Add(key, DumpNode(Kind::kNull)); }

DumpNode& DumpNode::Append(DumpNode value) { return Add(std::string(), std::move(value)); }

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

void DumpNode::RenderJsonInto(std::string* out, int indent) const {
  if (kind_ == Kind::kText) {
    *out += JsonString(text_);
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
    if (object) *out += JsonString(members_[i].first) + ": ";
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

void DumpNode::RenderTextInto(std::string* out, int indent) const {
  const std::string pad(static_cast<size_t>(indent), ' ');
  for (size_t i = 0; i < members_.size(); ++i) {
    const auto& [key, value] = members_[i];
    const std::string label = kind_ == Kind::kArray ? "- " : key + ":";
    if (value.kind_ == Kind::kObject || value.kind_ == Kind::kArray) {
      if (value.members_.empty()) {
        *out += pad + label + (kind_ == Kind::kArray ? "" : " ") + (value.kind_ == Kind::kArray ? "(none)" : "{}") + "\n";
        continue;
      }
      if (kind_ == Kind::kArray) {
        // "- " takes the place of the indent of the element's first line.
        std::string element;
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

DumpStream::DumpStream(const DumpNode& head, std::string key, bool json, std::FILE* out)
    : key_(std::move(key)), json_(json), out_(out) {
  std::string text;
  if (json_) {
    text = "{\n";
    for (const auto& [name, value] : head.members_) {
      text += "  " + JsonString(name) + ": ";
      value.RenderJsonInto(&text, 2);
      text += ",\n";
    }
    text += "  " + JsonString(key_) + ": [";
  } else {
    head.RenderTextInto(&text, 0);
  }
  std::fputs(text.c_str(), out_);
}

void DumpStream::Append(const DumpNode& element) {
  std::string text;
  if (json_) {
    text = count_ == 0 ? "\n    " : ",\n    ";
    element.RenderJsonInto(&text, 4);
  } else {
    if (count_ == 0) text = key_ + ":\n";
    // As an array element of the whole tree: "- " in place of the first line's indent.
    std::string lines;
    element.RenderTextInto(&lines, 4);
    text += lines.replace(0, 4, "  - ");
  }
  ++count_;
  std::fputs(text.c_str(), out_);
}

void DumpStream::Finish() {
  if (json_) std::fputs(count_ == 0 ? "]\n}\n" : "\n  ]\n}\n", out_);
  else if (count_ == 0) std::fputs((key_ + ": (none)\n").c_str(), out_);
}

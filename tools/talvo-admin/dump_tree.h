// What a verb reports, built once as a small tree and rendered either as indented text for
// people or as JSON for scripts, so both forms always say the same.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class DumpNode {
 public:
  enum class Kind { kObject, kArray, kText, kNumber, kBool, kNull };

  static DumpNode Object() { return DumpNode(Kind::kObject); }
  static DumpNode Array() { return DumpNode(Kind::kArray); }
  static DumpNode Text(const std::string& text);
  static DumpNode Number(int64_t number);

  // Members of an object, in the order they are added.
  DumpNode& Add(const std::string& key, DumpNode value);
  DumpNode& Add(const std::string& key, const std::string& text);  // 8-bit text, Windows-1252
  DumpNode& Add(const std::string& key, const char* text) { return Add(key, std::string(text)); }
  DumpNode& Add(const std::string& key, int64_t number);
  DumpNode& AddBool(const std::string& key, bool value);
  DumpNode& AddNull(const std::string& key);
  // Elements of an array.
  DumpNode& Append(DumpNode value);

  // No members or elements.
  bool empty() const { return members_.empty(); }

  std::string RenderText() const;
  std::string RenderJson() const;

 private:
  friend class DumpStream;
  explicit DumpNode(Kind kind) : kind_(kind) {}
  void RenderTextInto(std::string* out, int indent) const;
  void RenderJsonInto(std::string* out, int indent) const;
  std::string ScalarText() const;

  Kind kind_;
  std::string text_;
  int64_t number_ = 0;
  std::vector<std::pair<std::string, DumpNode>> members_;  // arrays leave the keys empty
};

// Prints a report whose last member is a long array one element at a time, exactly as the
// whole tree would render, so a report of any length needs the memory of one element.
class DumpStream {
 public:
  // `head` holds the members before the array, which is named `key`.
  DumpStream(const DumpNode& head, std::string key, bool json, std::FILE* out);
  void Append(const DumpNode& element);
  // Ends the array and the report.
  void Finish();

 private:
  std::string key_;
  bool json_;
  std::FILE* out_;
  size_t count_ = 0;
};

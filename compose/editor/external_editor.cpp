#include "compose/editor/external_editor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "compose/editor/message_editor.h"
#include "compose/envelope/dialog_texts.h"
#include "platform/kernel/host_file.h"
#include "platform/user/display.h"
#include "shell/errors.h"

namespace {

// A folder of its own (mode 0700) holding the one file, so that nobody else can read the text
// or put another file in its place, whether the editor writes in place or renames.
class PrivateFile {
 public:
  PrivateFile() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && base[0] == '/' ? base : "/tmp") + "/talvo-edit-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return;
    folder_ = pattern;
    path_ = folder_ + "/message.txt";
  }
  ~PrivateFile() {
    if (folder_.empty()) return;
    unlink(path_.c_str());
    rmdir(folder_.c_str());
  }
  PrivateFile(const PrivateFile&) = delete;
  PrivateFile& operator=(const PrivateFile&) = delete;
  bool made() const { return !folder_.empty(); }
  const std::string& path() const { return path_; }

 private:
  std::string folder_, path_;
};

std::string WithLineFeeds(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

std::string WithCrLf(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

bool Write(const std::string& path, const std::string& text) {
  platform::host::UniqueFd file = platform::host::CreateExclusive(path, 0600, O_WRONLY);
  return file.valid() && platform::host::WriteAll(file.get(), text.data(), text.size()) && close(file.Release()) == 0;
}

// The file's text, read only as far as a body can hold after the line ends are widened.
bool Read(const std::string& path, std::string* text) {
  platform::host::UniqueFd file = platform::host::OpenRegular(path, O_RDONLY);
  if (!file.valid()) return false;
  std::vector<char> bytes(static_cast<size_t>(kBodyTextLimit) + 1);
  const ssize_t count = platform::host::ReadAll(file.get(), bytes.data(), bytes.size());
  if (count < 0) return false;
  text->assign(bytes.data(), static_cast<size_t>(count));
  return true;
}

std::string EditorCommand() {
  for (const char* name : {"VISUAL", "EDITOR"}) {
    const char* editor = std::getenv(name);
    if (editor != nullptr && editor[0] != '\0') return editor;
  }
  return "vi";
}

}  // namespace

int EditExternally(HWND dialog, int id) {
  PrivateFile file;
  if (!file.made() || !Write(file.path(), WithLineFeeds(ControlText(dialog, id)))) {
    return ReportError(dialog, kExternalEditorFailed);
  }
  // The editor's setting may carry options ("emacs -nw"): the shell splits it, and the file's
  // name goes as an argument of its own.
  std::string script = EditorCommand() + " \"$1\"";
  std::string shell = "sh", option = "-c", name = "sh", path = file.path();
  char* argv[] = {shell.data(), option.data(), script.data(), name.data(), path.data(), nullptr};
  std::string text;
  if (platform::user::RunForegroundProgram(argv) != 0 || !Read(file.path(), &text)) {
    return ReportError(dialog, kExternalEditorFailed);
  }
  text = WithCrLf(text);
  if (text.size() > static_cast<size_t>(kBodyTextLimit)) {
    text.resize(kBodyTextLimit);
    if (text.back() == '\r') text.pop_back();  // no half line end
    ReportError(dialog, kTextCut);
  }
  SetWindowText(GetDlgItem(dialog, id), text.c_str());
  return 0;
}

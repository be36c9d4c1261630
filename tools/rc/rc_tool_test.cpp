// The compiler as the build runs it: a real process on files in a temporary folder.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// The process id in the folder's name keeps test processes that run side by side apart. Tests
// within one process get the same name, so the folder is emptied both before and after each of
// them.
class RcTool : public ::testing::Test {
 protected:
  void SetUp() override {
    tool_ = TALVO_RC_TOOL;  // the path of the built compiler, given by the build
    ASSERT_TRUE(fs::exists(tool_));
    dir_ = fs::temp_directory_path() / ("rc_tool_test_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The stream is a temporary, closed and flushed at the end of the statement, so the text is on
  // disk before the compiler starts.
  void Write(const std::string& name, const std::string& text) { std::ofstream(dir_ / name) << text; }

  // A file that does not exist reads as an empty string.
  std::string Read(const std::string& name) {
    std::ifstream in(dir_ / name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Runs the compiler on script.rc; returns the exit status, stderr in *errors.
  int Compile(std::string* errors) {
    // The command goes through the shell, whose 2> puts the compiler's messages in a file that can
    // be read back.
    std::string command = tool_.string() + " " + (dir_ / "script.rc").string() + " --output " +
                          (dir_ / "out.cpp").string() + " --header " + (dir_ / "out.h").string() +
                          " --include out.h --function Compiled --depfile " + (dir_ / "out.d").string() + " 2>" +
                          (dir_ / "stderr.txt").string();
    int status = std::system(command.c_str());
    *errors = Read("stderr.txt");
    // std::system returns a wait status that has to be unpacked; -1 cannot be mistaken for an exit
    // status, which is 0 to 255.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  fs::path tool_;
  fs::path dir_;
};

TEST_F(RcTool, MalformedScriptFailsWithFileLineAndWritesNoSource) {
  Write("script.rc", "// a script\nD DIALOG 0, 0, 10\nBEGIN\nEND\n");
  std::string errors;
  EXPECT_EQ(Compile(&errors), 1);
  EXPECT_EQ(errors, (dir_ / "script.rc").string() + ":3: expected ',' but found BEGIN\n");
  EXPECT_FALSE(fs::exists(dir_ / "out.cpp"));
}

TEST_F(RcTool, GoodScriptGivesSourceHeaderAndDependencies) {
  Write("ids.h", "#define ID_OK 1\n");
  Write("script.rc", "#include \"ids.h\"\nD DIALOG 0, 0, 40, 16\nBEGIN\n DEFPUSHBUTTON \"Ok\", ID_OK, 0, 0, 16, 8\nEND\n");
  std::string errors;
  ASSERT_EQ(Compile(&errors), 0) << errors;
  EXPECT_EQ(errors, "");
  EXPECT_NE(Read("out.cpp").find("const res::Bundle* Compiled() { return &kBundle; }"), std::string::npos);
  EXPECT_NE(Read("out.h").find("const res::Bundle* Compiled();"), std::string::npos);
  // The script comes first and the file it includes second; the exact comparison fixes that order.
  EXPECT_EQ(Read("out.d"), (dir_ / "out.cpp").string() + ": " + (dir_ / "script.rc").string() + " " +
                               (dir_ / "ids.h").string() + "\n");
}

TEST_F(RcTool, MissingArgumentsShowTheUsage) {
  std::string command = tool_.string() + " 2>" + (dir_ / "stderr.txt").string();
  int status = std::system(command.c_str());
  EXPECT_EQ(WEXITSTATUS(status), 2);
  // rfind with position 0 can match at the start only, so this asks whether stderr begins with the
  // usage text.
  EXPECT_EQ(Read("stderr.txt").rfind("usage: talvo_rc", 0), 0u);
}

}  // namespace

// The process-wide directories and environment expansion.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/path.h"
#include "files_support.h"
#include "platform/environment.h"
#include "platform/file_system.h"

namespace {

using files_test::ExecutableDirectory;
using files_test::GetFile;
using files_test::RunHelper;

// Compares the start-up directories, the command interpreter text and the expansion of %NAME% text
// with what the system reports. Start-up values are fixed once for a process, so cases that need
// other variables go through Probe: EnvironmentWith builds a changed environment block, a helper
// program starts with it and writes three lines, and Probe reads them back. The plain tests work
// on this process's own variables and put back or remove what they set. The fixture adds a scratch
// directory for the tests that need files.
class EnvironmentTest : public files_test::ScratchTest {};

TEST(Environment, StartupValuesOfThisProcess) {
    // The test environment ran the set-up before any test.
    char windows[MAX_PATH] = {};
    GetWindowsDirectoryA(windows, MAX_PATH);
    EXPECT_STREQ(WindowsDirectory().CStr(), windows);

    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    std::string expected(temp);
    // GetTempPathA ends its result with a backslash, so one is dropped from the expected text. The
    // length check keeps a drive root such as "C:\", which is exactly three characters, whole.
    if (expected.size() > 3 && expected.back() == '\\') expected.pop_back();
    EXPECT_STREQ(TemporaryDirectory().CStr(), expected.c_str());
    EXPECT_FALSE(TemporaryDirectory().EndsWith('\\'));
    EXPECT_TRUE(DirectoryExists(TemporaryDirectory().CStr()));

    char comspec[MAX_PATH] = {};
    ASSERT_GT(GetEnvironmentVariableA("COMSPEC", comspec, MAX_PATH), 0u);
    std::string interpreter(comspec);
    // A blank, tab, CR or LF in the path calls for quotes, because a command line would otherwise
    // split there.
    if (interpreter.find_first_of(" \r\n\t") != std::string::npos) {
        interpreter = "\"" + interpreter + "\"";
    }
    EXPECT_STREQ(CommandInterpreter().CStr(), interpreter.c_str());
}

TEST(Environment, SetUpRunsOnce) {
    String before = CommandInterpreter();
    char saved[MAX_PATH] = {};
    GetEnvironmentVariableA("COMSPEC", saved, MAX_PATH);
    // A second set-up that read the variable again would pick up this path. The saved value goes
    // back before the check, so a failure does not leave later tests with the wrong interpreter.
    SetEnvironmentVariableA("COMSPEC", "C:\\other\\shell.exe");
    StartupSetup();
    SetEnvironmentVariableA("COMSPEC", saved);
    EXPECT_TRUE(CommandInterpreter().Equals(before)) << CommandInterpreter().CStr();
}

// An environment block of this process's variables, with `changes` applied
// ("NAME=value" replaces or adds, "NAME=" alone removes).
std::vector<char> EnvironmentWith(const std::vector<std::string>& changes) {
    std::vector<std::string> entries;
    char* block = GetEnvironmentStringsA();
    // The block is a run of zero-terminated strings closed by an empty one. The entries are copied
    // out before the block is freed.
    for (const char* p = block; *p; p += strlen(p) + 1) entries.push_back(p);
    FreeEnvironmentStringsA(block);
    for (const std::string& change : changes) {
        // The name keeps its "=", so "TMP=" cannot match an entry that starts with "TMPDIR=".
        std::string name = change.substr(0, change.find('=') + 1);
        std::vector<std::string> kept;
        for (const std::string& entry : entries) {
            if (_strnicmp(entry.c_str(), name.c_str(), name.size()) != 0) kept.push_back(entry);
        }
        // "COMSPEC=" is no longer than its name and only removes; "COMSPEC=   " has 11 characters
        // against 8 and is added with its blanks.
        if (change.size() > name.size()) kept.push_back(change);
        entries = kept;
    }
    std::vector<char> result;
    for (const std::string& entry : entries) {
        result.insert(result.end(), entry.begin(), entry.end());
        result.push_back(0);
    }
    // The extra zero is the empty string that ends the block.
    result.push_back(0);
    return result;
}

// Lines written by the probe: Windows directory, interpreter, temporary directory.
std::vector<std::string> Probe(const std::string& output, const std::vector<std::string>& changes) {
    std::vector<char> environment = EnvironmentWith(changes);
    std::string line = "\"" + ExecutableDirectory() + "\\environment_probe.exe\" \"" + output + "\"";
    int code = RunHelper(line, environment.data(), 20000);
    EXPECT_EQ(code, 0) << line;
    std::vector<std::string> lines;
    std::string text = GetFile(output);
    // A last line without CR LF still counts: its end becomes the text's size, and the next start
    // lies beyond it.
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

TEST_F(EnvironmentTest, InterpreterIsQuotedWhenItHoldsABlank) {
    auto lines = Probe(In("probe.txt"), {"COMSPEC=C:\\Program Files\\Shell\\sh.exe"});
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "\"C:\\Program Files\\Shell\\sh.exe\"");
    lines = Probe(In("probe.txt"), {"COMSPEC=C:\\Shell\\sh.exe"});
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "C:\\Shell\\sh.exe");
}

TEST_F(EnvironmentTest, InterpreterFallsBackToCommandComBesideWindows) {
    // Unset, and set to blanks: both give the Windows directory's command.com.
    for (const char* change : {"COMSPEC=", "COMSPEC=   "}) {
        auto lines = Probe(In("probe.txt"), {change});
        ASSERT_EQ(lines.size(), 3u) << change;
        EXPECT_EQ(lines[1], std::string(WindowsDirectory().CStr()) + "\\command.com") << change;
    }
}

TEST_F(EnvironmentTest, TemporaryDirectoryLosesOneTrailingBackslash) {
    std::string temp = In("my temp");
    ASSERT_TRUE(CreateDirectoryA(temp.c_str(), nullptr));
    // Both variables are set, so the result does not depend on which one the system looks at
    // first.
    auto lines = Probe(In("probe.txt"), {"TMP=" + temp + "\\", "TEMP=" + temp + "\\"});
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], temp);
    // A drive root keeps its backslash: "C:" alone would mean C's current directory.
    lines = Probe(In("probe.txt"), {"TMP=C:\\", "TEMP=C:\\"});
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], "C:\\");
}

TEST(Environment, ExpandEnvironmentText) {
    SetEnvironmentVariableA("VELT_TEST_DIR", "C:\\Velt Dir");
    // The second use is in lower case, since variable names ignore letter case.
    String text("%VELT_TEST_DIR%\\sub;%velt_test_dir%");
    EXPECT_TRUE(ExpandEnvironmentText(text));
    EXPECT_STREQ(text.CStr(), "C:\\Velt Dir\\sub;C:\\Velt Dir");

    // Unknown variables stay as they are.
    text = "%VELT_NO_SUCH_VARIABLE%\\x";
    EXPECT_TRUE(ExpandEnvironmentText(text));
    EXPECT_STREQ(text.CStr(), "%VELT_NO_SUCH_VARIABLE%\\x");

    text = String();
    EXPECT_TRUE(ExpandEnvironmentText(text));
    EXPECT_TRUE(text.IsEmpty());

    // An expansion that fits 31,999 characters with its terminator is whole;
    // a longer one fails and leaves the text as it was.
    std::string value(15999, 'v');
    SetEnvironmentVariableA("VELT_TEST_LONG", value.c_str());
    // Twice 15,999 is 31,998 characters, or 31,999 with the terminator. The "ab" added below
    // brings that to 32,001.
    text = "%VELT_TEST_LONG%%VELT_TEST_LONG%";
    EXPECT_TRUE(ExpandEnvironmentText(text));
    EXPECT_EQ(text.Length(), 31998);
    text = "%VELT_TEST_LONG%%VELT_TEST_LONG%ab";
    EXPECT_FALSE(ExpandEnvironmentText(text));
    EXPECT_STREQ(text.CStr(), "%VELT_TEST_LONG%%VELT_TEST_LONG%ab");
    SetEnvironmentVariableA("VELT_TEST_LONG", nullptr);
    SetEnvironmentVariableA("VELT_TEST_DIR", nullptr);
}

}  // namespace

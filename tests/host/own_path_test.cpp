/*
 * Checks two steps: deriving the installer's path from a command line, and opening that path with
 * the module's path as second choice. The opening tests replace file access with a scripted
 * SelfOpener that hands out prepared results and records each path it gets. They can therefore
 * check the result, the path reported and the order of attempts without any real files.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/file_result.h"
#include "driver/own_path.h"

namespace {

TEST(InstallerPath, FromTheProcessCommandLine) {
    // Unquoted, the path ends at the first space after leading blanks; quoted, it runs to the
    // closing quote or the end of the text. A doubled quote inside quotes yields one quote
    // character. A last component without a dot gets ".EXE", and so does the module name:
    // "M:\dir\m" becomes "M:\dir\m.EXE".
    struct Case {
        const char* commandLine;
        const char* module;
        const char* path;
    } cases[] = {
        {"C:\\setup.exe /a", "M:\\m.exe", "C:\\setup.exe"},
        {"  \t C:\\setup.exe", "M:\\m.exe", "C:\\setup.exe"},
        {"\"C:\\My Dir\\setup.exe\" /a", "M:\\m.exe", "C:\\My Dir\\setup.exe"},
        {"\"C:\\My Dir\\setup\" /a", "M:\\m.exe", "C:\\My Dir\\setup.EXE"},
        {"C:\\setup /a", "M:\\m.exe", "C:\\setup.EXE"},
        // A dot in a directory name is no extension.
        {"C:\\v1.2\\setup", "M:\\m.exe", "C:\\v1.2\\setup.EXE"},
        {"\"C:\\a\"\"b\\setup.exe\"", "M:\\m.exe", "C:\\a\"b\\setup.exe"},
        {"\"C:\\unclosed\\setup.exe", "M:\\m.exe", "C:\\unclosed\\setup.exe"},
        // Nothing left: the module file name.
        {"   ", "M:\\dir\\m.exe", "M:\\dir\\m.exe"},
        {"", "M:\\dir\\m", "M:\\dir\\m.EXE"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(InstallerPathFromCommandLine(c.commandLine, c.module).CStr(), c.path)
            << c.commandLine;
    }
}

// Records the paths tried and answers from a script of results.
class ScriptedOpener : public SelfOpener {
public:
    explicit ScriptedOpener(std::vector<int> results) : results_(std::move(results)) {}
    int Open(const String& path) override {
        tried.emplace_back(path.CStr());
        // Each call uses up one scripted result; once the script is empty, further calls succeed.
        int r = results_.empty() ? FileOk : results_.front();
        if (!results_.empty()) results_.erase(results_.begin());
        return r;
    }
    std::vector<std::string> tried;

private:
    std::vector<int> results_;
};

TEST(OpenOwnExecutable, CommandLinePathFirst) {
    ScriptedOpener opener({FileOk});
    OwnFileOpen r = OpenOwnExecutable("C:\\a.exe", "C:\\module.exe", opener);
    EXPECT_EQ(r.Result, FileOk);
    EXPECT_STREQ(r.Path.CStr(), "C:\\a.exe");
    EXPECT_EQ(opener.tried, (std::vector<std::string>{"C:\\a.exe"}));
}

TEST(OpenOwnExecutable, FallsBackToTheModulePath) {
    ScriptedOpener opener({FileNotFound, FileOk});
    OwnFileOpen r = OpenOwnExecutable("C:\\a.EXE", "C:\\module.exe", opener);
    EXPECT_EQ(r.Result, FileOk);
    EXPECT_STREQ(r.Path.CStr(), "C:\\module.exe");
    EXPECT_EQ(opener.tried, (std::vector<std::string>{"C:\\a.EXE", "C:\\module.exe"}));
}

TEST(OpenOwnExecutable, BothFailingGivesTheErrorCodeOneText) {
    // Two different failures show which one is reported: FileLocked, from the second attempt,
    // together with the module path.
    ScriptedOpener opener({FileNoDirectory, FileLocked});
    OwnFileOpen r = OpenOwnExecutable("C:\\gone\\a.exe", "C:\\module.exe", opener);
    EXPECT_EQ(r.Result, FileLocked);
    EXPECT_STREQ(OwnFileOpenFailureText(r).CStr(),
                 "Error code 1: The Orvanta could not open itself.\r\n"
                 "Filename: C:\\module.exe\r\n"
                 "Error #5: The file is locked by another application.");
}

}  // namespace

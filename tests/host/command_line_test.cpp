#include <gtest/gtest.h>

#include "driver/command_line.h"

namespace {

std::vector<std::string> Atoms(const char* text) {
    String line(text);
    std::vector<std::string> atoms;
    for (;;) {
        String atom = NextAtom(line);
        if (atom.IsEmpty()) break;
        atoms.emplace_back(atom.CStr());
    }
    return atoms;
}

TEST(NextAtom, SplitsAndKeepsQuotedSections) {
    struct Case {
        const char* line;
        std::vector<std::string> atoms;
    } cases[] = {
        {"", {}},
        {" \t\r\n ", {}},
        {"/a", {"/a"}},
        {"  /a \t-b\r\n/c  ", {"/a", "-b", "/c"}},
        {"/d:\"C:\\My Programs\\Tool\" /a", {"/d:\"C:\\My Programs\\Tool\"", "/a"}},
        // An unclosed quoted section runs to the end and is closed there.
        {"/d:\"C:\\Tool", {"/d:\"C:\\Tool\""}},
        {"/d:\"C:\\My Tool /a", {"/d:\"C:\\My Tool /a\""}},
        // A doubled quote inside a section stands for one quote character.
        {"/n:\"say \"\"hi\"\"\" x", {"/n:\"say \"hi\"\"", "x"}},
        // Collection goes on after a closed section.
        {"a\"b c\"d e", {"a\"b c\"d", "e"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Atoms(c.line), c.atoms) << "line: " << c.line;
    }
}

TEST(NextAtom, RemovesTheAtomAndItsSeparator) {
    String line("/a  /b");
    EXPECT_STREQ(NextAtom(line).CStr(), "/a");
    EXPECT_STREQ(line.CStr(), " /b");
}

struct Parsed {
    CommandLineResult result;
    InstallContext context;
};

Parsed Parse(const char* line) {
    Parsed p;
    p.result = ParseCommandLine(line, p.context);
    return p;
}

TEST(ParseCommandLine, SetsRunModeFields) {
    Parsed p = Parse(
        "/A /d:\"C:\\My Programs\\Tool\" -n:Widget /r:\"notepad.exe `readme.txt`\" "
        "/b1:\"echo one~~echo two\" /B2:\"x\" -b3:\"y`z`\"");
    ASSERT_TRUE(p.result.Ok) << p.result.UsageMessage.CStr();
    EXPECT_TRUE(p.context.AutomaticMode);
    EXPECT_FALSE(p.context.UninstallMode);
    EXPECT_STREQ(p.context.InstallDirectory.CStr(), "C:\\My Programs\\Tool");
    EXPECT_STREQ(p.context.ProductName.CStr(), "Widget");
    EXPECT_STREQ(p.context.LaunchOnExit.CStr(), "notepad.exe \"readme.txt\"");
    EXPECT_STREQ(p.context.BatchAdditions[0].CStr(), "echo one\r\necho two");
    EXPECT_STREQ(p.context.BatchAdditions[1].CStr(), "x");
    EXPECT_STREQ(p.context.BatchAdditions[2].CStr(), "y\"z\"");
}

TEST(ParseCommandLine, DirectoryQuotingForms) {
    struct Case {
        const char* line;
        const char* directory;
    } cases[] = {
        {"/d:C:\\Tool", "C:\\Tool"},
        {"/d:\"C:\\Tool\"", "C:\\Tool"},
        {"/d:\"C:\\Tool", "C:\\Tool"},  // closed at the end of the line
        {"/D:\"C:\\My Programs\\Tool\"", "C:\\My Programs\\Tool"},
        {"/d:", ""},
        {"/d:\"", ""},  // the supplied closing quote makes an empty quoted value
        {"/d:C:\\a /d:C:\\b", "C:\\b"},  // a later atom replaces an earlier one
        {"/d:x\"y\"", "x\"y\""},        // quotes removed only when they enclose the value
    };
    for (const Case& c : cases) {
        Parsed p = Parse(c.line);
        ASSERT_TRUE(p.result.Ok) << c.line;
        EXPECT_STREQ(p.context.InstallDirectory.CStr(), c.directory) << c.line;
    }
}

TEST(ParseCommandLine, AutomaticModeSpellings) {
    for (const char* line : {"/A", "-a", "/a"}) {
        Parsed p = Parse(line);
        EXPECT_TRUE(p.result.Ok && p.context.AutomaticMode) << line;
    }
}

TEST(ParseCommandLine, UninstallForms) {
    struct Case {
        const char* line;
        bool mode;
        const char* name;
    } cases[] = {
        {"/u", true, ""},
        {"/uninstall", true, ""},
        {"/U:\"My Product\"", true, "My Product"},
        {"-u:Product", true, "Product"},
        {"/u:\"First\" /u", true, "First"},  // a name-less /u keeps the name
        {"/a", false, ""},
    };
    for (const Case& c : cases) {
        Parsed p = Parse(c.line);
        ASSERT_TRUE(p.result.Ok) << c.line;
        EXPECT_EQ(p.context.UninstallMode, c.mode) << c.line;
        EXPECT_STREQ(p.context.UninstallName.CStr(), c.name) << c.line;
    }
}

TEST(ParseCommandLine, RefusesBadAtomsWithTheirMessage) {
    struct Case {
        const char* line;
        const char* message;
    } cases[] = {
        {"/ab", "Illegal command line atom:\nab"},
        {"x", "Unexpected command line parameter:\nx"},
        {"/a \"quoted word\"", "Unexpected command line parameter:\n\"quoted word\""},
        // Without its opening quote /r matches no prefix.
        {"/r:notepad.exe", "Illegal command line atom:\nr:notepad.exe"},
        {"/b4:\"x\"", "Illegal command line atom:\nb4:\"x\""},
        {"/a /q /ab", "Illegal command line atom:\nq"},  // the first bad atom is reported
    };
    for (const Case& c : cases) {
        Parsed p = Parse(c.line);
        EXPECT_FALSE(p.result.Ok) << c.line;
        EXPECT_STREQ(p.result.UsageMessage.CStr(), c.message) << c.line;
    }
}

TEST(ParseCommandLine, LoneSwitchCharactersAreIgnored) {
    Parsed p = Parse("/ - /a");
    EXPECT_TRUE(p.result.Ok);
    EXPECT_TRUE(p.context.AutomaticMode);
}

TEST(ParseCommandLine, OnlyNineteenAtomsAreExamined) {
    std::string nineteen;
    for (int i = 0; i < 19; ++i) nineteen += "/a ";
    Parsed ignored = Parse((nineteen + "/bad").c_str());
    EXPECT_TRUE(ignored.result.Ok) << "the twentieth atom must not be examined";

    std::string eighteen;
    for (int i = 0; i < 18; ++i) eighteen += "/a ";
    Parsed reported = Parse((eighteen + "/bad").c_str());
    EXPECT_FALSE(reported.result.Ok);
    EXPECT_STREQ(reported.result.UsageMessage.CStr(), "Illegal command line atom:\nbad");
}

TEST(ArgumentsAfterProgramName, SkipsTheNameAndTheBlanksAfterIt) {
    struct Case {
        const char* line;
        const char* arguments;
    } cases[] = {
        {"setup.exe /a", "/a"},
        {"setup.exe", ""},
        {"setup.exe \t /d:\"C:\\x y\" /a", "/d:\"C:\\x y\" /a"},
        {"\"C:\\Program Files\\setup.exe\" /a", "/a"},
        {"\"C:\\Program Files\\setup.exe\"/a", ""},
        {"C:\\a\" b\"\\setup.exe /u:\"P\"", "/u:\"P\""},
        {"\"C:\\unclosed quote /a", ""},
        {"C:\\Donn\xe9\xe9s\\setup.exe /a", "/a"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(ArgumentsAfterProgramName(c.line), c.arguments) << c.line;
    }
    EXPECT_STREQ(ArgumentsAfterProgramName(nullptr), "");
}

}  // namespace

/*
 * Pins down how a setup command line is cut into atoms and turned into settings. The first tests
 * drive NextAtom directly, which takes one atom off the front of a line it shortens. The
 * ParseCommandLine tests then go through Parse, which pairs the returned result with the context
 * the parser filled, so a case can check both, even after a refusal. The last test covers the step
 * that comes before parsing: finding where the program's own name ends. Most tests are tables
 * whose failure output carries the input line, so a new case is usually one more row.
 */
#include <gtest/gtest.h>

#include "driver/command_line.h"

namespace {

// Calls NextAtom on the same shrinking line until it returns an empty atom, which is taken to mean
// that nothing is left. That works because quotes stay in the atom: even a bare pair of quotes
// comes back as two characters and does not end the loop.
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
    // Atoms are compared with their quotes still in place, since removing them is left to the
    // parser. In the doubled-quote row the value ends in three quotes: the first two collapse into
    // one character and the third closes the section, so the atom ends in two.
    for (const Case& c : cases) {
        EXPECT_EQ(Atoms(c.line), c.atoms) << "line: " << c.line;
    }
}

TEST(NextAtom, TellsAnAtomQuotedAsAWhole) {
    struct Case {
        const char* line;
        bool whole;
    } cases[] = {
        {"\"/d:C:\\My Tool\"", true},
        {"\"/d:C:\\My Tool", true},  // closed at the end of the line
        {"\"/n:say \"\"hi\"\"\" x", true},
        {"/d:\"C:\\My Tool\"", false},
        {"\"/d:C:\\a\"b", false},
        {"\"/d:a\"\"b\"", true},  // a doubled quote inside the one section
        {"/a", false},
    };
    for (const Case& c : cases) {
        String line(c.line);
        // Starts the flag at the opposite of the expected value, so a NextAtom that never writes
        // it fails in both the true and the false rows.
        bool whole = !c.whole;
        NextAtom(line, &whole);
        EXPECT_EQ(whole, c.whole) << "line: " << c.line;
    }
}

TEST(NextAtom, RemovesTheAtomAndItsSeparator) {
    // Two blanks separate the atoms, but only one goes with the first atom. The other stays at the
    // front of the line, where the next call skips it as leading white space.
    String line("/a  /b");
    EXPECT_STREQ(NextAtom(line).CStr(), "/a");
    EXPECT_STREQ(line.CStr(), " /b");
}

struct Parsed {
    CommandLineResult result;
    InstallContext context;
};

// Each call begins with a new context, so no setting can leak from one case into the next.
Parsed Parse(const char* line) {
    Parsed p;
    p.result = ParseCommandLine(line, p.context);
    return p;
}

TEST(ParseCommandLine, SetsRunModeFields) {
    // Mixes both switch characters and both letter cases. Inside the values a backquote becomes a
    // double quote and ~~ becomes a carriage return and line feed, while switches b1 to b3 land in
    // array slots 0 to 2.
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

// A switch quoted as a whole, as programs quote an argument with blanks,
// means what the switch with its value quoted means.
TEST(ParseCommandLine, SwitchQuotedAsAWholeIsTheValueQuoted) {
    struct Case {
        const char* whole;
        const char* valueQuoted;
    } cases[] = {
        {"\"/d:C:\\Program Files\\X\"", "/d:\"C:\\Program Files\\X\""},
        {"\"-D:C:\\Program Files\\X\"", "-D:\"C:\\Program Files\\X\""},
        {"\"/d:C:\\Unclosed Tool", "/d:\"C:\\Unclosed Tool\""},
        {"\"/n:My Product\"", "/n:\"My Product\""},
        {"\"/n:say \"\"hi\"\"\"", "/n:\"say \"\"hi\"\"\""},
        {"\"/u:My Product\"", "/u:\"My Product\""},
        {"\"/r:notepad.exe `read me.txt`\"", "/r:\"notepad.exe `read me.txt`\""},
        {"\"/b1:echo one~~echo two\"", "/b1:\"echo one~~echo two\""},
        {"\"/B3:echo x y\"", "/B3:\"echo x y\""},
    };
    for (const Case& c : cases) {
        Parsed whole = Parse(c.whole);
        Parsed quoted = Parse(c.valueQuoted);
        // Both forms must parse before the fields are compared; otherwise two refused lines with
        // equally empty contexts would count as a match.
        ASSERT_TRUE(whole.result.Ok) << c.whole << ": " << whole.result.UsageMessage.CStr();
        ASSERT_TRUE(quoted.result.Ok) << c.valueQuoted;
        const InstallContext& a = whole.context;
        const InstallContext& b = quoted.context;
        EXPECT_STREQ(a.InstallDirectory.CStr(), b.InstallDirectory.CStr()) << c.whole;
        EXPECT_STREQ(a.ProductName.CStr(), b.ProductName.CStr()) << c.whole;
        EXPECT_EQ(a.UninstallMode, b.UninstallMode) << c.whole;
        EXPECT_STREQ(a.UninstallName.CStr(), b.UninstallName.CStr()) << c.whole;
        EXPECT_STREQ(a.LaunchOnExit.CStr(), b.LaunchOnExit.CStr()) << c.whole;
        // Compares all three slots for every row, so a value stored under the wrong number is
        // noticed too.
        for (int i = 0; i < 3; ++i) {
            EXPECT_STREQ(a.BatchAdditions[i].CStr(), b.BatchAdditions[i].CStr()) << c.whole;
        }
    }
    // Repeats the whole-quoted form behind another atom, with the flag and the directory both
    // expected from one line.
    Parsed p = Parse("/a \"/d:C:\\Program Files\\X\"");
    EXPECT_TRUE(p.context.AutomaticMode);
    EXPECT_STREQ(p.context.InstallDirectory.CStr(), "C:\\Program Files\\X");
}

// Only a switch with a value takes the other quoting: everything else
// quoted as a whole is still a parameter the stub does not know.
TEST(ParseCommandLine, OtherAtomsQuotedAsAWholeStayUnexpected) {
    // Each entry misses the value form in its own way: no value after the letter, no switch
    // character inside the quotes, text after the closing quote, or nothing between the quotes.
    for (const char* line : {"\"/a\"", "\"/u\"", "\"d:C:\\X\"", "\"/d:C:\\a b\"c", "\"\""}) {
        Parsed p = Parse(line);
        EXPECT_FALSE(p.result.Ok) << line;
        std::string message = p.result.UsageMessage.CStr();
        // Searching backwards from position 0 can only match at the very start, so this is a
        // prefix test; the atom quoted after the line feed is not compared.
        EXPECT_EQ(message.rfind("Unexpected command line parameter:\n", 0), 0u) << line;
    }
}

// After the first bad atom the rest is examined for /a alone: an automatic
// run never waits at the usage box. The atom limit still holds.
TEST(ParseCommandLine, AutomaticModeIsFoundBehindABadAtom) {
    // The last line holds a well-formed /d behind the bad atom, and the directory must still come
    // out empty: of the atoms after a refusal, only /a has an effect.
    for (const char* line : {"/ab /a", "x -A", "/ab /q /d:C:\\X /a"}) {
        Parsed p = Parse(line);
        EXPECT_FALSE(p.result.Ok) << line;
        EXPECT_TRUE(p.context.AutomaticMode) << line;
        EXPECT_TRUE(p.context.InstallDirectory.IsEmpty()) << line;
    }
    std::string eighteen;
    // Fills the first eighteen places with /d, not /a, so the automatic flag can only come from
    // the final atom. The bad atom is then the nineteenth and /a the twentieth, just past the
    // limit.
    for (int i = 0; i < 18; ++i) eighteen += "/d:x ";
    Parsed late = Parse((eighteen + "/bad /a").c_str());
    EXPECT_FALSE(late.result.Ok);
    EXPECT_FALSE(late.context.AutomaticMode) << "the twentieth atom must not be examined";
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
    // A bare /u and a /u with a name both turn the mode on; the name is checked in every row so
    // that a mode set without one is seen to leave it empty.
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
    // The expected texts show which part of the atom is reported: an illegal switch appears
    // without its switch character, while an unexpected parameter appears whole, including its
    // quotes.
    for (const Case& c : cases) {
        Parsed p = Parse(c.line);
        EXPECT_FALSE(p.result.Ok) << c.line;
        EXPECT_STREQ(p.result.UsageMessage.CStr(), c.message) << c.line;
    }
}

TEST(ParseCommandLine, LoneSwitchCharactersAreIgnored) {
    // The trailing /a proves that parsing carries on past the lone characters instead of stopping
    // at them.
    Parsed p = Parse("/ - /a");
    EXPECT_TRUE(p.result.Ok);
    EXPECT_TRUE(p.context.AutomaticMode);
}

TEST(ParseCommandLine, OnlyNineteenAtomsAreExamined) {
    std::string nineteen;
    for (int i = 0; i < 19; ++i) nineteen += "/a ";
    Parsed ignored = Parse((nineteen + "/bad").c_str());
    EXPECT_TRUE(ignored.result.Ok) << "the twentieth atom must not be examined";

    // With one filler fewer the same bad atom becomes the nineteenth and is reported, so the two
    // halves fix the limit from both sides.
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
    // The name ends at the first blank outside quotes, and quotes may open in the middle of it.
    // Text glued to a closing quote therefore still belongs to the name, and an unclosed quote
    // swallows the whole line. The row with bytes above 0x7F covers characters that are negative
    // where char is signed.
    for (const Case& c : cases) {
        EXPECT_STREQ(ArgumentsAfterProgramName(c.line), c.arguments) << c.line;
    }
    // A null line must give an empty string, not a null pointer; EXPECT_STREQ treats the two as
    // different.
    EXPECT_STREQ(ArgumentsAfterProgramName(nullptr), "");
}

}  // namespace

// The stub's start-up as a user meets it: bad switches end in the usage box,
// a stub without an archive explains itself, and the program's own path is
// found even when the command line names something else.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "e2e/stub_run.h"

namespace {

using e2e::ExpectFatalBox;
using e2e::kExitBadCommandLine;
using e2e::kExitDamaged;
using e2e::kNoArchiveText;
using e2e::Quoted;
using e2e::StubPath;
using e2e::UsageText;

struct UsageCase {
    const char* Name;
    const char* Arguments;
    const char* Message;
};

// ctest lists each case under this name.
void PrintTo(const UsageCase& c, std::ostream* out) { *out << c.Name; }

class UsageBox : public testing::TestWithParam<UsageCase> {};

TEST_P(UsageBox, ShowsMessageAndUsage) {
    const UsageCase& c = GetParam();
    EXPECT_TRUE(ExpectFatalBox(StubPath(), Quoted(StubPath()) + " " + c.Arguments,
                               UsageText(c.Message), kExitBadCommandLine));
}

INSTANTIATE_TEST_SUITE_P(
    Atoms, UsageBox,
    testing::Values(
        UsageCase{"IllegalAtom", "/ab", "Illegal command line atom:\nab"},
        UsageCase{"BareWord", "x", "Unexpected command line parameter:\nx"},
        UsageCase{"UninstallWithoutName", "/u", "Product name required"},
        // A lone "/" is skipped; "-" works like "/" and the rest keeps its case.
        UsageCase{"DashAfterLoneSlash", "/ -Ab", "Illegal command line atom:\nAb"},
        // Without the opening quote /r: is no known prefix.
        UsageCase{"RunWithoutQuote", "/r:notepad.exe", "Illegal command line atom:\nr:notepad.exe"},
        // A quoted section keeps its blanks, so the bare word is the whole of it.
        UsageCase{"QuotedBareWord", "/d:C:\\Tool \"two words\"",
                  "Unexpected command line parameter:\n\"two words\""}));

TEST(NoArchive, PlainStubExplainsItself) {
    EXPECT_TRUE(ExpectFatalBox(StubPath(), Quoted(StubPath()), kNoArchiveText, kExitDamaged));
}

// Nineteen atoms that are valid and do not uninstall; blanks inside quotes,
// tabs between atoms, and lone switch characters each count as what they are.
std::string NineteenValidAtoms() {
    return "/d:\"C:\\My Programs\\Tool\" /n:\"Product Name\"\t-D:C:\\Tool /N:x / -"
           " /r:\"notepad.exe `readme.txt`\" /b1:\"echo one~~echo two\" /b2:\"x\" /b3:\"y\""
           " /d:C:\\A /d:C:\\B /n:a /n:b  /b1:\"c d\" -b2:\"e\" -n:\"f g\" -d:\"h\" /n:last";
}

TEST(TwentyAtoms, TwentiethIsNeverExamined) {
    for (const char* twentieth : {"/zz", "bare", "/u"}) {
        SCOPED_TRACE(twentieth);
        EXPECT_TRUE(ExpectFatalBox(
            StubPath(), Quoted(StubPath()) + " " + NineteenValidAtoms() + " " + twentieth,
            kNoArchiveText, kExitDamaged));
    }
}

TEST(TwentyAtoms, NineteenthIsExamined) {
    // The first eighteen valid atoms, then an illegal nineteenth.
    std::string atoms = NineteenValidAtoms();
    atoms = atoms.substr(0, atoms.rfind(' '));
    EXPECT_TRUE(ExpectFatalBox(StubPath(), Quoted(StubPath()) + " " + atoms + " /zz /a",
                               UsageText("Illegal command line atom:\nzz"), kExitBadCommandLine));
}

// The process is the stub, but its command line starts with a path that does
// not exist: the stub opens its module file instead.
TEST(OwnPath, BogusCommandLinePathFallsBackToModule) {
    for (const char* line : {"\"C:\\no such dir\\setup.exe\"", "\"C:\\no such dir\\setup\"",
                             "C:\\nowhere\\setup.exe", "C:\\nowhere\\setup",
                             "C:\\nowhere\\setup.exe /d:C:\\Tool", "\"\" /n:x"}) {
        SCOPED_TRACE(line);
        EXPECT_TRUE(ExpectFatalBox(StubPath(), line, kNoArchiveText, kExitDamaged));
    }
}

}  // namespace

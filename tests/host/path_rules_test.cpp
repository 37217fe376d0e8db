/*
 * Checks the text rules for putting a directory into PATH and taking it out again, in two places:
 * a line of a boot file and an entry of a semicolon-separated value. Both kinds of function edit
 * the String passed in and return whether they changed it, so the tests check the flag and the
 * text together. The central rule is symmetry: adding twice has no further effect, and a removal
 * undoes an addition, except that a line break put in front of a boot line stays. Tables drive
 * most cases, in the parameterized suites with one test per row.
 */
#include "core/path_rules.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// Copies by length rather than up to the first NUL, so stray bytes behind a terminator would make
// a comparison fail.
std::string Text(const String& s) {
    return std::string(s.CStr(), static_cast<size_t>(s.Length()));
}

// The line break is part of the searched text. It keeps C:\APP from matching inside a line for
// C:\APPS.
const char kLine[] = "PATH=%PATH%;C:\\APP\r\n";

TEST(PathRulesBootFile, LineCarriesTheDirectoryAfterTheOldPath) {
    EXPECT_EQ(Text(BootFilePathLine("C:\\APP")), kLine);
    // A "%" in the directory is no format.
    EXPECT_EQ(Text(BootFilePathLine("C:\\50%s")), "PATH=%PATH%;C:\\50%s\r\n");
}

struct EditCase {
    const char* Name;
    const char* Before;
    const char* After;  // equal to Before: unchanged
};

// GoogleTest finds this overload by argument type and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const EditCase& c, std::ostream* out) {
    *out << c.Name;
}

class PathRulesBootAdd : public testing::TestWithParam<EditCase> {};

TEST_P(PathRulesBootAdd, AddsTheLineOnceOnALineOfItsOwn) {
    const EditCase& c = GetParam();
    String text(c.Before);
    bool changed = AddBootFileLine(text, kLine);
    EXPECT_EQ(Text(text), c.After);
    // The std::string on one side makes this a comparison of text; two const char pointers would
    // be compared by address.
    EXPECT_EQ(changed, std::string(c.Before) != c.After);
}

// A line break goes in front unless the text already ends in LF. An empty text therefore gains one
// too, and a final CR alone does not count: "@ECHO OFF\r" becomes "@ECHO OFF\r\r\n" followed by
// the line.
INSTANTIATE_TEST_SUITE_P(
    Cases, PathRulesBootAdd,
    testing::Values(
        EditCase{"Empty", "", "\r\nPATH=%PATH%;C:\\APP\r\n"},
        EditCase{"EndsWithLineBreak", "@ECHO OFF\r\n", "@ECHO OFF\r\nPATH=%PATH%;C:\\APP\r\n"},
        EditCase{"EndsWithBareLf", "@ECHO OFF\n", "@ECHO OFF\nPATH=%PATH%;C:\\APP\r\n"},
        EditCase{"NoFinalLineBreak", "@ECHO OFF", "@ECHO OFF\r\nPATH=%PATH%;C:\\APP\r\n"},
        EditCase{"EndsWithCrOnly", "@ECHO OFF\r", "@ECHO OFF\r\r\nPATH=%PATH%;C:\\APP\r\n"},
        EditCase{"PresentAlready", "REM x\r\nPATH=%PATH%;C:\\APP\r\nREM y\r\n",
                 "REM x\r\nPATH=%PATH%;C:\\APP\r\nREM y\r\n"},
        EditCase{"PresentInOtherCase", "path=%path%;c:\\app\r\n", "path=%path%;c:\\app\r\n"},
        // Another directory whose name starts the same is no match.
        EditCase{"LongerDirectory", "PATH=%PATH%;C:\\APPS\r\n",
                 "PATH=%PATH%;C:\\APPS\r\nPATH=%PATH%;C:\\APP\r\n"}));

class PathRulesBootRemove : public testing::TestWithParam<EditCase> {};

TEST_P(PathRulesBootRemove, RemovesTheFirstLineOnly) {
    const EditCase& c = GetParam();
    String text(c.Before);
    bool changed = RemoveBootFileLine(text, kLine);
    EXPECT_EQ(Text(text), c.After);
    EXPECT_EQ(changed, std::string(c.Before) != c.After);
}

// A match needs the whole line with its break, or the line without its break at the very end of
// the text. So "PATH=%PATH%;C:\APP" is removed as the last line, while "PATH=%PATH%;C:\APPS" stays
// in both positions.
INSTANTIATE_TEST_SUITE_P(
    Cases, PathRulesBootRemove,
    testing::Values(
        EditCase{"Middle", "@ECHO OFF\r\nPATH=%PATH%;C:\\APP\r\nREM end\r\n",
                 "@ECHO OFF\r\nREM end\r\n"},
        EditCase{"OtherCase", "Path=%Path%;c:\\App\r\nREM end\r\n", "REM end\r\n"},
        EditCase{"OnlyTheFirstOfTwo", "PATH=%PATH%;C:\\APP\r\nX\r\nPATH=%PATH%;C:\\APP\r\n",
                 "X\r\nPATH=%PATH%;C:\\APP\r\n"},
        EditCase{"LastLineWithoutBreak", "@ECHO OFF\r\nPATH=%PATH%;C:\\APP", "@ECHO OFF\r\n"},
        EditCase{"Absent", "@ECHO OFF\r\n", "@ECHO OFF\r\n"}, EditCase{"Empty", "", ""},
        // The text without its line break is removed only where it ends the file.
        EditCase{"PrefixOfAnotherLine", "PATH=%PATH%;C:\\APPS\r\n", "PATH=%PATH%;C:\\APPS\r\n"},
        EditCase{"PrefixOfAnotherLastLine", "PATH=%PATH%;C:\\APPS", "PATH=%PATH%;C:\\APPS"}));

TEST(PathRulesBootFile, AddThenRemoveGivesBackTheText) {
    // The two non-empty texts end in a line break, so nothing is put in front and they come back
    // exactly; only the empty one keeps an extra break.
    for (const char* before : {"", "@ECHO OFF\r\n", "@ECHO OFF\r\nSET X=1\r\n"}) {
        String text(before);
        ASSERT_TRUE(AddBootFileLine(text, kLine));
        ASSERT_TRUE(RemoveBootFileLine(text, kLine));
        // The line break put in front of the line stays: the text is never
        // left without its last line break.
        std::string expected = std::string(before).empty() ? "\r\n" : before;
        EXPECT_EQ(Text(text), expected);
    }
}

// --- Path value entries -------------------------------------------------------------------

struct EntryCase {
    const char* Entry;
    bool Names;
};

TEST(PathRulesEntry, NamesTheDirectoryWithoutRegardToCaseAndTrailingBackslash) {
    // One pair of surrounding quotes and then a single trailing backslash are ignored. Two
    // backslashes leave one over and do not match, a leading space counts as part of the name, and
    // a lone quote names nothing.
    const EntryCase cases[] = {
        {"C:\\Program Files\\App", true},
        {"c:\\program files\\app", true},
        {"C:\\Program Files\\App\\", true},
        {"\"C:\\Program Files\\App\"", true},
        {"\"C:\\Program Files\\App\\\"", true},
        {"C:\\Program Files\\App\\\\", false},
        {"C:\\Program Files\\Apps", false},
        {"C:\\Program Files\\Ap", false},
        {" C:\\Program Files\\App", false},
        {"", false},
        {"\"", false},
    };
    // The directory may carry a trailing backslash of its own; the answers must be the same with
    // and without it.
    for (const char* directory : {"C:\\Program Files\\App", "C:\\Program Files\\App\\"}) {
        for (const EntryCase& c : cases) {
            EXPECT_EQ(PathEntryNames(c.Entry, TextLength(c.Entry), directory), c.Names)
                << c.Entry << " for " << directory;
        }
    }
}

struct ValueCase {
    const char* Name;
    const char* Before;
    const char* Added;  // nullptr: already present, unchanged
};

void PrintTo(const ValueCase& c, std::ostream* out) {
    *out << c.Name;
}

class PathRulesValue : public testing::TestWithParam<ValueCase> {};

// Adding puts the directory in once; removing the added entry gives back the
// value as it was.
TEST_P(PathRulesValue, AddsOnceAndRemovesExactlyTheEntry) {
    const ValueCase& c = GetParam();
    String value(c.Before);
    const bool added = AddPathEntry(value, "C:\\App");
    // An entry already present was not made by this call, so the case ends here without trying a
    // removal.
    if (!c.Added) {
        EXPECT_FALSE(added);
        EXPECT_EQ(Text(value), c.Before);
        return;
    }
    // Stops the test on failure, because the steps below rely on the entry having been added.
    ASSERT_TRUE(added);
    EXPECT_EQ(Text(value), c.Added);
    // A second addition finds it, in any letter case and with a backslash.
    EXPECT_FALSE(AddPathEntry(value, "c:\\APP\\"));
    EXPECT_EQ(Text(value), c.Added);
    EXPECT_TRUE(RemovePathEntry(value, "C:\\App"));
    EXPECT_EQ(Text(value), c.Before);
    // The second removal finds nothing, which shows that the addition left exactly one matching
    // entry.
    EXPECT_FALSE(RemovePathEntry(value, "C:\\App"));
}

// A trailing separator stays at the end: "C:\Windows;" becomes "C:\Windows;C:\App;", and removal
// restores it. Empty entries in the middle are kept, variables are left unexpanded, and an entry
// in quotes counts as present.
INSTANTIATE_TEST_SUITE_P(
    Cases, PathRulesValue,
    testing::Values(ValueCase{"Empty", "", "C:\\App"},
                    ValueCase{"OneEntry", "C:\\Windows", "C:\\Windows;C:\\App"},
                    ValueCase{"TrailingSeparator", "C:\\Windows;", "C:\\Windows;C:\\App;"},
                    ValueCase{"EmptyEntriesKept", "C:\\A;;C:\\B", "C:\\A;;C:\\B;C:\\App"},
                    ValueCase{"Variables", "%SystemRoot%\\system32;%SystemRoot%",
                              "%SystemRoot%\\system32;%SystemRoot%;C:\\App"},
                    ValueCase{"SimilarNames", "C:\\Apps;C:\\Ap;D:\\App",
                              "C:\\Apps;C:\\Ap;D:\\App;C:\\App"},
                    ValueCase{"PresentFirst", "c:\\app;C:\\Windows", nullptr},
                    ValueCase{"PresentLastWithBackslash", "C:\\Windows;C:\\APP\\", nullptr},
                    ValueCase{"PresentQuoted", "\"C:\\App\";C:\\Windows", nullptr}));

struct RemoveCase {
    const char* Before;
    const char* After;  // nullptr: nothing to remove, unchanged
};

TEST(PathRulesValueRemove, TakesOutTheLastNamingEntryWithOneSeparator) {
    // One separator goes with the entry, and empty neighbours survive. "C:\A;;C:\App;;C:\B" has
    // five entries, two of them empty; after the removal four remain, written "C:\A;;;C:\B". With
    // ";C:\App" the one separator goes too, which leaves an empty text.
    const RemoveCase cases[] = {
        {"C:\\App", ""},
        {"C:\\App;C:\\Windows", "C:\\Windows"},
        {"C:\\Windows;c:\\app\\;C:\\Tools", "C:\\Windows;C:\\Tools"},
        {"C:\\Windows;C:\\App", "C:\\Windows"},
        {"C:\\Windows;C:\\App;", "C:\\Windows;"},
        {";C:\\App", ""},
        {"C:\\A;;C:\\App;;C:\\B", "C:\\A;;;C:\\B"},
        // Twice: the later one is the one an addition made.
        {"C:\\App;C:\\Windows;C:\\App", "C:\\App;C:\\Windows"},
        {"C:\\Apps;C:\\Windows", nullptr},
        {"", nullptr},
        {";;", nullptr},
    };
    for (const RemoveCase& c : cases) {
        String value(c.Before);
        EXPECT_EQ(RemovePathEntry(value, "C:\\App"), c.After != nullptr) << c.Before;
        // A null After means the text must equal Before, so a refused removal may not alter
        // anything.
        EXPECT_EQ(Text(value), c.After ? c.After : c.Before) << c.Before;
    }
}

TEST(PathRulesValue, BlankDirectoryIsNeverAddedOrRemoved) {
    // The value holds empty entries on purpose: a blank directory must not be taken to name one of
    // them, or the removal would drop a separator.
    String value("C:\\Windows;;");
    EXPECT_FALSE(AddPathEntry(value, ""));
    EXPECT_FALSE(AddPathEntry(value, "  "));
    EXPECT_FALSE(RemovePathEntry(value, ""));
    EXPECT_EQ(Text(value), "C:\\Windows;;");
}

TEST(PathRulesValue, ADirectoryHoldingASemicolonStaysOneQuotedEntry) {
    // Unquoted it would split into two entries, and the removal would find
    // neither.
    String value("C:\\Windows;\"C:\\Old;Tools\";C:\\Bin");
    ASSERT_TRUE(AddPathEntry(value, "C:\\Apps;2"));
    // The new entry is quoted because of its semicolon, and the older quoted entry is read as one
    // piece.
    EXPECT_EQ(Text(value), "C:\\Windows;\"C:\\Old;Tools\";C:\\Bin;\"C:\\Apps;2\"");
    // The quoted entry is recognized from the plain directory, again without regard to case or a
    // trailing backslash.
    EXPECT_FALSE(AddPathEntry(value, "c:\\apps;2\\"));
    ASSERT_TRUE(RemovePathEntry(value, "C:\\Apps;2"));
    EXPECT_EQ(Text(value), "C:\\Windows;\"C:\\Old;Tools\";C:\\Bin");
    // Removal also works on a quoted entry that was there from the start, and takes its quotes
    // along.
    ASSERT_TRUE(RemovePathEntry(value, "C:\\Old;Tools"));
    EXPECT_EQ(Text(value), "C:\\Windows;C:\\Bin");
}

TEST(PathRulesValue, ADirectoryHoldingAQuoteIsNeverAdded) {
    // Added, its quote would pair with the entry's own and leave a value
    // from which no removal gives back the old one.
    for (const char* directory : {"\";", "C:\\A\"B", "\""}) {
        String value("\\;");
        EXPECT_FALSE(AddPathEntry(value, directory)) << directory;
        EXPECT_EQ(Text(value), "\\;");
    }
}

TEST(PathRulesValue, AValueWithAnOpenQuoteIsLeftAsItIs) {
    // The quote before C:\Broken is never closed, so the semicolon after it does not clearly end
    // an entry. Text appended at the end would fall inside the open quote instead of forming an
    // entry of its own.
    String value("C:\\Windows;\"C:\\Broken;C:\\Bin");
    EXPECT_FALSE(AddPathEntry(value, "C:\\App"));
    EXPECT_EQ(Text(value), "C:\\Windows;\"C:\\Broken;C:\\Bin");
}

}  // namespace

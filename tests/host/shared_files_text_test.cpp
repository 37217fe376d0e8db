/*
 * Table-driven checks of the quoted text forms in which shared files and product fonts are listed.
 * The readers work on their String argument in place: a call takes one quoted text, entry or pair
 * off the front and leaves the remainder, so a loop can run until the call returns false. The
 * round-trip tests append several entries to one text with the writing functions and then drain it
 * with the matching reader, which also checks the separators between entries.
 */
#include "core/shared_files_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/containers.h"
#include "core/placement_rules.h"

namespace {

// Pointer and length go together, so a zero byte inside the text would be compared as well instead
// of ending it.
std::string Str(const String& text) {
    return std::string(text.CStr(), static_cast<size_t>(text.Length()));
}

String Text(const std::string& s) {
    return String(s.data(), static_cast<int32_t>(s.size()));
}

// One raw byte, not the two-byte UTF-8 form. It has to stay above the tables that use it, because
// objects in one file are initialized in the order of their definition.
const std::string kA9(1, static_cast<char>(0xA9));

// Rest is what must still be in the text after the call, Taken what the call returns with doubled
// quotes made single.
struct QuotedCase {
    const char* Name;
    std::string Input;
    std::string Taken;
    std::string Rest;
};

// In "a""b" rest the first quote opens, the doubled one yields a single quote, and the quote after
// b closes, which leaves the blank and the word behind it. Of six quotes in a row the outer two
// delimit and the inner four make two.
const QuotedCase kQuotedCases[] = {
    {"plain", "\"abc\";\"d\"", "abc", ";\"d\""},
    {"doubled quote inside", "\"a\"\"b\" rest", "a\"b", " rest"},
    {"doubled quotes only", "\"\"\"\"\"\"", "\"\"", ""},
    {"doubled quote at the end", "\"ab\"\"\"", "ab\"", ""},
    {"empty quoted text", "\"\";\"x\"", "", ";\"x\""},
    {"no closing quote runs to the end", "\"abc", "abc", ""},
    {"lone opening quote", "\"", "", ""},
    {"not starting with a quote", " \"abc\"", "", " \"abc\""},
    {"empty text", "", "", ""},
};

TEST(QuotedText, TakesTheLeadingQuotedTextAndLeavesTheRest) {
    for (const QuotedCase& c : kQuotedCases) {
        SCOPED_TRACE(c.Name);
        // A new String for each row, since the call shortens it.
        String text = Text(c.Input);
        EXPECT_EQ(Str(TakeQuotedText(text)), c.Taken);
        EXPECT_EQ(Str(text), c.Rest);
    }
}

struct MarkerCase {
    std::string Entry;
    std::string Path;
    bool ComServer;
    bool Kept;
    bool TypeLibrary;
};

// The last character is tested for "^", then the new last one for a blank, then for 0xA9. With
// "a.dll^ " the first test fails, the blank goes, and "^" is not tried again, so it stays in the
// path.
const MarkerCase kMarkerCases[] = {
    {"C:\\a.dll", "C:\\a.dll", false, false, false},
    {"C:\\a.dll^", "C:\\a.dll", true, false, false},
    {"C:\\a.dll ", "C:\\a.dll", false, true, false},
    {"C:\\a.tlb" + kA9, "C:\\a.tlb", false, false, true},
    // The order is "^", blank, 0xA9, each at most once.
    {"C:\\a.dll" + kA9 + " ^", "C:\\a.dll", true, true, true},
    {"C:\\a.dll^ ", "C:\\a.dll^", false, true, false},
    {"C:\\a.dll^^", "C:\\a.dll^", true, false, false},
    {"C:\\a.dll  ", "C:\\a.dll ", false, true, false},
    {"C:\\a.dll " + kA9, "C:\\a.dll ", false, false, true},
    {"^", "", true, false, false},
};

TEST(SharedFileEntry, MarkersAreStrippedInTheirOrder) {
    for (const MarkerCase& c : kMarkerCases) {
        SCOPED_TRACE(c.Entry);
        SharedFileItem item = ParseSharedFileEntry(Text(c.Entry));
        EXPECT_EQ(Str(item.Path), c.Path);
        EXPECT_EQ(item.ComServer, c.ComServer);
        EXPECT_EQ(item.Kept, c.Kept);
        EXPECT_EQ(item.TypeLibrary, c.TypeLibrary);
    }
}

TEST(SharedFilesText, EntriesAreQuotedAndSeparatedBySemicolons) {
    String text;
    // The text is still empty, so no semicolon goes in front of this entry.
    AppendSharedFilesEntry(text, "C:\\Shared\\a.dll");
    EXPECT_EQ(Str(text), "\"C:\\Shared\\a.dll\"");
    AppendSharedFilesEntry(text, Text("C:\\Sys\\b.tlb" + kA9));
    AppendSharedFilesEntry(text, "C:\\Sys\\c.dll^");
    // Markers stand inside the quotes, as part of the entry.
    EXPECT_EQ(Str(text), "\"C:\\Shared\\a.dll\";\"C:\\Sys\\b.tlb" + kA9 + "\";\"C:\\Sys\\c.dll^\"");
}

// The entries the file phase makes for each kind and flag, written and read
// back: every marker survives the round trip.
TEST(SharedFilesText, ReadsBackWhatTheFilePhaseEntriesWrite) {
    struct Kind {
        uint32_t Kind;
        uint32_t Flags;
        bool ComServer, Kept, TypeLibrary;
    };
    // Flag 0x20 gives Kept alone, even for kinds 7 and 8, which otherwise get a marker of their
    // own. Kind 6 is kept without the flag.
    const Kind kinds[] = {{1, 0, false, false, false},   {1, 0x20, false, true, false},
                          {6, 0, false, true, false},    {7, 0, true, false, false},
                          {7, 0x20, false, true, false}, {8, 0, false, false, true},
                          {8, 0x20, false, true, false}};
    String text;
    int n = 0;
    for (const Kind& k : kinds) {
        String entry;
        ASSERT_TRUE(SharedFileEntry(k.Kind, k.Flags, String::Format("C:\\S\\f%d.dll", n++), entry));
        AppendSharedFilesEntry(text, entry);
    }
    // The counter restarts, so the paths must come back as f0 to f6 in the order they were
    // written.
    n = 0;
    // One item serves for all reads, so a marker left over from the entry before would show: kind
    // 7 without the flag follows a kept entry.
    SharedFileItem item;
    for (const Kind& k : kinds) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(TakeSharedFilesEntry(text, item));
        EXPECT_EQ(Str(item.Path), Str(String::Format("C:\\S\\f%d.dll", n++)));
        EXPECT_EQ(item.ComServer, k.ComServer);
        EXPECT_EQ(item.Kept, k.Kept);
        EXPECT_EQ(item.TypeLibrary, k.TypeLibrary);
    }
    EXPECT_FALSE(TakeSharedFilesEntry(text, item));
    EXPECT_EQ(Str(text), "");
}

struct ReadCase {
    const char* Name;
    std::string Text;
    std::vector<std::string> Paths;
};

// Reading ends at the first entry whose path is empty once its markers are gone, even if more
// follow. After ";;" one semicolon is dropped and the other is no quote, so nothing more is read.
// With no semicolon at all the two touching quotes count as one doubled quote, which makes a
// single path with a quote in it.
const ReadCase kReadCases[] = {
    {"two entries", "\"C:\\a.dll\";\"C:\\b.dll^\"", {"C:\\a.dll", "C:\\b.dll"}},
    {"not starting with a quote is ignored whole", " \"C:\\a.dll\";\"C:\\b.dll\"", {}},
    {"stops at an empty entry", "\"C:\\a.dll\";\"\";\"C:\\b.dll\"", {"C:\\a.dll"}},
    {"stops at an entry that is only a marker", "\"^\";\"C:\\b.dll\"", {}},
    {"only one semicolon is dropped", "\"C:\\a.dll\";;\"C:\\b.dll\"", {"C:\\a.dll"}},
    {"no separator needed", "\"C:\\a.dll\"\"C:\\b.dll\"", {"C:\\a.dll\"C:\\b.dll"}},
    {"unclosed last entry", "\"C:\\a.dll\";\"C:\\b.dll", {"C:\\a.dll", "C:\\b.dll"}},
    {"empty", "", {}},
};

TEST(SharedFilesText, ReadingFollowsTheQuotedTextRule) {
    for (const ReadCase& c : kReadCases) {
        SCOPED_TRACE(c.Name);
        String text = Text(c.Text);
        std::vector<std::string> paths;
        SharedFileItem item;
        while (TakeSharedFilesEntry(text, item)) paths.push_back(Str(item.Path));
        EXPECT_EQ(paths, c.Paths);
    }
}

struct FontCase {
    const char* Name;
    std::string Text;
    std::vector<std::string> Pairs;  // name, file, name, file...
};

// A pair counts only when both of its texts are quoted and not empty. A name that has lost its
// file is therefore not reported, and the pairs before it stand.
const FontCase kFontCases[] = {
    {"as the file phase writes them",
     "\"Velt Sans\" \"velt.ttf\" \"Velt \"\"Mono\"\"\" \"mono.ttf\" ",
     {"Velt Sans", "velt.ttf", "Velt \"Mono\"", "mono.ttf"}},
    {"blanks around and between",
     " \r\n\t\"A\"\r\n \"a.ttf\"\t\"B\"\n\"b.ttf\"\r\n",
     {"A", "a.ttf", "B", "b.ttf"}},
    // Without a blank between them two quoted texts are one with a quote inside.
    {"adjacent texts are one", "\"A\" \"a.ttf\" \"B\"\"b.ttf\"", {"A", "a.ttf"}},
    {"a name without a file ends the list", "\"A\" \"a.ttf\" \"B\" ", {"A", "a.ttf"}},
    {"an empty name ends the list", "\"\" \"a.ttf\" \"B\" \"b.ttf\"", {}},
    {"an empty file ends the list", "\"A\" \"\" \"B\" \"b.ttf\"", {}},
    {"an unquoted text ends the list", "\"A\" \"a.ttf\" B \"b.ttf\"", {"A", "a.ttf"}},
    {"empty", "", {}},
};

TEST(ProductFonts, PairsAreReadUntilOneIsIncomplete) {
    for (const FontCase& c : kFontCases) {
        SCOPED_TRACE(c.Name);
        String text = Text(c.Text);
        std::vector<std::string> pairs;
        // Looked at only after a call that returned true.
        String name, file;
        while (TakeFontPair(text, name, file)) {
            pairs.push_back(Str(name));
            pairs.push_back(Str(file));
        }
        EXPECT_EQ(pairs, c.Pairs);
    }
}

// The font list the file phase appends to reads back pair by pair.
TEST(ProductFonts, ReadsBackTheFilePhaseList) {
    String list;
    AppendFontListEntry(list, "Velt Sans", "velt.ttf");
    AppendFontListEntry(list, "Velt Serif Bold", "serifb.ttf");
    String name, file;
    ASSERT_TRUE(TakeFontPair(list, name, file));
    EXPECT_EQ(Str(name), "Velt Sans");
    EXPECT_EQ(Str(file), "velt.ttf");
    ASSERT_TRUE(TakeFontPair(list, name, file));
    EXPECT_EQ(Str(name), "Velt Serif Bold");
    EXPECT_EQ(Str(file), "serifb.ttf");
    // The blanks left behind the last pair must not pass for another one.
    EXPECT_FALSE(TakeFontPair(list, name, file));
}

}  // namespace

/*
 * Checks the rules for taking over a file extension: when a record applies, which file type it
 * ends up with, when the value it replaces must be kept, and how the names and list lines are
 * spelt. Tables of cases run through one function at a time, and a failing case prints its input.
 * The tests share no state, so their order does not matter.
 */
#include "core/association_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Copies by length instead of stopping at the first NUL, so a stray NUL in a result makes the
// comparison fail.
std::string Text(const String& s) {
    return std::string(s.CStr(), static_cast<size_t>(s.Length()));
}

String Bytes(const std::string& s) {
    return String(s.data(), static_cast<int32_t>(s.size()));
}

TEST(AssociationRules, BackupNameDropsBackslashAndLineCharactersOnly) {
    struct Case {
        const char* product;
        const char* name;
    } cases[] = {
        {"Hello", "Hello Backup"},
        {"", " Backup"},
        {"Acme\\Hello\\", "AcmeHello Backup"},
        {"Two\r\nLines\tTab", "TwoLinesTab Backup"},
        {" Spaced / Slash: Name ", " Spaced / Slash: Name  Backup"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Text(AssociationBackupName(c.product)), c.name) << c.product;
    }
}

// An empty extension rules a record out whatever the languages are. An empty record language fits
// the chosen one, while a named one must equal it byte for byte.
TEST(AssociationRules, RecordAppliesWithAnExtensionAndTheExactLanguage) {
    struct Case {
        const char* extension;
        const char* language;
        const char* chosen;
        bool applies;
    } cases[] = {
        {".txt", "", "English", true},          {".txt", "English", "English", true},
        {".txt", "english", "English", false},  // compared exactly
        {".txt", "German", "English", false},   {".txt", "English", "", false},
        {".txt", "English ", "English", false}, {"", "", "English", false},
        {"", "English", "English", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AssociationApplies(c.extension, c.language, c.chosen), c.applies)
            << "'" << c.extension << "' '" << c.language << "' '" << c.chosen << "'";
    }
}

TEST(AssociationRules, LeadingDotIsAddedOnlyWhenMissing) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"txt", ".txt"}, {".txt", ".txt"}, {"..x", "..x"}, {"a.b", ".a.b"}};
    for (const Case& c : cases) {
        // AddLeadingDot changes its argument in place, so each case gets its own String. Only the
        // first character counts: "a.b" still gains a dot.
        String extension(c.in);
        AddLeadingDot(extension);
        EXPECT_EQ(Text(extension), c.out) << c.in;
    }
}

TEST(AssociationRules, EmptyOrBangTypeTakesTheExtensionsType) {
    EXPECT_TRUE(TakesExistingType(""));
    EXPECT_TRUE(TakesExistingType("!"));
    EXPECT_TRUE(TakesExistingType("!My.Type"));
    EXPECT_FALSE(TakesExistingType("My.Type"));
    EXPECT_FALSE(TakesExistingType("My!Type"));
    EXPECT_FALSE(TakesExistingType(" !My.Type"));
}

TEST(AssociationRules, TypeIsSettledAgainstTheExtensionsCurrentType) {
    struct Case {
        const char* recordType;
        const char* existing;
        TypeChoice choice;
        const char* used;
    } cases[] = {
        {"", "txtfile", TypeChoice::Existing, "txtfile"},
        {"!My.Type", "txtfile", TypeChoice::Existing, "txtfile"},
        {"!My.Type", "", TypeChoice::Own, "My.Type"},
        {"!!Odd", "", TypeChoice::Own, "!Odd"},  // only one "!" goes
        {"", "", TypeChoice::NoLabel, ""},
        {"!", "", TypeChoice::NoLabel, "!"},
        {"!", "txtfile", TypeChoice::Existing, "txtfile"},
        // A blank but non-empty default value is a type name like any other.
        {"!My.Type", " ", TypeChoice::Existing, " "},
    };
    for (const Case& c : cases) {
        // ChooseFileType reads the record's type and writes the settled one back into it. An empty
        // or "!" type gives way to an existing one; without one, "!My.Type" loses its "!" and is
        // used itself. A lone "!" then stays as it is and yields NoLabel.
        String type(c.recordType);
        EXPECT_EQ(ChooseFileType(type, c.existing), c.choice)
            << "'" << c.recordType << "' over '" << c.existing << "'";
        EXPECT_EQ(Text(type), c.used) << "'" << c.recordType << "' over '" << c.existing << "'";
    }
}

// Blank covers spaces, tabs and line breaks, and a mere change of letter case is no difference. A
// trailing blank is one, and so is an empty new value over "txtfile".
TEST(AssociationRules, OnlyADifferentNonBlankValueIsKept) {
    struct Case {
        std::string current;
        std::string next;
        bool kept;
    } cases[] = {
        {"", "My.Type", false},        {" \t\r\n", "My.Type", false},
        {"My.Type", "My.Type", false}, {"MY.TYPE", "my.type", false},
        {"txtfile", "My.Type", true},  {"txtfile", "", true},
        {"My.Type ", "My.Type", true}, {"\xC4pfel", "\xE4pfel", true},  // only ASCII letters fold
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NeedsBackup(Bytes(c.current), Bytes(c.next)), c.kept)
            << "'" << c.current << "' -> '" << c.next << "'";
    }
}

TEST(AssociationRules, ListLineJoinsTheThreePartsWithTheMarker) {
    EXPECT_EQ(Text(AssociationListLine(".txt", "My.Type", "open")), ".txt~!~My.Type~!~open\r\n");
    EXPECT_EQ(Text(AssociationListLine(".txt", "My.Type", "")), ".txt~!~My.Type~!~\r\n");
}

}  // namespace

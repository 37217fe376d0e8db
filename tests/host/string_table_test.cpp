// The localized string table: line-end normalization on loading, the
// "English" rule, lookups with in-place placeholder substitution, and the
// uninstaller's "[Strings]" entries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/string_table.h"

namespace {

std::string Std(const String& s) { return std::string(s.CStr(), static_cast<size_t>(s.Length())); }

// A table of `rows` strings where row n holds "<name> n" in each language.
StringTable MakeTable(const std::vector<std::string>& names, int32_t rows) {
    StringTable t;
    t.Begin(rows);
    for (const std::string& name : names) t.AddLanguage(String(name.c_str()));
    for (int32_t n = 0; n < rows; ++n) {
        for (const std::string& name : names) t.AddText(n, String::Format("%s %d", name.c_str(), n));
    }
    return t;
}

TEST(StringTable, LineEndsBecomeCrLf) {
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},
        {"no break", "no break"},
        {"a\r\nb", "a\r\nb"},
        {"a\rb", "a\r\nb"},
        {"a\nb", "a\r\nb"},
        {"a\n\rb", "a\r\nb"},
        {"\n\r\n", "\r\n\r\n"},
        {"\r\r", "\r\n\r\n"},
        {"\n\n", "\r\n\r\n"},
        {"\r\n\r", "\r\n\r\n"},
        {"end\r", "end\r\n"},
        {"\nstart", "\r\nstart"},
    };
    for (const auto& c : cases) {
        String text(c.in);
        NormalizeLineEnds(text);
        EXPECT_EQ(Std(text), c.out) << "input length " << std::string(c.in).size();
    }

    // Loading normalizes names and texts alike.
    StringTable t;
    t.Begin(1);
    t.AddLanguage("Two\nlines");
    t.AddText(0, "one\ntwo\rthree");
    EXPECT_EQ(Std(t.LanguageName(0)), "Two\r\nlines");
    EXPECT_EQ(Std(t.Get(0, "", "")), "one\r\ntwo\r\nthree");
}

TEST(StringTable, ExactEnglishBecomesCurrent) {
    EXPECT_EQ(MakeTable({"French", "English"}, 1).CurrentLanguage(), 1);
    EXPECT_EQ(MakeTable({"French", "english"}, 1).CurrentLanguage(), 0);
    EXPECT_EQ(MakeTable({"English", "English"}, 1).CurrentLanguage(), 1);
    EXPECT_EQ(MakeTable({"Deutsch"}, 1).CurrentLanguage(), 0);
    // Begin starts over with language 0.
    StringTable t = MakeTable({"French", "English"}, 1);
    t.Begin(1);
    EXPECT_EQ(t.CurrentLanguage(), 0);
    EXPECT_EQ(t.LanguageCount(), 0);
}

TEST(StringTable, LookupsOutsideTheTableAreEmpty) {
    StringTable t = MakeTable({"English", "Deutsch"}, 3);
    EXPECT_EQ(Std(t.Get(2, "", "")), "English 2");
    t.SetCurrentLanguage(1);
    EXPECT_EQ(Std(t.Get(2, "", "")), "Deutsch 2");
    EXPECT_TRUE(t.Get(3, "", "").IsEmpty());   // the string count
    EXPECT_TRUE(t.Get(-1, "", "").IsEmpty());
    t.SetCurrentLanguage(2);                   // no entry for that language
    EXPECT_TRUE(t.Get(0, "", "").IsEmpty());
    t.SetCurrentLanguage(-1);
    EXPECT_TRUE(t.Get(0, "", "").IsEmpty());
    EXPECT_EQ(t.Stored(0, 2), nullptr);
    EXPECT_EQ(t.Stored(3, 0), nullptr);

    // Rows may hold fewer entries than there are languages (a block that
    // ended early, or the uninstaller's table).
    StringTable partial;
    partial.Begin(2);
    partial.AddLanguage("A");
    partial.AddLanguage("B");
    partial.AddText(0, "a0");
    partial.AddText(5, "ignored");
    partial.SetCurrentLanguage(1);
    EXPECT_TRUE(partial.Get(0, "", "").IsEmpty());
    partial.SetCurrentLanguage(0);
    EXPECT_EQ(Std(partial.Get(0, "", "")), "a0");
    EXPECT_TRUE(partial.Get(1, "", "").IsEmpty());

    // Before anything is loaded every lookup is empty.
    StringTable none;
    EXPECT_TRUE(none.Get(13, "P", "C:\\W").IsEmpty());
}

TEST(StringTable, PlaceholdersAreSubstitutedOnceInTheTable) {
    StringTable t;
    t.Begin(3);
    t.AddLanguage("English");
    t.AddText(0, "Install <PRODUCT> into <Os>\\<product>");
    t.AddText(1, "<prod> <os");
    t.AddText(2, "");
    EXPECT_EQ(Std(t.Get(0, "App", "C:\\WINDOWS")), "Install App into C:\\WINDOWS\\App");
    // The stored text itself has changed.
    EXPECT_EQ(Std(*t.Stored(0, 0)), "Install App into C:\\WINDOWS\\App");
    // Later lookups keep the first substitution.
    EXPECT_EQ(Std(t.Get(0, "Other", "D:\\WIN")), "Install App into C:\\WINDOWS\\App");
    EXPECT_EQ(Std(t.Get(1, "App", "C:\\W")), "<prod> <os");
    EXPECT_TRUE(t.Get(2, "App", "C:\\W").IsEmpty());

    // A product name that holds a placeholder does not make the text grow.
    StringTable g;
    g.Begin(1);
    g.AddLanguage("English");
    g.AddText(0, "<product>");
    EXPECT_EQ(Std(g.Get(0, "x<product>", "W")), "x<product>");
    EXPECT_EQ(Std(g.Get(0, "x<product>", "W")), "x<product>");
}

TEST(StringTable, UninstallStringsInTheirOrder) {
    StringTable t = MakeTable({"Deutsch", "English"}, 72);  // 74 is missing
    t.AddText(20, "ignored: row 20 has both languages");
    String text = UninstallStringsText(t, "App", "C:\\W");
    std::string expected;
    for (int n : {10, 15, 20, 30, 34, 35, 39, 49, 53, 55, 56, 57, 58, 59, 67, 68, 69, 70, 71}) {
        expected += "~" + std::to_string(n) + "\r\nEnglish " + std::to_string(n) + "\r\n";
    }
    expected += "~74\r\n\r\n";
    EXPECT_EQ(Std(text), expected);

    // Texts are substituted and may be longer than one formatted piece.
    StringTable big;
    big.Begin(11);
    big.AddLanguage("English");
    for (int n = 0; n < 10; ++n) big.AddText(n, "");
    std::string longText(70000, 'x');
    big.AddText(10, String((longText + "<product>").c_str()));
    String bigText = UninstallStringsText(big, "App", "");
    ASSERT_GT(bigText.Length(), 70000);
    EXPECT_EQ(Std(bigText).substr(0, 5), "~10\r\n");
    EXPECT_EQ(Std(bigText).substr(5, 70003), longText + "App");
}

}  // namespace

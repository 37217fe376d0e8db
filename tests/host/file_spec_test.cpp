// File specifications: splitting into absolute patterns, the recursion
// marker, the case-blind path set and the plain wildcard matcher.
#include "core/file_spec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Items as "pattern" or "pattern [s]" for recursive ones.
std::vector<std::string> Split(const String& text, const char* defaultDirectory) {
    Vector<FileSpecItem> items;
    SplitFileSpecs(text, defaultDirectory, items);
    std::vector<std::string> out;
    for (const FileSpecItem& item : items) {
        out.push_back(std::string(item.Pattern.CStr()) + (item.Recursive ? " [s]" : ""));
    }
    return out;
}

using Items = std::vector<std::string>;

TEST(FileSpecSplit, ItemsAndLineDirectories) {
    struct Case {
        const char* text;
        Items expected;
    } cases[] = {
        {"*.tmp", {"C:\\App\\*.tmp"}},
        {"*.tmp /s", {"C:\\App\\*.tmp [s]"}},
        {"  *.tmp /s \t\r", {"C:\\App\\*.tmp [s]"}},
        {"*.tmp/s", {"C:\\App\\*.tmp/s"}},  // the marker needs its blank
        // The second item takes its directory from the first.
        {"C:\\Data\\*.log;*.bak", {"C:\\Data\\*.log", "C:\\Data\\*.bak"}},
        {"C:\\Data\\*.log;*.bak /s", {"C:\\Data\\*.log [s]", "C:\\Data\\*.bak [s]"}},
        // An upper-case marker is no line marker; it stays with the last item.
        {"C:\\Data\\*.log;*.bak /S", {"C:\\Data\\*.log", "C:\\Data\\*.bak /S"}},
        {"C:\\Data\\*.log /s;*.bak", {"C:\\Data\\*.log /s", "C:\\Data\\*.bak"}},
        // A relative first item names its directory once, for itself and the rest.
        {"sub\\*.txt;*.doc", {"C:\\App\\sub\\*.txt", "C:\\App\\sub\\*.doc"}},
        {"sub\\deep\\a.txt;b.txt;other\\c.txt",
         {"C:\\App\\sub\\deep\\a.txt", "C:\\App\\sub\\deep\\b.txt",
          "C:\\App\\sub\\deep\\other\\c.txt"}},
        // Items with their own absolute path keep it.
        {"*.log;D:\\x\\*.bak;*.txt", {"C:\\App\\*.log", "D:\\x\\*.bak", "C:\\App\\*.txt"}},
        {"C:\\Data\\a.txt;\\\\server\\share\\b.txt",
         {"C:\\Data\\a.txt", "\\\\server\\share\\b.txt"}},
        // A drive root keeps its backslash; root- and drive-relative paths.
        {"C:\\*.tmp;x.dat", {"C:\\*.tmp", "C:\\x.dat"}},
        {"\\Windows\\*.ini;win.com", {"C:\\Windows\\*.ini", "C:\\Windows\\win.com"}},
        {"D:*.tmp;*.bak", {"D:\\App\\*.tmp", "D:\\App\\*.bak"}},
        // Empty and blank items are skipped, and so are empty lines.
        {"a.txt;;b.txt; ;", {"C:\\App\\a.txt", "C:\\App\\b.txt"}},
        {";x\\a.txt", {"C:\\App\\x\\a.txt"}},
        {"\r\n\r\n  \r\n", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Split(c.text, "C:\\App"), c.expected) << c.text;
    }
}

TEST(FileSpecSplit, LinesEndAtEveryBreakAndAZeroByte) {
    const char bytes[] = "a.txt\r\nb.txt\nc.txt\rd.txt\n\re.txt /s\0f.txt\n\ng.txt";
    String text(bytes, static_cast<int32_t>(sizeof bytes - 1));
    Items expected = {"C:\\App\\a.txt",     "C:\\App\\b.txt", "C:\\App\\c.txt", "C:\\App\\d.txt",
                      "C:\\App\\e.txt [s]", "C:\\App\\f.txt", "C:\\App\\g.txt"};
    EXPECT_EQ(Split(text, "C:\\App"), expected);
    // Each line has its own directory.
    EXPECT_EQ(Split("C:\\One\\a.txt;b.txt\nc.txt", "C:\\App"),
              (Items{"C:\\One\\a.txt", "C:\\One\\b.txt", "C:\\App\\c.txt"}));
}

TEST(FileSpecSplit, WithoutDefaultDirectory) {
    // Relative items have nothing to be resolved against and are skipped;
    // absolute ones and those that take an absolute line directory stay.
    EXPECT_EQ(Split("*.tmp;a.txt\n\\\\server\\share\\*.x", ""), Items{"\\\\server\\share\\*.x"});
    EXPECT_EQ(Split("*.tmp", ""), Items{});
    EXPECT_EQ(Split("C:\\Data\\*.log;*.bak", ""), (Items{"C:\\Data\\*.log", "C:\\Data\\*.bak"}));
    EXPECT_EQ(Split("C:\\Data\\*.log;*.bak /s", ""),
              (Items{"C:\\Data\\*.log [s]", "C:\\Data\\*.bak [s]"}));
}

TEST(FileSpecSplit, RecursionMarker) {
    struct Case {
        const char* text;
        bool anyCase;
        bool stripped;
        const char* rest;
    } cases[] = {
        {"*.tmp /s", false, true, "*.tmp"},
        {"*.tmp /S", false, false, "*.tmp /S"},
        {"*.tmp /S", true, true, "*.tmp"},
        {"*.tmp  /s", false, true, "*.tmp "},
        {"*.tmp/s", true, false, "*.tmp/s"},
        {" /s", false, true, ""},
        {"/s", false, false, "/s"},
        {"*.tmp /s ", false, false, "*.tmp /s "},
        {"", true, false, ""},
    };
    for (const Case& c : cases) {
        String text(c.text);
        EXPECT_EQ(StripRecursionMarker(text, c.anyCase), c.stripped) << c.text;
        EXPECT_STREQ(text.CStr(), c.rest) << c.text;
    }
}

TEST(FileSpecPathSet, IgnoresLetterCase) {
    PathSet set(4);
    EXPECT_TRUE(set.Add("C:\\App\\a.txt"));
    EXPECT_FALSE(set.Add("c:\\APP\\A.TXT"));
    EXPECT_TRUE(set.Contains("C:\\app\\a.TXT"));
    EXPECT_TRUE(set.Add("C:\\App\\a.txt2"));
    EXPECT_TRUE(set.Add("C:\\App\\b.txt"));
    EXPECT_FALSE(set.Contains("C:\\App\\c.txt"));
    // Many more paths than it was sized for.
    for (int i = 0; i < 2000; ++i) EXPECT_TRUE(set.Add(String::Format("C:\\Many\\f%d.dat", i)));
    for (int i = 0; i < 2000; ++i) EXPECT_FALSE(set.Add(String::Format("c:\\many\\F%d.DAT", i)));
    EXPECT_EQ(set.Count(), 2003);
}

TEST(Wildcard, PlainMatching) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    } cases[] = {
        {"*.tmp", "a.tmp", true},
        {"*.tmp", "a.tmpx", false},
        {"*.TMP", "A.tmp", true},
        {"*.tmp", ".tmp", true},
        {"*.tmp", "a.tmp.tmp", true},
        {"*.tmp", "atmp", false},
        {"a?.txt", "ab.txt", true},
        {"a?.txt", "a.txt", false},
        {"a?.txt", "abc.txt", false},
        {"?", "", false},
        {"?", "x", true},
        {"??", "x", false},
        {"*", "", true},
        {"*", "anything.at.all", true},
        {"**", "x", true},
        {"", "", true},
        {"", "a", false},
        {"a", "", false},
        {"*a*b", "xaxxb", true},
        {"*a*b", "xaxxbc", false},
        {"a*b*c", "abc", true},
        {"a*b*c", "acb", false},
        {"a*b*c", "aXbYbZc", true},
        {"*.*", "a.b", true},
        {"*.*", "noext", false},
        {"file?.*", "FILE1.DOC", true},
        {"*x", "xxxxxxy", false},
        {"Setup.exe", "setup.EXE", true},
        {"set*p.exe", "setup.exe", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MatchesWildcard(c.pattern, c.name), c.matches) << c.pattern << " ~ " << c.name;
    }
    EXPECT_FALSE(MatchesWildcard(nullptr, "a"));
    EXPECT_FALSE(MatchesWildcard("*", nullptr));
    // Many stars against a long name that does not match end quickly.
    std::string name(5000, 'a');
    EXPECT_FALSE(MatchesWildcard("*a*a*a*a*a*a*a*a*b", name.c_str()));
    EXPECT_TRUE(MatchesWildcard("*a*a*a*a*a*a*a*a*", name.c_str()));
}

}  // namespace

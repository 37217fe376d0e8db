// Listing files by pattern and expanding file specifications over a scratch
// tree, against the system's directory enumeration.
#include "platform/file_list.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "core/string.h"
#include "files_support.h"

namespace {

using files_test::PutFile;
using Paths = std::vector<std::string>;

Paths ToPaths(const Array& list) {
    Paths out;
    for (const String& path : list) out.push_back(path.CStr());
    return out;
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; });
    return text;
}

// The tree (sizes in brackets):
//   a.tmp [3]  b.TMP [5]  c.txt [1]  x.log [2]  y.bak [4]  semi;colon.tmp [6]
//   dir.tmp\z.tmp [17]
//   sub1\d.tmp [7]  sub1\deep\e.tmp [11]
//   sub2\f.tmp [13]  sub2\g.log [19]
// The scratch drive returns names sorted (Wine always does, and so does
// NTFS), so the orders below are those of the system.
class FileListTest : public files_test::ScratchTest {
  protected:
    void SetUp() override {
        ScratchTest::SetUp();
        for (const char* directory : {"dir.tmp", "sub1", "sub1\\deep", "sub2"}) {
            ASSERT_TRUE(CreateDirectoryA(In(directory).c_str(), nullptr)) << directory;
        }
        struct File {
            const char* name;
            size_t size;
        } files[] = {
            {"a.tmp", 3},        {"b.TMP", 5},
            {"c.txt", 1},        {"x.log", 2},
            {"y.bak", 4},        {"dir.tmp\\z.tmp", 17},
            {"sub1\\d.tmp", 7},  {"sub1\\deep\\e.tmp", 11},
            {"sub2\\f.tmp", 13}, {"sub2\\g.log", 19},
        };
        for (const File& file : files) PutFile(In(file.name), std::string(file.size, 'x'));
        PutFile(In("semi;colon.tmp"), std::string(6, 'x'));
    }

    Paths List(const std::string& pattern, bool recursive, uint64_t* total = nullptr) {
        Array files;
        uint64_t sum = ListFiles(pattern.c_str(), recursive, files);
        if (total) *total = sum;
        return ToPaths(files);
    }

    Paths Expand(const char* text, const char* defaultDirectory, Array start = Array()) {
        ExpandFileSpecs(text, start, defaultDirectory);
        return ToPaths(start);
    }
};

TEST_F(FileListTest, OneDirectory) {
    uint64_t total = 0;
    // Letter case does not matter, directories never count even when they
    // match, and a name holding ";" is never listed.
    EXPECT_EQ(List(In("*.tmp"), false, &total), (Paths{In("a.tmp"), In("b.TMP")}));
    EXPECT_EQ(total, 8u);
    EXPECT_EQ(List(In("*.log"), false, &total), Paths{In("x.log")});
    EXPECT_EQ(total, 2u);
    EXPECT_EQ(List(In("?.txt"), false), Paths{In("c.txt")});
    // The name comes as the system spells it, not as the pattern did.
    EXPECT_EQ(List(In("C.TXT"), false), Paths{In("c.txt")});
    EXPECT_EQ(List(In("semi;colon.tmp"), false), Paths{});

    // Nothing found, a directory that does not exist: nothing, sum 0.
    EXPECT_EQ(List(In("*.none"), false, &total), Paths{});
    EXPECT_EQ(total, 0u);
    EXPECT_EQ(List(In("missing\\*.*"), true, &total), Paths{});
    EXPECT_EQ(total, 0u);
    // A directory's own name lists nothing (it is no file).
    EXPECT_EQ(List(In("sub1"), false), Paths{});
}

TEST_F(FileListTest, RecursiveDepthFirst) {
    const Paths all = {In("a.tmp"),
                       In("b.TMP"),
                       In("dir.tmp\\z.tmp"),
                       In("sub1\\d.tmp"),
                       In("sub1\\deep\\e.tmp"),
                       In("sub2\\f.tmp")};
    uint64_t total = 0;
    // A directory's files come before those of its subdirectories, and each
    // subdirectory is complete before the next.
    EXPECT_EQ(List(In("*.tmp"), true, &total), all);
    EXPECT_EQ(total, 3u + 5 + 17 + 7 + 11 + 13);
    // The marker in the pattern, in any letter case, asks for the same.
    EXPECT_EQ(List(In("*.tmp /s"), false), all);
    EXPECT_EQ(List(In("*.tmp /S"), false), all);
    // A directory without a match of its own still leads to its subdirectories.
    EXPECT_EQ(List(In("sub1\\e.*"), true), Paths{In("sub1\\deep\\e.tmp")});
    EXPECT_EQ(List(In("*.log"), true, &total), (Paths{In("x.log"), In("sub2\\g.log")}));
    EXPECT_EQ(total, 21u);
}

TEST_F(FileListTest, ListReplacesWhatTheListHeld) {
    Array files;
    files.Append("stale");
    ListFiles(In("*.bak").c_str(), false, files);
    EXPECT_EQ(ToPaths(files), Paths{In("y.bak")});
}

TEST_F(FileListTest, NamesMatchAsTheSystemMatchesThem) {
    // The matching is the system's own, so whatever it makes of "*.tmp"
    // (8.3 names), "*." and "?" is what the listing gives. Under Wine "*.tmp"
    // also finds "c.tmpx", "*." finds every name and "a?.txt" misses "a.txt";
    // Windows differs on the last two.
    ASSERT_TRUE(CreateDirectoryA(In("m").c_str(), nullptr));
    for (const char* name : {"a.tmp", "c.tmpx", "a.txt", "ab.txt", "noext", "long name.text"}) {
        PutFile(In(std::string("m\\") + name), "x");
    }
    for (const char* pattern : {"*.tmp", "*.", "a?.txt", "*.*", "*", "LONG*.TEX*", "*.t?t"}) {
        std::string full = In(std::string("m\\") + pattern);
        std::set<std::string> system;
        WIN32_FIND_DATAA data;
        HANDLE find = FindFirstFileA(full.c_str(), &data);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                    system.insert(In(std::string("m\\") + data.cFileName));
            } while (FindNextFileA(find, &data));
            FindClose(find);
        }
        Paths listed = List(full, false);
        EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), system) << pattern;
        EXPECT_EQ(listed.size(), system.size()) << pattern;
    }
    // What holds everywhere.
    EXPECT_EQ(List(In("m\\a?.txt"), false), Paths{In("m\\ab.txt")});
    Paths tmp = List(In("m\\*.tmp"), false);
    EXPECT_NE(std::find(tmp.begin(), tmp.end(), In("m\\a.tmp")), tmp.end());
}

TEST_F(FileListTest, SpecificationsAgainstTheDefaultDirectory) {
    const std::string root = Scratch();
    EXPECT_EQ(Expand("*.tmp", root.c_str()), (Paths{In("a.tmp"), In("b.TMP")}));
    EXPECT_EQ(Expand("*.tmp /s", root.c_str()),
              (Paths{In("a.tmp"), In("b.TMP"), In("dir.tmp\\z.tmp"), In("sub1\\d.tmp"),
                     In("sub1\\deep\\e.tmp"), In("sub2\\f.tmp")}));
    // The second item takes its directory from the first.
    std::string line = root + "\\*.log;*.bak";
    EXPECT_EQ(Expand(line.c_str(), "C:\\"), (Paths{In("x.log"), In("y.bak")}));
    // A relative first item names the directory once, for all items of its line.
    EXPECT_EQ(Expand("sub2\\*.tmp;*.log", root.c_str()),
              (Paths{In("sub2\\f.tmp"), In("sub2\\g.log")}));
    // Lines in order, each with its own directory; CR, LF and a zero byte end lines.
    String text("sub2\\*.*\r\nsub1\\*.tmp\nc.txt");
    text.Append('\0');
    text.Append("y.bak");
    Array result;
    ExpandFileSpecs(text, result, root.c_str());
    EXPECT_EQ(ToPaths(result), (Paths{In("sub2\\f.tmp"), In("sub2\\g.log"), In("sub1\\d.tmp"),
                                      In("c.txt"), In("y.bak")}));
}

TEST_F(FileListTest, UpperCaseMarkerMakesOnlyTheLastItemRecursive) {
    EXPECT_EQ(Expand("*.log;*.tmp /S", Scratch().c_str()),
              (Paths{In("x.log"), In("a.tmp"), In("b.TMP"), In("dir.tmp\\z.tmp"), In("sub1\\d.tmp"),
                     In("sub1\\deep\\e.tmp"), In("sub2\\f.tmp")}));
    EXPECT_EQ(Expand("*.tmp;*.log /s", Scratch().c_str()),
              (Paths{In("a.tmp"), In("b.TMP"), In("dir.tmp\\z.tmp"), In("sub1\\d.tmp"),
                     In("sub1\\deep\\e.tmp"), In("sub2\\f.tmp"), In("x.log"), In("sub2\\g.log")}));
}

TEST_F(FileListTest, EachFileOnce) {
    // Named by two items, by a line and a recursive line, and already in the
    // result in another letter case: listed once, earlier entries kept.
    Array start;
    start.Append("unrelated entry");
    start.Append(Lower(In("B.tmp")).c_str());
    Paths result = Expand("a.tmp;*.tmp\r\n*.TMP /s\r\nsub1\\*.tmp;D.TMP", Scratch().c_str(), start);
    EXPECT_EQ(result,
              (Paths{"unrelated entry", Lower(In("B.tmp")), In("a.tmp"), In("dir.tmp\\z.tmp"),
                     In("sub1\\d.tmp"), In("sub1\\deep\\e.tmp"), In("sub2\\f.tmp")}));
}

TEST_F(FileListTest, NothingFoundAddsNothing) {
    Array start;
    start.Append(In("a.tmp").c_str());
    EXPECT_EQ(
        Expand("*.none\nmissing\\*.*\nC:\\no such dir\\*.* /s\n\n ; ;", Scratch().c_str(), start),
        Paths{In("a.tmp")});
}

TEST_F(FileListTest, DefaultDirectoryAgainstTheCurrentDirectory) {
    char saved[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, saved);
    ASSERT_TRUE(SetCurrentDirectoryA(In("sub2").c_str()));
    Paths relative = Expand("*.tmp", "..\\sub1\\deep");
    Paths current = Expand("*.*", "");
    Paths absoluteItem = Expand((In("x.log") + ";f.tmp").c_str(), "");
    SetCurrentDirectoryA(saved);

    EXPECT_EQ(relative, Paths{In("sub2\\..\\sub1\\deep\\e.tmp")});
    EXPECT_EQ(current, (Paths{In("sub2\\f.tmp"), In("sub2\\g.log")}));
    EXPECT_EQ(absoluteItem, (Paths{In("x.log")}));
    ASSERT_TRUE(SetCurrentDirectoryA(In("sub1").c_str()));
    Paths deep = Expand("*.tmp", "deep");
    SetCurrentDirectoryA(saved);
    EXPECT_EQ(deep, Paths{In("sub1\\deep\\e.tmp")});
}

}  // namespace

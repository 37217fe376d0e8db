#include <gtest/gtest.h>

#include <string>

#include "core/path.h"

namespace {

struct TextCase {
    const char* in;
    const char* out;
};

TEST(PathSeparator, LastBackslashBeforeUnquotedSemicolonElseFirstColon) {
    struct Case {
        const char* path;
        int32_t position;
    } cases[] = {
        {"C:\\dir\\f.txt", 6},
        {"C:\\f.txt", 2},
        {"C:f.txt", 1},
        {"f.txt", -1},
        {"", -1},
        {"\\f.txt", 0},
        // What follows an unquoted ";" is not part of the path.
        {"C:\\a\\b;c\\d", 4},
        {"a;C:\\x", 3},  // no backslash before the ";": the first colon of the whole text
        {";\\x", -1},
        // A quoted ";" does not end the path.
        {"\"C:\\a;b\\c\"\\d", 10},
        {"\\\\server\\share\\f", 14},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SeparatorPosition(c.path), c.position) << c.path;
    }
}

TEST(PathJoin, OneBackslashBetween) {
    struct Case {
        const char* directory;
        const char* name;
        const char* joined;
    } cases[] = {
        {"", "f.txt", "f.txt"},
        {"C:\\dir", "", "C:\\dir"},
        {"", "", ""},
        {"C:\\dir", "f.txt", "C:\\dir\\f.txt"},
        {"C:\\dir\\", "f.txt", "C:\\dir\\f.txt"},
        {"C:\\dir\\", "\\f.txt", "C:\\dir\\f.txt"},
        {"C:\\dir", "\\f.txt", "C:\\dir\\f.txt"},
        // Only one trailing backslash gives way to the name's own.
        {"C:\\dir\\\\", "\\f.txt", "C:\\dir\\\\f.txt"},
        {"C:", "f.txt", "C:f.txt"},
        {"C:\\", "f.txt", "C:\\f.txt"},
        {"\\\\srv\\share", "f.txt", "\\\\srv\\share\\f.txt"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(JoinPath(c.directory, c.name).CStr(), c.joined)
            << c.directory << " + " << c.name;
    }
}

TEST(PathSplit, DirectoryForms) {
    struct Case {
        const char* path;
        const char* directory;           // DirectoryPart
        const char* withBackslash;       // DirectoryWithBackslash
        const char* afterRemoveName;     // RemoveName
    } cases[] = {
        {"C:\\f.txt", "C:\\", "C:\\", "C:\\"},
        {"C:\\dir\\f.txt", "C:\\dir", "C:\\dir", "C:\\dir\\"},
        {"C:f.txt", "C:", "C:", "C:"},
        {"f.txt", "", "", ""},
        {"", "", "", ""},
        // A leading backslash is the separator at position 0.
        {"\\f.txt", "", "", "\\"},
        {"C:\\a\\b\\", "C:\\a\\b", "C:\\a\\b", "C:\\a\\b\\"},
        {"\\\\srv\\share\\f.txt", "\\\\srv\\share", "\\\\srv\\share", "\\\\srv\\share\\"},
        // Arguments after a ";" do not move the separator.
        {"C:\\app\\run.exe;\\x\\y", "C:\\app", "C:\\app", "C:\\app\\"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(DirectoryPart(c.path).CStr(), c.directory) << c.path;
        EXPECT_STREQ(DirectoryWithBackslash(c.path).CStr(), c.withBackslash) << c.path;
        String cut(c.path);
        RemoveName(cut);
        EXPECT_STREQ(cut.CStr(), c.afterRemoveName) << c.path;
    }
}

TEST(PathSplit, NamePart) {
    const TextCase cases[] = {
        {"C:\\dir\\f.txt", "f.txt"},
        {"C:\\f.txt", "f.txt"},
        {"C:f.txt", "f.txt"},
        {"f.txt", "f.txt"},
        {"C:\\dir\\", ""},
        {"", ""},
        {"\\\\srv\\share", "share"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(NamePart(c.in).CStr(), c.out) << c.in;
        String cut(c.in);
        RemoveDirectoryPart(cut);
        EXPECT_STREQ(cut.CStr(), c.out) << c.in;
    }
}

TEST(PathExtension, PositionAndRemoval) {
    struct Case {
        const char* path;
        int32_t position;
        const char* removed;
    } cases[] = {
        {"C:\\dir\\f.txt", 8, "C:\\dir\\f"},
        {"f.tar.gz", 5, "f.tar"},
        {"C:\\v1.2\\setup", -1, "C:\\v1.2\\setup"},
        {"C:\\dir\\.profile", 7, "C:\\dir\\"},
        {"name.", 4, "name"},
        {"", -1, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExtensionPosition(c.path), c.position) << c.path;
        String cut(c.path);
        RemoveExtension(cut);
        EXPECT_STREQ(cut.CStr(), c.removed) << c.path;
    }
}

TEST(PathExtension, AddOnlyWhenMissing) {
    struct Case {
        const char* path;
        const char* extension;
        bool added;
        const char* result;
    } cases[] = {
        {"C:\\dir\\setup", "exe", true, "C:\\dir\\setup.exe"},
        {"C:\\dir\\setup", ".exe", true, "C:\\dir\\setup.exe"},
        {"C:\\dir\\setup.bin", "exe", false, "C:\\dir\\setup.bin"},
        {"C:\\v1.2\\setup", "exe", true, "C:\\v1.2\\setup.exe"},
        {"", "exe", false, ""},
        {"  \t", "exe", false, "  \t"},
        {"setup", "", false, "setup"},
        {"setup", nullptr, false, "setup"},
    };
    for (const auto& c : cases) {
        String path(c.path);
        EXPECT_EQ(AddExtension(path, c.extension), c.added) << c.path;
        EXPECT_STREQ(path.CStr(), c.result) << c.path;
    }
}

TEST(PathDrive, LetterPrefixAndRoot) {
    struct Case {
        const char* path;
        char letter;
        const char* prefix;
        const char* root;
    } cases[] = {
        {"c:\\dir\\f", 'C', "c:", "c:\\"},
        {"D:f.txt", 'D', "D:", "D:"},
        {"E:", 'E', "E:", "E:"},
        // A letter without colon has a prefix but no letter and no root.
        {"dir\\f", 0, "d:", ""},
        {"\\\\srv\\share", 0, "", ""},
        {"1:\\x", 0, "", ""},
        {"", 0, "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DriveLetter(c.path), c.letter) << c.path;
        EXPECT_STREQ(DrivePrefix(c.path).CStr(), c.prefix) << c.path;
        EXPECT_STREQ(DriveRoot(c.path).CStr(), c.root) << c.path;
    }
}

TEST(PathAbsolute, IsAbsolute) {
    struct Case {
        const char* path;
        bool absolute;
    } cases[] = {
        {"C:\\dir", true},  {"  \tC:\\", true},   {"\\\\srv\\share", true}, {" \\\\srv", true},
        {"C:dir", false},   {"\\dir", false},     {"dir\\f", false},        {"", false},
        {"1:\\dir", false}, {"C:/dir", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsAbsolutePath(c.path), c.absolute) << c.path;
    }
}

TEST(PathAbsolute, MakeAbsoluteAgainstBase) {
    struct Case {
        const char* path;
        const char* base;
        bool changed;
        const char* result;
    } cases[] = {
        {"sub\\f.txt", "C:\\base", true, "C:\\base\\sub\\f.txt"},
        {"sub\\f.txt", "C:\\base\\", true, "C:\\base\\sub\\f.txt"},
        {"sub\\f.txt", "C:\\", true, "C:\\sub\\f.txt"},
        {"\\f.txt", "C:\\base", true, "C:\\f.txt"},
        // The path's drive is kept, the base's directory used.
        {"D:f.txt", "C:\\base", true, "D:\\base\\f.txt"},
        {"D:f.txt", "C:\\base\\", true, "D:\\base\\f.txt"},
        {"D:f.txt", "C:\\", true, "D:\\f.txt"},
        // Already absolute, or a network path: unchanged.
        {"D:\\x\\f.txt", "C:\\base", false, "D:\\x\\f.txt"},
        {"\\\\srv\\share\\f", "C:\\base", false, "\\\\srv\\share\\f"},
        // White space around the path goes; leading white space of the base is skipped.
        {"  sub\\f.txt \r\n", "\t C:\\base", true, "C:\\base\\sub\\f.txt"},
        {"   ", "C:\\base", false, ""},
        {"", "C:\\base", false, ""},
        // Bases that are neither absolute nor root-relative are refused.
        {"sub\\f.txt", "base", false, "sub\\f.txt"},
        {"sub\\f.txt", "C:base", false, "sub\\f.txt"},
        {"sub\\f.txt", "", false, "sub\\f.txt"},
        // A root-relative base: names are put under it, but it has no drive
        // for a root-relative path.
        {"sub\\f.txt", "\\base", true, "\\base\\sub\\f.txt"},
        {"\\f.txt", "\\base", false, "\\f.txt"},
        {"D:f.txt", "\\base", true, "D:\\base\\f.txt"},
        // A network base names no directory of a drive.
        {"sub\\f.txt", "\\\\srv\\share", true, "\\\\srv\\share\\sub\\f.txt"},
        {"\\f.txt", "\\\\srv\\share", false, "\\f.txt"},
        {"D:f.txt", "\\\\srv\\share", false, "D:f.txt"},
    };
    for (const auto& c : cases) {
        String path(c.path);
        EXPECT_EQ(MakeAbsolute(path, c.base), c.changed) << c.path << " against " << c.base;
        EXPECT_STREQ(path.CStr(), c.result) << c.path << " against " << c.base;
    }
    String path("sub");
    EXPECT_FALSE(MakeAbsolute(path, nullptr));
    EXPECT_STREQ(path.CStr(), "sub");
}

TEST(PathCompare, SamePathTrimsAndDropsOneBackslash) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
        bool sameUntrimmed;
    } cases[] = {
        {"C:\\Program Files\\App", "c:\\program files\\app", true, true},
        {"C:\\App\\", "C:\\App", true, true},
        {"C:\\App\\\\", "C:\\App", false, true},
        {"  C:\\App\\ \t", "C:\\App", true, false},
        {"C:\\App", "C:\\App2", false, false},
        {"", "", true, true},
        {"\\", "", true, true},
        // Case folding is ASCII only.
        {"C:\\\xC4", "C:\\\xE4", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SamePath(c.a, c.b), c.same) << c.a << " | " << c.b;
        EXPECT_EQ(SamePath(c.b, c.a), c.same) << c.b << " | " << c.a;
        EXPECT_EQ(SamePathUntrimmed(c.a, c.b), c.sameUntrimmed) << c.a << " | " << c.b;
    }
}

TEST(PathValidity, InstallationDirectoryRule) {
    struct Case {
        const char* path;
        bool valid;
    } cases[] = {
        {"C:\\Program Files\\App", true},
        {"\"C:\\Program Files\\App\"", true},
        {"relative\\dir", true},
        {"\\\\srv\\share\\dir", true},
        {"C:\\a:b", false},
        {"C:\\a*b", false},
        {"C:\\a?b", false},
        {"C:\\a/b", false},
        {"C:\\a<b", false},
        {"C:\\a>b", false},
        {"C:\\a|b", false},
        {"C:\\a;b", false},
        {"C:\\a\"b", false},
        {"\"C:\\App", false},
        {"1:\\App", false},
        {":\\App", false},
        {"", false},
        // Quotes around nothing leave no directory.
        {"\"\"", false},
        {"\"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsValidPath(c.path), c.valid) << c.path;
    }
}

TEST(PathEnumeration, CountedEntryNames) {
    struct Case {
        const char* name;
        bool counted;
    } cases[] = {
        {"f.txt", true}, {"...", true}, {".profile", true}, {"a b", true},
        {".", false},    {"..", false}, {"", false},        {nullptr, false},
        {"a?b", false},  {"a*b", false}, {"a:b", false},    {"a;b", false},
        {"a/b", false},  {"a\"b", false}, {"a<b", false},   {"a>b", false},
        {"a|b", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsCountedEntryName(c.name), c.counted) << (c.name ? c.name : "(null)");
    }
}

// The middle of the path's folders gives way to "..."; root and file name stay.
TEST(PathElision, MiddleOfTheFoldersGoes) {
    const char kPlaced[] = "a.bin -> C:\\Program Files\\Demo\\data\\a.bin";
    struct Case {
        const char* Text;
        int32_t Remove;
        const char* Out;
    } cases[] = {
        {kPlaced, 0, kPlaced},
        {kPlaced, 4, "a.bin -> C:\\Program F...\\Demo\\data\\a.bin"},
        {kPlaced, 5, "a.bin -> C:\\Program F...Demo\\data\\a.bin"},
        // All of the folders, and no more however many are asked for.
        {kPlaced, 23, "a.bin -> C:\\...\\a.bin"},
        {kPlaced, 1000, "a.bin -> C:\\...\\a.bin"},
        {"C:\\Windows\\System32\\x.dll", 9, "C:\\Win...em32\\x.dll"},
        // A network path keeps its server and share.
        {"\\\\server\\share\\deep\\down\\f.txt", 9, "\\\\server\\share\\...\\f.txt"},
        // Nothing to shorten: no folders, no path, no share.
        {"C:\\f.txt", 3, "C:\\f.txt"},
        {"Unpacking the files...", 3, "Unpacking the files..."},
        {"\\\\server\\f.txt", 3, "\\\\server\\f.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Text) + " - " + std::to_string(c.Remove));
        EXPECT_STREQ(ElidePathMiddle(c.Text, c.Remove).CStr(), c.Out);
    }
    EXPECT_EQ(ElidablePathLength(kPlaced), 23);
    EXPECT_EQ(ElidablePathLength("C:\\f.txt"), 0);
    EXPECT_EQ(ElidablePathLength("no path here"), 0);
}

// The copy that replaces a file is named after it, within the system's
// limits for the whole path and for the name; past them there is no such
// name and the writer takes a temporary one.
TEST(ReplacementCopies, NamedAfterTheirFileWithinTheLimits) {
    EXPECT_STREQ(ReplacementCopyName(String("C:\\App\\a.dll")).CStr(), "C:\\App\\a.dll~velt.tmp");
    EXPECT_STREQ(ReplacementCopyName(String("a.dll")).CStr(), "a.dll~velt.tmp");
    const std::string folder = "C:\\" + std::string(100, 'f') + "\\";
    struct Case {
        std::string Path;
        bool Named;
    } cases[] = {
        // 259 characters in all with the ending, then one more.
        {folder + std::string(250 - folder.size(), 'p'), true},
        {folder + std::string(251 - folder.size(), 'p'), false},
        // A name of 255 characters with the ending, then one more.
        {"C:\\" + std::string(246, 'n'), true},
        {"C:\\" + std::string(247, 'n'), false},
        {"C:\\App\\", false},
        {"", false},
    };
    for (const Case& c : cases) {
        const String copy = ReplacementCopyName(String(c.Path.c_str()));
        EXPECT_EQ(!copy.IsEmpty(), c.Named) << c.Path.size() << " characters";
        if (c.Named) {
            EXPECT_EQ(copy.Length(), static_cast<int32_t>(c.Path.size()) + 9);
        }
    }
}

// Only names with the ending after something count as copies: a user's
// file of a similar name does not.
TEST(ReplacementCopies, RecognisedByTheirEnding) {
    struct Case {
        const char* Name;
        bool Copy;
    } cases[] = {
        {"a.dll~velt.tmp", true}, {"A.DLL~VELT.TMP", true}, {"x~velt.tmp", true},
        {"~velt.tmp", false},     {"a.tmp", false},         {"a~velt.tmpx", false},
        {"avelt.tmp", false},     {"QRT1a.tmp", false},     {nullptr, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsReplacementCopyName(c.Name), c.Copy) << (c.Name ? c.Name : "(null)");
    }
}

}  // namespace

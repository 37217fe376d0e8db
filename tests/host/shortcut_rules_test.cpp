/*
 * Feeds plain strings and flags to the rules that shape a shortcut, without creating a link or
 * touching a disk. Each table row gives the inputs with the exact result expected, and a loop runs
 * the rows one by one. Rules that edit their String argument also return whether they changed it,
 * so the flag and the text are both compared. Where a rule has to ask whether a directory exists,
 * the test passes its own function.
 */
#include "core/shortcut_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Str(const String& text) {
    return std::string(text.CStr(), static_cast<size_t>(text.Length()));
}

// What counts is ".lnk" with its dot, in upper or lower case, so "App lnk" and "App.LN" still get
// the ending. It is appended in capitals and never replaces another extension: "App.exe" becomes
// "App.exe.LNK".
TEST(ShortcutLinkPath, LnkIsAppendedUnlessPresentInAnyCase) {
    struct Case {
        const char* path;
        bool appended;
        const char* after;
    } cases[] = {
        {"C:\\Desk\\App", true, "C:\\Desk\\App.LNK"},
        {"C:\\Desk\\App.lnk", false, "C:\\Desk\\App.lnk"},
        {"C:\\Desk\\App.LnK", false, "C:\\Desk\\App.LnK"},
        // Anywhere in the path, not only at its end.
        {"C:\\Desk\\old.lnks\\App", false, "C:\\Desk\\old.lnks\\App"},
        {"C:\\Desk\\App.LN", true, "C:\\Desk\\App.LN.LNK"},
        {"C:\\Desk\\App lnk", true, "C:\\Desk\\App lnk.LNK"},
        {"C:\\Desk\\App.exe", true, "C:\\Desk\\App.exe.LNK"},
    };
    for (const Case& c : cases) {
        String path(c.path);
        EXPECT_EQ(CompleteLinkPath(path), c.appended) << c.path;
        EXPECT_EQ(Str(path), c.after) << c.path;
    }
}

// The backslash itself is dropped too, so a link in the root gives "C:". A path without a
// backslash gives an empty directory.
TEST(ShortcutLinkPath, DirectoryIsEverythingBeforeTheLastBackslash) {
    struct Case {
        const char* path;
        const char* directory;
    } cases[] = {
        {"C:\\Menu\\Product\\Sub\\App.LNK", "C:\\Menu\\Product\\Sub"},
        // A ";" in a name does not cut the path short.
        {"C:\\Menu\\A;B\\App.LNK", "C:\\Menu\\A;B"},
        {"C:\\App.LNK", "C:"},
        {"App.LNK", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Str(LinkDirectory(c.path)), c.directory) << c.path;
    }
}

// The file name is what follows the last backslash, so the dot in the folder "b.c" plays no part.
// A target that ends in a backslash has an empty file name, and "Start " keeps its trailing blank.
// A format without %s is the name as it is.
TEST(ShortcutName, DefaultIsTheFormatWithTheTargetsFileName) {
    struct Case {
        const char* format;
        const char* target;
        const char* name;
    } cases[] = {
        {"Start %s", "C:\\Program Files\\Tool\\app.exe", "Start app.exe"},
        {"Start %s", "app.exe", "Start app.exe"},
        {"%s", "C:\\a\\b.c\\run", "run"},
        {"Start %s", "C:\\Tool\\", "Start "},
        {"Program", "C:\\Tool\\app.exe", "Program"},
        // A second conversion has no argument and stays as it stands.
        {"%s (%s)", "C:\\x\\y.exe", "y.exe (%s)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Str(DefaultShortcutName(c.format, c.target)), c.name) << c.target;
    }
}

// Only a text whose first two characters are ~ and a quote is taken. In the row with /q the quoted
// text reads as a blank, the path in single quotes marks of its own, and a blank; the blanks go
// first, then the inner pair of quotes. The arguments left over lose the blanks at both ends.
TEST(ShortcutArguments, TildeQuoteNamesTheProgram) {
    struct Case {
        const char* arguments;
        bool taken;
        const char* target;
        const char* argumentsAfter;
    } cases[] = {
        {"~\"C:\\Tools\\run.exe\" -x -y", true, "C:\\Tools\\run.exe", "-x -y"},
        {"~\"C:\\Tools\\run.exe\"", true, "C:\\Tools\\run.exe", ""},
        {"~\"C:\\Tools\\run.exe\"   spaced  ", true, "C:\\Tools\\run.exe", "spaced"},
        {"~\"C:\\a \"\"b\"\".exe\" tail", true, "C:\\a \"b\".exe", "tail"},
        // Blanks and one pair of quotes around the program go.
        {"~\" \"\"C:\\My Tools\\run.exe\"\" \" /q", true, "C:\\My Tools\\run.exe", "/q"},
        {"~\"  C:\\x.exe  \"/q", true, "C:\\x.exe", "/q"},
        // No closing quote: the program runs to the end.
        {"~\"C:\\open ended", true, "C:\\open ended", ""},
        {"~\"\" rest", true, "", "rest"},
        // Other forms are left alone.
        {"\"C:\\x.exe\" ~\"a\"", false, "", "\"C:\\x.exe\" ~\"a\""},
        {"~C:\\x.exe", false, "", "~C:\\x.exe"},
        {" ~\"C:\\x.exe\"", false, "", " ~\"C:\\x.exe\""},
        {"", false, "", ""},
    };
    for (const Case& c : cases) {
        String arguments(c.arguments);
        // Rows that take a program start with a target that is not empty, so the row with an empty
        // program shows that the old target is overwritten even then.
        String target(c.taken ? "unchanged" : "");
        EXPECT_EQ(TakeProgramFromArguments(arguments, target), c.taken) << c.arguments;
        EXPECT_EQ(Str(target), c.target) << c.arguments;
        EXPECT_EQ(Str(arguments), c.argumentsAfter) << c.arguments;
    }
}

// Knows two directories by their exact spelling, so a path with a blank or quote left on it counts
// as missing.
bool FakeExists(const char* path) {
    return std::string(path) == "C:\\Work" || std::string(path) == "C:\\With Space";
}

// Blanks, tabs and line ends go first, then one pair of quotes, and only then is the directory
// looked up. With two pairs around C:\Work one pair remains and the lookup fails. D:\Install is
// unknown to FakeExists and is chosen all the same, so the fallback need not exist.
TEST(ShortcutWorkingDirectory, CleanedAndExistingElseTheInstallationDirectory) {
    struct Case {
        const char* directory;
        const char* chosen;
    } cases[] = {
        {"C:\\Work", "C:\\Work"},
        {"  \"C:\\Work\"  ", "C:\\Work"},
        {"\t\"C:\\With Space\"\r\n", "C:\\With Space"},
        {"", "D:\\Install"},
        {"   ", "D:\\Install"},
        {"\"\"", "D:\\Install"},
        {"C:\\Missing", "D:\\Install"},
        // Only one pair of quotes goes.
        {"\"\"C:\\Work\"\"", "D:\\Install"},
        {"\"C:\\Work", "D:\\Install"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Str(ChooseWorkingDirectory(c.directory, "D:\\Install", FakeExists)), c.chosen)
            << c.directory;
    }
}

// A backslash is put between directory and file only where the directory does not end in one. A
// key that is empty or blank gives way to the product name.
TEST(ShortcutUninstaller, TargetAndArgumentsNameTheUninstallerAndTheKey) {
    struct Case {
        const char* directory;
        const char* file;
        const char* key;
        const char* product;
        const char* target;
        const char* arguments;
    } cases[] = {
        {"C:\\App\\Uninst", "uninst.exe", "App Key", "App", "C:\\App\\Uninst\\uninst.exe",
         "/u:\"App Key\""},
        {"C:\\App\\", "u.exe", "", "My App", "C:\\App\\u.exe", "/u:\"My App\""},
        {"C:\\App", "u.exe", " \t", "My App", "C:\\App\\u.exe", "/u:\"My App\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Str(UninstallerShortcutTarget(c.directory, c.file)), c.target);
        EXPECT_EQ(Str(UninstallerShortcutArguments(c.key, c.product)), c.arguments);
    }
}

// The name holds a %s that must come out unchanged, which shows that it is not used as a format.
// The uninstaller's line leaves the name out.
TEST(ShortcutLog, LinesByPlace) {
    struct Case {
        ShortcutPlace place;
        const char* line;
    } cases[] = {
        {ShortcutPlace::Desktop, "Desktop Shortcut(My %s App) -> C:\\D\\x.LNK\r\n"},
        {ShortcutPlace::DesktopFolder, "Desktop Folder Shortcut(My %s App) -> C:\\D\\x.LNK\r\n"},
        {ShortcutPlace::StartMenu, "Start Menu Shortcut(My %s App) -> C:\\D\\x.LNK\r\n"},
        {ShortcutPlace::Startup, "Startup Shortcut(My %s App) -> C:\\D\\x.LNK\r\n"},
        {ShortcutPlace::Uninstaller, "Uninstaller Shortcut -> C:\\D\\x.LNK\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Str(ShortcutLogLine(c.place, "My %s App", "C:\\D\\x.LNK")), c.line);
    }
}

TEST(ShortcutLog, FailureTextTakesThePathAsItStands) {
    EXPECT_EQ(Str(ShortcutFailureText("Could not write", "C:\\100%s\\a.LNK", "Access denied.")),
              "Could not write C:\\100%s\\a.LNK\r\nAccess denied.\r\n");
    // Empty parts keep their separators: the blank before the path and both line ends remain.
    EXPECT_EQ(Str(ShortcutFailureText("", "C:\\a.LNK", "")), " C:\\a.LNK\r\n\r\n");
}

// Four conditions must hold together: the Windows flag, mode 1, a user path that is not empty, and
// one that differs from the common path by more than case. Each row that expects false breaks just
// one of them.
TEST(ShortcutStartMenu, UserCopyOnlyOnWindows95Or98ForAllUsersAndAnotherFolder) {
    struct Case {
        bool windows95Or98;
        uint8_t mode;
        const char* allUsers;
        const char* user;
        bool copy;
    } cases[] = {
        {true, 1, "C:\\All\\P\\x.LNK", "C:\\User\\P\\x.LNK", true},
        {true, 1, "C:\\Win\\P\\x.LNK", "c:\\win\\p\\X.lnk", false},
        {true, 1, "C:\\All\\P\\x.LNK", "", false},
        {false, 1, "C:\\All\\P\\x.LNK", "C:\\User\\P\\x.LNK", false},
        {true, 0, "C:\\All\\P\\x.LNK", "C:\\User\\P\\x.LNK", false},
        {true, 2, "C:\\All\\P\\x.LNK", "C:\\User\\P\\x.LNK", false},
    };
    for (const Case& c : cases) {
        // Without the cast the mode, a uint8_t, would be printed as a character.
        EXPECT_EQ(NeedsUserProgramsCopy(c.windows95Or98, c.mode, c.allUsers, c.user), c.copy)
            << c.windows95Or98 << " " << int(c.mode) << " " << c.user;
    }
}

// Index is the position in the whole list, empty texts included, while the number in the name
// counts only the texts written: "a", "", "b" gives index 0 as eula1 and index 2 as eula2. The
// number is left out when the first text written is also the last entry, so "", "one" gives plain
// readme.txt. A single blank counts as text.
TEST(ShortcutDocuments, CopiesAreNumberedUnlessOneTextIsTheWholeList) {
    struct Copy {
        int32_t index;
        const char* name;
    };
    struct Case {
        std::vector<const char*> texts;
        bool license;
        std::vector<Copy> copies;
    } cases[] = {
        {{"one"}, false, {{0, "readme.txt"}}},
        {{"one"}, true, {{0, "eula.txt"}}},
        // The language's text in front: the same text becomes the second file.
        {{"lead", "one"}, false, {{0, "readme1.txt"}, {1, "readme2.txt"}}},
        {{"", "one"}, false, {{1, "readme.txt"}}},
        // Number 1 but not the last entry.
        {{"one", ""}, false, {{0, "readme1.txt"}}},
        {{"a", "", "b"}, true, {{0, "eula1.txt"}, {2, "eula2.txt"}}},
        {{" "}, false, {{0, "readme.txt"}}},
        {{"", ""}, false, {}},
        {{}, true, {}},
    };
    for (const Case& c : cases) {
        Array texts;
        for (const char* t : c.texts) texts.Append(String(t));
        Vector<DocumentCopy> copies = PlanDocumentCopies(texts, c.license);
        // The loop below indexes the plan by the expected size, so a different count has to end
        // the test here.
        ASSERT_EQ(copies.Count(), static_cast<int32_t>(c.copies.size())) << c.texts.size();
        for (size_t i = 0; i < c.copies.size(); ++i) {
            const DocumentCopy& got = copies[static_cast<int32_t>(i)];
            EXPECT_EQ(got.Index, c.copies[i].index);
            EXPECT_EQ(Str(got.FileName), c.copies[i].name);
        }
    }
}

}  // namespace

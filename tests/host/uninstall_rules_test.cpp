/*
 * Checks the decisions an uninstall takes before or while it touches the system: reading product
 * flags, loading strings, splitting the list, ordering and walking folders, refusing shared
 * places, and composing the script that deletes the uninstaller itself. The functions work on text
 * and numbers, so the tests are tables of inputs and expected results. The two folder walks reach
 * the disk only through EmptyFolderRemover, which RecordingRemover replaces here, so the tests can
 * compare the exact sequence of requests. No folder or registry key is touched.
 */
#include "core/uninstall_rules.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/uninstall_values.h"

namespace {

// Text in front of the number is skipped and commas inside it are passed over, so "8,589,934,593"
// reads as one number. A start with no digit right behind it gives 0: "--5" begins at the first
// minus and ends at the second. The whole signed 64-bit range has to be readable.
TEST(UninstallRules, ProductFlagsReadFromFirstDigitSignOrPoint) {
    struct Case {
        const char* text;
        int64_t value;
    } cases[] = {
        {"", 0},         {"abc", 0},
        {"513", 513},    {"flags 513", 513},
        {"1,024", 1024}, {"8,589,934,593", 8589934593LL},
        {"-1", -1},      {"x-5", -5},
        {"+7", 7},       {"3.7", 3},
        {".9", 0},       {"--5", 0},
        {"12ab34", 12},  {"-9223372036854775808", INT64_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ReadProductFlags(c.text), c.value);
    }
}

TEST(UninstallRules, ProductFlagsSplitIntoBothWords) {
    struct Case {
        int64_t value;
        uint32_t flags;
        uint32_t flags2;
    } cases[] = {
        {0, 0, 0},
        {0x204, 0x204, 0},
        {8589934593LL, 1, 2},
        {-1, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {static_cast<int64_t>(0x8000200080000000ULL), 0x80000000u, 0x80002000u},
    };
    // The low 32 bits are the first word, the high 32 bits the second: 8589934593 is 2 * 2^32 + 1,
    // which gives 1 and 2. A negative value is split by its bit pattern, so -1 sets every bit of
    // both words.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(LowFlags(c.value), c.flags);
        EXPECT_EQ(HighFlags(c.value), c.flags2);
    }
}

TEST(UninstallRules, ProductFlagsReadBackWhatTheRegistrationWrites) {
    const uint32_t words[][2] = {
        {0, 0}, {0x4, 0}, {0x80000204u, 0x10000}, {0xFFFFFFFFu, 0x7FFFFFFFu}, {1, 0x80000000u},
    };
    // Writer and reader have to agree on the sign as well. With the top bit of the second word set
    // the text starts with a minus: {1, 0x80000000} is written as -9223372036854775807 and must
    // come back as the same two words.
    for (const auto& w : words) {
        SCOPED_TRACE(ProductFlagsText(w[0], w[1]).CStr());
        int64_t read = ReadProductFlags(ProductFlagsText(w[0], w[1]));
        EXPECT_EQ(LowFlags(read), w[0]);
        EXPECT_EQ(HighFlags(read), w[1]);
    }
}

TEST(UninstallRules, StringsBecomeLanguageZeroLastTextWinning) {
    StringTable table;
    // The table is filled beforehand so that the load has something to replace; text 1 must be
    // gone afterwards.
    table.Begin(3);
    table.AddLanguage("English");
    table.AddText(1, "old table");
    Vector<UninstallDataContents::Entry> entries;
    const std::pair<int32_t, const char*> given[] = {{53, "first"},    {55, "Caption"},
                                                     {53, "second"},   {1000, "last row"},
                                                     {1001, "beyond"}, {10, "Line one\nline two"}};
    for (const auto& g : given) {
        // Append returns the element stored in the list, so the entry is filled in place.
        UninstallDataContents::Entry& e = entries.Append(UninstallDataContents::Entry());
        e.Number = g.first;
        e.Text = g.second;
    }
    // Rows run up to 1000, so 1001 is dropped without disturbing the others. Of the two texts for
    // 53 the later one stays, and a bare LF inside a text becomes CR LF.
    LoadUninstallStrings(table, entries);
    struct Case {
        int32_t number;
        const char* text;
    } cases[] = {
        {53, "second"},
        {55, "Caption"},
        {1000, "last row"},
        {1001, ""},
        {1, ""},  // nothing of the table before
        {10, "Line one\r\nline two"},
        {34, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_STREQ(table.Get(c.number, "P", "W").CStr(), c.text);
    }
}

// Turns each split line into its kind and text in one string, so that a whole list compares at
// once and a failure prints readably.
std::vector<std::string> Lines(const String& text) {
    std::vector<std::string> out;
    for (const UninstallLine& line : SplitUninstallList(text)) {
        const char* kind = line.Kind == UninstallLineKind::Folder       ? "folder "
                           : line.Kind == UninstallLineKind::ClassesKey ? "key "
                                                                        : "file ";
        // The text is taken by its length, not up to a zero byte, so a zero byte left inside a
        // line would show up as a difference.
        out.push_back(kind +
                      std::string(line.Text.CStr(), static_cast<size_t>(line.Text.Length())));
    }
    return out;
}

TEST(UninstallRules, ListSplitsAtEveryLineEndAndSkipsEmptyLines) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {}},
        {"\r\n\r\n\n", {}},
        {"C:\\A\\f.txt\r\n~C:\\A\\d\r\n!.vlt\r\n",
         {"file C:\\A\\f.txt", "folder C:\\A\\d", "key .vlt"}},
        // CR, LF, CR LF, LF CR and a zero byte each end a line.
        {std::string("a1\rb2\nc3\r\nd4\n\re5\0f6", 19),
         {"file a1", "file b2", "file c3", "file d4", "file e5", "file f6"}},
        {"x\r\r\n\n\ry", {"file x", "file y"}},
        // Only the first character is a prefix; a lone prefix names nothing.
        {"~~C:\\A\r\n!\r\n~\r\nC:\\~x\r\n", {"folder ~C:\\A", "key ", "folder ", "file C:\\~x"}},
        {"no line end", {"file no line end"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The length is passed explicitly because one case holds a zero byte; taken as a C string,
        // that text would end behind "e5" and the test would miss "f6".
        EXPECT_EQ(Lines(String(c.text.data(), static_cast<int32_t>(c.text.size()))), c.lines);
    }
}

TEST(UninstallRules, RemovalProgressRunsFromTenToNinety) {
    struct Case {
        int32_t passed;
        int32_t total;
        int position;
    } cases[] = {
        {0, 10, 10}, {5, 10, 50}, {9, 10, 82}, {1, 3, 36}, {2, 3, 63}, {0, 1, 10}, {299, 300, 89},
    };
    // The expected positions are 10 + passed * 80 / total, cut to a whole number: 1 of 3 gives 10
    // + 26 = 36, and 299 of 300 gives 10 + 79 = 89. While entries remain, 90 is not reached.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.passed) + "/" + std::to_string(c.total));
        EXPECT_EQ(RemovalProgressPosition(c.passed, c.total), c.position);
    }
}

std::vector<std::string> Texts(const Array& array) {
    std::vector<std::string> out;
    for (const String& s : array) out.push_back(s.CStr());
    return out;
}

TEST(UninstallRules, FoldersSortLongestFirstKeepingTies) {
    Array folders;
    for (const char* f :
         {"C:\\A\\B", "C:\\A\\B\\C\\D", "C:\\A\\X", "C:\\A", "C:\\A\\B\\C", "C:\\A\\Y"}) {
        folders.Append(f);
    }
    // A folder's path is longer than that of any folder above it, so sorting by length alone puts
    // subfolders first, and a parent can be empty by the time its turn comes. "C:\A\B", "C:\A\X"
    // and "C:\A\Y" are equally long and keep the order they were added in.
    SortFoldersLongestFirst(folders);
    EXPECT_EQ(Texts(folders), (std::vector<std::string>{"C:\\A\\B\\C\\D", "C:\\A\\B\\C", "C:\\A\\B",
                                                        "C:\\A\\X", "C:\\A\\Y", "C:\\A"}));
}

// Records each removal asked for; the folders in `kept` are not empty.
class RecordingRemover : public EmptyFolderRemover {
  public:
    // Without `kept` every removal succeeds.
    explicit RecordingRemover(std::set<std::string> kept = {}) : kept_(std::move(kept)) {}
    // The request is recorded before it is answered, so a folder that could not be removed is
    // still the last one in `asked`. A false result is what ends a walk.
    bool RemoveEmptyFolder(const String& folder) override {
        asked.push_back(folder.CStr());
        return kept_.count(folder.CStr()) == 0;
    }
    std::vector<std::string> asked;

  private:
    // Compared as exact text: a folder has to be spelled here just as the walk passes it,
    // including letter case and any closing backslash.
    std::set<std::string> kept_;
};

TEST(UninstallRules, FolderWalkStopsAtInstallDirectoryFailureOrRoot) {
    struct Case {
        const char* folder;
        const char* installDirectory;
        std::set<std::string> kept;
        std::vector<std::string> asked;
    } cases[] = {
        {"C:\\App\\a\\b", "C:\\App", {}, {"C:\\App\\a\\b", "C:\\App\\a"}},
        {"C:\\App\\a\\b", "c:\\aPP", {}, {"C:\\App\\a\\b", "C:\\App\\a"}},
        {"C:\\App\\a\\b", "C:\\App", {"C:\\App\\a"}, {"C:\\App\\a\\b", "C:\\App\\a"}},
        {"C:\\App\\a\\b", "C:\\App", {"C:\\App\\a\\b"}, {"C:\\App\\a\\b"}},
        {"C:\\App\\a\\", "C:\\App", {}, {"C:\\App\\a\\"}},
        {"C:\\App", "C:\\App", {}, {}},
        // Outside the installation directory the walk goes up to the drive
        // and never takes the root itself.
        {"D:\\Other\\x", "C:\\App", {}, {"D:\\Other\\x", "D:\\Other"}},
        // The comparison is exact apart from letter case.
        {"C:\\App\\a", "C:\\App\\", {}, {"C:\\App\\a", "C:\\App"}},
        {"C:\\", "D:\\X", {}, {}},
        {"C:", "D:\\X", {}, {}},
        {"", "C:\\App", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + " in " + c.installDirectory);
        RecordingRemover remover(c.kept);
        // The walk asks for the folder, cuts its last component and repeats, ending before the
        // installation directory. A closing backslash on the start folder is passed on as given
        // but adds no extra step. One on the installation directory does matter: "C:\App" does not
        // equal "C:\App\", so the walk takes that folder too and stops only at the drive.
        RemoveFolderAndEmptyParents(c.folder, c.installDirectory, remover);
        EXPECT_EQ(remover.asked, c.asked);
    }
}

TEST(UninstallRules, StartMenuWalkEndsBelowThePrograms) {
    std::string deep = "C:\\P";
    std::vector<std::string> deepAsked;
    // Builds 25 levels, "C:\P\0" down to "...\24", more than the walk may take. The loop below
    // collects the 20 deepest, from level 24 up to level 5, so levels 4 to 0 have to stay.
    for (int i = 0; i < 25; ++i) deep += "\\" + std::to_string(i);
    for (std::string f = deep; deepAsked.size() < 20; f = f.substr(0, f.rfind('\\'))) {
        deepAsked.push_back(f);
    }
    struct Case {
        const char* programs;
        std::string relative;
        std::set<std::string> kept;
        std::vector<std::string> asked;
    } cases[] = {
        {"C:\\P", "Vendor\\Product", {}, {"C:\\P\\Vendor\\Product", "C:\\P\\Vendor"}},
        {"C:\\P\\", "Vendor\\Product\\", {}, {"C:\\P\\Vendor\\Product\\", "C:\\P\\Vendor"}},
        {"c:\\p", "Vendor", {}, {"c:\\p\\Vendor"}},
        {"C:\\P", "Vendor\\Product", {"C:\\P\\Vendor\\Product"}, {"C:\\P\\Vendor\\Product"}},
        {"C:\\P", "", {}, {}},
        {"C:\\P", "\\", {}, {}},
        {"", "Vendor", {}, {}},
        // At most 20 folders.
        {"C:\\P", deep.substr(5), {}, deepAsked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.programs) + " + " + c.relative);
        RecordingRemover remover(c.kept);
        // The programs folder itself is not asked for, and an empty programs folder or relative
        // path, or a lone backslash, asks for nothing. As in the other walk, the first folder that
        // cannot be removed ends it.
        RemoveStartMenuFolders(c.programs, c.relative.c_str(), remover);
        EXPECT_EQ(remover.asked, c.asked);
    }
}

TEST(UninstallRules, SystemDirectoriesAreNotRemovedWhole) {
    struct Case {
        const char* directory;
        bool system;
    } cases[] = {
        {"C:\\Program Files", true}, {"c:\\program files\\", true},
        {"C:\\WINDOWS", true},       {"C:\\Program Files\\App", false},
        {"C:\\Windows\\App", false}, {"D:\\Program Files", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.directory);
        // Only the two directories themselves count, whatever the letter case or closing
        // backslash. Folders inside them, and the same name on another drive, do not.
        EXPECT_EQ(IsSystemDirectory(c.directory, "C:\\Program Files", "C:\\windows"), c.system);
    }
}

TEST(UninstallRules, TreeRemovalSparesSpecialFoldersTheirParentsAndRoots) {
    Array folders;
    folders.Append("C:\\Users\\ann\\Desktop");
    folders.Append("C:\\Users\\ann\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\");
    folders.Append("C:\\Program Files\\Common Files");
    folders.Append("D:\\Data\\Documents");
    // It must protect nothing: "E:\App" below still has to come out as removable.
    folders.Append("");  // a lookup that found nothing
    struct Case {
        const char* directory;
        bool kept;
    } cases[] = {
        // The folders themselves, as paths.
        {"C:\\Users\\ann\\Desktop", true},
        {"c:\\users\\ANN\\desktop\\", true},
        {"C:/Users/ann/Desktop", true},
        {"C:\\Users\\ann\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu", true},
        // Every folder above them.
        {"C:\\Users\\ann", true},
        {"C:\\Users", true},
        {"C:\\Users\\ann\\AppData\\Roaming", true},
        {"C:\\Program Files", true},
        {"D:\\Data", true},
        // Roots of drives and shares, listed or not.
        {"C:\\", true},
        {"E:", true},
        {"E:\\\\", true},
        {"\\\\server\\share", true},
        {"\\\\server\\share\\", true},
        {"\\\\server", true},
        {"  ", true},
        // Folders inside them, beside them, and on other drives are the product's.
        {"C:\\Users\\ann\\Desktop\\My App", false},
        {"C:\\Users\\ann\\Desktop2", false},
        {"C:\\Users\\bob", false},
        {"C:\\Program Files\\App", false},
        {"C:\\Program Files\\Common Files\\App", false},
        {"D:\\Documents", false},
        {"E:\\App", false},
        {"\\\\server\\share\\App", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.directory);
        // Paths are compared by whole components, without regard to letter case, slash direction
        // or a closing backslash. That is why "Desktop2" is not taken for "Desktop", while each
        // folder above a listed one is kept: removing it with its contents would take the listed
        // one along.
        EXPECT_EQ(IsProtectedFromTreeRemoval(c.directory, folders), c.kept);
    }
    // Without folders only the roots are kept.
    EXPECT_FALSE(IsProtectedFromTreeRemoval("C:\\Users", Array()));
    // Roots are recognised by their form alone, so an empty list does not expose them.
    EXPECT_TRUE(IsProtectedFromTreeRemoval("\\\\server\\share", Array()));
}

TEST(UninstallRules, SharedClassKeysAreNeverDeletedWhole) {
    struct Case {
        const char* path;
        bool shared;
    } cases[] = {
        {"CLSID", true},          {"clsid", true},      {" Interface\\ ", true},
        {"\\TypeLib", true},      {"*", true},          {"Directory\\\\", true},
        {"folder", true},         {"", true},           {"  ", true},
        {"\\", true},             {"CLSID\\\\x", true},  {"CLSID/", true},
        {"CLSID\\{0001}", false}, {".velt", false},     {"Velt.File", false},
        {"Directory\\shell\\x", false}, {"*\\shellex\\x", false},
    };
    // Blanks and backslashes around the name do not hide a shared key, nor does letter case. An
    // empty path counts as shared because it names no key of its own. A key properly below a
    // shared one, such as "CLSID\{0001}", may go.
    for (const Case& c : cases) {
        // The path is printed in quotes so that empty and blank cases can be told apart in a
        // failure.
        EXPECT_EQ(IsSharedClassKey(c.path), c.shared) << "\"" << c.path << "\"";
    }
}

// The script's loop over `program` (as the script writes it) that gives up
// after the `tries` letters.
std::string RemovalLoop(const std::string& program, int tries) {
    // Batch files have no simple counter, so each pass appends one "x" to VeltTries and the loop
    // ends when the variable equals `tries` of them. Clearing it first keeps an inherited value
    // from upsetting the count. "ping -n 2" serves as the pause, since its two requests go out
    // about a second apart. `program` is inserted as given, so the caller has to double each "%".
    return "set VeltTries=\r\n:Repeat\r\ndel \"" + program + "\"\r\nif not exist \"" + program +
           "\" goto Removed\r\nset VeltTries=%VeltTries%x\r\nif \"%VeltTries%\"==\"" +
           std::string(static_cast<size_t>(tries), 'x') +
           "\" goto Removed\r\nping -n 2 127.0.0.1 >nul\r\ngoto Repeat\r\n:Removed\r\n";
}

TEST(UninstallRules, SelfRemovalScript) {
    struct Case {
        const char* program;
        const char* subdirectory;
        const char* uninstallDirectory;
        const char* installDirectory;
        const char* script;
        std::string text;
    } cases[] = {
        // Sixty tries a second apart: the loop gives up after about a minute.
        {"C:\\App\\Uninst\\unins.exe", "Uninst", "C:\\App\\Uninst", "C:\\App", "T:\\s.bat",
         RemovalLoop("C:\\App\\Uninst\\unins.exe", 60) +
             "rd \"C:\\App\\Uninst\"\r\nrd \"C:\\App\"\r\ndel \"T:\\s.bat\"\r\n"},
        // Without a subdirectory one "rd", for the installation directory.
        {"C:\\My App\\unins.exe", "", "C:\\My App", "C:\\My App", "T:\\d s.bat",
         RemovalLoop("C:\\My App\\unins.exe", 60) + "rd \"C:\\My App\"\r\ndel \"T:\\d s.bat\"\r\n"},
        // A "%" would start a variable.
        {"C:\\100%\\u.exe", "%x%", "C:\\100%\\%x%", "C:\\100%", "T:\\%s.bat",
         RemovalLoop("C:\\100%%\\u.exe", 60) +
             "rd \"C:\\100%%\\%%x%%\"\r\nrd \"C:\\100%%\"\r\ndel \"T:\\%%s.bat\"\r\n"},
    };
    // The order of the lines matters: the program goes first, then its folder, then the
    // installation directory above it, because "rd" without switches removes only empty folders.
    // The script deletes itself last.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        EXPECT_EQ(std::string(SelfRemovalScript(c.program, c.subdirectory, c.uninstallDirectory,
                                                c.installDirectory, c.script)
                                  .CStr()),
                  c.text);
    }
    // Any bound gives at least one try.
    EXPECT_EQ(std::string(SelfRemovalScript("u.exe", "", "D", "D", "s.bat", 0).CStr()),
              RemovalLoop("u.exe", 1) + "rd \"D\"\r\ndel \"s.bat\"\r\n");
}

TEST(UninstallRules, SelfRemovalScriptNamesDifferPerAttempt) {
    std::set<std::string> names;
    // The other two arguments stay the same, so the attempt number alone has to change the name;
    // that lets a caller try again when a name is taken.
    for (uint32_t attempt = 0; attempt < 100; ++attempt) {
        String name = SelfRemovalScriptName(0x1234, 0xFFFFFFFFu, attempt);
        EXPECT_TRUE(name.EndsWith(".bat", true)) << name.CStr();
        // FindAnyOf gives a negative result when it finds none of the characters. The name becomes
        // part of a path and of a command line, where a separator, quote, blank or "%" would
        // change the meaning.
        EXPECT_LT(name.FindAnyOf(" \\/:%\"*?<>|"), 0) << name.CStr();
        names.insert(name.CStr());
    }
    // The set drops duplicates, so 100 names left means that all of them differ.
    EXPECT_EQ(names.size(), 100u);
    EXPECT_STRNE(SelfRemovalScriptName(1, 7, 0).CStr(), SelfRemovalScriptName(2, 7, 0).CStr());
}

TEST(UninstallRules, SelfRemovalCommandLineQuotesBoth) {
    // The second pair of quotes around the script is needed because cmd removes an outer pair
    // behind /c; the inner pair then still holds the path with its blank together.
    const char* expected = "\"C:\\win dir\\cmd.exe\" /c \"\"C:\\T mp\\s.bat\"\"";
    // An interpreter path that already has quotes must not get a second pair.
    EXPECT_STREQ(SelfRemovalCommandLine("\"C:\\win dir\\cmd.exe\"", "C:\\T mp\\s.bat").CStr(),
                 expected);
    EXPECT_STREQ(SelfRemovalCommandLine("C:\\win dir\\cmd.exe", "C:\\T mp\\s.bat").CStr(),
                 expected);
}

}  // namespace

// The portable system-information rules: the version classification and
// display name, and the special-folder lookups over a scripted set of
// sources (registry values, shell paths, the Windows directory and the
// environment), with the backslash and cut-up rules they apply.
#include "core/os_version.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/folder_rules.h"

namespace {

// Copies by Length() instead of stopping at the first zero, so a String whose length doesn't match
// its text fails the comparison.
std::string Text(const String& s) {
    return std::string(s.CStr(), static_cast<size_t>(s.Length()));
}

// ---- Version ------------------------------------------------------------------

TEST(OsVersion, ClassificationNameAndFamilyTests) {
    // Platform 1 is the 9x line and 2 the NT line. For 4.x on platform 1 the rows stand on both
    // sides of each limit: minor 9 is still 95 and 10 is 98, 89 is still 98 and 90 is ME. The bit
    // 0x1 is shared by all that fits no named class, such as 9x 5.0, NT 5.3 and NT 10.0, whose
    // display names show the numbers instead.
    struct Case {
        uint32_t platform, major, minor;
        uint32_t bit;
        const char* name;
        bool windows95Or98;
    } cases[] = {
        {0, 3, 10, 0x2, "Windows 3.10", false},  // Win32s: the numbers themselves
        {1, 4, 0, 0x4, "Windows 95", true},
        {1, 4, 3, 0x4, "Windows 95", false},  // a later 95 release: 95, but not exactly 4.0
        {1, 4, 9, 0x4, "Windows 95", false},
        {1, 4, 10, 0x8, "Windows 98", true},  // 98 and 98 Second Edition
        {1, 4, 89, 0x8, "Windows 98", false},
        {1, 4, 90, 0x10, "Windows ME", false},
        {1, 4, 200, 0x10, "Windows ME", false},
        {1, 5, 0, 0x1, "Windows 9x 5.0", false},
        {1, 3, 95, 0x1, "Windows 9x 3.95", false},
        {2, 3, 51, 0x20, "Windows NT 3.51", false},
        {2, 0, 0, 0x20, "Windows NT 0.0", false},
        {2, 4, 0, 0x40, "Windows NT 4.0", false},
        {2, 4, 10, 0x40, "Windows NT 4.10", false},
        {2, 5, 0, 0x80, "Windows 2000", false},
        {2, 5, 1, 0x100, "Windows XP", false},
        {2, 5, 2, 0x200, "Windows 2003", false},
        {2, 5, 3, 0x1, "Windows NT 5.3", false},
        {2, 6, 0, 0x400, "Windows Vista", false},
        {2, 6, 1, 0x400, "Windows Vista", false},  // every 6.x is named and classed as 6.0
        {2, 6, 3, 0x400, "Windows Vista", false},
        {2, 7, 0, 0x1, "Windows NT 7.0", false},
        {2, 10, 0, 0x1, "Windows NT 10.0", false},
        {3, 10, 0, 0x1, "Windows", false},  // unknown platform: no blank after the name
        {0xFFFFFFFF, 4, 0, 0x1, "Windows", false},
    };
    for (const auto& c : cases) {
        OsVersion v;
        v.PlatformId = c.platform;
        v.Major = c.major;
        v.Minor = c.minor;
        // The rows carry no unique name, as several share "Windows 95" or "Windows Vista", so the
        // input numbers identify a failing one.
        std::string label = std::to_string(c.platform) + " " + std::to_string(c.major) + "." +
                            std::to_string(c.minor);
        EXPECT_EQ(OsClassification(v), c.bit) << label;
        EXPECT_EQ(Text(OsDisplayName(v)), c.name) << label;
        // The platform alone decides: NT 0.0 counts as NT, and 10.0 on platform 3 does not.
        EXPECT_EQ(IsNtVersion(v), c.platform == 2) << label;
        // Narrower than the classification bits: on platform 1 only exactly 4.0 and 4.10 pass,
        // though 4.3 also has the bit of 95 and 4.89 that of 98.
        EXPECT_EQ(IsWindows95Or98Version(v), c.windows95Or98) << label;
    }
}

// ---- Path rules ------------------------------------------------------------------

struct TextCase {
    // Shared by the tests that check one text in against one text out.
    const char* in;
    const char* out;
};

TEST(FolderRules, RegistryPathsOfFourOrMoreLoseOneBackslash) {
    TextCase cases[] = {
        {"C:\\Users\\Desk\\", "C:\\Users\\Desk"},
        {"C:\\a\\", "C:\\a"},
        {"abc\\", "abc"},  // four characters
        {"C:\\", "C:\\"},  // a drive root keeps its backslash
        {"ab\\", "ab\\"},
        {"C:\\a\\\\", "C:\\a\\"},  // one backslash only
        {"C:\\a", "C:\\a"},
        {"", ""},
    };
    for (const auto& c : cases) {
        // The function edits its argument in place, hence a String of its own for each case.
        String path(c.in);
        DropRegistryPathBackslash(path);
        EXPECT_EQ(Text(path), c.out) << c.in;
    }
}

TEST(FolderRules, CuttingLevelsUp) {
    // The two cuts end differently. One level up drops the last backslash with what follows; two
    // levels up keeps the backslash it stops at. C:\Programs\StartUp gives C:\Programs and then
    // C:\, so callers that want no trailing backslash have to drop it themselves. With a single
    // backslash, as in C:\StartUp, there is no second level to take and both give C:. Without any
    // backslash nothing remains.
    struct Case {
        const char* path;
        const char* oneUp;
        const char* twoUp;
    } cases[] = {
        {"C:\\All\\Start Menu\\Programs\\StartUp", "C:\\All\\Start Menu\\Programs",
         "C:\\All\\Start Menu\\"},
        // A trailing backslash is a last component of its own, an empty one.
        {"C:\\All\\Programs\\StartUp\\", "C:\\All\\Programs\\StartUp", "C:\\All\\Programs\\"},
        {"C:\\Programs\\StartUp", "C:\\Programs", "C:\\"},
        {"C:\\StartUp", "C:", "C:"},
        {"StartUp", "", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Text(CutOneLevelUp(c.path)), c.oneUp) << c.path;
        EXPECT_EQ(Text(CutTwoLevelsUp(c.path)), c.twoUp) << c.path;
    }
}

TEST(FolderRules, WebServerRootIsTheParentOfTheWebRoot) {
    TextCase cases[] = {
        {"c:\\Inetpub\\wwwroot", "c:\\Inetpub"},
        {"d:\\web\\wwwroot\\", "d:\\web"},
        {"d:\\a\\b\\c", "d:\\a\\b"},
        {"d:\\wwwroot", "d:"},  // the drive root, without its backslash
        {"\\\\server\\share\\wwwroot", "\\\\server\\share"},
        {"wwwroot", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Text(WebServerRootOf(c.in)), c.out) << c.in;
}

TEST(FolderRules, BootDriveAndSystemDirectoryFallback) {
    // A drive counts when the first character is a letter and the second a colon; what follows
    // doesn't matter, so z:x gives Z. Everything else falls back to C: a letter without a colon, a
    // digit, a colon in third place, a server path or an empty text. The result is in upper case.
    struct Case {
        const char* bootDir;
        char letter;
    } cases[] = {
        {"C:\\", 'C'}, {"d:\\", 'D'},    {"e:", 'E'},    {"", 'C'},    {"1:\\", 'C'},
        {"d", 'C'},    {"\\\\srv", 'C'}, {"dd:\\", 'C'}, {"z:x", 'Z'},
    };
    for (const auto& c : cases) EXPECT_EQ(BootDriveOf(c.bootDir), c.letter) << c.bootDir;

    // The flag alone picks the name, System32 when true and System when false; the directory isn't
    // looked at for a hint.
    EXPECT_EQ(Text(FallbackSystemDirectory("C:\\WINNT", true)), "C:\\WINNT\\System32");
    EXPECT_EQ(Text(FallbackSystemDirectory("C:\\WINDOWS", false)), "C:\\WINDOWS\\System");
}

// ---- Lookups -----------------------------------------------------------------------

// Sources named "user:<value>", "machine:<value>", "id:<csidl>",
// "version:<value>" and "web"; what is not set reads as empty. Every
// question is logged in order.
class ScriptedSources : public FolderSources {
  public:
    // Keyed as the overrides below build their questions. A test sets just the sources it wants to
    // answer; a missing key and an empty value look the same to the lookup.
    std::map<std::string, std::string> values;
    std::string windowsDirectory = "C:\\WIN";
    std::string systemRoot = "C:\\WINNT";
    bool expansionFails = false;
    // Filled by Get alone. Fetching the Windows directory leaves no entry here, and expansions go
    // to `expanded`, so this list compares directly with the expected order of sources.
    std::vector<std::string> asked;
    std::vector<std::string> expanded;

    String ShellFolderValue(bool machine, const char* name) override {
        return Get(std::string(machine ? "machine:" : "user:") + name);
    }
    String CurrentVersionValue(const char* name) override {
        return Get(std::string("version:") + name);
    }
    String ShellFolderPath(int32_t id) override { return Get("id:" + std::to_string(id)); }
    String WebRootValue() override { return Get("web"); }
    String WindowsDirectoryPath() override { return String(windowsDirectory.c_str()); }
    bool ExpandEnvironment(String& text) override {
        // Logged before the failure check and before the replacement, so the list shows what the
        // lookup passed in, even for a call that fails.
        expanded.push_back(Text(text));
        if (expansionFails) return false;
        // Only %SystemRoot% is known; other names stay, as the system leaves them.
        text.ReplaceAll("%SystemRoot%", systemRoot.c_str(), true);
        // Also true when systemRoot is empty. The caller then gets success with an empty text, a
        // different case from the failure above.
        return true;
    }

  private:
    String Get(const std::string& key) {
        // Logged before the search, so questions without an answer count too. find is used instead
        // of [] because that would insert an empty value for each missing key.
        asked.push_back(key);
        auto found = values.find(key);
        return found == values.end() ? String() : String(found->second.c_str());
    }
};

// One folder with its own sources in the order they must be asked. The sources are keys of
// ScriptedSources, so they serve both to set a value and to compare with the log.
struct FolderCase {
    SpecialFolder folder;
    const char* label;
    const char* first;
    const char* second;    // null: the folder has one source
    const char* fallback;  // with every source of every folder empty
};

// Mostly the registry value comes first and the shell path second, but CommonAppData, ProgramFiles
// and CommonFiles ask the shell first. WebServerRoot and UserPrograms have no row: they are
// derived from other folders and are covered by the test of the fallbacks.
const FolderCase kFolders[] = {
    {SpecialFolder::Desktop, "Desktop", "user:Desktop", "id:16", "C:\\WIN\\Desktop"},
    {SpecialFolder::CommonDesktop, "CommonDesktop", "machine:Common Desktop", "id:25",
     "C:\\WIN\\Desktop"},
    {SpecialFolder::Documents, "Documents", "user:Personal", "id:5", "c:\\My Documents"},
    {SpecialFolder::CommonDocuments, "CommonDocuments", "machine:Common Documents", "id:46",
     "c:\\My Documents"},
    {SpecialFolder::Favorites, "Favorites", "user:Favorites", "id:6", "C:\\WIN\\Favorites"},
    {SpecialFolder::CommonFavorites, "CommonFavorites", "machine:Common Favorites", "id:31",
     "C:\\WIN\\Favorites"},
    {SpecialFolder::Fonts, "Fonts", "user:Fonts", "id:20", "C:\\WIN\\Fonts"},
    {SpecialFolder::StartMenu, "StartMenu", "user:Start Menu", "id:11", "C:\\WIN\\Start Menu"},
    {SpecialFolder::CommonStartMenu, "CommonStartMenu", "machine:Common Start Menu", "id:22",
     "C:\\WIN\\Start Menu"},
    {SpecialFolder::Programs, "Programs", "user:Programs", "id:2", "C:\\WIN\\Start Menu\\Programs"},
    {SpecialFolder::CommonPrograms, "CommonPrograms", "machine:Common Programs", "id:23",
     "C:\\WIN\\Start Menu\\Programs"},
    {SpecialFolder::Startup, "Startup", "user:Startup", "id:7",
     "C:\\WIN\\Start Menu\\Programs\\StartUp"},
    {SpecialFolder::CommonStartup, "CommonStartup", "machine:Common Startup", "id:24",
     "C:\\WIN\\Start Menu\\Programs\\StartUp"},
    {SpecialFolder::AppData, "AppData", "user:AppData", "id:26", ""},
    {SpecialFolder::CommonAppData, "CommonAppData", "id:35",
     "version:Explorer\\Shell Folders\\Common AppData", ""},
    {SpecialFolder::ProgramFiles, "ProgramFiles", "id:38", "version:ProgramFilesDir",
     "c:\\Program Files"},
    {SpecialFolder::CommonFiles, "CommonFiles", "id:43", "version:CommonFilesDir",
     "c:\\Program Files\\Common Files"},
    {SpecialFolder::Media, "Media", "version:MediaPath", nullptr, "C:\\WIN\\Media"},
    {SpecialFolder::DeviceDirectory, "DeviceDirectory", "version:DevicePath", nullptr,
     "C:\\WIN\\INF"},
    {SpecialFolder::WebRoot, "WebRoot", "web", nullptr, "c:\\Inetpub\\wwwroot"},
};

TEST(FolderLookup, EveryFolderHasItsRule) {
    // Relies on the folders being numbered from 0 without gaps. A rule list whose order drifts
    // from the enumeration would give one folder the sources of another, and this shows it.
    for (int32_t i = 0; i < kSpecialFolderCount; ++i) {
        auto folder = static_cast<SpecialFolder>(i);
        EXPECT_EQ(FolderRuleOf(folder).Folder, folder) << i;
    }
}

TEST(FolderLookup, SourcesInOrderThenTheFallback) {
    for (const auto& c : kFolders) {
        SCOPED_TRACE(c.label);
        // Both sources set: the first answers and the second is not asked.
        ScriptedSources both;
        both.values[c.first] = "X:\\first";
        if (c.second) both.values[c.second] = "X:\\second";
        EXPECT_EQ(Text(FindFolder(c.folder, both)), "X:\\first");
        // The whole log is compared, not just its first entry: one question more than needed is a
        // failure.
        EXPECT_EQ(both.asked, std::vector<std::string>{c.first});

        if (c.second) {
            ScriptedSources second;
            second.values[c.second] = "X:\\second";
            EXPECT_EQ(Text(FindFolder(c.folder, second)), "X:\\second");
            // The exact list also proves that no further source is tried between the two or after
            // the hit. For the all-users menus this means "Common Startup" is not asked while one
            // of their own sources answers. The extra parentheses keep the macro from splitting
            // its arguments at the comma in the braces.
            EXPECT_EQ(second.asked, (std::vector<std::string>{c.first, c.second}));
        }

        ScriptedSources none;
        // With nothing set, a fallback may pass through several folders. CommonStartup goes to
        // Startup, that to Programs, that to StartMenu, and the Windows directory is the end of
        // the chain: C:\WIN\Start Menu\Programs\StartUp.
        EXPECT_EQ(Text(FindFolder(c.folder, none)), c.fallback);
        ASSERT_FALSE(none.asked.empty());
        // Only the first question is fixed here, because the rest of the log depends on how many
        // other folders the fallback visits.
        EXPECT_EQ(none.asked[0], c.first);
    }
}

TEST(FolderLookup, FallbacksRunTheOtherFolderFullLookup) {
    // Each row sets a single source that belongs to another folder or to a later step, so the
    // result shows which path the lookup took. For Startup with id:11, its own sources and those
    // of Programs are empty, the start menu answers C:\U\SM, and the two names are joined on the
    // way back: C:\U\SM\Programs\StartUp.
    struct Case {
        SpecialFolder folder;
        const char* source;  // the only source that has a value
        const char* value;
        const char* result;
    } cases[] = {
        // The all-users folders fall back to the user's, shell id included.
        {SpecialFolder::CommonDesktop, "id:16", "C:\\U\\Desktop", "C:\\U\\Desktop"},
        {SpecialFolder::CommonDocuments, "user:Personal", "C:\\U\\Docs", "C:\\U\\Docs"},
        {SpecialFolder::CommonFavorites, "id:6", "C:\\U\\Fav", "C:\\U\\Fav"},
        {SpecialFolder::CommonStartup, "id:7", "C:\\U\\SU", "C:\\U\\SU"},
        {SpecialFolder::CommonStartMenu, "id:11", "C:\\U\\SM", "C:\\U\\SM"},
        {SpecialFolder::CommonPrograms, "id:2", "C:\\U\\P", "C:\\U\\P"},
        // Joined folders build on the other folder's lookup, its backslash rule included.
        {SpecialFolder::Programs, "user:Start Menu", "C:\\U\\SM\\", "C:\\U\\SM\\Programs"},
        {SpecialFolder::Startup, "id:2", "C:\\U\\P", "C:\\U\\P\\StartUp"},
        {SpecialFolder::Startup, "id:11", "C:\\U\\SM", "C:\\U\\SM\\Programs\\StartUp"},
        {SpecialFolder::CommonFiles, "version:ProgramFilesDir", "D:\\Apps\\",
         "D:\\Apps\\Common Files"},
        {SpecialFolder::CommonFiles, "id:38", "D:\\PF", "D:\\PF\\Common Files"},
        {SpecialFolder::WebServerRoot, "web", "d:\\web\\wwwroot\\", "d:\\web"},
        // The user's programs folder is below the local application data,
        // which falls back to the roaming one on systems without it.
        {SpecialFolder::UserPrograms, "id:28", "C:\\U\\Local", "C:\\U\\Local\\Programs"},
        {SpecialFolder::UserPrograms, "user:Local AppData", "C:\\U\\Local\\",
         "C:\\U\\Local\\Programs"},
        {SpecialFolder::UserPrograms, "id:26", "C:\\U\\Roaming", "C:\\U\\Roaming\\Programs"},
        // The all-users menus from "Common Startup" cut up: the start menu
        // without the backslash the cut leaves, the programs folder without one.
        {SpecialFolder::CommonStartMenu, "machine:Common Startup",
         "C:\\All\\Start Menu\\Programs\\StartUp\\", "C:\\All\\Start Menu"},
        {SpecialFolder::CommonPrograms, "machine:Common Startup",
         "C:\\All\\Start Menu\\Programs\\StartUp\\", "C:\\All\\Start Menu\\Programs"},
        {SpecialFolder::CommonStartMenu, "machine:Common Startup", "C:\\Programs\\StartUp", "C:\\"},
        // A value the cut empties gives way to the user's folder.
        {SpecialFolder::CommonStartMenu, "machine:Common Startup", "StartUp",
         "C:\\WIN\\Start Menu"},
        {SpecialFolder::CommonPrograms, "machine:Common Startup", "StartUp",
         "C:\\WIN\\Start Menu\\Programs"},
    };
    for (const auto& c : cases) {
        // Trace of the all-users start menu from C:\All\Start Menu\Programs\StartUp\: the registry
        // rule drops the last backslash, the cut of two levels leaves C:\All\Start Menu\, and its
        // backslash is dropped as well. From C:\Programs\StartUp the cut leaves C:\, which is
        // shorter than four characters and so keeps its backslash.
        ScriptedSources sources;
        sources.values[c.source] = c.value;
        EXPECT_EQ(Text(FindFolder(c.folder, sources)), c.result)
            << static_cast<int>(c.folder) << " " << c.source;
    }
}

TEST(FolderLookup, RegistryPathsLoseTheirBackslashShellPathsKeepIt) {
    // Desktop appears with both of its sources to show that the source decides and not the folder:
    // the same path loses its backslash when read from user:Desktop and keeps it when it comes
    // from id:16.
    struct Case {
        SpecialFolder folder;
        const char* source;
        const char* value;
        const char* result;
    } cases[] = {
        {SpecialFolder::Desktop, "user:Desktop", "C:\\U\\Desktop\\", "C:\\U\\Desktop"},
        {SpecialFolder::Desktop, "user:Desktop", "D:\\", "D:\\"},
        {SpecialFolder::CommonDesktop, "machine:Common Desktop", "C:\\P\\Desk\\\\",
         "C:\\P\\Desk\\"},
        {SpecialFolder::ProgramFiles, "version:ProgramFilesDir", "C:\\PF\\", "C:\\PF"},
        {SpecialFolder::Media, "version:MediaPath", "C:\\W\\Media\\", "C:\\W\\Media"},
        {SpecialFolder::Desktop, "id:16", "C:\\U\\Desktop\\", "C:\\U\\Desktop\\"},
        // The web root is no Shell Folders or CurrentVersion value.
        {SpecialFolder::WebRoot, "web", "d:\\web\\wwwroot\\", "d:\\web\\wwwroot\\"},
    };
    for (const auto& c : cases) {
        ScriptedSources sources;
        sources.values[c.source] = c.value;
        EXPECT_EQ(Text(FindFolder(c.folder, sources)), c.result) << c.source << " " << c.value;
    }
}

TEST(FolderLookup, DevicePathExpandsItsFirstSystemRoot) {
    // The name is found in any case and wherever it stands in the list, and only its 12 characters
    // are exchanged: D:\drv;%SYSTEMROOT%\inf keeps D:\drv; before and \inf behind. Without the
    // closing percent sign it is no variable and stays as it is.
    struct Case {
        const char* value;
        const char* result;
    } cases[] = {
        {"%SystemRoot%\\inf;D:\\drivers", "C:\\WINNT\\inf;D:\\drivers"},
        {"%systemroot%\\inf", "C:\\WINNT\\inf"},
        {"D:\\drv;%SYSTEMROOT%\\inf", "D:\\drv;C:\\WINNT\\inf"},
        // Only the first occurrence, and no other variable.
        {"%SystemRoot%\\inf;%SystemRoot%\\x", "C:\\WINNT\\inf;%SystemRoot%\\x"},
        {"%windir%\\inf;%SystemRoot%", "%windir%\\inf;C:\\WINNT"},
        {"%SystemRoot\\inf", "%SystemRoot\\inf"},
        {"D:\\drivers\\", "D:\\drivers"},
    };
    // The text handed over for expansion has the one spelling %SystemRoot%, also for a value that
    // says %systemroot%. The inner loop has nothing to check for values without the variable,
    // since no expansion is asked for.
    for (const auto& c : cases) {
        ScriptedSources sources;
        sources.values["version:DevicePath"] = c.value;
        EXPECT_EQ(Text(FindFolder(SpecialFolder::DeviceDirectory, sources)), c.result) << c.value;
        // The variable is expanded alone, never the whole value.
        for (const auto& e : sources.expanded) EXPECT_EQ(e, "%SystemRoot%") << c.value;
    }

    // A failed or empty expansion leaves the value as it was read.
    ScriptedSources failing;
    failing.values["version:DevicePath"] = "%SystemRoot%\\inf\\";
    failing.expansionFails = true;
    // The backslash rule doesn't depend on the expansion: the value was set with a trailing
    // backslash and loses it although the variable stays.
    EXPECT_EQ(Text(FindFolder(SpecialFolder::DeviceDirectory, failing)), "%SystemRoot%\\inf");
    ScriptedSources empty;
    empty.values["version:DevicePath"] = "%SystemRoot%\\inf";
    // The expansion succeeds here but yields nothing. Putting that in would turn the value into
    // \inf, a path on whatever drive is current, so the value has to stay unexpanded.
    empty.systemRoot = "";
    EXPECT_EQ(Text(FindFolder(SpecialFolder::DeviceDirectory, empty)), "%SystemRoot%\\inf");
}

TEST(FolderLookup, WindowsDirectoryFallbacksFollowTheSetUpValue) {
    ScriptedSources sources;
    // Ends in a backslash on purpose: joining must not double it.
    sources.windowsDirectory = "D:\\WINDOWS\\";
    EXPECT_EQ(Text(FindFolder(SpecialFolder::Fonts, sources)), "D:\\WINDOWS\\Fonts");
    // Three names are joined one after the other, by the fallbacks of StartMenu, Programs and
    // Startup, and the directory's own backslash still appears once.
    EXPECT_EQ(Text(FindFolder(SpecialFolder::Startup, sources)),
              "D:\\WINDOWS\\Start Menu\\Programs\\StartUp");
}

}  // namespace

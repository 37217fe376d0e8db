// The path-variable replacement over scripted values: the set of
// placeholders and their order, matching without regard to case, values
// computed at each call, and the text rules of the drive and installer values.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/path_variable_rules.h"

namespace {

// The length is passed along, so a zero character inside a value would reach the std::string and
// make a comparison fail instead of cutting the text short unnoticed.
std::string Text(const String& s) {
    return std::string(s.CStr(), static_cast<size_t>(s.Length()));
}

// Values from a table; a variable without an entry is "<n>" with its number.
// Every computation is counted.
class ScriptedValues : public PathVariableValues {
  public:
    // Looked up afresh at each call of Value, so a test can change an entry between two
    // replacements and see the new text.
    std::map<PathVariable, std::string> values;
    // Gets one entry per call of Value, in call order; the tests read the order of the replacement
    // and the number of computations from it.
    std::vector<PathVariable> computed;

    // The fallback text, such as "<28>" for variable 28, holds no percent sign, so a later row
    // cannot match inside it and the number survives into the result.
    String Value(PathVariable variable) override {
        computed.push_back(variable);
        auto found = values.find(variable);
        if (found != values.end()) return String(found->second.c_str());
        return String(("<" + std::to_string(static_cast<int>(variable)) + ">").c_str());
    }
};

// ReplacePathVariables edits its argument in place, hence the local String. The calls it makes
// stay recorded in the caller's values.
std::string Replaced(const char* text, ScriptedValues& values) {
    String s(text);
    ReplacePathVariables(s, values);
    return Text(s);
}

// The placeholders in their replacement order.
const char* const kPlaceholders[kPathVariableCount] = {
    "%BootDrive%",
    "%CommonDir%",
    "%InstallDir%",
    "%InstallDrive%",
    "%UninstallDir%",
    "%ProgramsDir%",
    "%SharedDir%",
    "%SystemDir%",
    "%InstallerDir%",
    "%InstallerDrive%",
    "%InstallerFilename%",
    "%InstallerFilepath%",
    "%DeviceDir%",
    "%MediaDir%",
    "%FavoritesDir%",
    "%FavoritesAllDir%",
    "%FontDir%",
    "%DesktopDir%",
    "%DesktopAllDir%",
    "%DocumentDir%",
    "%DocumentAllDir%",
    "%StartMenuDir%",
    "%StartMenuAllDir%",
    "%SMProgramsDir%",
    "%SMProgramsAllDir%",
    "%StartupDir%",
    "%StartupAllDir%",
    "%Inetpub%",
    "%AppDataDir%",
    "%AppDataAllDir%",
    "%Temp%",
    "%WinDir%",
    "%UserProgramsDir%",
};

// The number of a PathVariable is the index into kPlaceholders, so moving an enumerator or a table
// row without the other breaks this test.
TEST(PathVariableSet, EveryPlaceholderInOrder) {
    for (int32_t i = 0; i < kPathVariableCount; ++i) {
        EXPECT_STREQ(PathVariablePlaceholder(static_cast<PathVariable>(i)), kPlaceholders[i]) << i;
    }
    // All of them in one text, in reverse order: each becomes its own value.
    std::string text, expected;
    // The text starts with "%UserProgramsDir%|" for number 32 and ends with "%BootDrive%|" for
    // number 0, so the expected result reads "<32>|<31>|" and so on down to "<0>|".
    for (int32_t i = kPathVariableCount - 1; i >= 0; --i) {
        text += std::string(kPlaceholders[i]) + "|";
        expected += "<" + std::to_string(i) + ">|";
    }
    ScriptedValues values;
    EXPECT_EQ(Replaced(text.c_str(), values), expected);
    // Computed in the replacement order, each once.
    ASSERT_EQ(values.computed.size(), static_cast<size_t>(kPathVariableCount));
    // The text names the variables backwards, so a replacement that walked it from left to right
    // would have computed 32 first. Counting up from 0 shows that the order of the rows decides.
    // The size was asserted before, which keeps the index in range.
    for (int32_t i = 0; i < kPathVariableCount; ++i) {
        EXPECT_EQ(static_cast<int32_t>(values.computed[i]), i);
    }
}

// Checks both directions: the count finds a variable that has a folder but no row here, the loop
// over the rows finds a missing or wrong folder. With 21 rows, the other 12 of the 33 variables
// must report no folder.
TEST(PathVariableSet, FoldersTheVariablesStandFor) {
    struct Case {
        PathVariable variable;
        SpecialFolder folder;
    } folders[] = {
        {PathVariable::CommonDir, SpecialFolder::CommonFiles},
        {PathVariable::ProgramsDir, SpecialFolder::ProgramFiles},
        {PathVariable::DeviceDir, SpecialFolder::DeviceDirectory},
        {PathVariable::MediaDir, SpecialFolder::Media},
        {PathVariable::FavoritesDir, SpecialFolder::Favorites},
        {PathVariable::FavoritesAllDir, SpecialFolder::CommonFavorites},
        {PathVariable::FontDir, SpecialFolder::Fonts},
        {PathVariable::DesktopDir, SpecialFolder::Desktop},
        {PathVariable::DesktopAllDir, SpecialFolder::CommonDesktop},
        {PathVariable::DocumentDir, SpecialFolder::Documents},
        {PathVariable::DocumentAllDir, SpecialFolder::CommonDocuments},
        {PathVariable::StartMenuDir, SpecialFolder::StartMenu},
        {PathVariable::StartMenuAllDir, SpecialFolder::CommonStartMenu},
        {PathVariable::SMProgramsDir, SpecialFolder::Programs},
        {PathVariable::SMProgramsAllDir, SpecialFolder::CommonPrograms},
        {PathVariable::StartupDir, SpecialFolder::Startup},
        {PathVariable::StartupAllDir, SpecialFolder::CommonStartup},
        {PathVariable::Inetpub, SpecialFolder::WebServerRoot},
        {PathVariable::AppDataDir, SpecialFolder::AppData},
        {PathVariable::AppDataAllDir, SpecialFolder::CommonAppData},
        {PathVariable::UserProgramsDir, SpecialFolder::UserPrograms},
    };
    int folderCount = 0;
    for (int32_t i = 0; i < kPathVariableCount; ++i) {
        // Reset for each variable; this loop uses just the return value, not the folder.
        SpecialFolder folder = SpecialFolder::WebRoot;
        if (FolderOfPathVariable(static_cast<PathVariable>(i), folder)) ++folderCount;
    }
    EXPECT_EQ(folderCount, static_cast<int>(sizeof folders / sizeof folders[0]));
    for (const auto& c : folders) {
        // WebRoot is the folder of no row, so a call that returns true without setting its output
        // fails the comparison below.
        SpecialFolder folder = SpecialFolder::WebRoot;
        ASSERT_TRUE(FolderOfPathVariable(c.variable, folder))
            << PathVariablePlaceholder(c.variable);
        EXPECT_EQ(folder, c.folder) << PathVariablePlaceholder(c.variable);
    }
}

// The expected texts show that a match includes the closing percent sign: in "%InstallDir%Drive%"
// the first twelve characters go and "Drive%" is left over as plain text.
TEST(PathVariableReplace, MatchingIgnoresCaseAndTakesEveryOccurrence) {
    struct Case {
        const char* text;
        const char* result;
    } cases[] = {
        {"%InstallDir%\\bin", "C:\\App\\bin"},
        {"%installdir%\\bin", "C:\\App\\bin"},
        {"%INSTALLDIR%\\bin", "C:\\App\\bin"},
        {"%iNsTaLlDiR%", "C:\\App"},
        {"%SharedDir%;%SharedDir%", "S:\\Shared;S:\\Shared"},
        {"%shareddir%%SHAREDDIR%", "S:\\SharedS:\\Shared"},
        // Names that look alike stay apart.
        {"%InstallDir%|%InstallDrive%|%InstallerDir%|%InstallerDrive%", "C:\\App|C:|Z:\\setup|Z"},
        {"%DesktopDir%|%DesktopAllDir%", "<17>|<18>"},
        // The first row that matches takes the characters it matched.
        {"%InstallDir%Drive%", "C:\\AppDrive%"},
        {"%%InstallDir%%", "%C:\\App%"},
        // Anything that is no complete placeholder stays.
        {"%Unknown% %InstallDirX% %InstallDir InstallDir% %Install Dir%",
         "%Unknown% %InstallDirX% %InstallDir InstallDir% %Install Dir%"},
        {"%Path%", "%Path%"},  // left to the environment expansion
        {"no variables at all", "no variables at all"},
        {"", ""},
    };
    // A new object per case keeps the values apart. The installer's drive is "Z" without a colon
    // and the installation drive "C:" with one, so mixing up the two similar names changes the
    // result.
    for (const auto& c : cases) {
        ScriptedValues values;
        values.values[PathVariable::InstallDir] = "C:\\App";
        values.values[PathVariable::InstallDrive] = "C:";
        values.values[PathVariable::SharedDir] = "S:\\Shared";
        values.values[PathVariable::InstallerDir] = "Z:\\setup";
        values.values[PathVariable::InstallerDrive] = "Z";
        EXPECT_EQ(Replaced(c.text, values), c.result) << c.text;
    }
}

TEST(PathVariableReplace, LaterRowsScanEarlierValuesButNotTheReverse) {
    ScriptedValues values;
    values.values[PathVariable::InstallDir] = "%WinDir%\\App";
    values.values[PathVariable::WinDir] = "C:\\WINDOWS";
    values.values[PathVariable::Temp] = "%InstallDir%\\tmp";
    values.values[PathVariable::UninstallDir] = "%UninstallDir%\\u";
    // Row 3's value holds row 32's placeholder: expanded. Row 31's value
    // holds row 3's: row 3 has passed, so it stays. A value that holds its
    // own placeholder is inserted once and not scanned again.
    EXPECT_EQ(Replaced("%InstallDir%|%Temp%|%UninstallDir%", values),
              "C:\\WINDOWS\\App|%InstallDir%\\tmp|%UninstallDir%\\u");
}

// One object serves both calls, so a value kept from the first call would show up as "C:\First" in
// the second.
TEST(PathVariableReplace, ValuesAreComputedAtEachCallAndMayBeEmpty) {
    ScriptedValues values;
    values.values[PathVariable::InstallDir] = "C:\\First";
    EXPECT_EQ(Replaced("%InstallDir%", values), "C:\\First");
    values.values[PathVariable::InstallDir] = "D:\\Second";
    EXPECT_EQ(Replaced("%InstallDir%", values), "D:\\Second");

    // An entry with an empty text differs from no entry: it removes the placeholder and leaves the
    // characters around it, here the brackets and "\x".
    values.values[PathVariable::UninstallDir] = "";
    EXPECT_EQ(Replaced("[%UninstallDir%]\\x", values), "[]\\x");
}

// The directory and file name here split at the last backslash and not at a colon: "x:setup.exe"
// has the drive X but no directory, and its file name keeps the "x:". For "e:\setup.exe" the
// directory is "e:" without the backslash.
TEST(PathVariableValue, DriveAndInstallerParts) {
    struct Case {
        const char* path;
        const char* driveWithColon;
        const char* directory;
        const char* driveAlone;
        const char* fileName;
    } cases[] = {
        {"C:\\Setup\\inst.exe", "C:", "C:\\Setup", "C", "inst.exe"},
        {"d:\\apps\\my app\\setup.exe", "D:", "d:\\apps\\my app", "D", "setup.exe"},
        {"e:\\setup.exe", "E:", "e:", "E", "setup.exe"},
        // A network path has no drive letter.
        {"\\\\server\\share\\setup.exe", "", "\\\\server\\share", "", "setup.exe"},
        {"x:setup.exe", "X:", "", "X", "x:setup.exe"},
        {"setup.exe", "", "", "", "setup.exe"},
        {"1:\\setup.exe", "", "1:", "", "setup.exe"},
        {"", "", "", "", ""},
    };
    for (const auto& c : cases) {
        // The two drive forms return the letter in upper case, as "D:" and "D", while the
        // directory keeps the case of the path. A digit before the colon is no drive, yet "1:"
        // still counts as a directory.
        EXPECT_EQ(Text(DriveWithColon(c.path)), c.driveWithColon) << c.path;
        EXPECT_EQ(Text(InstallerDirectoryOf(c.path)), c.directory) << c.path;
        EXPECT_EQ(Text(InstallerDriveOf(c.path)), c.driveAlone) << c.path;
        EXPECT_EQ(Text(InstallerFileNameOf(c.path)), c.fileName) << c.path;
    }
}

}  // namespace

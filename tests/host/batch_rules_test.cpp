// The batch script's text: the PAUSE rule, line splitting and line ends, the
// SET lines with their order and values, the script path and the command line.
#include "core/batch_rules.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

std::string Text(const String& s) {
    return std::string(s.CStr(), static_cast<size_t>(s.Length()));
}

// Each variable answers "<Name>" with the name as a script writes it, unless
// the table gives another value; every computation is recorded.
class ScriptedValues : public PathVariableValues {
  public:
    std::map<PathVariable, std::string> values;
    std::vector<PathVariable> computed;

    String Value(PathVariable variable) override {
        computed.push_back(variable);
        auto found = values.find(variable);
        if (found != values.end()) return String(found->second.c_str());
        std::string placeholder = PathVariablePlaceholder(variable);
        return String(("<" + placeholder.substr(1, placeholder.size() - 2) + ">").c_str());
    }
};

// The exported names in the order the scripts define them.
const char* const kExported[] = {
    "UninstallDir",     "SharedDir",   "InstallerFilepath", "InstallerDir",    "InstallerFilename",
    "InstallerDrive",   "SystemDir",   "DeviceDir",         "MediaDir",        "FavoritesDir",
    "FavoritesAllDir",  "FontDir",     "DesktopDir",        "DesktopAllDir",   "DocumentDir",
    "DocumentAllDir",   "ProgramsDir", "StartMenuDir",      "StartMenuAllDir", "SMProgramsDir",
    "SMProgramsAllDir", "StartupDir",  "StartupAllDir",     "BootDrive",       "CommonDir",
    "Inetpub",          "AppDataDir",  "AppDataAllDir",
};

// The SET lines of the exported names with the scripted values, SharedDir empty.
std::string ExportedLines() {
    std::string lines;
    for (const char* name : kExported) {
        const std::string value =
            std::string(name) == "SharedDir" ? "" : "<" + std::string(name) + ">";
        lines += "SET " + std::string(name) + "=" + value + "\r\n";
    }
    return lines;
}

TEST(BatchRules, PauseLines) {
    struct Case {
        const char* line;
        bool pause;
    } cases[] = {
        {"PAUSE", true},        {"pause", true},    {"  @PaUsE \t", true}, {"@ pause", true},
        {"\t pause\r\n", true}, {"@@pause", false}, {"pause now", false},  {"echo PAUSE", false},
        {"paused", false},      {"pau se", false},  {"", false},           {"@", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsPauseLine(c.line), c.pause) << '"' << c.line << '"';
    }
}

TEST(BatchRules, RemovingPauseLinesEndsEveryOtherLineWithCrLf) {
    struct Case {
        const char* text;
        const char* result;
    } cases[] = {
        {"pause", ""},
        {"PAUSE\r\n", ""},
        {"echo a", "echo a\r\n"},
        {"echo a\npause\r\necho b", "echo a\r\necho b\r\n"},
        {"echo a\n\r @Pause \n\recho b\n", "echo a\r\necho b\r\n"},
        {"a\rpause\rb\r", "a\r\nb\r\n"},
        // Empty lines stay; a break right after another of the same kind is a new line.
        {"a\r\n\r\npause\r\nb", "a\r\n\r\nb\r\n"},
        {"a\n\nb", "a\r\n\r\nb\r\n"},
        {"pause now\r\necho PAUSE", "pause now\r\necho PAUSE\r\n"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Text(RemovePauseLines(c.text)), c.result) << testing::PrintToString(c.text);
    }
}

TEST(BatchRules, LineEndsBecomeCrLf) {
    struct Case {
        const char* text;
        const char* result;
    } cases[] = {
        {"a\nb", "a\r\nb"},
        {"a\rb", "a\r\nb"},
        {"a\n\rb", "a\r\nb"},
        {"a\r\nb", "a\r\nb"},
        {"a\r\n\r\nb", "a\r\n\r\nb"},
        {"a\n\nb", "a\r\n\r\nb"},
        {"a\r\r", "a\r\n\r\n"},
        {"a\n\r\rb", "a\r\n\r\nb"},
        {"\n", "\r\n"},
        {"no break", "no break"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Text(NormalizeLineEnds(c.text)), c.result) << testing::PrintToString(c.text);
    }
}

TEST(BatchRules, ScriptDefinesTheDirectoriesThenRunsTheText) {
    struct Case {
        const char* name;
        const char* directory;
        bool removePause;
        const char* text;
        std::string expected;
    } cases[] = {
        {"Directory", "d:\\Apps\\Tool", false, "echo one\necho two",
         "@echo off\r\nSET InstallDir=d:\\Apps\\Tool\r\nSET InstallDrive=D:\r\n" + ExportedLines() +
             "echo one\r\necho two"},
        // The second uninstall batch runs in the drive's root.
        {"DriveRoot", "D:\\", false, "echo x\r\n",
         "@echo off\r\nSET InstallDir=D:\\\r\nSET InstallDrive=D:\r\n" + ExportedLines() +
             "echo x\r\n"},
        {"NetworkPath", "\\\\server\\share\\app", false, "echo x",
         "@echo off\r\nSET InstallDir=\\\\server\\share\\app\r\nSET InstallDrive=\r\n" +
             ExportedLines() + "echo x"},
        {"NoDirectory", "", false, "echo x", "@echo off\r\n" + ExportedLines() + "echo x"},
        {"PauseKept", "C:\\T", false, "pause\n",
         "@echo off\r\nSET InstallDir=C:\\T\r\nSET InstallDrive=C:\r\n" + ExportedLines() +
             "pause\r\n"},
        // Only PAUSE: nothing after the SET lines.
        {"PauseAlone", "C:\\T", true, "pause",
         "@echo off\r\nSET InstallDir=C:\\T\r\nSET InstallDrive=C:\r\n" + ExportedLines()},
        {"PauseAmongOthers", "C:\\T", true, "echo a\r @PAUSE\n\rpause it\necho PAUSE",
         "@echo off\r\nSET InstallDir=C:\\T\r\nSET InstallDrive=C:\r\n" + ExportedLines() +
             "echo a\r\npause it\r\necho PAUSE\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedValues values;
        values.values[PathVariable::SharedDir] = "";
        EXPECT_EQ(Text(BatchScriptText(c.directory, values, c.removePause, c.text)), c.expected);
        // The installation's own variables come from the directory, and
        // Temp and WinDir are left to the environment.
        for (PathVariable v : values.computed) {
            EXPECT_NE(v, PathVariable::InstallDir);
            EXPECT_NE(v, PathVariable::InstallDrive);
            EXPECT_NE(v, PathVariable::Temp);
            EXPECT_NE(v, PathVariable::WinDir);
        }
    }
}

// Values are taken as they are; line breaks inside them are normalised with
// the rest of the script.
TEST(BatchRules, ValuesAreWrittenAsGiven) {
    ScriptedValues values;
    values.values[PathVariable::UninstallDir] = "C:\\App\\Un 100%";
    values.values[PathVariable::SharedDir] = "C:\\Shared\n";
    const std::string script = Text(BatchScriptText("C:\\App", values, false, "x"));
    EXPECT_NE(
        script.find("\r\nSET UninstallDir=C:\\App\\Un 100%\r\nSET SharedDir=C:\\Shared\r\n\r\n"
                    "SET InstallerFilepath="),
        std::string::npos)
        << script;
}

TEST(BatchRules, ScriptPath) {
    struct Case {
        const char* directory;
        const char* path;
    } cases[] = {
        {"C:\\Tool", "C:\\Tool\\VELTBAT.BAT"},
        {"C:\\Tool\\", "C:\\Tool\\VELTBAT.BAT"},
        {"D:\\", "D:\\VELTBAT.BAT"},
        {"", "VELTBAT.BAT"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Text(BatchScriptPath(c.directory)), c.path) << c.directory;
    }
}

TEST(BatchRules, CommandLine) {
    EXPECT_EQ(Text(BatchCommandLine("C:\\windows\\system32\\cmd.exe", "C:\\My Apps\\VELTBAT.BAT")),
              "C:\\windows\\system32\\cmd.exe /e:10000 /c \"C:\\My Apps\\VELTBAT.BAT\"");
    EXPECT_EQ(Text(BatchCommandLine("\"C:\\Program Files\\cmd.exe\"", "VELTBAT.BAT")),
              "\"C:\\Program Files\\cmd.exe\" /e:10000 /c \"VELTBAT.BAT\"");
}

}  // namespace

// The batch scripts of real installations: the pre-installation batch before
// the files are placed, the post-installation batch after them and before the
// log, the exit batch at the end, each with its command-line addition; the
// script as the interpreter sees it (the SET lines, PAUSE lines removed in
// automatic mode or when that batch is hidden); the script deleted afterwards;
// a file of the script's name found in the directory, and the script kept
// from changes while it runs; the first uninstall batch of the uninstaller.
#include <gtest/gtest.h>
#include <windows.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "core/settings_flags.h"
#include "e2e/installer_factory.h"
#include "e2e/scratch.h"
#include "e2e/stub_run.h"
#include "writer/payload_writer.h"
#include "win/registry_support.h"

namespace {

using e2e::Exists;
using e2e::Quoted;
using e2e::ReadText;
using e2e::ScratchInstallation;
using e2e::WriteText;
using veltpack::PayloadFile;
using veltpack::Settings;

const char kScript[] = "VELTBAT.BAT";

std::string FileNameOf(const std::string& path) {
    return path.substr(path.find_last_of('\\') + 1);
}

// Writes the installation's installer of `settings`, described for it, with
// one payload file "a.bin".
void BuildWithOneFile(const ScratchInstallation& installation, Settings settings) {
    installation.Describe(settings);
    std::vector<PayloadFile> files(1);
    files[0].Name = "a.bin";
    files[0].Data = std::vector<uint8_t>(300, 'a');
    installation.Build(settings, files);
}

// Settings for a run without /a that shows nothing: no background window, no
// welcome question and no closing message.
Settings QuietSettings() {
    Settings settings = e2e::TestSettings();
    settings.Flags |= kFlagNoBackgroundWindow | kFlagNoFinalMessage;
    settings.Flags2 |= kFlag2NoWelcome;
    return settings;
}

// Each batch sees what the run has done so far, and its addition from the
// command line follows the settings' text, which has no line end of its own.
TEST(BatchScripts, RunAtTheirMomentsWithTheirAdditions) {
    ScratchInstallation installation("batch-moments");
    Settings settings = e2e::TestSettings();
    settings.PreInstallBatch =
        "if exist a.bin echo files>pre.txt\r\nif not exist a.bin echo nofiles>pre.txt\r\n"
        "echo settings>>pre.txt";
    settings.PostInstallBatch =
        "if exist a.bin echo files>post.txt\nif exist Install.LOG echo log>>post.txt\n"
        "if not exist Install.LOG echo nolog>>post.txt";
    settings.ExitBatch = "if exist Install.LOG echo log>exit.txt\r\n";
    BuildWithOneFile(installation, settings);

    ASSERT_TRUE(installation.InstallsSilently(
        "/b1:\"echo added>>pre.txt~~echo more>>pre.txt\" /b2:\"echo added>>post.txt\""
        " /b3:\"echo `quoted`>>exit.txt\""));

    EXPECT_EQ(ReadText(installation.File("pre.txt")), "nofiles\r\nsettings\r\nadded\r\nmore\r\n");
    EXPECT_EQ(ReadText(installation.File("post.txt")), "files\r\nnolog\r\nadded\r\n");
    EXPECT_EQ(ReadText(installation.File("exit.txt")), "log\r\n\"quoted\"\r\n");
    EXPECT_FALSE(Exists(installation.File(kScript)));
}

// The names a script defines after InstallDir and InstallDrive, in order.
const char* const kExported[] = {
    "UninstallDir",     "SharedDir",   "InstallerFilepath", "InstallerDir",    "InstallerFilename",
    "InstallerDrive",   "SystemDir",   "DeviceDir",         "MediaDir",        "FavoritesDir",
    "FavoritesAllDir",  "FontDir",     "DesktopDir",        "DesktopAllDir",   "DocumentDir",
    "DocumentAllDir",   "ProgramsDir", "StartMenuDir",      "StartMenuAllDir", "SMProgramsDir",
    "SMProgramsAllDir", "StartupDir",  "StartupAllDir",     "BootDrive",       "CommonDir",
    "Inetpub",          "AppDataDir",  "AppDataAllDir",
};

// The script as the interpreter runs it, copied by the batch itself, and the
// variables as the batch's commands see them.
TEST(BatchScripts, ScriptDefinesTheDirectoriesForTheCommands) {
    ScratchInstallation installation("batch-set");
    Settings settings = e2e::TestSettings();
    settings.PreInstallBatch =
        "copy VELTBAT.BAT script.txt >nul\n"
        "echo [%InstallDir%][%InstallDrive%][%UninstallDir%][%InstallerFilename%]>vars.txt";
    BuildWithOneFile(installation, settings);
    ASSERT_TRUE(installation.InstallsSilently());

    const std::string dir = installation.Directory();
    const std::string drive = std::string(1, static_cast<char>(toupper(dir[0]))) + ":";
    const std::string script = ReadText(installation.File("script.txt"));
    const std::string head =
        "@echo off\r\nSET InstallDir=" + dir + "\r\nSET InstallDrive=" + drive + "\r\n";
    ASSERT_EQ(script.compare(0, head.size(), head), 0) << script;

    // Then one SET line per exported name, in order, then the commands.
    size_t at = head.size();
    std::vector<std::string> values;
    for (const char* name : kExported) {
        const std::string lead = std::string("SET ") + name + "=";
        ASSERT_EQ(script.compare(at, lead.size(), lead), 0) << name << " at " << at << ":\n"
                                                            << script;
        const size_t end = script.find("\r\n", at);
        ASSERT_NE(end, std::string::npos);
        values.push_back(script.substr(at + lead.size(), end - at - lead.size()));
        at = end + 2;
    }
    EXPECT_EQ(
        script.substr(at),
        "copy VELTBAT.BAT script.txt >nul\r\n"
        "echo [%InstallDir%][%InstallDrive%][%UninstallDir%][%InstallerFilename%]>vars.txt\r\n");

    char system[MAX_PATH] = {};
    GetSystemDirectoryA(system, MAX_PATH);
    EXPECT_EQ(values[0], dir);                                  // UninstallDir: no subdirectory
    EXPECT_EQ(values[1], "");                                   // SharedDir: no uninstall support
    const std::string& installer = installation.Installer().Path();
    EXPECT_EQ(FileNameOf(values[2]), FileNameOf(installer));    // InstallerFilepath
    EXPECT_EQ(values[3] + "\\" + values[4], values[2]);         // InstallerDir, InstallerFilename
    EXPECT_EQ(values[5], values[2].substr(0, 1));               // InstallerDrive: the letter alone
    EXPECT_EQ(values[6], system);                               // SystemDir
    EXPECT_EQ(values[23], "C:");                                // BootDrive

    EXPECT_EQ(ReadText(installation.File("vars.txt")),
              "[" + dir + "][" + drive + "][" + dir + "][" + FileNameOf(installer) + "]\r\n");
    EXPECT_FALSE(Exists(installation.File(kScript)));
}

struct PauseCase {
    const char* Name;
    bool Automatic;
    uint32_t HideFlags;
    bool Removed[3];  // in the pre-installation, post-installation, exit batch
};

void PrintTo(const PauseCase& c, std::ostream* out) {
    *out << c.Name;
}

class BatchPause : public testing::TestWithParam<PauseCase> {};

// PAUSE lines go in automatic mode and from the batches that run hidden, each
// batch by its own flag; in a visible batch of an interactive run they stay.
TEST_P(BatchPause, IsRemovedWhenAutomaticOrHidden) {
    const PauseCase& c = GetParam();
    ScratchInstallation installation(std::string("batch-pause-") + c.Name);
    Settings settings = QuietSettings();
    settings.Flags |= c.HideFlags;
    const char* const names[3] = {"pre", "post", "exit"};
    std::string* const batches[3] = {&settings.PreInstallBatch, &settings.PostInstallBatch,
                                     &settings.ExitBatch};
    for (int i = 0; i < 3; ++i) {
        *batches[i] = std::string("copy VELTBAT.BAT ") + names[i] +
                      ".txt >nul\r\n @Pause \r\n"
                      "echo after>" +
                      names[i] + "-after.txt";
    }
    BuildWithOneFile(installation, settings);
    const std::string& installer = installation.Installer().Path();
    const std::string commandLine =
        Quoted(installer) + (c.Automatic ? " /a " : " ") + installation.DirectorySwitch();
    ASSERT_TRUE(e2e::ExpectInstallsSilently(installer, commandLine, installation));

    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(names[i]);
        const std::string script = ReadText(installation.File(std::string(names[i]) + ".txt"));
        const std::string tail =
            c.Removed[i] ? " >nul\r\necho after>" : " >nul\r\n @Pause \r\necho after>";
        EXPECT_NE(script.find(tail + names[i] + "-after.txt\r\n"), std::string::npos) << script;
        EXPECT_TRUE(Exists(installation.File(std::string(names[i]) + "-after.txt")));
    }
    EXPECT_FALSE(Exists(installation.File(kScript)));
}

INSTANTIATE_TEST_SUITE_P(
    Runs, BatchPause,
    testing::Values(PauseCase{"Automatic", true, 0, {true, true, true}},
                    PauseCase{"Interactive", false, 0, {false, false, false}},
                    PauseCase{"HiddenPre", false, kFlagHidePreInstallBatch, {true, false, false}},
                    PauseCase{"HiddenPost", false, kFlagHidePostInstallBatch, {false, true, false}},
                    PauseCase{"HiddenExit", false, kFlagHideExitBatch, {false, false, true}}),
    [](const testing::TestParamInfo<PauseCase>& info) { return std::string(info.param.Name); });

// A read-only file of the script's name left in the directory is replaced by
// the script; what it held never runs.
TEST(BatchScripts, FoundScriptIsReplacedBeforeTheRun) {
    ScratchInstallation installation("batch-found");
    ASSERT_TRUE(CreateDirectoryA(installation.Directory().c_str(), nullptr));
    const std::string found = installation.File(kScript);
    ASSERT_TRUE(WriteText(found, "echo planted>planted.txt\r\n"));
    ASSERT_TRUE(SetFileAttributesA(found.c_str(), FILE_ATTRIBUTE_READONLY));
    Settings settings = e2e::TestSettings();
    settings.PreInstallBatch = "echo ours>ours.txt";
    BuildWithOneFile(installation, settings);
    ASSERT_TRUE(installation.InstallsSilently());

    EXPECT_EQ(ReadText(installation.File("ours.txt")), "ours\r\n");
    EXPECT_FALSE(Exists(installation.File("planted.txt")));
    EXPECT_FALSE(Exists(found));
}

// While the script runs nobody can change it, not even its own commands.
TEST(BatchScripts, ScriptCannotBeChangedWhileItRuns) {
    ScratchInstallation installation("batch-locked");
    Settings settings = e2e::TestSettings();
    settings.PreInstallBatch =
        "echo rem changed>VELTBAT.BAT\r\ndel VELTBAT.BAT\r\n"
        "copy VELTBAT.BAT script.txt >nul";
    BuildWithOneFile(installation, settings);
    ASSERT_TRUE(installation.InstallsSilently());

    const std::string script = ReadText(installation.File("script.txt"));
    EXPECT_EQ(script.compare(0, 11, "@echo off\r\n"), 0) << script;
    EXPECT_NE(script.find("\r\ncopy VELTBAT.BAT script.txt >nul\r\n"), std::string::npos) << script;
    EXPECT_FALSE(Exists(installation.File(kScript)));
}

// A file of the script's name that cannot be replaced, because another
// program holds it open for reading, is left alone and nothing is run: not
// the batch, and not what the file holds, although the interpreter could
// read it. The installation carries on.
TEST(BatchScripts, ScriptThatCannotBeReplacedIsNotRun) {
    ScratchInstallation installation("batch-held");
    ASSERT_TRUE(CreateDirectoryA(installation.Directory().c_str(), nullptr));
    const std::string found = installation.File(kScript);
    const std::string planted = "echo planted>planted.txt\r\n";
    ASSERT_TRUE(WriteText(found, planted));
    Settings settings = e2e::TestSettings();
    settings.PreInstallBatch = "echo ours>ours.txt";
    settings.ExitBatch = "echo ours>ours-exit.txt";
    BuildWithOneFile(installation, settings);
    {
        e2e::HeldOpen held(found, FILE_SHARE_READ);
        ASSERT_TRUE(held.Held());
        const testing::AssertionResult run = installation.InstallsSilently();
        held.Release();
        ASSERT_TRUE(run);
    }
    EXPECT_FALSE(Exists(installation.File("ours.txt")));
    EXPECT_FALSE(Exists(installation.File("ours-exit.txt")));
    EXPECT_FALSE(Exists(installation.File("planted.txt")));
    EXPECT_EQ(ReadText(found), planted);
    EXPECT_TRUE(Exists(installation.File("a.bin")));
}

// Batches without commands (the settings' texts and the additions empty, so
// each is a bare line break) do nothing: a file of the script's name stays.
TEST(BatchScripts, BlankBatchesTouchNothing) {
    ScratchInstallation installation("batch-blank");
    ASSERT_TRUE(CreateDirectoryA(installation.Directory().c_str(), nullptr));
    const std::string found = installation.File(kScript);
    ASSERT_TRUE(WriteText(found, "rem kept\r\n"));
    Settings settings = e2e::TestSettings();
    settings.PostInstallBatch = " \r\n\t";
    BuildWithOneFile(installation, settings);
    ASSERT_TRUE(installation.InstallsSilently("/b3:\"\""));
    EXPECT_EQ(ReadText(found), "rem kept\r\n");
}

// The uninstaller runs the first uninstall batch in the installation
// directory before it removes anything. (The second one runs in the root of
// the drive, C:\ here, where every test's uninstallation would write the same
// script file: two at once would collide, so it is left to one test of the
// uninstaller.)
TEST(BatchScripts, FirstUninstallBatchRunsBeforeTheRemoval) {
    ScratchInstallation installation("batch-uninstall");
    ScratchInstallation output("batch-uninstall-out");
    ASSERT_TRUE(CreateDirectoryA(output.Directory().c_str(), nullptr));
    const std::string one = "\"" + output.File("one.txt") + "\"";

    Settings settings = e2e::TestSettings();
    settings.Flags |= kFlagUninstallSupport | kFlagAutomaticUninstall;
    settings.UninstallerName = "unins.exe";
    settings.UninstallBatch1 =
        "if exist a.bin echo files>" + one + "\r\necho [%InstallDir%]>>" + one + "\r\ncd>>" + one;
    BuildWithOneFile(installation, settings);
    ASSERT_TRUE(installation.InstallsSilently());
    const std::string uninstall = velt_tests::StringValue(
        HKEY_LOCAL_MACHINE, velt_tests::UninstallKey(installation.ProductName()),
        "UninstallString");
    ASSERT_NE(uninstall, velt_tests::kMissing);
    ASSERT_FALSE(uninstall.empty());

    ASSERT_TRUE(e2e::ExpectSilentEnd("", uninstall, 20000));
    const std::string dir = installation.Directory();
    EXPECT_EQ(ReadText(output.File("one.txt")), "files\r\n[" + dir + "]\r\n" + dir + "\r\n");
    EXPECT_FALSE(Exists(installation.File("a.bin")));
    EXPECT_FALSE(Exists(installation.File(kScript)));
}

}  // namespace

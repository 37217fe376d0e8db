// One interactive installation from start to end, driven through the robot
// as a user would: the language, welcome, password, license and readme, the
// directory dialog with each of its refusals and the confirmation, the
// progress dialog with its status lines, and the files in place; Cancel in
// the middle of the progress; the reinstallation question by version.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/settings_flags.h"
#include "e2e/installer_factory.h"
#include "e2e/robot/robot.h"
#include "e2e/scratch.h"
#include "e2e/stub_run.h"
#include "writer/payload_writer.h"
#include "win/registry_support.h"
#include "win/system_paths.h"

namespace {

using e2e::Quoted;
using e2e::ReadText;
using e2e::ScratchInstallation;
using veltpack::Settings;

const std::vector<std::string> kLanguages = {"English", "Deutsch", "Fran\xe7" "ais"};
const std::vector<std::string> kCodes = {"en", "de", "fr"};

// Every string reads "<code>:<n>"; the formats keep their placeholders.
Settings WizardSettings(const ScratchInstallation& installation) {
    Settings s = e2e::TestSettings();
    installation.Describe(s);
    s.LanguageNames = kLanguages;
    s.Strings.clear();
    for (int n = 0; n < 80; ++n) {
        std::vector<std::string> row;
        for (const std::string& code : kCodes) {
            std::string text = code + ":" + std::to_string(n);
            if (n == 1 || n == 63 || n == 64) text += " <product>";
            if (n == 16) text += " %c";
            if (n == 18 || n == 22 || n == 23 || n == 73) text += " %s";
            row.push_back(text);
        }
        s.Strings.push_back(row);
    }
    return s;
}

std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
    return b;
}

std::vector<veltpack::PayloadFile> TwoFiles() {
    std::vector<veltpack::PayloadFile> files(2);
    files[0].Name = "notes.txt";
    files[0].Data = Pattern(900, 5);
    files[1].Name = "bin\\app.dat";
    files[1].Data = Pattern(5000, 9);
    return files;
}

// Settings of `installation` with strings "S<n>" and no license or readme
// page of the language.
Settings PlainSettings(const ScratchInstallation& installation) {
    Settings s = e2e::TestSettings();
    installation.Describe(s);
    s.Flags2 = kFlag2NoWelcome;
    s.Strings = e2e::NumberedStrings();
    s.Strings[63] = {""};
    s.Strings[64] = {""};
    return s;
}

// Expects a box with `caption` and `text` and answers it with `button`; a
// dialog of the same caption is not taken for it.
testing::AssertionResult AnswerBox(robot::Child& child, const std::string& caption,
                                   const std::string& text, int button) {
    HWND box = nullptr;
    testing::AssertionResult step = child.WaitForDialogWith(caption, robot::kMessageBoxTextId, &box);
    if (step) step = child.ExpectText(box, robot::kMessageBoxTextId, text);
    if (step) step = child.Click(box, button);
    return step;
}

bool Enabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }

// A drive letter that names no drive here.
char MissingDrive() {
    DWORD drives = GetLogicalDrives();
    for (char letter = 'Y'; letter >= 'D'; --letter) {
        if (!(drives & (1u << (letter - 'A')))) return letter;
    }
    return 0;
}

TEST(UiInstallWizard, WholeInteractiveInstallationInTheChosenLanguage) {
    ScratchInstallation installation("ui-wizard");
    Settings s = WizardSettings(installation);
    s.Flags |= kFlagChooseDirectory | kFlagConfirmDirectory | kFlagNoFinalMessage;
    s.Flags2 = kFlag2NoNetworkDirectory;
    s.Password = "Sesame";
    s.DefaultDirectory = installation.Directory() + "-default";
    s.MinimumPhaseTime = 600;  // each phase stays long enough to be read
    const std::vector<veltpack::PayloadFile> files = TwoFiles();
    installation.Build(s, files);
    const std::string& installer = installation.Installer().Path();
    const std::string product = installation.ProductName();
    const char missing = MissingDrive();
    ASSERT_NE(missing, 0) << "every drive letter is taken";
    const std::string programFiles = velt_tests::FolderOf("%ProgramFiles%");
    ASSERT_FALSE(programFiles.empty());

    robot::Child child;
    ASSERT_TRUE(child.Start(installer, Quoted(installer)));

    // The language, English preselected; the buttons follow the choice.
    HWND dialog = nullptr;
    ASSERT_TRUE(child.WaitForDialogWith("Choose Your Language", 1017, &dialog));
    EXPECT_EQ(robot::ListEntries(GetDlgItem(dialog, 1017)), kLanguages);
    EXPECT_TRUE(child.ExpectText(dialog, 1001, "en:48"));
    ASSERT_TRUE(child.Pick(dialog, 1017, "Deutsch"));
    for (int i = 0; i < 250 && robot::WindowText(GetDlgItem(dialog, 1001)) != "de:48"; ++i) {
        Sleep(20);
    }
    EXPECT_TRUE(child.ExpectText(dialog, 1001, "de:48"));
    ASSERT_TRUE(child.Click(dialog, 1001));

    // From here on every text is German.
    ASSERT_TRUE(AnswerBox(child, "de:65", "de:1 " + product, IDYES));

    HWND password = nullptr;
    ASSERT_TRUE(child.WaitForDialogWith("de:75", 1019, &password));
    EXPECT_TRUE(child.ExpectText(password, 1009, "de:76"));
    EXPECT_FALSE(Enabled(password, 1001));
    ASSERT_TRUE(child.Type(password, 1019, "sesame"));
    EXPECT_FALSE(Enabled(password, 1001)) << "OK is enabled for a text in the wrong letter case";
    ASSERT_TRUE(child.Type(password, 1019, "Sesame"));
    EXPECT_TRUE(Enabled(password, 1001));
    ASSERT_TRUE(child.Click(password, 1001));

    HWND page = nullptr;
    ASSERT_TRUE(child.WaitForDialogWith("de:44", 1005, &page));
    EXPECT_TRUE(child.ExpectText(page, 1005, "de:63 " + product));
    EXPECT_TRUE(child.ExpectText(page, 1001, "de:45"));
    ASSERT_TRUE(child.Click(page, 1001));
    ASSERT_TRUE(child.WaitForDialogWith("de:50", 1005, &page));
    EXPECT_TRUE(child.ExpectText(page, 1005, "de:64 " + product));
    ASSERT_TRUE(child.Click(page, 1001));

    // The directory dialog, and each refusal brings it back.
    ASSERT_TRUE(child.WaitForDialogWith("de:24", 1015, &dialog));
    EXPECT_TRUE(child.ExpectText(dialog, 1009, "de:11"));
    EXPECT_TRUE(child.ExpectText(dialog, 1015, s.DefaultDirectory));
    const std::string missingPath = std::string(1, missing) + ":\\Velt";
    const struct {
        const char* Name;
        std::string Typed;
        std::string Text;
    } refusals[] = {
        {"invalid character", "C:\\bad|name", "de:14\r\nC:\\bad|name"},
        {"relative", "relative\\dir", "de:14\r\nrelative\\dir"},
        {"network", "\\\\server\\share\\velt", "de:66"},
        {"missing drive", missingPath, "de:16 " + std::string(1, missing)},
        {"drive root", "C:\\", "de:17"},
        {"program files", programFiles, "de:18 " + programFiles},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.Name);
        ASSERT_TRUE(child.Type(dialog, 1015, r.Typed));
        ASSERT_TRUE(child.Click(dialog, 1001));
        ASSERT_TRUE(AnswerBox(child, "de:21", r.Text, IDOK));
        HWND previous = dialog;
        ASSERT_TRUE(child.WaitForDialogWith("de:24", 1015, &dialog, previous));
        EXPECT_TRUE(child.ExpectText(dialog, 1015, r.Typed));
    }

    // An existing directory that refuses new files: the host's /usr, which
    // the Wine user (never root under the harness) cannot write to. It is
    // confirmed as an existing directory first, then refused.
    {
        const std::string readOnly = "Z:\\usr";
        ASSERT_TRUE(child.Type(dialog, 1015, readOnly));
        ASSERT_TRUE(child.Click(dialog, 1001));
        ASSERT_TRUE(AnswerBox(child, "de:24", "de:22 " + readOnly, IDYES));
        ASSERT_TRUE(AnswerBox(child, "de:21", "de:73 " + readOnly, IDOK));
        HWND previous = dialog;
        ASSERT_TRUE(child.WaitForDialogWith("de:24", 1015, &dialog, previous));
        EXPECT_TRUE(child.ExpectText(dialog, 1015, readOnly));
    }

    // The confirmation of a new directory: No keeps the dialog, Yes goes on.
    ASSERT_TRUE(child.Type(dialog, 1015, installation.Directory()));
    ASSERT_TRUE(child.Click(dialog, 1001));
    ASSERT_TRUE(AnswerBox(child, "de:24", "de:23 " + installation.Directory(), IDNO));
    HWND previous = dialog;
    ASSERT_TRUE(child.WaitForDialogWith("de:24", 1015, &dialog, previous));
    EXPECT_TRUE(child.ExpectText(dialog, 1015, installation.Directory()));
    EXPECT_EQ(GetFileAttributesA(installation.Directory().c_str()), INVALID_FILE_ATTRIBUTES)
        << "created before the confirmation";
    ASSERT_TRUE(child.Click(dialog, 1001));
    ASSERT_TRUE(AnswerBox(child, "de:24", "de:23 " + installation.Directory(), IDYES));

    // The progress dialog and its status lines, in order, until it closes.
    HWND progress = nullptr;
    ASSERT_TRUE(child.WaitForDialogWith("de:54", 1011, &progress));
    EXPECT_TRUE(child.ExpectText(progress, 1009, "de:39"));
    std::vector<std::string> seen;
    while (IsWindow(progress) && child.Running()) {
        std::string status = robot::WindowText(GetDlgItem(progress, 1011));
        if (!status.empty() && (seen.empty() || seen.back() != status)) seen.push_back(status);
        Sleep(10);
    }
    std::string shown;
    for (const std::string& line : seen) shown += robot::Quote(line) + " ";
    // Loading, each file as it is placed, the shortcuts, the end.
    const std::vector<std::string> expected = {
        "de:62", "bin\\app.dat -> " + installation.File("bin\\app.dat"), "de:32", "de:36"};
    size_t next = 0;
    for (const std::string& line : seen) {
        if (next < expected.size() && line == expected[next]) ++next;
    }
    EXPECT_EQ(next, expected.size()) << "status lines: " << shown;
    ASSERT_TRUE(child.ExpectExit(e2e::kExitSuccess));

    // The files are in place, and the log is the German one of this directory.
    EXPECT_EQ(e2e::ReadBytes(installation.File("notes.txt")), files[0].Data);
    EXPECT_EQ(e2e::ReadBytes(installation.File("bin\\app.dat")), files[1].Data);
    const std::string log = ReadText(installation.File("Install.LOG"));
    EXPECT_NE(log.find("Installation log for: " + product + "\r\n"), std::string::npos)
        << robot::Quote(log);
    EXPECT_NE(log.find("Install location: " + installation.Directory() + "\r\n"),
              std::string::npos)
        << robot::Quote(log);
    EXPECT_NE(log.find("\r\nde:43\r\n"), std::string::npos) << robot::Quote(log);
    EXPECT_EQ(GetFileAttributesA(s.DefaultDirectory.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(UiInstallCancel, CancelThenYesDuringTheProgressEndsAsCancelled) {
    ScratchInstallation installation("ui-cancel");
    Settings s = PlainSettings(installation);
    s.Strings[43] = {"Installation complete"};
    s.MinimumPhaseTime = 5000;
    installation.Build(s, TwoFiles());
    const std::string& installer = installation.Installer().Path();

    robot::Child child;
    ASSERT_TRUE(child.Start(installer, Quoted(installer) + " " + installation.DirectorySwitch()));
    HWND progress = nullptr;
    ASSERT_TRUE(child.WaitForDialogWith("S54", 1011, &progress));
    ASSERT_TRUE(child.Click(progress, 1003));
    ASSERT_TRUE(AnswerBox(child, "S20", "S28", IDYES));
    ASSERT_TRUE(child.ExpectExit(e2e::kExitCancelled));
    // The run ended before its last phase: no account of a finished installation.
    EXPECT_EQ(ReadText(installation.File("Install.LOG")).find("Installation complete"),
              std::string::npos);
}

// The installed product's key as the registration leaves it, removed with
// the installation's.
bool RegisterProduct(const ScratchInstallation& installation, const std::string& version) {
    const std::string key = velt_tests::UninstallKey(installation.ProductName());
    return velt_tests::SetText(HKEY_LOCAL_MACHINE, key, "InstallLocation", installation.Directory()) &&
           velt_tests::SetText(HKEY_LOCAL_MACHINE, key, "DisplayVersion", version);
}

TEST(UiInstallReinstall, QuestionLeadFollowsTheVersionRelation) {
    ScratchInstallation installation("ui-reinstall");
    Settings s = PlainSettings(installation);
    s.ProductVersion = "2.0";
    installation.Build(s, TwoFiles());
    ASSERT_TRUE(installation.InstallsSilently());
    // The registration of the first run, as the product's key holds it.
    ASSERT_TRUE(RegisterProduct(installation, "2.0"));
    const std::string logBefore = ReadText(installation.File("Install.LOG"));

    const struct {
        const char* Name;
        uint32_t Flags2;
        const char* Version;
        int Lead;
    } cases[] = {
        {"equal", kFlag2CompareVersions, "2.0", 4},
        {"installed older", kFlag2CompareVersions, "3.1", 5},
        {"installed newer", kFlag2CompareVersions, "1.9", 6},
        {"no comparison", 0, "3.1", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Settings again = s;
        again.Flags |= kFlagUninstallSupport;
        again.Flags2 |= c.Flags2;
        again.ProductVersion = c.Version;
        installation.Build(again, TwoFiles());
        const std::string& installer = installation.Installer().Path();
        robot::Child child;
        ASSERT_TRUE(child.Start(installer, Quoted(installer)));
        ASSERT_TRUE(AnswerBox(child, "S2",
                              "S" + std::to_string(c.Lead) + "\r\n" + installation.Directory() +
                                  "\r\n\r\nS7",
                              IDNO));
        ASSERT_TRUE(child.ExpectExit(e2e::kExitCancelled));
    }
    // No ended each run before anything changed.
    EXPECT_EQ(ReadText(installation.File("Install.LOG")), logBefore);
}

}  // namespace

// The installation sequence as a user meets it, with installers built from
// the real stub: automatic runs that write the install log where it
// belongs, the refusals that end the run before anything has changed (each
// read back through the robot), the welcome question, the reinstallation
// rules with a product key in the registry, the directory dialog's checks,
// the command line's overrides and the program started at the end.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "core/settings_flags.h"
#include "e2e/debug_output.h"
#include "e2e/installer_factory.h"
#include "e2e/robot/robot.h"
#include "e2e/scratch.h"
#include "e2e/stage.h"
#include "e2e/stub_run.h"
#include "writer/payload_writer.h"
#include "platform/system_info.h"
#include "win/registry_support.h"
#include "win/system_paths.h"

namespace {

using e2e::ExpectSilentEnd;
using e2e::Exists;
using e2e::kExitCancelled;
using e2e::kExitFatal;
using e2e::kExitSuccess;
using e2e::kTestProductName;
using e2e::LocalWriteTime;
using e2e::Quoted;
using e2e::ReadText;
using e2e::ScratchFile;
using e2e::TimeText;
using veltpack::Settings;

// The texts of the strings the sequence shows; every other number reads "S<n>".
const char kWelcomeCaption[] = "Welcome";
const char kErrorCaption[] = "Problem";
const char kQuestionCaption[] = "Question";
const char kDirectoryCaption[] = "Directory";
const char kReinstallCaption[] = "Installed";
const char kDoneText[] = "Installation complete";

Settings SequenceSettings() {
    Settings s = e2e::TestSettings();
    s.Strings = e2e::NumberedStrings();
    s.Strings[1] = {"Welcome to <product>."};
    s.Strings[2] = {kReinstallCaption};
    s.Strings[3] = {"Installed at:"};
    s.Strings[5] = {"An older version is installed at:"};
    s.Strings[7] = {"Install again?"};
    s.Strings[9] = {"<product> is installed already."};
    s.Strings[12] = {"Master product %s is missing."};
    s.Strings[17] = {"Not a drive root."};
    s.Strings[20] = {kQuestionCaption};
    s.Strings[21] = {kErrorCaption};
    s.Strings[24] = {kDirectoryCaption};
    s.Strings[43] = {kDoneText};
    // No license or readme page of the language.
    s.Strings[63] = {""};
    s.Strings[64] = {""};
    s.Strings[61] = {"Not for %s."};
    s.Strings[65] = {kWelcomeCaption};
    return s;
}

// A directory in the temporary directory that does not exist at first and
// is removed with everything in it at the end.
class ScratchDirectory : public e2e::ScratchDirectory {
  public:
    explicit ScratchDirectory(const std::string& tag) : e2e::ScratchDirectory("seq-" + tag) {}
};

// A product's key under the system's uninstall list, removed at the end.
class UninstallEntry {
  public:
    explicit UninstallEntry(const std::string& tag)
        : name_("Velt Sequence " + tag + " " + std::to_string(GetCurrentProcessId())) {
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, velt_tests::UninstallKey(name_).c_str());
    }
    ~UninstallEntry() { RegDeleteKeyA(HKEY_LOCAL_MACHINE, velt_tests::UninstallKey(name_).c_str()); }
    UninstallEntry(const UninstallEntry&) = delete;
    UninstallEntry& operator=(const UninstallEntry&) = delete;

    const std::string& Name() const { return name_; }
    bool Set(const char* value, const std::string& text) const {
        return velt_tests::SetText(HKEY_LOCAL_MACHINE, velt_tests::UninstallKey(name_), value, text);
    }

  private:
    std::string name_;
};

std::string DirectorySwitch(const std::string& directory) {
    return "/d:\"" + directory + "\"";
}

// An installer of `settings` with an empty payload (the settings stored as
// they are) or with `files`, and its runs.
class Installer {
  public:
    Installer(const std::string& tag, const Settings& settings,
              const std::vector<veltpack::PayloadFile>& files = {})
        : file_("seq-" + tag) {
        if (files.empty()) {
            e2e::BuildInstaller(file_, settings);
        } else {
            e2e::WriteInstaller(file_.Path(), settings, files);
        }
    }
    const std::string& Path() const { return file_.Path(); }
    std::string CommandLine(const std::string& arguments) const {
        return Quoted(file_.Path()) + (arguments.empty() ? "" : " " + arguments);
    }
    // An automatic run into `directory` that ends silently.
    testing::AssertionResult RunsInto(const std::string& directory) const {
        return ExpectSilentEnd(Path(), CommandLine("/a " + DirectorySwitch(directory)));
    }

  private:
    ScratchFile file_;
};

// Checks the log's one block: the header for `product` in `location`, the
// date line whatever it says, and the report of a clean installation.
testing::AssertionResult LogBlockIs(const std::string& log, const std::string& product,
                                    const std::string& installType, const std::string& location,
                                    const std::string& productVersion) {
    const std::string head = "\r\nInstallation log for: " + product + "\r\nInstall date: ";
    if (log.compare(0, head.size(), head) != 0) {
        return testing::AssertionFailure() << "log starts " << robot::Quote(log.substr(0, 80));
    }
    size_t dateEnd = log.find("\r\n", head.size());
    if (dateEnd == std::string::npos) return testing::AssertionFailure() << "no date line";
    std::string rest = log.substr(dateEnd + 2);
    std::string expected;
    if (!installType.empty()) expected += "Install type: " + installType + "\r\n";
    expected += "Install location: " + location + "\r\nInstaller version: 17.0\r\n";
    if (!productVersion.empty()) expected += "Product version: " + productVersion + "\r\n";
    expected += "\r\n" + std::string(kDoneText) + "\r\n\r\n";
    if (rest != expected) {
        return testing::AssertionFailure() << "after the date " << robot::Quote(rest)
                                           << ", expected " << robot::Quote(expected);
    }
    return testing::AssertionSuccess();
}

// Starts the installer, expects a box with `caption` and `text`, answers it
// with `button` and expects the run to end with `exitCode`.
testing::AssertionResult AnswerBox(const Installer& installer, const std::string& arguments,
                                   const std::string& caption, const std::string& text,
                                   int button, DWORD exitCode) {
    robot::Child child;
    testing::AssertionResult step = child.Start(installer.Path(), installer.CommandLine(arguments));
    if (step) step = child.Answer(caption, text, button);
    if (step) step = child.ExpectExit(exitCode);
    return step;
}

// --- Automatic runs ------------------------------------------------------------------------

TEST(InstallSequenceAutomatic, EmptyPayloadWritesTheLogInTheUninstallDirectory) {
    for (const char* subdirectory : {"", "Uninst"}) {
        SCOPED_TRACE(subdirectory);
        ScratchDirectory target("auto");
        ScratchDirectory unused("auto-default");
        Settings s = SequenceSettings();
        s.Flags = kFlagAlwaysWriteLog;
        s.ProductVersion = "2.5";
        s.UninstallSubdirectory = subdirectory;
        s.DefaultDirectory = unused.Path();
        Installer installer("auto", s);

        ASSERT_TRUE(installer.RunsInto(target.Path()));
        std::string logDirectory = *subdirectory ? target.File(subdirectory) : target.Path();
        std::string logPath = logDirectory + "\\Install.LOG";
        ASSERT_TRUE(Exists(logPath));
        EXPECT_TRUE(LogBlockIs(ReadText(logPath), kTestProductName, "", target.Path(), "2.5"));
        // /d wins over the default directory, which is never created.
        EXPECT_FALSE(Exists(unused.Path()));
    }
}

TEST(InstallSequenceAutomatic, WithoutTheLogFlagNothingIsWrittenAndEmptyDirectoriesGo) {
    ScratchDirectory target("nolog");
    Settings s = SequenceSettings();
    s.UninstallSubdirectory = "Uninst";
    Installer installer("nolog", s);
    ASSERT_TRUE(installer.RunsInto(target.Path()));
    // Both directories were created and, left empty, removed again at the end.
    EXPECT_FALSE(Exists(target.File("Uninst")));
    EXPECT_FALSE(Exists(target.Path()));
}

TEST(InstallSequenceAutomatic, SettingsDirectoryAndProductNameOrTheirOverrides) {
    struct Case {
        const char* name;
        bool directorySwitch;
        const char* productSwitch;  // null: none
        const char* product;        // as the log names it
    } cases[] = {
        {"defaults", false, nullptr, kTestProductName},
        {"overrides", true, "Other Product", "Other Product"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory byDefault(std::string("names-default-") + c.name);
        ScratchDirectory bySwitch(std::string("names-switch-") + c.name);
        Settings s = SequenceSettings();
        s.Flags = kFlagAlwaysWriteLog;
        s.DefaultDirectory = byDefault.Path();
        Installer installer(std::string("names-") + c.name, s);
        std::string arguments = "/a";
        if (c.directorySwitch) arguments += " " + DirectorySwitch(bySwitch.Path());
        if (c.productSwitch) arguments += std::string(" /n:\"") + c.productSwitch + "\"";

        ASSERT_TRUE(ExpectSilentEnd(installer.Path(), installer.CommandLine(arguments)));
        const ScratchDirectory& used = c.directorySwitch ? bySwitch : byDefault;
        const ScratchDirectory& other = c.directorySwitch ? byDefault : bySwitch;
        EXPECT_TRUE(LogBlockIs(ReadText(used.File("Install.LOG")), c.product, "", used.Path(), ""));
        EXPECT_FALSE(Exists(other.Path()));
    }
}

TEST(InstallSequenceAutomatic, MasterProductLendsItsLocation) {
    ScratchDirectory masterLocation("master");
    ASSERT_TRUE(masterLocation.Create());
    UninstallEntry master("master");
    ASSERT_TRUE(master.Set("UninstallString", "C:\\x\\uninst.exe /u:\"x\""));
    ASSERT_TRUE(master.Set("InstallLocation", masterLocation.Path()));

    Settings s = SequenceSettings();
    s.Flags = kFlagAlwaysWriteLog | kFlagMasterProduct;
    s.MasterProductKey = master.Name();
    s.DefaultDirectory = "<Master>";
    Installer installer("master", s);
    ASSERT_TRUE(ExpectSilentEnd(installer.Path(), installer.CommandLine("/a")));
    EXPECT_TRUE(LogBlockIs(ReadText(masterLocation.File("Install.LOG")), kTestProductName, "",
                           masterLocation.Path(), ""));
}

TEST(InstallSequenceAutomatic, ReinstallationTakesThePreviousLocation) {
    ScratchDirectory previous("reinstall-previous");
    ASSERT_TRUE(previous.Create());
    ScratchDirectory requested("reinstall-requested");
    UninstallEntry entry("reinstall");
    ASSERT_TRUE(entry.Set("InstallLocation", previous.Path()));

    Settings s = SequenceSettings();
    s.Flags = kFlagAlwaysWriteLog | kFlagUninstallSupport;
    s.UninstallKeyName = entry.Name();
    Installer installer("reinstall", s);
    // The previous location wins over /d, without a question in automatic mode.
    ASSERT_TRUE(installer.RunsInto(requested.Path()));
    EXPECT_TRUE(LogBlockIs(ReadText(previous.File("Install.LOG")), kTestProductName, "Reinstall",
                           previous.Path(), ""));
    EXPECT_FALSE(Exists(requested.Path()));
}

TEST(InstallSequenceAutomatic, PreviousLocationThatIsGoneIsNoInstallation) {
    ScratchDirectory gone("gone-previous");
    ScratchDirectory requested("gone-requested");
    UninstallEntry entry("gone");
    ASSERT_TRUE(entry.Set("InstallLocation", gone.Path()));

    Settings s = SequenceSettings();
    // Even with the refusal of a second installation: nothing counts as installed.
    s.Flags = kFlagAlwaysWriteLog | kFlagUninstallSupport | kFlagNoReinstall;
    s.UninstallKeyName = entry.Name();
    Installer installer("gone", s);
    ASSERT_TRUE(installer.RunsInto(requested.Path()));
    EXPECT_TRUE(LogBlockIs(ReadText(requested.File("Install.LOG")), kTestProductName, "New",
                           requested.Path(), ""));
    EXPECT_FALSE(Exists(gone.Path()));
}

TEST(InstallSequenceAutomatic, AdministratorRequirementPassesUnderThisSystem) {
    for (uint8_t requirement : {1, 2}) {
        SCOPED_TRACE(requirement);
        ScratchDirectory target("admin");
        Settings s = SequenceSettings();
        s.Flags = kFlagAlwaysWriteLog;
        s.AdminRequirement = requirement;
        Installer installer("admin", s);
        ASSERT_TRUE(installer.RunsInto(target.Path()));
        EXPECT_TRUE(Exists(target.File("Install.LOG")));
    }
}

TEST(InstallSequenceAutomatic, LaunchesTheProgramOfTheCommandLine) {
    ScratchDirectory target("launch");
    Settings s = SequenceSettings();
    s.Flags = kFlagAlwaysWriteLog;
    Installer installer("launch", s);
    const std::string marker = target.File("launched.txt");
    // Backquotes stand for double quotes inside the /r value.
    const std::string launch = "/r:\"cmd.exe /c echo launched> `" + marker + "`\"";
    // The child's job ends what it started once the Child goes, so it stays
    // until the launched command has run.
    robot::Child child;
    ASSERT_TRUE(
        child.Start(installer.Path(),
                    installer.CommandLine("/a " + DirectorySwitch(target.Path()) + " " + launch)));
    ASSERT_TRUE(child.ExpectExit(kExitSuccess));
    // Started without waiting: the file comes when the command has run.
    for (int i = 0; i < 500 && ReadText(marker).find("launched") == std::string::npos; ++i) {
        Sleep(20);
    }
    EXPECT_EQ(ReadText(marker).substr(0, 8), "launched");
    // The log names it.
    EXPECT_NE(ReadText(target.File("Install.LOG"))
                  .find("Launch on exit: cmd.exe /c echo launched> \"" + marker + "\"\r\n"),
              std::string::npos);
    // Let the command interpreter go before the directory is removed.
    Sleep(200);
}

// --- Files end to end ----------------------------------------------------------------------

std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 31 + (i >> 8));
    return b;
}

std::vector<veltpack::PayloadFile> SomeFiles() {
    std::vector<veltpack::PayloadFile> files(4);
    files[0].Name = "readme.txt";
    files[0].Data = Pattern(1500, 1);
    files[0].LastWriteTime = DateTime{2021, 3, 4, 5, 6, 8};
    files[1].Name = "bin\\tool.exe";
    files[1].Data = Pattern(70000, 2);
    files[1].LastWriteTime = DateTime{2019, 12, 31, 23, 59, 58};
    files[1].Attributes = FILE_ATTRIBUTE_READONLY;
    files[2].Name = "data\\deep\\empty.dat";
    files[2].LastWriteTime = DateTime{2024, 2, 29, 12, 0, 0};
    files[3].Name = "old-name.txt";
    files[3].Destination = "new-name.txt";  // no backslash: a new name in the same place
    files[3].Data = Pattern(10, 3);
    files[3].LastWriteTime = DateTime{2000, 1, 1, 0, 0, 2};
    return files;
}

TEST(InstallSequenceFiles, AutomaticInstallationPlacesEveryFile) {
    ScratchDirectory target("files");
    Settings s = SequenceSettings();
    s.Flags = kFlagAlwaysWriteLog | kFlagLogEachItem;
    const std::vector<veltpack::PayloadFile> files = SomeFiles();
    Installer installer("files", s, files);
    ASSERT_TRUE(installer.RunsInto(target.Path()));
    const std::string destinations[] = {target.File("readme.txt"), target.File("bin\\tool.exe"),
                                        target.File("data\\deep\\empty.dat"),
                                        target.File("new-name.txt")};
    std::string placed;
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(destinations[i]);
        ASSERT_TRUE(Exists(destinations[i]));
        EXPECT_EQ(e2e::ReadBytes(destinations[i]), files[i].Data);
        EXPECT_EQ(LocalWriteTime(destinations[i]), TimeText(files[i].LastWriteTime));
        bool readOnly =
            (GetFileAttributesA(destinations[i].c_str()) & FILE_ATTRIBUTE_READONLY) != 0;
        EXPECT_EQ(readOnly, files[i].Attributes == FILE_ATTRIBUTE_READONLY);
        // A destination without a backslash renames the file, in the log too.
        const std::string& name =
            files[i].Destination.empty() ? files[i].Name : files[i].Destination;
        placed += name + " -> " + destinations[i] + "\r\n";
    }
    EXPECT_FALSE(Exists(target.File("old-name.txt")));
    // Flags 0x100000: each placed file is a line of the log, in record order.
    std::string log = ReadText(target.File("Install.LOG"));
    EXPECT_NE(log.find("\r\n\r\n" + placed + "\r\n" + kDoneText + "\r\n\r\n"), std::string::npos)
        << robot::Quote(log);
}

TEST(InstallSequenceFiles, AProblemIsReportedUndoesTheRunAndSuppressesTheLaunch) {
    ScratchDirectory target("problem");
    Settings s = SequenceSettings();
    s.Flags = kFlagLogEachItem;  // the log is written because of the problem
    std::vector<veltpack::PayloadFile> files = SomeFiles();
    // Its directory would be the file placed first: it cannot be created.
    veltpack::PayloadFile blocked;
    blocked.Name = "blocked.txt";
    blocked.Destination = "readme.txt\\blocked.txt";
    blocked.Data = Pattern(5, 4);
    files.push_back(blocked);
    Installer installer("problem", s, files);
    const std::string marker = target.File("launched.txt");

    robot::Child child;
    ASSERT_TRUE(child.Start(installer.Path(),
                            installer.CommandLine("/a " + DirectorySwitch(target.Path()) +
                                                  " /r:\"cmd.exe /c echo launched> `" + marker +
                                                  "`\"")));
    // A file not placed: the run failed, and is undone. The directory it
    // made is gone with the other files; the log, in the temporary folder,
    // reports the blocked file.
    ASSERT_TRUE(child.ExpectExit(kExitFatal));
    EXPECT_FALSE(Exists(target.Path()));
    std::string log = e2e::UndoneLogBlock(target.Path(), target.Path());
    EXPECT_NE(log.find("Not installed: " + target.File("readme.txt\\blocked.txt")),
              std::string::npos)
        << robot::Quote(log);
    EXPECT_NE(log.find(e2e::kUndoneText), std::string::npos) << robot::Quote(log);
    EXPECT_EQ(log.find(kDoneText), std::string::npos);
    // Nothing was started: give a launch the time it would take.
    Sleep(1500);
    EXPECT_FALSE(Exists(marker));
}

// --- Refusals before anything changes ------------------------------------------------------

struct RefusalCase {
    const char* Name;
    std::function<void(Settings&, const UninstallEntry&, const ScratchDirectory&)> Craft;
    std::string Arguments;
    std::function<std::string()> Text;  // the box's text
};

void PrintTo(const RefusalCase& c, std::ostream* out) {
    *out << c.Name;
}

class InstallSequenceRefusal : public testing::TestWithParam<RefusalCase> {};

// Each refusal shows its box captioned with string 21, ends with the exit
// code of a fatal error when answered, and leaves the installation
// directory uncreated and no log written, although the settings ask for one.
TEST_P(InstallSequenceRefusal, EndsAfterItsBoxWithNothingChanged) {
    const RefusalCase& c = GetParam();
    ScratchDirectory target(std::string("refuse-") + c.Name);
    ScratchDirectory existing(std::string("refuse-existing-") + c.Name);
    ASSERT_TRUE(existing.Create());
    UninstallEntry entry(std::string("refuse-") + c.Name);
    Settings s = SequenceSettings();
    s.Flags = kFlagAlwaysWriteLog;
    s.Flags2 = kFlag2NoWelcome;
    s.DefaultDirectory = target.Path();
    c.Craft(s, entry, existing);
    Installer installer(std::string("refuse-") + c.Name, s);

    EXPECT_TRUE(AnswerBox(installer, c.Arguments, kErrorCaption, c.Text(), IDOK, kExitFatal));
    EXPECT_FALSE(Exists(target.Path()));
    EXPECT_FALSE(Exists(existing.File("Install.LOG")));
}

std::string ProductInstalledText() {
    return std::string(kTestProductName) + " is installed already.";
}

void MarkInstalled(Settings& s, const UninstallEntry& entry, const ScratchDirectory& existing) {
    s.Flags |= kFlagUninstallSupport | kFlagNoReinstall;
    s.UninstallKeyName = entry.Name();
    entry.Set("InstallLocation", existing.Path());
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, InstallSequenceRefusal,
    testing::Values(
        RefusalCase{"OsExcluded",
                    [](Settings& s, const UninstallEntry&, const ScratchDirectory&) {
                        s.OsExclusionMask = 0xFFFFFFFFu;
                    },
                    "", [] { return "Not for " + std::string(OsName().CStr()) + "."; }},
        // A project that asks for boxes in automatic mode (Flags2 0x8) gets them.
        RefusalCase{"OsExcludedAutomaticWithErrors",
                    [](Settings& s, const UninstallEntry&, const ScratchDirectory&) {
                        s.OsExclusionMask = 0xFFFFFFFFu;
                        s.Flags2 |= kFlag2ErrorsInAutomatic;
                    },
                    "/a", [] { return "Not for " + std::string(OsName().CStr()) + "."; }},
        RefusalCase{"MasterMissing",
                    [](Settings& s, const UninstallEntry& entry, const ScratchDirectory&) {
                        s.Flags |= kFlagMasterProduct;
                        s.MasterProductKey = entry.Name();
                    },
                    "",
                    [] {
                        return "Master product Velt Sequence refuse-MasterMissing " +
                               std::to_string(GetCurrentProcessId()) + " is missing.";
                    }},
        // A key without an uninstall command is no master product.
        RefusalCase{
            "MasterWithoutUninstallCommand",
            [](Settings& s, const UninstallEntry& entry, const ScratchDirectory& existing) {
                s.Flags |= kFlagMasterProduct;
                s.MasterProductKey = entry.Name();
                entry.Set("InstallLocation", existing.Path());
            },
            "",
            [] {
                return "Master product Velt Sequence refuse-MasterWithoutUninstallCommand " +
                       std::to_string(GetCurrentProcessId()) + " is missing.";
            }},
        RefusalCase{"ProductInstalled", MarkInstalled, "", ProductInstalledText}));

// In automatic mode the same refusals show no box: the run ends at once
// with the exit code of a fatal error, and its message goes to the debugger
// output (no log can be written: the directory is not chosen yet). /d
// changes nothing.
TEST(InstallSequenceRefusalSilent, AutomaticModeEndsWithoutABoxAndWritesTheMessage) {
    const struct {
        const char* Name;
        std::function<void(Settings&, const UninstallEntry&, const ScratchDirectory&)> Craft;
        std::function<std::string()> Text;
    } cases[] = {
        {"OsExcluded",
         [](Settings& s, const UninstallEntry&, const ScratchDirectory&) {
             s.OsExclusionMask = 0xFFFFFFFFu;
         },
         [] { return "Not for " + std::string(OsName().CStr()) + "."; }},
        {"ProductInstalled", MarkInstalled, ProductInstalledText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ScratchDirectory target(std::string("refuse-silent-") + c.Name);
        ScratchDirectory existing(std::string("refuse-silent-existing-") + c.Name);
        ASSERT_TRUE(existing.Create());
        UninstallEntry entry(std::string("refuse-silent-") + c.Name);
        Settings s = SequenceSettings();
        s.Flags = kFlagAlwaysWriteLog;
        c.Craft(s, entry, existing);
        Installer installer(std::string("refuse-silent-") + c.Name, s);
        std::string output;
        ASSERT_TRUE(e2e::ExpectEndWithDebugOutput(
            installer.Path(), installer.CommandLine("/a " + DirectorySwitch(target.Path())),
            kExitFatal, &output));
        EXPECT_NE(output.find(e2e::UnshownEntry(kErrorCaption, c.Text())), std::string::npos)
            << robot::Quote(output);
        EXPECT_FALSE(Exists(target.Path()));
        EXPECT_FALSE(Exists(existing.File("Install.LOG")));
    }
}

// --- Questions -----------------------------------------------------------------------------

TEST(InstallSequenceWelcome, NoEndsTheRunAndYesInstalls) {
    for (int answer : {IDNO, IDYES}) {
        SCOPED_TRACE(answer == IDYES ? "yes" : "no");
        ScratchDirectory target("welcome");
        Settings s = SequenceSettings();
        s.Flags = kFlagAlwaysWriteLog | kFlagNoFinalMessage;
        s.DefaultDirectory = target.Path();
        Installer installer("welcome", s);
        EXPECT_TRUE(AnswerBox(installer, "", kWelcomeCaption,
                              std::string("Welcome to ") + kTestProductName + ".", answer,
                              answer == IDYES ? kExitSuccess : kExitCancelled));
        if (answer == IDNO) {
            EXPECT_FALSE(Exists(target.Path()));
        } else {
            EXPECT_TRUE(LogBlockIs(ReadText(target.File("Install.LOG")), kTestProductName, "",
                                   target.Path(), ""));
        }
    }
}

TEST(InstallSequencePages, BlankPagesAreSkippedAndDeclineEnds) {
    ScratchDirectory target("pages");
    Settings s = SequenceSettings();
    s.Flags = kFlagAlwaysWriteLog;
    s.Flags2 = kFlag2NoWelcome;
    s.DefaultDirectory = target.Path();
    s.Strings[63] = {"License of <product>"};
    s.LicenseTexts = {" \r\n\t", "Terms for <PRODUCT> in <os>"};
    Installer installer("pages", s);
    const std::string windows = velt_tests::WindowsDirectory();

    robot::Child child;
    ASSERT_TRUE(child.Start(installer.Path(), installer.CommandLine("")));
    // The language's page first, then the settings' pages that are not blank.
    HWND page = nullptr;
    ASSERT_TRUE(child.WaitForDialog("S44", &page));
    ASSERT_TRUE(child.ExpectText(page, 1005, std::string("License of ") + kTestProductName));
    ASSERT_TRUE(child.Click(page, 1001));
    HWND second = nullptr;
    for (int i = 0; i < 300; ++i) {
        ASSERT_TRUE(child.WaitForDialog("S44", &second));
        if (second != page) break;
        Sleep(10);
    }
    ASSERT_NE(second, page);
    ASSERT_TRUE(child.ExpectText(second, 1005,
                                 std::string("Terms for ") + kTestProductName + " in " + windows));
    ASSERT_TRUE(child.Click(second, 1003));
    ASSERT_TRUE(child.ExpectExit(kExitCancelled));
    EXPECT_FALSE(Exists(target.Path()));
}

// No one can type the password in an automatic run: it ends at once, as a
// fatal error, and says why in the debugger output (the directory is not
// chosen yet, so there is no log).
TEST(InstallSequencePassword, AutomaticModeCannotAnswerItAndEnds) {
    ScratchDirectory target("password-auto");
    Settings s = SequenceSettings();
    s.Flags = kFlagAlwaysWriteLog;
    s.Password = "secret";
    Installer installer("password-auto", s);

    std::string output;
    ASSERT_TRUE(e2e::ExpectEndWithDebugOutput(
        installer.Path(), installer.CommandLine("/a " + DirectorySwitch(target.Path())),
        kExitFatal, &output));
    EXPECT_NE(output.find(e2e::UnshownEntry(
                  "S75", "Automatic mode cannot answer the password: the installation ends.")),
              std::string::npos)
        << robot::Quote(output);
    EXPECT_FALSE(Exists(target.Path()));
}

// A project that asks for its boxes in automatic mode gets the dialog; its
// Cancel is the person's.
TEST(InstallSequencePassword, AskedInAutomaticModeWithBoxesAndCancelEnds) {
    ScratchDirectory target("password");
    Settings s = SequenceSettings();
    s.Flags = kFlagAlwaysWriteLog;
    s.Flags2 = kFlag2ErrorsInAutomatic;
    s.Password = "secret";
    Installer installer("password", s);

    robot::Child child;
    ASSERT_TRUE(child.Start(installer.Path(),
                            installer.CommandLine("/a " + DirectorySwitch(target.Path()))));
    HWND dialog = nullptr;
    ASSERT_TRUE(child.WaitForDialog("S75", &dialog));
    ASSERT_TRUE(child.Click(dialog, 1003));
    ASSERT_TRUE(child.ExpectExit(kExitCancelled));
    EXPECT_FALSE(Exists(target.Path()));
}

TEST(InstallSequenceReinstall, QuestionNamesAnOlderVersionAndNoEnds) {
    ScratchDirectory previous("question");
    ASSERT_TRUE(previous.Create());
    UninstallEntry entry("question");
    ASSERT_TRUE(entry.Set("InstallLocation", previous.Path()));
    ASSERT_TRUE(entry.Set("DisplayVersion", "1.2"));

    Settings s = SequenceSettings();
    s.Flags = kFlagAlwaysWriteLog | kFlagUninstallSupport;
    s.Flags2 = kFlag2NoWelcome | kFlag2CompareVersions;
    s.ProductVersion = "1.2.0";
    s.UninstallKeyName = entry.Name();
    Installer installer("question", s);
    EXPECT_TRUE(AnswerBox(
        installer, "", kReinstallCaption,
        "An older version is installed at:\r\n" + previous.Path() + "\r\n\r\nInstall again?",
        IDNO, kExitCancelled));
    EXPECT_FALSE(Exists(previous.File("Install.LOG")));
}

TEST(InstallSequenceDirectory, RootIsRefusedAndTheDialogComesBack) {
    ScratchDirectory chosen("dialog");
    ScratchDirectory byDefault("dialog-default");
    Settings s = SequenceSettings();
    s.Flags = kFlagAlwaysWriteLog | kFlagNoFinalMessage | kFlagChooseDirectory;
    s.Flags2 = kFlag2NoWelcome;
    s.DefaultDirectory = byDefault.Path();
    Installer installer("dialog", s);

    robot::Child child;
    ASSERT_TRUE(child.Start(installer.Path(), installer.CommandLine("")));
    HWND dialog = nullptr;
    ASSERT_TRUE(child.WaitForDialog(kDirectoryCaption, &dialog));
    ASSERT_TRUE(child.ExpectText(dialog, 1015, byDefault.Path()));
    ASSERT_TRUE(child.Type(dialog, 1015, "C:\\"));
    ASSERT_TRUE(child.Click(dialog, 1001));
    HWND box = nullptr;
    ASSERT_TRUE(child.WaitForDialog(kErrorCaption, &box));
    ASSERT_TRUE(child.ExpectText(box, robot::kMessageBoxTextId, "Not a drive root."));
    ASSERT_TRUE(child.Click(box, IDOK));
    // The dialog again, with the text as it was left; blanks around the new
    // choice are trimmed.
    ASSERT_TRUE(child.WaitForDialog(kDirectoryCaption, &dialog));
    ASSERT_TRUE(child.ExpectText(dialog, 1015, "C:\\"));
    ASSERT_TRUE(child.Type(dialog, 1015, "  " + chosen.Path() + " "));
    ASSERT_TRUE(child.Click(dialog, 1001));
    ASSERT_TRUE(child.ExpectExit(kExitSuccess));
    EXPECT_TRUE(
        LogBlockIs(ReadText(chosen.File("Install.LOG")), kTestProductName, "", chosen.Path(), ""));
    EXPECT_FALSE(Exists(byDefault.Path()));
}

TEST(InstallSequenceDirectory, CancelEndsTheRun) {
    ScratchDirectory byDefault("dialog-cancel");
    Settings s = SequenceSettings();
    s.Flags = kFlagAlwaysWriteLog | kFlagChooseDirectory;
    s.Flags2 = kFlag2NoWelcome;
    s.DefaultDirectory = byDefault.Path();
    Installer installer("dialog-cancel", s);

    robot::Child child;
    ASSERT_TRUE(child.Start(installer.Path(), installer.CommandLine("")));
    HWND dialog = nullptr;
    ASSERT_TRUE(child.WaitForDialog(kDirectoryCaption, &dialog));
    ASSERT_TRUE(child.Click(dialog, 1003));
    ASSERT_TRUE(child.ExpectExit(kExitCancelled));
    EXPECT_FALSE(Exists(byDefault.Path()));
}

}  // namespace

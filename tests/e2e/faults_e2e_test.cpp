// Installations that meet faults of the system or of the user, with
// installers built from the real stub: destinations that cannot be written
// (read-only, held open by another process, on a full drive), volumes that
// are missing, short or wrongly numbered, Cancel in each phase of the
// progress dialog, the stub killed in the middle of the file phase, and an
// uninstallation that meets a file held open. Each one checks its outcome
// and that no file that was there before was lost or cut short.
#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/settings_flags.h"
#include "e2e/installer_factory.h"
#include "e2e/robot/robot.h"
#include "e2e/scratch.h"
#include "e2e/stage.h"
#include "e2e/stub_run.h"
#include "e2e/system_snapshot.h"
#include "project/project.h"
#include "win/full_disk.h"
#include "win/replacement_copies.h"
#include "win/system_paths.h"
#include "writer/payload_writer.h"

namespace {

using e2e::kCancelQuestion;
using e2e::kPromptCaption;
using e2e::kQuestionCaption;
using e2e::Exists;
using e2e::FileHolder;
using e2e::ReadText;
using veltpack::BuiltInstaller;
using veltpack::PayloadBuild;
using veltpack::PayloadFile;
using veltpack::Settings;

const char kProgressCaption[] = "Installing";
const char kWriteFailed[] = "Could not write";
const char kDoneText[] = "Installation complete";

// The copies the stub left in `directory`: by default the new copies that
// are to replace a file; otherwise those that match `pattern`.
std::vector<std::string> TemporaryCopies(const std::string& directory,
                                         const char* pattern = nullptr) {
    return pattern ? velt_tests::NamesMatching(directory, {pattern})
                   : velt_tests::ReplacementCopiesIn(directory);
}

std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
    std::vector<uint8_t> b(n);
    uint32_t state = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        state = state * 1103515245u + 12345u;
        b[i] = static_cast<uint8_t>(state >> 24);
    }
    return b;
}

PayloadFile FileOf(const std::string& name, std::vector<uint8_t> data) {
    PayloadFile f;
    f.Name = name;
    f.Data = std::move(data);
    return f;
}

// A product on a stage of its own; the installation goes to its directory
// unless a test names another. The installer's settings install with
// uninstall support, the uninstaller beside the files, a log and strings
// the tests read.
class Stage : public e2e::Stage {
  public:
    explicit Stage(const std::string& tag) : e2e::Stage("faults-" + tag) {}

    std::string Target() const { return Directory(); }

    Settings BaseSettings() const {
        Settings s = ProductSettings();
        s.Flags = kFlagUninstallSupport | kFlagAlwaysWriteLog | kFlagNoBackgroundWindow |
                  kFlagNoFinalMessage;
        s.SharedDirectory = File("shared");
        s.UninstallSubdirectory.clear();
        s.UninstallerName = "uninst.exe";
        s.Strings = e2e::NumberedStrings();
        s.Strings[13] = {""};
        e2e::SetVolumeStrings(s.Strings);
        s.Strings[31] = {kWriteFailed};
        s.Strings[43] = {kDoneText};
        s.Strings[54] = {kProgressCaption};
        s.Strings[63] = {""};
        s.Strings[64] = {""};
        return s;
    }
};

// The log block of the last run that reached its end: the text from the
// last "Installation log for:" on.
std::string LastLogBlock(const std::string& directory) {
    const std::string log = ReadText(directory + "\\Install.LOG");
    const size_t at = log.rfind("Installation log for: ");
    return at == std::string::npos ? std::string() : log.substr(at);
}

using e2e::kUndoneText;
using e2e::UndoneLogBlock;

// The directory as pictured before a run, with the run's log taken away.
e2e::Snapshot WithoutLog(const e2e::SnapshotPlaces& places, const std::string& directory) {
    DeleteFileA((directory + "\\Install.LOG").c_str());
    return places.Take();
}

// --- Destinations that cannot be written ----------------------------------------------------

enum class Fault { ReadOnly, HeldOpen, FullDisk };

struct DestinationCase {
    const char* Name;
    Fault Kind;
    DWORD Error;  // the system error whose text the problem gives
};

// The system's text for `error`, without its line end.
std::string ErrorText(DWORD error) {
    char* text = nullptr;
    FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, error, 0x400, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string result = text ? text : "";
    LocalFree(text);
    while (!result.empty() && std::string(" \r\n\t").find(result.back()) != std::string::npos) {
        result.pop_back();
    }
    return result;
}

// The problem text of a file that could not be written.
std::string WriteProblem(const std::string& path, DWORD error) {
    return "\r\n" + std::string(kWriteFailed) + " " + path + "\r\n" + ErrorText(error) + "\r\n";
}

void PrintTo(const DestinationCase& c, std::ostream* out) {
    *out << c.Name;
}

class UnwritableDestination : public testing::TestWithParam<DestinationCase> {};

// The payload replaces "keep.bin", which the fault makes unwritable, and
// adds "fresh.bin"; "other.txt" is the user's. The installation did not
// complete: it is undone, so the directory is as it was (the new file is
// gone, the existing one keeps its bytes, no copy is left beside it), the
// failure is in the log's problem text with string 31 and nothing is
// registered.
TEST_P(UnwritableDestination, IsUndoneAndKeepsTheExistingFileWhole) {
    const DestinationCase& c = GetParam();
    Stage stage(c.Name);
    std::string target = stage.Target();
    size_t size = 5000;
    std::optional<velt_tests::FullDiskTurn> turn;
    if (c.Kind == Fault::FullDisk) {
        // VELT_TEST_FULL_DISK names an empty directory on a drive with less
        // than 2 MiB free (for example a 1 MiB tmpfs linked into the prefix
        // as a drive letter).
        char directory[MAX_PATH] = {};
        if (!GetEnvironmentVariableA("VELT_TEST_FULL_DISK", directory, MAX_PATH)) {
            GTEST_SKIP() << "VELT_TEST_FULL_DISK is not set: no nearly full drive to write to";
        }
        turn.emplace();
        ULARGE_INTEGER free = {};
        ASSERT_TRUE(GetDiskFreeSpaceExA(directory, &free, nullptr, nullptr)) << directory;
        ASSERT_LT(free.QuadPart, 2u * 0x100000) << directory;
        target = std::string(directory) + "\\faults-" + std::to_string(GetCurrentProcessId());
        size = 3 * 0x100000;
    }
    struct Cleanup {
        std::string Directory;
        ~Cleanup() { e2e::RemoveTree(Directory); }
    } cleanup{target};
    ASSERT_TRUE(CreateDirectoryA(target.c_str(), nullptr)) << target;
    const std::string keep = target + "\\keep.bin";
    const std::string fresh = target + "\\fresh.bin";
    const std::vector<uint8_t> old = Pattern(700, 1);
    const std::vector<uint8_t> user = Pattern(300, 2);
    ASSERT_TRUE(e2e::WriteBytes(keep, old));
    ASSERT_TRUE(e2e::WriteBytes(target + "\\other.txt", user));

    const std::vector<PayloadFile> files = {FileOf("keep.bin", Pattern(size, 3)),
                                            FileOf("fresh.bin", Pattern(size, 4))};
    stage.Build(stage.BaseSettings(), files);
    FileHolder holder;
    if (c.Kind == Fault::ReadOnly) {
        ASSERT_TRUE(SetFileAttributesA(keep.c_str(), FILE_ATTRIBUTE_READONLY));
    } else if (c.Kind == Fault::HeldOpen) {
        ASSERT_TRUE(holder.Hold(keep));
    }
    const e2e::SnapshotPlaces places = e2e::SnapshotPlaces()
                                           .Directory(target)
                                           .Directory(stage.BaseSettings().SharedDirectory)
                                           .Registry(HKEY_LOCAL_MACHINE, stage.UninstallKey());
    const e2e::Snapshot before = places.Take();
    // The file that could not be written is a fatal error of the run.
    ASSERT_TRUE(e2e::ExpectSilentEnd(stage.Installer(), stage.CommandLine(target), 60000,
                                     e2e::kExitFatal));
    holder.Release();

    EXPECT_EQ(e2e::ReadBytes(keep), old) << "the existing file was changed";
    EXPECT_EQ(e2e::ReadBytes(target + "\\other.txt"), user);
    EXPECT_FALSE(Exists(fresh)) << "the new file of an undone run stays";
    const std::string block = UndoneLogBlock(target, target);
    EXPECT_NE(block.find(WriteProblem(keep, c.Error)), std::string::npos) << robot::Quote(block);
    EXPECT_NE(block.find(kUndoneText), std::string::npos) << robot::Quote(block);
    EXPECT_NE(block.find("Exit code: 1603"), std::string::npos) << robot::Quote(block);
    EXPECT_EQ(block.find(kDoneText), std::string::npos) << "reported as a success";
    if (c.Kind == Fault::FullDisk) {
        EXPECT_NE(block.find(WriteProblem(fresh, c.Error)), std::string::npos)
            << robot::Quote(block);
    } else {
        EXPECT_NE(block.find("Removed file: " + fresh), std::string::npos) << robot::Quote(block);
    }
    EXPECT_TRUE(e2e::SameSnapshot(before, WithoutLog(places, target)));
    SetFileAttributesA(keep.c_str(), FILE_ATTRIBUTE_NORMAL);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, UnwritableDestination,
    testing::Values(DestinationCase{"ReadOnly", Fault::ReadOnly, ERROR_ACCESS_DENIED},
                    DestinationCase{"HeldOpen", Fault::HeldOpen, ERROR_SHARING_VIOLATION},
                    DestinationCase{"FullDisk", Fault::FullDisk, ERROR_DISK_FULL}),
    [](const testing::TestParamInfo<DestinationCase>& info) { return std::string(info.param.Name); });

// --- Volumes ---------------------------------------------------------------------------------

enum class VolumeFault { Missing, Short, WrongNumber };

struct VolumeCase {
    const char* Name;
    VolumeFault Kind;
    bool LeadIn;  // the first prompt already says that the disk is not the right one
    bool Supply;  // the right volume is put in place and OK pressed; else Cancel, then Yes
};

void PrintTo(const VolumeCase& c, std::ostream* out) {
    *out << c.Name;
}

class DamagedVolume : public testing::TestWithParam<VolumeCase> {};

TEST_P(DamagedVolume, IsAskedForAndNothingIsLost) {
    const VolumeCase& c = GetParam();
    Stage stage(std::string("volume-") + c.Name);
    const std::vector<PayloadFile> files = {FileOf("a.bin", Pattern(6000, 5)),
                                            FileOf("b.bin", Pattern(9000, 6))};
    PayloadBuild build;
    build.Volumes.BaseName = "Disk";
    build.Volumes.FirstVolumeNumber = 5;
    veltpack::InstallerOptions options;
    options.PayloadInInstaller =
        static_cast<uint32_t>(veltpack::EncodePayload(files).Stored.size() / 2);
    // The project asks for its boxes in automatic mode: the prompts are shown.
    Settings s = stage.BaseSettings();
    s.Flags2 |= kFlag2ErrorsInAutomatic;
    const BuiltInstaller built = stage.Build(s, files, build, options);
    ASSERT_EQ(built.Volumes.size(), 1u);
    const std::string volume = stage.File(built.Volumes[0].Name);
    std::vector<uint8_t> damaged = built.Volumes[0].Bytes;
    switch (c.Kind) {
        case VolumeFault::Missing:
            ASSERT_TRUE(DeleteFileA(volume.c_str()));
            break;
        case VolumeFault::Short:
            damaged.resize(4);
            ASSERT_TRUE(e2e::WriteBytes(volume, damaged));
            break;
        case VolumeFault::WrongNumber:
            damaged[0] ^= 1;
            ASSERT_TRUE(e2e::WriteBytes(volume, damaged));
            break;
    }
    // A file of the user's in the installation directory.
    ASSERT_TRUE(CreateDirectoryA(stage.Target().c_str(), nullptr));
    ASSERT_TRUE(e2e::WriteBytes(stage.Target() + "\\a.bin", Pattern(100, 7)));
    const e2e::SnapshotPlaces places = e2e::SnapshotPlaces().Directory(stage.Target());
    const e2e::Snapshot before = places.Take();

    robot::Child child;
    ASSERT_TRUE(child.Start(stage.Installer(), stage.CommandLine(stage.Target())));
    const std::string text = e2e::VolumePrompt(c.LeadIn, stage.Installer()[0]);
    const auto supply = [&] {
        return testing::AssertionResult(e2e::WriteBytes(volume, built.Volumes[0].Bytes));
    };
    if (c.Supply) {
        ASSERT_TRUE(child.Walk({{kPromptCaption, text, IDOK, supply}}));
    } else {
        ASSERT_TRUE(child.Walk({{kPromptCaption, text, IDCANCEL},
                                {kQuestionCaption, std::string(kCancelQuestion), IDYES}}));
    }
    ASSERT_TRUE(child.ExpectExit(c.Supply ? e2e::kExitSuccess : e2e::kExitCancelled));
    if (c.Supply) {
        for (const PayloadFile& f : files) {
            EXPECT_EQ(e2e::ReadBytes(stage.Target() + "\\" + f.Name), f.Data) << f.Name;
        }
        EXPECT_NE(LastLogBlock(stage.Target()).find(kDoneText), std::string::npos);
    } else {
        EXPECT_TRUE(e2e::SameSnapshot(before, places.Take()));
        EXPECT_FALSE(stage.Registered());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, DamagedVolume,
    testing::Values(VolumeCase{"MissingThenCancelled", VolumeFault::Missing, false, false},
                    VolumeCase{"ShortThenSupplied", VolumeFault::Short, true, true},
                    VolumeCase{"WrongNumberThenSupplied", VolumeFault::WrongNumber, true, true}),
    [](const testing::TestParamInfo<VolumeCase>& info) { return std::string(info.param.Name); });

// The volume prompt as veltpack writes it by default: it names the file the
// installer looks for, and the repeated prompt does not claim a wrong disk
// when the file is just not there.
TEST(MissingVolume, BuiltInPromptNamesTheFile) {
    Stage stage("volume-named");
    std::ofstream(stage.File("project.toml"), std::ios::binary)
        << "[product]\nname = \"Named Volumes\"\n[output]\nfile = \"setup.exe\"\n";
    const veltpack::Project project =
        veltpack::LoadProject(std::filesystem::u8path(stage.File("project.toml")), {});
    Settings s = stage.BaseSettings();
    for (int n : {20, 26, 27, 28, 30})
        s.Strings[static_cast<size_t>(n)] = project.Settings.Strings[static_cast<size_t>(n)];
    const std::vector<PayloadFile> files = {FileOf("a.bin", Pattern(6000, 5))};
    PayloadBuild build;
    build.Volumes.BaseName = project.Payload.Volumes.BaseName;
    veltpack::InstallerOptions options;
    options.PayloadInInstaller =
        static_cast<uint32_t>(veltpack::EncodePayload(files).Stored.size() / 2);
    s.Flags2 |= kFlag2ErrorsInAutomatic;
    const BuiltInstaller built = stage.Build(s, files, build, options);
    ASSERT_EQ(built.Volumes.size(), 1u);
    ASSERT_EQ(built.Volumes[0].Name, "setup2.VLT");
    ASSERT_TRUE(DeleteFileA(stage.File("setup2.VLT").c_str()));

    const std::string prompt =
        std::string("Please insert the disk with the file setup2.VLT in drive ") +
        stage.Installer()[0] + ":, or copy that file into the installer's folder, and click OK.";
    robot::Child child;
    ASSERT_TRUE(child.Start(stage.Installer(), stage.CommandLine(stage.Target())));
    ASSERT_TRUE(child.Walk(
        {{"Next Disk", prompt, IDOK},
         {"Next Disk", "The file was not found there, or it is not the right one.\r\n\r\n" + prompt,
          IDCANCEL},
         {stage.Product(), std::string("Do you really want to cancel the installation?"), IDYES}}));
    ASSERT_TRUE(child.ExpectExit(e2e::kExitCancelled));
}

// --- Cancel in each phase of the progress dialog ------------------------------------------

// What a run shows when it ends in a phase.
enum class Reached {
    NoFiles,  // the payload phases: nothing changed yet
    Undone,   // files placed or registered: the run is undone and says so
    End,      // No to the question: the installation completes
};

struct CancelCase {
    const char* Name;
    const char* Status;  // the status line at whose start Cancel is pressed
    bool Packed;
    int Answer;
    Reached Outcome;
    bool Closed = false;  // the dialog is closed (WM_CLOSE) instead of Cancel pressed
};

void PrintTo(const CancelCase& c, std::ostream* out) {
    *out << c.Name;
}

class CancelInPhase : public testing::TestWithParam<CancelCase> {};

// Waits until the status line of the progress dialog begins with `status`.
testing::AssertionResult WaitForStatus(robot::Child& child, HWND progress,
                                       const std::string& status) {
    std::string seen;
    for (DWORD start = GetTickCount(); GetTickCount() - start < robot::kDefaultTimeoutMs;
         Sleep(5)) {
        std::string text;
        testing::AssertionResult read = child.ReadText(progress, 1011, &text);
        if (!read) return read;
        if (text.compare(0, status.size(), status) == 0) return testing::AssertionSuccess();
        if (seen.empty() || seen.substr(seen.rfind('|') + 1) != text) seen += "|" + text;
    }
    return testing::AssertionFailure() << "no status " << robot::Quote(status)
                                       << "; seen: " << robot::Quote(seen);
}

// An interactive run (phase times count only outside automatic mode) over
// an older copy of one of its files, cancelled when the status line shows
// the phase; the answer Yes ends it there, No lets it go on to the end.
// Yes after the machine was changed undoes every change: the directories
// and the uninstall key are as before, the older copy is back, and the box
// that says so names the log, which is there.
TEST_P(CancelInPhase, EndsThereAndLeavesTheMachineAsItWas) {
    const CancelCase& c = GetParam();
    Stage stage(std::string("cancel-") + c.Name);
    Settings s = stage.BaseSettings();
    s.MinimumPhaseTime = 700;
    const std::vector<PayloadFile> files = {FileOf("first.bin", Pattern(4000, 8)),
                                            FileOf("second.bin", Pattern(6000, 9))};
    PayloadBuild build;
    build.Encoding.Packed = c.Packed;
    stage.Build(s, files, build);
    // The user's older copy of the second file.
    const std::vector<uint8_t> old = Pattern(500, 12);
    ASSERT_TRUE(CreateDirectoryA(stage.Target().c_str(), nullptr));
    ASSERT_TRUE(e2e::WriteBytes(stage.Target() + "\\second.bin", old));
    const e2e::SnapshotPlaces places = e2e::SnapshotPlaces()
                                           .Directory(stage.Target())
                                           .Directory(s.SharedDirectory)
                                           .Registry(HKEY_LOCAL_MACHINE, stage.UninstallKey());
    const e2e::Snapshot before = places.Take();

    robot::Child child;
    ASSERT_TRUE(child.Start(stage.Installer(), stage.CommandLine(stage.Target(), false)));
    HWND progress = nullptr;
    ASSERT_TRUE(child.WaitForDialog(kProgressCaption, &progress));
    ASSERT_TRUE(WaitForStatus(child, progress, c.Status));
    if (c.Closed) {
        PostMessageA(progress, WM_CLOSE, 0, 0);
    } else {
        ASSERT_TRUE(child.Click(progress, 1003));
    }
    ASSERT_TRUE(child.Answer(kQuestionCaption, kCancelQuestion, c.Answer));
    const std::string log = stage.Target() + "\\Install.LOG";
    if (c.Outcome == Reached::Undone) {
        ASSERT_TRUE(child.Answer("S0", std::string(kUndoneText) + "\r\n\r\nThe log is in " + log, IDOK));
    }
    ASSERT_TRUE(child.ExpectExit(c.Answer == IDYES ? e2e::kExitCancelled : e2e::kExitSuccess));

    if (c.Outcome == Reached::End) {
        for (const PayloadFile& f : files) {
            EXPECT_EQ(e2e::ReadBytes(stage.Target() + "\\" + f.Name), f.Data) << f.Name;
        }
        EXPECT_TRUE(stage.Registered());
        EXPECT_NE(LastLogBlock(stage.Target()).find(kDoneText), std::string::npos);
        return;
    }
    EXPECT_EQ(e2e::ReadBytes(stage.Target() + "\\second.bin"), old);
    EXPECT_EQ(Exists(log), c.Outcome == Reached::Undone);
    if (c.Outcome == Reached::Undone) {
        const std::string block = LastLogBlock(stage.Target());
        EXPECT_NE(block.find(kUndoneText), std::string::npos) << robot::Quote(block);
        EXPECT_NE(block.find("Exit code: 1602"), std::string::npos) << robot::Quote(block);
        EXPECT_EQ(block.find(kDoneText), std::string::npos) << robot::Quote(block);
    }
    EXPECT_TRUE(e2e::SameSnapshot(before, WithoutLog(places, stage.Target())));
}

INSTANTIATE_TEST_SUITE_P(
    Phases, CancelInPhase,
    testing::Values(CancelCase{"Loading", "S8", false, IDYES, Reached::NoFiles},
                    CancelCase{"Verified", "S62", false, IDYES, Reached::NoFiles},
                    CancelCase{"Unpacking", "S29", true, IDYES, Reached::NoFiles},
                    CancelCase{"Files", "second.bin -> ", false, IDYES, Reached::Undone},
                    CancelCase{"FilesClosed", "second.bin -> ", false, IDYES, Reached::Undone,
                               true},
                    CancelCase{"Shortcuts", "S32", false, IDYES, Reached::Undone},
                    CancelCase{"Finishing", "S36", false, IDYES, Reached::Undone},
                    CancelCase{"NoGoesOn", "S62", false, IDNO, Reached::End}),
    [](const testing::TestParamInfo<CancelCase>& info) { return std::string(info.param.Name); });

// --- What the later phases registered ---------------------------------------------------------

// A run cancelled in its last phase has made its shortcuts (one on the
// desktop, one in its start menu folder), registered a file association
// and written its uninstall key: all of it goes again, and the shell's
// folders and the classes are as before.
TEST(CancelledInTheLastPhase, TakesBackShortcutsAndAssociations) {
    Stage stage("cancel-registered");
    const std::string tag = std::to_string(GetCurrentProcessId());
    const std::string extension = ".velt-undo-" + tag;
    const std::string type = "VeltUndo." + tag;
    Settings s = stage.BaseSettings();
    s.MinimumPhaseTime = 700;
    s.ProductStartMenu = stage.Product();
    veltpack::ShortcutEntry link;
    link.Target = "%InstallDir%\\tool.exe";
    link.Name = stage.Product() + " Tool";
    link.OnDesktop = link.InStartMenu = 1;
    s.Shortcuts = {link};
    veltpack::FileAssociation association;
    association.Extension = extension;
    association.FileType = type;
    association.Label = "Velt undo document";
    association.Verb = "open";
    association.VerbLabel = "&Open";
    association.Command = "\"%InstallDir%\\tool.exe\" \"%1\"";
    s.FileAssociations = {association};
    stage.Build(s, {FileOf("tool.exe", Pattern(300, 40))});
    ASSERT_TRUE(CreateDirectoryA(stage.Target().c_str(), nullptr));

    const std::string desktopLink =
        velt_tests::ShellFolder(CSIDL_DESKTOPDIRECTORY) + "\\" + link.Name + ".lnk";
    const std::string menu = velt_tests::ShellFolder(CSIDL_PROGRAMS) + "\\" + stage.Product();
    const e2e::SnapshotPlaces places = e2e::SnapshotPlaces()
                                           .Directory(stage.Target())
                                           .Directory(s.SharedDirectory)
                                           .Directory(menu)
                                           .Registry(HKEY_CLASSES_ROOT, extension)
                                           .Registry(HKEY_CLASSES_ROOT, type)
                                           .Registry(HKEY_LOCAL_MACHINE, stage.UninstallKey());
    const e2e::Snapshot before = places.Take();
    ASSERT_FALSE(Exists(desktopLink));

    robot::Child child;
    ASSERT_TRUE(child.Start(stage.Installer(), stage.CommandLine(stage.Target(), false)));
    HWND progress = nullptr;
    ASSERT_TRUE(child.WaitForDialog(kProgressCaption, &progress));
    ASSERT_TRUE(WaitForStatus(child, progress, "S36"));
    // Made by now.
    EXPECT_TRUE(Exists(desktopLink));
    EXPECT_TRUE(e2e::Exists(menu));
    ASSERT_TRUE(child.Click(progress, 1003));
    ASSERT_TRUE(child.Answer(kQuestionCaption, kCancelQuestion, IDYES));
    ASSERT_TRUE(child.Walk({{"S0", std::nullopt, IDOK}}));
    ASSERT_TRUE(child.ExpectExit(e2e::kExitCancelled));

    EXPECT_FALSE(Exists(desktopLink));
    const std::string block = LastLogBlock(stage.Target());
    // The shell may write the link's extension in capitals.
    const std::string removed = "Removed file: " + desktopLink.substr(0, desktopLink.size() - 4);
    EXPECT_NE(block.find(removed), std::string::npos) << robot::Quote(block);
    EXPECT_TRUE(e2e::SameSnapshot(before, WithoutLog(places, stage.Target())));
}

// --- A reinstallation cancelled ----------------------------------------------------------------

struct ReinstallCase {
    const char* Name;
    const char* Status;  // the status line at whose start Cancel is pressed
};

void PrintTo(const ReinstallCase& c, std::ostream* out) {
    *out << c.Name;
}

class CancelledReinstallation : public testing::TestWithParam<ReinstallCase> {};

// A second version of an installed product replaces both of its files, adds
// a third and deletes a file of the user's, and is cancelled in its file
// phase or after it wrote the uninstall key and the uninstaller. Every file,
// the data file and the uninstall key are as the first version left them,
// the user's file is back, and the first version's uninstaller still
// removes it.
TEST_P(CancelledReinstallation, LeavesThePreviousInstallationWorking) {
    const ReinstallCase& c = GetParam();
    Stage stage(std::string("reinstall-") + c.Name);
    Settings s = stage.BaseSettings();
    s.Flags |= kFlagNoInstalledQuestion;
    const std::vector<PayloadFile> first = {FileOf("a.bin", Pattern(3000, 20)),
                                            FileOf("b.bin", Pattern(4000, 21))};
    stage.Build(s, first);
    ASSERT_TRUE(e2e::ExpectSilentEnd(stage.Installer(), stage.CommandLine(stage.Target())));
    ASSERT_TRUE(stage.Registered());
    const std::vector<uint8_t> notes = Pattern(200, 22);
    ASSERT_TRUE(e2e::WriteBytes(stage.Target() + "\\notes.txt", notes));

    s.MinimumPhaseTime = 700;
    s.FileDeletions.resize(1);
    s.FileDeletions[0].Specification = "notes.txt";
    const std::vector<PayloadFile> second = {FileOf("a.bin", Pattern(5000, 30)),
                                             FileOf("b.bin", Pattern(6000, 31)),
                                             FileOf("c.bin", Pattern(7000, 32))};
    stage.Build(s, second);
    const std::string log = stage.Target() + "\\Install.LOG";
    const std::string firstLog = ReadText(log);
    const e2e::SnapshotPlaces places = e2e::SnapshotPlaces()
                                           .Directory(stage.Target())
                                           .Directory(s.SharedDirectory)
                                           .Registry(HKEY_LOCAL_MACHINE, stage.UninstallKey());
    const e2e::Snapshot before = places.Take();
    const std::string data = ReadText(stage.Target() + "\\Uninstall.DAT");
    const std::vector<uint8_t> uninstaller = e2e::ReadBytes(stage.Uninstaller());

    robot::Child child;
    ASSERT_TRUE(child.Start(stage.Installer(), stage.CommandLine(stage.Target(), false)));
    HWND progress = nullptr;
    ASSERT_TRUE(child.WaitForDialog(kProgressCaption, &progress));
    ASSERT_TRUE(WaitForStatus(child, progress, c.Status));
    ASSERT_TRUE(child.Click(progress, 1003));
    ASSERT_TRUE(child.Answer(kQuestionCaption, kCancelQuestion, IDYES));
    ASSERT_TRUE(child.Answer("S0", std::string(kUndoneText) + "\r\n\r\nThe log is in " + log, IDOK));
    ASSERT_TRUE(child.ExpectExit(e2e::kExitCancelled));

    for (const PayloadFile& f : first) {
        EXPECT_EQ(e2e::ReadBytes(stage.Target() + "\\" + f.Name), f.Data) << f.Name;
    }
    EXPECT_EQ(e2e::ReadBytes(stage.Target() + "\\notes.txt"), notes);
    EXPECT_EQ(ReadText(stage.Target() + "\\Uninstall.DAT"), data);
    EXPECT_EQ(e2e::ReadBytes(stage.Uninstaller()), uninstaller);
    // The log has the first run's account and the undone one after it.
    const std::string both = ReadText(log);
    ASSERT_EQ(both.compare(0, firstLog.size(), firstLog), 0) << robot::Quote(both);
    const std::string block = LastLogBlock(stage.Target());
    EXPECT_NE(block.find(kUndoneText), std::string::npos) << robot::Quote(block);
    EXPECT_NE(block.find("Restored deleted file: " + stage.Target() + "\\notes.txt"),
              std::string::npos)
        << robot::Quote(block);
    ASSERT_TRUE(e2e::WriteText(log, firstLog));
    EXPECT_TRUE(e2e::SameSnapshot(before, places.Take()));

    // The first version's uninstaller removes it.
    ASSERT_TRUE(e2e::ExpectUninstallsSilently(stage.Uninstaller(), stage.Product(), 30000));
    for (const PayloadFile& f : first) EXPECT_FALSE(Exists(stage.Target() + "\\" + f.Name));
    EXPECT_FALSE(stage.Registered());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CancelledReinstallation,
    testing::Values(ReinstallCase{"InTheFilePhase", "c.bin -> "},
                    ReinstallCase{"AfterTheRegistration", "S36"}),
    [](const testing::TestParamInfo<ReinstallCase>& info) { return std::string(info.param.Name); });

// --- Killed in the middle of the file phase ------------------------------------------------

constexpr int kKilledFiles = 16;

std::vector<PayloadFile> Generation(size_t size, uint32_t seed) {
    std::vector<PayloadFile> files;
    for (int i = 0; i < kKilledFiles; ++i) {
        files.push_back(FileOf("f" + std::to_string(i) + ".bin",
                               Pattern(size + static_cast<size_t>(i), seed + i)));
    }
    return files;
}

// Over an installed first generation of small files, a second one of large
// files is killed while it writes its third file. Every file is then
// whole, of one generation or the other. The next run of the product,
// the second installer again or the first one's uninstaller, first undoes
// what the killed run did (the copies it kept aside go back), then does
// its own work.
enum class NextRun { Installer, Uninstaller };

class KilledInstallation : public testing::TestWithParam<NextRun> {};

TEST_P(KilledInstallation, LeavesEveryFileWholeAndTheNextRunUndoesItFirst) {
    const bool uninstall = GetParam() == NextRun::Uninstaller;
    Stage stage(uninstall ? "killed-uninstall" : "killed");
    const std::vector<PayloadFile> first = Generation(1000, 100);
    stage.Build(stage.BaseSettings(), first);
    ASSERT_TRUE(e2e::ExpectSilentEnd(stage.Installer(), stage.CommandLine(stage.Target())));
    ASSERT_EQ(e2e::ReadBytes(stage.Target() + "\\f0.bin"), first[0].Data);

    const std::vector<PayloadFile> second = Generation(4 * 0x100000, 200);
    stage.Build(stage.BaseSettings(), second);
    {
        // Watched on the disk, not through the dialog, whose messages wait for
        // the file phase: killed while the copy that is to replace the third
        // file is being written beside it.
        robot::Child child;
        ASSERT_TRUE(child.Start(stage.Installer(), stage.CommandLine(stage.Target())));
        const std::string second1 = stage.Target() + "\\f1.bin";
        bool killed = false;
        for (DWORD start = GetTickCount(); !killed && GetTickCount() - start < 30000;) {
            ASSERT_TRUE(child.Running()) << "the run ended before it could be killed";
            WIN32_FILE_ATTRIBUTE_DATA data;
            if (!TemporaryCopies(stage.Target()).empty() &&
                GetFileAttributesExA(second1.c_str(), GetFileExInfoStandard, &data) &&
                data.nFileSizeLow == second[1].Data.size()) {
                child.Kill();
                killed = true;
            }
        }
        ASSERT_TRUE(killed) << "the file phase was not reached";
    }
    int replaced = 0;
    for (int i = 0; i < kKilledFiles; ++i) {
        const std::string path = stage.Target() + "\\" + first[i].Name;
        const std::vector<uint8_t> bytes = e2e::ReadBytes(path);
        if (bytes == second[i].Data) {
            ++replaced;
        } else {
            EXPECT_EQ(bytes, first[i].Data) << first[i].Name << " is neither generation, "
                                            << bytes.size() << " bytes";
        }
    }
    EXPECT_GE(replaced, 2);
    EXPECT_LT(replaced, kKilledFiles) << "the run was not killed in its file phase";
    const std::vector<std::string> copies = TemporaryCopies(stage.Target());
    for (const std::string& name : copies) {
        std::cout << "left by the killed run: " << name << "\n";
    }
    // The copies of the replaced files are still kept aside.
    EXPECT_GE(TemporaryCopies(stage.Target(), "VKA*.tmp").size(), 2u);

    if (uninstall) {
        // The first generation comes back and is removed, to the last file.
        robot::Child uninstaller;
        ASSERT_TRUE(stage.StartUninstaller(uninstaller, true));
        ASSERT_TRUE(uninstaller.ExpectExit(e2e::kExitSuccess, 30000));
        EXPECT_FALSE(stage.Registered());
        ASSERT_TRUE(stage.UninstallerRemoved());
        EXPECT_FALSE(Exists(stage.Target())) << testing::PrintToString(
            e2e::DirectoryListing(stage.Target()));
        return;
    }
    ASSERT_TRUE(e2e::ExpectSilentEnd(stage.Installer(), stage.CommandLine(stage.Target()), 60000));
    for (const PayloadFile& f : second) {
        EXPECT_TRUE(e2e::ReadBytes(stage.Target() + "\\" + f.Name) == f.Data) << f.Name;
    }
    const std::string block = LastLogBlock(stage.Target());
    EXPECT_NE(block.find(kDoneText), std::string::npos);
    EXPECT_NE(block.find("An earlier run of this product that did not end was undone:\r\n"
                         "Restored file: " +
                         stage.Target() + "\\f"),
              std::string::npos)
        << robot::Quote(block);
    EXPECT_TRUE(TemporaryCopies(stage.Target(), "VKA*.tmp").empty());
}

INSTANTIATE_TEST_SUITE_P(Faults, KilledInstallation,
                         testing::Values(NextRun::Installer, NextRun::Uninstaller),
                         [](const testing::TestParamInfo<NextRun>& info) {
                             return std::string(info.param == NextRun::Installer ? "Installer"
                                                                                 : "Uninstaller");
                         });

// --- Uninstallation with a file held open ---------------------------------------------------

// The held file stays whole and stays listed in "Uninstall.DAT"; the other
// file goes; the registration stays for a later attempt.
TEST(UninstallHeldFile, StaysWholeAndListed) {
    Stage stage("uninstall-held");
    const std::vector<PayloadFile> files = {FileOf("held.bin", Pattern(3000, 10)),
                                            FileOf("free.bin", Pattern(2000, 11))};
    stage.Build(stage.BaseSettings(), files);
    ASSERT_TRUE(e2e::ExpectSilentEnd(stage.Installer(), stage.CommandLine(stage.Target())));
    const std::string held = stage.Target() + "\\held.bin";
    ASSERT_TRUE(Exists(stage.Uninstaller()));
    ASSERT_TRUE(stage.Registered());

    FileHolder holder;
    ASSERT_TRUE(holder.Hold(held));
    // What stayed makes the uninstallation a fatal error of its run.
    ASSERT_TRUE(e2e::ExpectUninstallsSilently(stage.Uninstaller(), stage.Product(), 30000,
                                              e2e::kExitFatal));
    holder.Release();
    EXPECT_EQ(e2e::ReadBytes(held), files[0].Data);
    EXPECT_FALSE(Exists(stage.Target() + "\\free.bin"));
    EXPECT_NE(ReadText(stage.Target() + "\\Uninstall.DAT").find(held), std::string::npos);
    EXPECT_TRUE(stage.Registered());
}

}  // namespace

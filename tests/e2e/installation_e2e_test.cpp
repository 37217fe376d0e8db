// Whole installations with installers built from the real stub by the
// builder library: a corpus of a few hundred files of every placement kind,
// renamed and redirected, installed from the section, from the file, packed
// and over three volumes; the volume prompts; a destination held open by
// another process and replaced at the next start; a damaged payload; and the
// version, date, existence and deletion rules over files found on disk.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "core/settings_flags.h"
#include "e2e/debug_output.h"
#include "e2e/installer_factory.h"
#include "e2e/robot/robot.h"
#include "e2e/scratch.h"
#include "e2e/stub_run.h"
#include "e2e/system_snapshot.h"
#include "writer/payload_writer.h"
#include "win/file_times.h"
#include "win/pending_renames.h"
#include "win/registry_support.h"
#include "win/system_paths.h"

namespace {

using e2e::kCancelQuestion;
using e2e::kPromptCaption;
using e2e::kQuestionCaption;
using e2e::Exists;
using e2e::FileHolder;
using e2e::LocalWriteTime;
using e2e::Quoted;
using e2e::ReadText;
using e2e::RemoveTree;
using e2e::ScratchDirectory;
using e2e::ScratchFile;
using e2e::TempDirectory;
using e2e::TimeText;
using e2e::WriteFileAt;
using velt_tests::SetLocalWriteTime;
using veltpack::BuiltInstaller;
using veltpack::PayloadBuild;
using veltpack::PayloadFile;
using veltpack::PayloadPlacement;
using veltpack::Settings;

const char kDoneText[] = "Installation complete";
const char kRestartQuestion[] = "Restart the computer now?";

constexpr uint32_t kFileFlagUninstallDirectory = 0x40;
constexpr uint32_t kPlaceNever = 0x4;
constexpr uint32_t kPlaceIfExists = 0x8;
constexpr uint32_t kPlaceIfMissing = 0xC;

// --- Files and directories -----------------------------------------------------------------

// Every file below `directory`, relative to it, sorted.
std::vector<std::string> FilesBelow(const std::string& directory) {
    std::vector<std::string> files;
    for (const std::string& line : e2e::DirectoryListing(directory)) {
        // "file <relative> <size>"
        if (line.compare(0, 5, "file ") == 0) files.push_back(line.substr(5, line.rfind(' ') - 5));
    }
    return files;
}

// --- Settings ------------------------------------------------------------------------------

// The uninstall key of this process's installations: with uninstall
// support each registers one, and a name shared with tests running beside
// it would let them take this one's directory for a previous installation.
std::string UninstallKeyName() { return "Velt Inst " + std::to_string(GetCurrentProcessId()); }

void RemoveUninstallKey() {
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, velt_tests::UninstallKey(UninstallKeyName()).c_str());
}

Settings InstallSettings(const std::string& sharedDirectory) {
    Settings s = e2e::TestSettings();
    s.Strings = e2e::NumberedStrings();
    s.Strings[13] = {""};  // the built-in corruption text
    e2e::SetVolumeStrings(s.Strings);
    s.Strings[37] = {kRestartQuestion};
    s.Strings[43] = {kDoneText};
    s.Strings[63] = {""};
    s.Strings[64] = {""};
    // Flags 0x4 gives the shared directory of kind 1 its place.
    s.Flags = kFlagAlwaysWriteLog | kFlagLogEachItem | kFlagUninstallSupport |
              kFlagNoBackgroundWindow;
    s.Flags2 = kFlag2NoWelcome;
    s.SharedDirectory = sharedDirectory;
    s.UninstallSubdirectory = "Uninst";
    s.UninstallKeyName = UninstallKeyName();
    return s;
}

// --- The corpus ----------------------------------------------------------------------------

// Where a corpus file lands, relative to the installation or shared directory.
struct Placement {
    bool Shared = false;
    std::string Relative;
    std::string PlacedName;  // the name the log line gives
};

std::vector<uint8_t> FileBytes(size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    uint32_t state = seed * 2654435761u + 1;
    const bool text = seed % 2 == 0;  // half of them pack well
    for (size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        bytes[i] = text ? static_cast<uint8_t>("velt corpus line "[i % 17] + (i / 4096) % 3)
                        : static_cast<uint8_t>(state >> 24);
    }
    return bytes;
}

size_t FileSize(int i) {
    if (i % 10 == 0) return 0;
    if (i == 1) return 200 * 1024;
    if (i % 37 == 0) return 120000 + static_cast<size_t>(i) * 331 % 80000;
    return static_cast<size_t>(i) * 7919 % 24000;
}

uint32_t FileAttributesOf(int i) {
    switch (i % 5) {
        case 1:
            return FILE_ATTRIBUTE_READONLY;
        case 2:
            return FILE_ATTRIBUTE_ARCHIVE;
        case 3:
            return FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE;
        case 4:
            return FILE_ATTRIBUTE_HIDDEN;
        default:
            return kKeepFileAttributes;
    }
}

struct Corpus {
    std::vector<PayloadFile> Files;
    std::vector<Placement> Places;
    std::vector<std::string> FontLabels;
};

Corpus MakeCorpus(int count) {
    Corpus c;
    const std::string pid = std::to_string(GetCurrentProcessId());
    for (int i = 0; i < count; ++i) {
        PayloadFile f;
        Placement p;
        const std::string n = std::to_string(i);
        const std::string directory = "d" + std::to_string(i % 7) + "\\s" + std::to_string(i % 3) +
                                      (i % 5 == 0 ? "\\deep\\er" : "");
        f.Name = directory + "\\f" + n + ".bin";
        f.Data = FileBytes(FileSize(i), static_cast<uint32_t>(i));
        f.Attributes = FileAttributesOf(i);
        f.LastWriteTime = DateTime{1995 + i % 30, 1 + i % 12, 1 + i % 28, i % 24, (i * 7) % 60,
                                   (i * 13) % 60};
        p.Relative = f.Name;
        if (i % 25 == 3) {
            // Shared: the shared directory itself, which the run makes.
            f.Kind = 1;
            f.Name = "c" + n + ".bin";
            p.Shared = true;
            p.Relative = f.Name;
        } else if (i % 25 == 7) {
            // A font, sent into the installation directory by its destination.
            f.Kind = 4;
            f.Name = "font" + n + ".fon";
            f.Label = "Velt Installation Font " + pid + " " + n;
            f.Destination = "fonts\\";
            p.Relative = "fonts\\" + f.Name;
            c.FontLabels.push_back(f.Label);
        } else if (i % 25 == 11) {
            // A system file, kept out of the system directory by its destination.
            f.Kind = 6;
            f.Label = "1." + n;
            f.Destination = "sys\\lib" + n + ".dll";
            p.Relative = f.Destination;
        } else if (i % 13 == 5) {
            f.Kind = i % 2 ? 9 : 0;
            f.Destination = "renamed" + n + ".dat";  // a new name in the installation directory
            f.Name = f.Destination;
            p.Relative = f.Destination;
        } else if (i % 13 == 9) {
            f.Destination = "over\\o" + n + "\\";  // the name's last part appended
            p.Relative = "over\\o" + n + "\\f" + n + ".bin";
        } else if (i % 17 == 2) {
            f.Kind = 9;
            f.Label = "2.0";
            f.Destination = "over\\x" + n + ".bin";
            p.Relative = f.Destination;
        } else if (i == 50) {
            f.FileFlags = kFileFlagUninstallDirectory;
            f.Name = "uninstall" + n + ".dat";
            p.Relative = "Uninst\\" + f.Name;
        } else if (i % 5 == 4) {
            f.Kind = 9;
        }
        p.PlacedName = f.Name;
        c.Files.push_back(f);
        c.Places.push_back(p);
    }
    return c;
}

// The corpus is made once per test program and shared by its cases.
const Corpus& TheCorpus() {
    static const Corpus corpus = MakeCorpus(300);
    return corpus;
}

std::string SharedDirectoryPath() {
    return TempDirectory() + "velt-inst-shared-" + std::to_string(GetCurrentProcessId());
}

// Removes the font entries the corpus's fonts leave in the system's list.
void RemoveFontEntries(const Corpus& corpus) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts",
                      0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) {
        return;
    }
    for (const std::string& label : corpus.FontLabels) RegDeleteValueA(key, label.c_str());
    RegCloseKey(key);
}

// An installer of the corpus in a directory of its own, with its volumes;
// `flags2` joins the settings' Flags2.
class CorpusInstaller {
  public:
    CorpusInstaller(const std::string& tag, PayloadBuild build, int volumes, uint32_t flags2 = 0)
        : dir_("inst-installer-" + tag) {
        dir_.Create();
        veltpack::InstallerOptions options;
        if (volumes > 0) e2e::SpreadOverVolumes(TheCorpus().Files, volumes, 4, build, options);
        Settings settings = InstallSettings(SharedDirectoryPath());
        settings.Flags2 |= flags2;
        built_ = e2e::WriteInstaller(Path(), settings, TheCorpus().Files, build, options);
    }

    std::string Path() const { return dir_.File("setup.exe"); }
    std::string Volume(int n) const { return dir_.File("Disk" + std::to_string(n) + ".VLT"); }
    const BuiltInstaller& Built() const { return built_; }
    std::string CommandLine(const std::string& target) const {
        return Quoted(Path()) + " /a /d:\"" + target + "\"";
    }

  private:
    ScratchDirectory dir_;
    BuiltInstaller built_;
};

PayloadBuild Build(PayloadPlacement placement, bool packed, bool lzma = false) {
    PayloadBuild b;
    b.Placement = placement;
    b.Encoding.Packed = packed;
    b.Encoding.Lzma = lzma;
    b.Volumes.BaseName = "Disk";
    b.Volumes.FirstVolumeNumber = 3;
    return b;
}

// The target and shared directories of one run of the corpus, empty at
// first and removed at the end with the fonts' entries.
class CorpusRun {
  public:
    explicit CorpusRun(const std::string& tag) : target_("inst-target-" + tag) {
        RemoveTree(SharedDirectoryPath());
        RemoveUninstallKey();
    }
    ~CorpusRun() {
        RemoveTree(SharedDirectoryPath());
        RemoveUninstallKey();
        RemoveFontEntries(TheCorpus());
    }
    CorpusRun(const CorpusRun&) = delete;
    CorpusRun& operator=(const CorpusRun&) = delete;
    const ScratchDirectory& Target() const { return target_; }

  private:
    ScratchDirectory target_;
};

std::string Destination(const Placement& p, const std::string& target) {
    return (p.Shared ? SharedDirectoryPath() : target) + "\\" + p.Relative;
}

// Every corpus file is in place with its bytes, attributes and time, no
// other file was written, and the log holds the run's block.
testing::AssertionResult CorpusInstalled(const std::string& target) {
    const Corpus& corpus = TheCorpus();
    std::string placed;
    std::vector<std::string> expected;
    int wrong = 0;
    testing::AssertionResult result = testing::AssertionSuccess();
    for (size_t i = 0; i < corpus.Files.size() && wrong < 5; ++i) {
        const PayloadFile& f = corpus.Files[i];
        const Placement& p = corpus.Places[i];
        const std::string path = Destination(p, target);
        placed += p.PlacedName + " -> " + path + "\r\n";
        if (!p.Shared) expected.push_back(p.Relative);
        std::string problem;
        const DWORD attributes = GetFileAttributesA(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            problem = "missing";
        } else if (e2e::ReadBytes(path) != f.Data) {
            problem = "other bytes";
        } else if (LocalWriteTime(path) != TimeText(f.LastWriteTime)) {
            problem = "written " + LocalWriteTime(path) + ", expected " + TimeText(f.LastWriteTime);
        } else {
            const DWORD checked = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                  FILE_ATTRIBUTE_SYSTEM;
            const DWORD want = f.Attributes == kKeepFileAttributes ? 0 : f.Attributes & checked;
            if ((attributes & checked) != want) {
                problem = "attributes " + std::to_string(attributes) + ", expected " +
                          std::to_string(want);
            }
        }
        if (!problem.empty()) {
            if (wrong++ == 0) result = testing::AssertionFailure();
            result << "\n" << path << ": " << problem;
        }
    }
    if (wrong) return result;

    // Nothing more in the installation directory than the corpus, the log
    // and the uninstall data (the settings name no uninstaller).
    expected.push_back("Uninst\\Install.LOG");
    expected.push_back("Uninst\\Uninstall.DAT");
    std::vector<std::string> found = FilesBelow(target);
    std::sort(expected.begin(), expected.end());
    std::sort(found.begin(), found.end());
    if (found != expected) {
        return testing::AssertionFailure() << found.size() << " files in " << target << ", expected "
                                           << expected.size();
    }

    // The log's one block: header, each placed file in record order, the end.
    const std::string log = ReadText(target + "\\Uninst\\Install.LOG");
    const std::string head = std::string("\r\nInstallation log for: ") + e2e::kTestProductName +
                             "\r\nInstall date: ";
    if (log.compare(0, head.size(), head) != 0) {
        return testing::AssertionFailure() << "log starts " << robot::Quote(log.substr(0, 80));
    }
    const std::string location = "\r\nInstall location: " + target + "\r\nInstaller version: ";
    const std::string tail = "\r\n\r\n" + placed + "\r\n" + kDoneText + "\r\n\r\n";
    if (log.find(location) == std::string::npos || log.size() < tail.size() ||
        log.compare(log.size() - tail.size(), tail.size(), tail) != 0 ||
        log.find(head, 1) != std::string::npos) {
        return testing::AssertionFailure()
               << "the log " << robot::Quote(log.substr(0, 400)) << "... ends "
               << robot::Quote(log.substr(log.size() > 300 ? log.size() - 300 : 0));
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult RunsSilently(const CorpusInstaller& installer, const std::string& target) {
    return e2e::ExpectSilentEnd(installer.Path(), installer.CommandLine(target), 60000);
}

// No corpus file anywhere: not in the target, not in the shared directory.
testing::AssertionResult NothingPlaced(const std::string& target) {
    std::vector<std::string> found = FilesBelow(target);
    std::vector<std::string> shared = FilesBelow(SharedDirectoryPath());
    found.erase(std::remove(found.begin(), found.end(), "Uninst\\Install.LOG"), found.end());
    if (!found.empty() || !shared.empty()) {
        return testing::AssertionFailure()
               << found.size() << " files in the target (first "
               << (found.empty() ? std::string("-") : found[0]) << "), " << shared.size()
               << " in the shared directory";
    }
    return testing::AssertionSuccess();
}


// --- Corpus installations ------------------------------------------------------------------

struct LoadCase {
    const char* Name;
    PayloadPlacement Placement;
    bool Packed;
    int Volumes;
    bool Lzma = false;
};

void PrintTo(const LoadCase& c, std::ostream* out) {
    *out << c.Name;
}

class InstallationCorpus : public testing::TestWithParam<LoadCase> {};

TEST_P(InstallationCorpus, PlacesEveryFileWithoutAPrompt) {
    const LoadCase& c = GetParam();
    CorpusInstaller installer(c.Name, Build(c.Placement, c.Packed, c.Lzma), c.Volumes);
    ASSERT_EQ(installer.Built().Volumes.size(), static_cast<size_t>(c.Volumes));
    ASSERT_EQ(installer.Built().Payload.Packed, c.Packed);
    ASSERT_EQ(installer.Built().Payload.Lzma, c.Lzma);
    CorpusRun run(c.Name);
    ASSERT_TRUE(RunsSilently(installer, run.Target().Path()));
    EXPECT_TRUE(CorpusInstalled(run.Target().Path()));
}

INSTANTIATE_TEST_SUITE_P(
    Payloads, InstallationCorpus,
    testing::Values(LoadCase{"InSection", PayloadPlacement::InSection, false, 0},
                    LoadCase{"PackedFromFileThreeVolumes", PayloadPlacement::InFile, true, 3},
                    LoadCase{"LzmaFromFileThreeVolumes", PayloadPlacement::InFile, true, 3, true}),
    [](const testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.Name); });

TEST(InstallationVolumes, MissingSecondVolumeIsAskedForTwiceThenSupplied) {
    // The project asks for its boxes in automatic mode: the prompts are shown.
    CorpusInstaller installer("missing", Build(PayloadPlacement::InFile, true), 3,
                              kFlag2ErrorsInAutomatic);
    CorpusRun run("missing");
    const std::string volume = installer.Volume(2);
    ASSERT_TRUE(DeleteFileA(volume.c_str()));
    const char drive = installer.Path()[0];

    robot::Child child;
    ASSERT_TRUE(child.Start(installer.Path(), installer.CommandLine(run.Target().Path())));
    const auto supply = [&] {
        return testing::AssertionResult(
            e2e::WriteBytes(volume, installer.Built().Volumes[0].Bytes));
    };
    ASSERT_TRUE(child.Walk({{kPromptCaption, e2e::VolumePrompt(false, drive), IDOK},
                            {kPromptCaption, e2e::VolumePrompt(true, drive), IDOK},
                            {kPromptCaption, e2e::VolumePrompt(true, drive), IDOK, supply}}));
    ASSERT_TRUE(child.ExpectExit(e2e::kExitSuccess, 60000));
    EXPECT_TRUE(CorpusInstalled(run.Target().Path()));
}

TEST(InstallationVolumes, WrongNumberIsAskedForAtOnceAndCancelYesPlacesNothing) {
    CorpusInstaller installer("wrong", Build(PayloadPlacement::InSection, false), 3,
                              kFlag2ErrorsInAutomatic);
    CorpusRun run("wrong");
    std::vector<uint8_t> wrong = installer.Built().Volumes[0].Bytes;
    wrong[0] ^= 1;
    ASSERT_TRUE(e2e::WriteBytes(installer.Volume(2), wrong));

    robot::Child child;
    ASSERT_TRUE(child.Start(installer.Path(), installer.CommandLine(run.Target().Path())));
    ASSERT_TRUE(child.Walk({{kPromptCaption, e2e::VolumePrompt(true, installer.Path()[0]), IDCANCEL},
                            {kQuestionCaption, kCancelQuestion, IDYES}}));
    ASSERT_TRUE(child.ExpectExit(e2e::kExitCancelled));
    EXPECT_TRUE(NothingPlaced(run.Target().Path()));
}

// Swaps two bytes of a volume's data that differ and stand at the same
// place in a 32-bit word: the volume's additive sums stay as they were.
void SwapKeepingSums(std::vector<uint8_t>& volume) {
    for (size_t i = volume.size() / 2; i + 4 < volume.size(); ++i) {
        if (volume[i] != volume[i + 4]) {
            std::swap(volume[i], volume[i + 4]);
            return;
        }
    }
    ADD_FAILURE() << "no two bytes to swap";
}

TEST(InstallationVolumes, ChangedUnderItsSumsIsRefusedWithCode56AndNothingPlaced) {
    CorpusInstaller installer("digest", Build(PayloadPlacement::InSection, false), 2);
    CorpusRun run("digest");
    std::vector<uint8_t> changed = installer.Built().Volumes[1].Bytes;
    SwapKeepingSums(changed);
    ASSERT_TRUE(e2e::WriteBytes(installer.Volume(3), changed));
    ASSERT_TRUE(e2e::ExpectFatalWithoutBox(installer.Path(),
                                           installer.CommandLine(run.Target().Path()),
                                           e2e::CorruptText(56), e2e::kExitDamaged));
    EXPECT_TRUE(NothingPlaced(run.Target().Path()));
}

// An installer of an older build records no volume digests; its volumes
// are still taken on their numbers and sums.
TEST(InstallationVolumes, InstallerWithoutDigestsStillInstallsFromItsVolumes) {
    PayloadBuild build = Build(PayloadPlacement::InSection, false);
    Settings settings = InstallSettings(SharedDirectoryPath());
    veltpack::DescribePayload(build, settings);
    const veltpack::EncodedPayload payload = veltpack::EncodePayload(TheCorpus().Files);
    const veltpack::SettingsBlockBytes block = veltpack::WriteSettingsBlock(settings);
    veltpack::ArchiveContents contents;
    contents.Settings = block.Stored;
    contents.SettingsKey = block.Key;
    contents.FileSizes = payload.FileSizes;
    contents.Payload = payload.Stored;
    veltpack::InstallerOptions options;
    options.PayloadInInstaller = static_cast<uint32_t>(payload.Stored.size() / 4);

    ScratchDirectory dir("inst-installer-nodigest");
    dir.Create();
    const std::string path = dir.File("setup.exe");
    veltpack::BuildInstallerFile(e2e::StubPath(), contents, options, path);
    const std::vector<veltpack::VolumeFile> volumes =
        veltpack::SplitIntoVolumes(payload.Stored, *options.PayloadInInstaller, build.Volumes);
    ASSERT_EQ(volumes.size(), 1u);
    ASSERT_TRUE(e2e::WriteBytes(dir.File(volumes[0].Name), volumes[0].Bytes));

    CorpusRun run("nodigest");
    ASSERT_TRUE(e2e::ExpectSilentEnd(path, Quoted(path) + " /a /d:\"" + run.Target().Path() + "\"",
                                     60000));
    EXPECT_TRUE(CorpusInstalled(run.Target().Path()));
}

TEST(InstallationDamage, FlippedPayloadByteEndsWithCode55AndNothingWritten) {
    CorpusInstaller installer("flipped", Build(PayloadPlacement::InFile, false), 0);
    CorpusRun run("flipped");
    // A byte of the last record, read from behind the section.
    std::vector<uint8_t> bytes = e2e::ReadBytes(installer.Path());
    ASSERT_FALSE(bytes.empty());
    bytes[bytes.size() - 40] ^= 0x20;
    ASSERT_TRUE(e2e::WriteBytes(installer.Path(), bytes));
    ASSERT_TRUE(e2e::ExpectFatalWithoutBox(installer.Path(),
                                           installer.CommandLine(run.Target().Path()),
                                           e2e::CorruptText(55), e2e::kExitDamaged));
    EXPECT_TRUE(NothingPlaced(run.Target().Path()));
}

// --- A destination held open by another process --------------------------------------------

bool SameText(const std::string& a, const std::string& b) {
    return lstrcmpiA(a.c_str(), b.c_str()) == 0;
}

// The source of the pending rename onto `destination`; empty when there is none.
std::string PendingSourceFor(const std::string& destination) {
    for (const auto& pair : velt_tests::PendingPairs()) {
        if (SameText(pair.second, "!\\??\\" + destination)) return pair.first;
    }
    return std::string();
}

// Takes the pending renames onto `destination` out again and deletes their sources.
void DropPendingRenames(const std::string& destination) {
    std::vector<std::pair<std::string, std::string>> kept;
    for (const auto& pair : velt_tests::PendingPairs()) {
        if (SameText(pair.second, "!\\??\\" + destination)) {
            const std::string& entry = pair.first;
            const std::string source = entry.compare(0, 4, "\\??\\") == 0 ? entry.substr(4) : entry;
            DeleteFileA(source.c_str());
            continue;
        }
        kept.push_back(pair);
    }
    velt_tests::WritePendingPairs(kept);
}

TEST(InstallationLocked, IsScheduledForReplacementAndTheRestartIsAskedNotDone) {
    ScratchDirectory target("inst-locked");
    target.Create();
    ScratchFile installerFile("inst-locked");
    const std::string held = target.File("held.bin");
    ASSERT_TRUE(e2e::WriteBytes(held, std::vector<uint8_t>(100, 'o')));

    std::vector<PayloadFile> files(2);
    files[0].Name = "free.bin";
    files[0].Data = FileBytes(5000, 1);
    files[0].LastWriteTime = DateTime{2022, 2, 2, 2, 2, 2};
    files[1].Name = "held.bin";
    files[1].Data = FileBytes(7000, 2);
    files[1].LastWriteTime = DateTime{2022, 3, 3, 3, 3, 4};
    Settings s = InstallSettings("");
    s.Flags = kFlagAlwaysWriteLog | kFlagLogEachItem | kFlagReplaceOnReboot |
              kFlagNoBackgroundWindow | kFlagNoFinalMessage;
    s.UninstallSubdirectory.clear();
    // Not automatic: the restart decision is then always the question, so
    // the run can never restart by itself.
    s.DefaultDirectory = target.Path();
    e2e::WriteInstaller(installerFile.Path(), s, files);

    struct Cleanup {
        std::string Destination;
        ~Cleanup() { DropPendingRenames(Destination); }
    } cleanup{held};

    FileHolder holder;
    ASSERT_TRUE(holder.Hold(held));
    robot::Child child;
    ASSERT_TRUE(child.Start(installerFile.Path(), Quoted(installerFile.Path())));
    HWND box = nullptr;
    ASSERT_TRUE(child.WaitForDialog(kQuestionCaption, &box, 60000));
    ASSERT_TRUE(child.ExpectText(box, robot::kMessageBoxTextId, kRestartQuestion));
    // While the question is open: the rename waits in the registry, and the
    // log, written before the question, reports it.
    const std::string source = PendingSourceFor(held);
    EXPECT_FALSE(source.empty()) << "no pending rename onto " << held;
    const std::string log = ReadText(target.File("Install.LOG"));
    ASSERT_TRUE(child.Click(box, IDNO));
    // Done, with the restart still to make.
    ASSERT_TRUE(child.ExpectExit(e2e::kExitRestartNeeded));
    holder.Release();

    const std::string scheduled =
        "\"" + held + "\" has been successfully registered for replacement.\r\nTemporary file is \"";
    const size_t at = log.find(scheduled);
    ASSERT_NE(at, std::string::npos) << robot::Quote(log);
    const size_t end = log.find('"', at + scheduled.size());
    ASSERT_NE(end, std::string::npos);
    const std::string temporary = log.substr(at + scheduled.size(), end - at - scheduled.size());
    EXPECT_NE(log.find("\"\r\nReboot will be required.\r\n", end), std::string::npos);
    // The temporary copy holds the new bytes and is the rename's source.
    EXPECT_EQ(e2e::ReadBytes(temporary), files[1].Data);
    EXPECT_TRUE(SameText(source, "\\??\\" + temporary)) << source << " / " << temporary;
    // The held file kept its bytes; the other one is in place.
    EXPECT_EQ(e2e::ReadBytes(held), std::vector<uint8_t>(100, 'o'));
    EXPECT_EQ(e2e::ReadBytes(target.File("free.bin")), files[0].Data);
    EXPECT_NE(log.find("free.bin -> " + target.File("free.bin") + "\r\n"), std::string::npos);
}

// --- Rules over files found on disk --------------------------------------------------------

// The "FileVersion" text of `path`'s version resource, empty without one.
std::string FileVersionOf(const std::string& path) {
    DWORD unused = 0;
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), &unused);
    if (!size) return std::string();
    std::vector<char> block(size);
    if (!GetFileVersionInfoA(path.c_str(), 0, size, block.data())) return std::string();
    void* value = nullptr;
    UINT length = 0;
    char query[64] = "\\StringFileInfo\\040904E4\\FileVersion";
    if (VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &length) &&
        length >= 4) {
        const WORD* pair = static_cast<const WORD*>(value);
        wsprintfA(query, "\\StringFileInfo\\%04X%04X\\FileVersion", pair[0], pair[1]);
    }
    if (!VerQueryValueA(block.data(), query, &value, &length) || !value) return std::string();
    return static_cast<const char*>(value);
}

struct RuleCase {
    const char* Name;      // also the file's name
    uint32_t Kind;
    uint32_t FileFlags;
    const char* Label;     // "<newer>" is made newer than the existing file's version
    DateTime Stored;
    int Existing;          // 0: none, 1: plain old bytes, 2: a file with a version resource
    DateTime ExistingTime; // for Existing 1
    bool Written;
    const char* LogText;   // after the destination; null for none
};

const char kOutOfDate[] = " is out of date and will be replaced.\r\n";
const char kUpToDate[] = " is up to date.\r\n";
const char kVersionNotNewer[] = " was not installed because its version is not newer.\r\n";
const char kDateNotNewer[] = " was not installed because its date is not newer.\r\n";

const DateTime k2020{2020, 6, 15, 12, 0, 0};
const DateTime k2010{2010, 1, 1, 8, 0, 0};
const DateTime k2030{2030, 1, 1, 8, 0, 0};

const RuleCase kRuleCases[] = {
    // Existence conditions.
    {"never.bin", 0, kPlaceNever, "", k2020, 0, {}, false, nullptr},
    {"never-existing.bin", 0, kPlaceNever, "", k2020, 1, k2010, false, nullptr},
    {"if-exists-missing.bin", 0, kPlaceIfExists, "", k2020, 0, {}, false, nullptr},
    {"if-exists-present.bin", 0, kPlaceIfExists, "", k2020, 1, k2010, true, nullptr},
    {"if-missing-present.bin", 0, kPlaceIfMissing, "", k2020, 1, k2010, false, nullptr},
    {"if-missing-missing.bin", 0, kPlaceIfMissing, "", k2020, 0, {}, true, nullptr},
    // The date rule of kinds 1 and 4.
    {"shared-older.bin", 1, 0, "", k2020, 1, k2010, true, kOutOfDate},
    {"shared-newer.bin", 1, 0, "", k2020, 1, k2030, false, kUpToDate},
    {"shared-missing.bin", 1, 0, "", k2020, 0, {}, true, nullptr},
    // The date rule of kinds 6 to 9: the same time is not newer.
    {"versioned-same-date.bin", 9, 0, "", k2020, 1, k2020, false, kDateNotNewer},
    {"versioned-older.bin", 9, 0, "", k2020, 1, k2010, true, kOutOfDate},
    // The version rule against a real version resource, then the date rule.
    {"versioned-lower.dll", 9, 0, "0.0.1", k2030, 2, {}, false, kVersionNotNewer},
    {"versioned-higher.dll", 9, 0, "<newer>", DateTime{2090, 1, 1, 0, 0, 0}, 2, {}, true,
     kOutOfDate},
    {"system-lower.dll", 6, 0, "0.0.1", k2030, 2, {}, false, kVersionNotNewer},
};

struct DeletionFile {
    const char* Name;
    size_t Size;
    DateTime Time;
    bool Deleted;
};

const DeletionFile kDeletionFiles[] = {
    // "size\*.dat" at least 100 bytes.
    {"size\\big.dat", 200, k2020, true},
    {"size\\exact.dat", 100, k2020, true},
    {"size\\small.dat", 99, k2020, false},
    {"size\\other.txt", 500, k2020, false},
    // "date\*.txt" on or before 6/15/2020 (the date alone).
    {"date\\old.txt", 10, k2010, true},
    {"date\\same-day.txt", 10, DateTime{2020, 6, 15, 23, 0, 0}, true},
    {"date\\new.txt", 10, DateTime{2020, 6, 16, 0, 0, 1}, false},
};

TEST(InstallationRules, VersionDateExistenceAndDeletionConditionsOnDisk) {
    ScratchDirectory target("inst-rules");
    target.Create();
    const std::string shared = target.File("Shared");
    CreateDirectoryA(shared.c_str(), nullptr);

    // A file with a version resource of the system's: its copy is the existing file.
    const std::string versioned = velt_tests::SystemDirectory() + "\\kernel32.dll";
    const std::string version = FileVersionOf(versioned);
    ASSERT_FALSE(version.empty()) << versioned << " has no version text";
    const std::string newer = std::to_string(std::stoi(version) + 1) + ".0";

    std::vector<PayloadFile> files;
    std::vector<std::string> destinations;
    for (const RuleCase& c : kRuleCases) {
        PayloadFile f;
        f.Name = c.Name;
        f.Kind = c.Kind;
        f.FileFlags = c.FileFlags;
        f.Label = std::string(c.Label) == "<newer>" ? newer : c.Label;
        f.LastWriteTime = c.Stored;
        f.Data = FileBytes(300, static_cast<uint32_t>(files.size() + 7));
        if (c.Kind == 6) f.Destination = std::string("sys\\") + c.Name;
        files.push_back(f);
        const std::string destination =
            c.Kind == 1 ? shared + "\\" + c.Name : target.File(f.Destination.empty() ? c.Name : f.Destination);
        destinations.push_back(destination);
        if (c.Existing == 1) {
            ASSERT_TRUE(WriteFileAt(destination, std::vector<uint8_t>(20, 'e')));
            ASSERT_TRUE(SetLocalWriteTime(destination, c.ExistingTime));
        } else if (c.Existing == 2) {
            WriteFileAt(destination, {});
            ASSERT_TRUE(CopyFileA(versioned.c_str(), destination.c_str(), FALSE));
        }
    }
    for (const DeletionFile& d : kDeletionFiles) {
        ASSERT_TRUE(WriteFileAt(target.File(d.Name), std::vector<uint8_t>(d.Size, 'd')));
        ASSERT_TRUE(SetLocalWriteTime(target.File(d.Name), d.Time));
    }

    Settings s = InstallSettings(shared);
    s.UninstallSubdirectory.clear();
    veltpack::FileDeletion bySize;
    bySize.Specification = "size\\*.dat";
    bySize.Condition = 5;
    bySize.ConditionValue = "100";
    veltpack::FileDeletion byDate;
    byDate.Specification = "date\\*.txt";
    byDate.Condition = 3;
    byDate.ConditionValue = "6/15/2020";
    s.FileDeletions = {bySize, byDate};
    ScratchFile installer("inst-rules");
    e2e::WriteInstaller(installer.Path(), s, files);

    ASSERT_TRUE(e2e::ExpectSilentEnd(
        installer.Path(), Quoted(installer.Path()) + " /a /d:\"" + target.Path() + "\""));
    const std::string log = ReadText(target.File("Install.LOG"));
    for (size_t i = 0; i < files.size(); ++i) {
        const RuleCase& c = kRuleCases[i];
        SCOPED_TRACE(c.Name);
        const std::vector<uint8_t> now = e2e::ReadBytes(destinations[i]);
        EXPECT_EQ(now == files[i].Data, c.Written);
        if (!c.Written) {
            EXPECT_EQ(Exists(destinations[i]), c.Existing != 0);
        }
        if (c.LogText) {
            EXPECT_NE(log.find(destinations[i] + c.LogText), std::string::npos) << robot::Quote(log);
        }
        const std::string placed = c.Name + std::string(" -> ") + destinations[i] + "\r\n";
        EXPECT_EQ(log.find(placed) != std::string::npos, c.Written);
    }
    for (const DeletionFile& d : kDeletionFiles) {
        SCOPED_TRACE(d.Name);
        EXPECT_EQ(!Exists(target.File(d.Name)), d.Deleted);
        EXPECT_EQ(log.find("Deleted file: " + target.File(d.Name) + "\r\n") != std::string::npos,
                  d.Deleted);
    }
}

}  // namespace

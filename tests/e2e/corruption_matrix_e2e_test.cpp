// Every code of the "installation program is corrupt" message that a damaged
// installer can bring about, each produced by an installer built from the
// real stub and run in automatic mode, as a table: the run's end without a
// box, with the message's exact text in its debugger output and the exit
// code of a damaged installer (1620) or, once the files are being placed,
// of a fatal error (1603), and a picture of the run's directories and of the product's
// registry keys taken before and after, which shows that the run left
// nothing changed: what it did before the check that failed (the
// installation directory, the directories prepared before the deletions)
// is undone; a damaged file record is found before the first file is
// placed.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "archive/corrupt.h"
#include "core/settings_flags.h"
#include "e2e/debug_output.h"
#include "e2e/installer_factory.h"
#include "e2e/stage.h"
#include "e2e/stub_run.h"
#include "e2e/system_snapshot.h"
#include "writer/payload_writer.h"

namespace {

using e2e::CorruptText;
using e2e::Quoted;
using veltpack::PayloadFile;

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// What a case builds its installer from; each case changes what it damages.
struct Craft {
    veltpack::Settings Settings;
    std::vector<PayloadFile> Files;
    veltpack::PayloadBuild Build;
    veltpack::InstallerOptions Options;
};

// One run's places: a stage of its own, whose root holds the installer, its
// volumes, the installation directory and the shared directory "shared",
// and a product name of its own for the registry.
class Scene : public e2e::Stage {
  public:
    explicit Scene(const std::string& tag) : Stage("matrix-" + tag) {}
    ~Scene() {
        if (held_ != INVALID_HANDLE_VALUE) CloseHandle(held_);
    }

    std::string Target() const { return Directory(); }
    std::string Copy() const { return File("copy.exe"); }
    // The line a snapshot of the root shows for `line` below it.
    std::string Line(const std::string& line) const { return "[" + Root() + "] " + line; }
    e2e::Snapshot Take() const { return Places().Take(); }

    // The file the command line names; empty: the installer itself.
    std::string Named;
    // A handle the test holds open for the whole run.
    void Hold(HANDLE handle) { held_ = handle; }

  private:
    HANDLE held_ = INVALID_HANDLE_VALUE;
};

// The snapshot's line of `relative` below the installation directory.
std::string Below(const std::string& kind, const std::string& relative) {
    return kind + " " + e2e::Stage::kDirectoryName + "\\" + relative;
}

std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 31 + (i >> 8));
    return b;
}

const std::vector<uint8_t> kFirstData = Pattern(12, 0x41);

// An installer that, undamaged, changes the places the snapshot looks at:
// two files, the product's keys, the uninstaller and its registration, and
// the log. Its shared directory is made before the deletions and removed
// again at the end while it is empty.
Craft SoundCraft(const Scene& scene) {
    Craft c;
    c.Settings = e2e::TestSettings();
    c.Settings.ProductName = scene.Product();
    c.Settings.ProductRegistry = scene.Product();
    c.Settings.Flags = kFlagUninstallSupport | kFlagAlwaysWriteLog | kFlagNoBackgroundWindow;
    c.Settings.SharedDirectory = scene.File("shared");
    c.Settings.UninstallerName = "uninst.exe";
    c.Files.resize(2);
    c.Files[0].Name = "first.txt";
    c.Files[0].Data = kFirstData;
    c.Files[1].Name = "second.bin";
    c.Files[1].Data = Pattern(3000, 7);
    return c;
}

// How far a run gets before the check that failed; whatever it changed on
// the way is undone.
enum class Left {
    Nothing,                // a check before the first question
    TargetDirectory,        // the payload's checks: the installation directory was made
    PreparedDirectories,    // the deletions: the shared directory too
};

// --- Damage after the installer is written -------------------------------------------------

// The installer's bytes with a change, written as the copy that the command
// line names; the sound installer runs, reads the archive from its own
// mapped image and everything else from the copy.
void WriteDamagedCopy(Scene& scene, const std::function<void(std::vector<uint8_t>&)>& change) {
    std::vector<uint8_t> bytes = scene.Built().Installer.Bytes;
    change(bytes);
    ASSERT_TRUE(e2e::WriteBytes(scene.Copy(), bytes));
    scene.Named = scene.Copy();
}

void SetRawPointer(Scene& scene, uint32_t pointer) {
    const uint32_t entry = scene.Built().Installer.Section.SectionHeaderOffset;
    WriteDamagedCopy(scene, [&](std::vector<uint8_t>& b) { Put32(b, entry + 20, pointer); });
}

// e_lfanew (16-bit at 60) or NumberOfSections (16-bit at e_lfanew + 6).
void SetHeaderWord(Scene& scene, bool sections, uint16_t value) {
    WriteDamagedCopy(scene, [&](std::vector<uint8_t>& b) {
        size_t at = 60;
        if (sections) at = (b[60] | b[61] << 8) + 6;
        b[at] = static_cast<uint8_t>(value);
        b[at + 1] = static_cast<uint8_t>(value >> 8);
    });
}

// A copy that runs on far behind the section (as zeros that take no disk):
// more bytes behind the archive than an uninstaller image may hold.
void ExtendCopy(Scene& scene) {
    WriteDamagedCopy(scene, [](std::vector<uint8_t>&) {});
    const uint32_t size = 0x40000000u + scene.Built().Installer.Section.SizeOfRawData + 0x10000u;
    HANDLE file = CreateFileA(scene.Copy().c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_NE(SetFilePointer(file, static_cast<LONG>(size), nullptr, FILE_BEGIN),
              INVALID_SET_FILE_POINTER);
    EXPECT_TRUE(SetEndOfFile(file));
    CloseHandle(file);
}

// Flips one byte of the first record's data in the installer file.
void FlipPayloadByte(Scene& scene) {
    std::vector<uint8_t> bytes = scene.Built().Installer.Bytes;
    const size_t at = scene.Built().Installer.Section.PointerToRawData +
                      scene.Built().Installer.PayloadOffset + std::string("first.txt").size() + 1 +
                      12;
    ASSERT_LT(at, bytes.size());
    bytes[at] ^= 0x20;
    ASSERT_TRUE(e2e::WriteBytes(scene.Installer(), bytes));
}

// The installer again, with its stored payload cut in half; the header's
// checksum is that of the cut payload, so only unpacking can fail.
void CutPackedPayload(Scene& scene) {
    veltpack::ArchiveContents contents;
    contents.Settings = scene.Built().SettingsBlock.Stored;
    contents.SettingsKey = scene.Built().SettingsBlock.Key;
    contents.FileSizes = scene.Built().Payload.FileSizes;
    contents.Payload = scene.Built().Payload.Stored;
    contents.Version = scene.Built().Installer.Header.Version;
    ASSERT_TRUE(scene.Built().Payload.Packed);
    contents.Payload.resize(contents.Payload.size() / 2);
    veltpack::BuildInstallerFile(e2e::StubPath(), contents, {}, scene.Installer());
}

// Holds a lock on everything of volume 2 behind its number. Returns why the
// case cannot run where locks do not stop reads through other handles.
std::string LockVolumeData(Scene& scene) {
    const std::string volume = scene.File(scene.Built().Volumes.at(0).Name);
    HANDLE holder = CreateFileA(volume.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (holder == INVALID_HANDLE_VALUE) return "the volume does not open: " + volume;
    scene.Hold(holder);
    const DWORD size = GetFileSize(holder, nullptr);
    if (!LockFile(holder, 4, 0, size - 4, 0)) return "LockFile fails";
    HANDLE probe = CreateFileA(volume.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    uint8_t byte = 0;
    DWORD read = 0;
    SetFilePointer(probe, 4, nullptr, FILE_BEGIN);
    const bool enforced = !ReadFile(probe, &byte, 1, &read, nullptr);
    CloseHandle(probe);
    return enforced ? std::string()
                    : "byte-range locks do not stop reads through other handles here, and no "
                      "other way makes an open volume unreadable";
}

// --- The table -----------------------------------------------------------------------------

struct CorruptionCase {
    const char* Name;
    int Code;  // 0: the sound installer, which must change the places looked at
    Left Leaves;
    std::function<void(Craft&)> Damage;
    // After the installer is written; a text: why the case cannot run here.
    std::function<std::string(Scene&)> After = nullptr;
    // Before the first snapshot.
    std::function<void(Scene&)> Before = nullptr;
    // Not reachable through an archive; the comment at the entry says why.
    bool Unreachable = false;
};

void PrintTo(const CorruptionCase& c, std::ostream* out) {
    *out << c.Name;
}

void NoDamage(Craft&) {}

// A change to the written installer that cannot fail to apply.
std::function<std::string(Scene&)> Then(std::function<void(Scene&)> change) {
    return [change](Scene& scene) {
        change(scene);
        return std::string();
    };
}

const CorruptionCase kCases[] = {
    {"Sound", 0, Left::Nothing, NoDamage},
    // Unreachable: the length written is the record's data length, which the
    // header has already limited to 0..0x40000000 (code 28).
    {"NegativeWrite", kCorruptNegativeWrite, Left::Nothing, NoDamage, nullptr, nullptr, true},
    {"NoSectionData", kCorruptNoSectionData, Left::Nothing, NoDamage,
     Then([](Scene& s) { SetRawPointer(s, 0); })},
    {"SectionSeek", kCorruptSectionSeek, Left::Nothing, NoDamage,
     Then([](Scene& s) { SetRawPointer(s, 0x80000000u); })},
    {"PhaseTime", kCorruptPhaseTime, Left::Nothing,
     [](Craft& c) { c.Settings.MinimumPhaseTime = 10000; }},
    {"Magic", kCorruptMagic, Left::Nothing,
     [](Craft& c) { c.Options.Overrides.Magic = 0xA4F23DE4u; }},
    {"VolumeName", kCorruptVolumeName, Left::Nothing,
     [](Craft& c) { c.Build.Volumes.BaseName = " \t "; }},
    {"SettingsSize", kCorruptSettingsSize, Left::Nothing,
     [](Craft& c) { c.Options.Overrides.SettingsSize = 0; }},
    {"PatchLength", kCorruptPatchLength, Left::Nothing,
     [](Craft& c) { c.Settings.UninstallerPatch.Offset = -1; }},
    {"LicensePages", kCorruptLicensePages, Left::Nothing,
     [](Craft& c) { c.Settings.LicenseTexts.assign(21, "License"); }},
    {"SettingsChecksum", kCorruptSettingsChecksum, Left::Nothing,
     [](Craft& c) { c.Settings.Damage.Key = 0x5EED1234u; }},
    {"ReadmePages", kCorruptReadmePages, Left::Nothing,
     [](Craft& c) { c.Settings.ReadmeTexts.assign(21, "Readme"); }},
    {"FileCount", kCorruptFileCount, Left::Nothing,
     [](Craft& c) { c.Options.Overrides.FileCount = -1; }},
    {"FileSize", kCorruptFileSize, Left::Nothing,
     [](Craft& c) {
         c.Options.Overrides.FileSizes =
             std::vector<uint32_t>{static_cast<uint32_t>(kFirstData.size()), 0x40000001u};
     }},
    {"PayloadSize", kCorruptPayloadSize, Left::Nothing,
     [](Craft& c) { c.Options.Overrides.PayloadSize = -1; }},
    {"LanguageCount", kCorruptLanguageCount, Left::Nothing,
     [](Craft& c) { c.Settings.Damage.RawCounts[SettingsCount::Languages] = 101; }},
    {"StringCount", kCorruptStringCount, Left::Nothing,
     [](Craft& c) { c.Settings.Damage.RawCounts[SettingsCount::Strings] = 0; }},
    {"EndMarker", kCorruptEndMarker, Left::Nothing,
     [](Craft& c) { c.Settings.Damage.EndMarker = 0x972BE8D3u; }},
    // The copy's section lies beyond the copy's end: nothing in front of it can be read.
    {"StubUnreadable", kCorruptStubUnreadable, Left::Nothing, NoDamage,
     Then([](Scene& s) {
         SetRawPointer(s, static_cast<uint32_t>(s.Built().Installer.Bytes.size()) + 0x10000u);
     })},
    {"Associations", kCorruptAssociations, Left::Nothing,
     [](Craft& c) { c.Settings.Damage.RawCounts[SettingsCount::FileAssociations] = 10001; }},
    {"UninstallValues", kCorruptUninstallValues, Left::Nothing,
     [](Craft& c) { c.Settings.Damage.RawCounts[SettingsCount::UninstallValues] = 10001; }},
    {"Deletions", kCorruptDeletions, Left::Nothing,
     [](Craft& c) {
         c.Settings.FileDeletions.resize(1002);
         for (size_t i = 0; i < c.Settings.FileDeletions.size(); ++i) {
             c.Settings.FileDeletions[i].Specification = "gone" + std::to_string(i) + ".txt";
         }
     }},
    {"BitmapSize", kCorruptBitmapSize, Left::Nothing,
     [](Craft& c) { c.Settings.BitmapSize = 101; }},
    {"StubChecksum", kCorruptStubChecksum, Left::Nothing,
     [](Craft& c) {
         c.Settings.Flags2 |= kFlag2CheckStub;
         c.Options.Overrides.StubChecksum = 0x0BADF00Du;
     }},
    // Reached through the size of what lies behind the section (a sparse
    // copy of more than 1 GiB); a read that fails outright needs a failing
    // medium.
    {"TailUnreadable", kCorruptTailUnreadable, Left::Nothing, NoDamage,
     Then([](Scene& s) { ExtendCopy(s); })},
    {"NewHeader", kCorruptNewHeader, Left::Nothing, NoDamage,
     Then([](Scene& s) { SetHeaderWord(s, false, 0x1001); })},
    {"SectionCount", kCorruptSectionCount, Left::Nothing, NoDamage,
     Then([](Scene& s) { SetHeaderWord(s, true, 3); })},
    {"SectionDataSize", kCorruptSectionDataSize, Left::Nothing,
     [](Craft& c) { c.Options.Overrides.SectionDataSize = -1; }},
    {"SettingsUnpack", kCorruptSettingsUnpack, Left::Nothing,
     // Unscrambled with another key, the block no longer unpacks.
     [](Craft& c) { c.Options.Overrides.SettingsKey = 0x01000000u; }},
    {"Shortcuts", kCorruptShortcuts, Left::Nothing,
     [](Craft& c) { c.Settings.Damage.RawCounts[SettingsCount::Shortcuts] = 10001; }},
    {"VolumeRead", kCorruptVolumeRead, Left::TargetDirectory,
     [](Craft& c) {
         const uint32_t stored = static_cast<uint32_t>(
             veltpack::EncodePayload(c.Files, c.Build.Encoding).Stored.size());
         c.Options.PayloadInInstaller = stored / 2;
     },
     LockVolumeData},
    {"PayloadChecksum", kCorruptPayloadChecksum, Left::TargetDirectory, NoDamage,
     Then(FlipPayloadByte)},
    {"PayloadUnpack", kCorruptPayloadUnpack, Left::TargetDirectory,
     [](Craft& c) { c.Build.Encoding.Packed = true; }, Then(CutPackedPayload)},
    {"LzmaPayloadUnpack", kCorruptPayloadUnpack, Left::TargetDirectory,
     [](Craft& c) { c.Build.Encoding = *veltpack::EncodingNamed("lzma"); },
     Then(CutPackedPayload)},
    // The date is only parsed for a file that matches, so one is there.
    {"DeletionDate", kCorruptDeletionDate, Left::PreparedDirectories,
     [](Craft& c) {
         c.Settings.FileDeletions.resize(1);
         c.Settings.FileDeletions[0].Specification = "old.txt";
         c.Settings.FileDeletions[0].Condition = 1;
         c.Settings.FileDeletions[0].ConditionValue = "not a date";
     },
     nullptr,
     [](Scene& s) {
         CreateDirectoryA(s.Target().c_str(), nullptr);
         ASSERT_TRUE(e2e::WriteBytes(s.Target() + "\\old.txt", Pattern(40, 3)));
     }},
    // Every record is read and checked before anything is placed, so a
    // damaged second record leaves the first one unwritten.
    {"RecordName", kCorruptRecordName, Left::TargetDirectory,
     [](Craft& c) { c.Files[1].Name.clear(); }},
    // Names that would leave the installation directory, or name a device
    // that could never be removed again (host/support/unsafe_names.h has
    // them all; the rule's table test tries each).
    {"RecordNameClimbsOut", kCorruptRecordUnsafeName, Left::TargetDirectory,
     [](Craft& c) { c.Files[1].Name = "..\\escape.txt"; }},
    {"RecordNameWithDrive", kCorruptRecordUnsafeName, Left::TargetDirectory,
     [](Craft& c) { c.Files[1].Name = "C:escape.txt"; }},
    {"RecordNameIsADevice", kCorruptRecordUnsafeName, Left::TargetDirectory,
     [](Craft& c) { c.Files[1].Name = "sub\\NUL.txt"; }},
    // Unreachable: a record's data length is its FileSizes entry, which the
    // header refuses above 0x40000000 (code 28), so it is never negative.
    {"RecordNegative", kCorruptRecordNegative, Left::Nothing, NoDamage, nullptr, nullptr, true},
    // Unreachable for the same reason: no entry above 0x40000000 passes the header.
    {"RecordTooLarge", kCorruptRecordTooLarge, Left::Nothing, NoDamage, nullptr, nullptr, true},
    {"FileChecksum", kCorruptFileChecksum, Left::TargetDirectory,
     [](Craft& c) { c.Files[1].Damage.DataChecksum = 0x12345678u; }},
    {"DestinationKind", kCorruptDestinationKind, Left::TargetDirectory,
     [](Craft& c) { c.Files[1].Kind = 3; }},
};

std::vector<CorruptionCase> ReachableCases() {
    std::vector<CorruptionCase> cases;
    for (const CorruptionCase& c : kCases) {
        if (!c.Unreachable) cases.push_back(c);
    }
    return cases;
}

// Lines of `after` that `before` does not have.
std::vector<std::string> Added(const e2e::Snapshot& before, const e2e::Snapshot& after) {
    std::vector<std::string> a = before.Lines;
    std::vector<std::string> b = after.Lines;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    std::vector<std::string> added;
    std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(added));
    return added;
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class CorruptionMatrix : public testing::TestWithParam<CorruptionCase> {};

TEST_P(CorruptionMatrix, EndsWithItsCodeAndChangesOnlyWhatCameBefore) {
    const CorruptionCase& c = GetParam();
    Scene scene(c.Name);
    Craft craft = SoundCraft(scene);
    c.Damage(craft);
    scene.Build(craft.Settings, craft.Files, craft.Build, craft.Options);
    if (c.After) {
        const std::string unavailable = c.After(scene);
        if (HasFatalFailure()) return;
        if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    }
    if (c.Before) c.Before(scene);
    if (HasFatalFailure()) return;

    const e2e::Snapshot before = scene.Take();
    const std::string named = scene.Named.empty() ? scene.Installer() : scene.Named;
    const std::string commandLine = Quoted(named) + " /a /d:\"" + scene.Directory() + "\"";
    if (!c.Code) {
        ASSERT_TRUE(e2e::ExpectSilentEnd(scene.Installer(), commandLine));
        // The places looked at are those an installation changes.
        const std::vector<std::string> added = Added(before, scene.Take());
        const std::string machine = "[HKEY_LOCAL_MACHINE\\Software\\" + scene.Product() + "] key .";
        const std::string user = "[HKEY_CURRENT_USER\\Software\\" + scene.Product() + "] key .";
        const std::string registration = "[HKEY_LOCAL_MACHINE\\" + scene.UninstallKey() + "] key .";
        for (const std::string& line :
             {scene.Line(Below("file", "first.txt 12")), scene.Line(Below("file", "second.bin 3000")),
              machine, user, registration}) {
            EXPECT_TRUE(Has(added, line)) << line;
        }
        return;
    }
    // Damage met once the deletions have begun is a fatal error of the run.
    const DWORD exitCode =
        c.Leaves >= Left::PreparedDirectories ? e2e::kExitFatal : e2e::kExitDamaged;
    ASSERT_TRUE(
        e2e::ExpectFatalWithoutBox(scene.Installer(), commandLine, CorruptText(c.Code), exitCode));
    // Once the run has changed the machine, it is undone: the log of the
    // undone run (in the installation directory when it stays, else in the
    // temporary folder) has the message and the exit code; the log is
    // looked at, then left out.
    if (c.Leaves >= Left::TargetDirectory) {
        const std::string text = e2e::UndoneLogBlock(scene.Target(), scene.Target());
        EXPECT_NE(text.find(e2e::UnshownEntry("FATAL ERROR", CorruptText(c.Code))),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find(e2e::kUndoneText), std::string::npos) << text;
        EXPECT_NE(text.find("Exit code: " + std::to_string(exitCode)),
                  std::string::npos)
            << text;
        DeleteFileA((scene.Target() + "\\Install.LOG").c_str());
    }
    EXPECT_TRUE(e2e::SameSnapshot(before, scene.Take()));
}

INSTANTIATE_TEST_SUITE_P(
    Codes, CorruptionMatrix, testing::ValuesIn(ReachableCases()),
    [](const testing::TestParamInfo<CorruptionCase>& info) { return std::string(info.param.Name); });

}  // namespace

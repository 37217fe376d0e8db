// Installers whose settings block is crafted to fail one check each: every
// corruption code the settings can give shows in its fatal box, and the
// accepted side of each limit runs its installation to the end without a
// word. Then the 64-bit refusal and automatic mode, the archive's own
// corruption text once the string tables are read, and a built installer read
// back in this process the way the stub reads it, with the system's real
// folders.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "archive/archive_header.h"
#include "archive/pe_section.h"
#include "archive/settings.h"
#include "core/file_result.h"
#include "core/settings_flags.h"
#include "core/string_table.h"
#include "driver/settings_environment.h"
#include "e2e/debug_output.h"
#include "e2e/installer_factory.h"
#include "e2e/stub_run.h"
#include "host/support/settings_read_back.h"
#include "win/system_paths.h"
#include "platform/environment.h"
#include "platform/file_stream.h"
#include "platform/special_folders.h"
#include "run/context.h"
#include "run/exit_path.h"

namespace {

using e2e::CorruptText;
using e2e::ExpectFatalBox;
using e2e::ExpectInstallsSilently;
using e2e::ExpectSilentEnd;
using e2e::kExitDamaged;
using e2e::kExitFatal;
using e2e::kTestProductName;
using e2e::Quoted;
using e2e::ScratchFile;
using e2e::ScratchInstallation;
using e2e::TestSettings;
using velt_tests::Text;
using veltpack::ArchiveContents;
using veltpack::Settings;

// Option bits as the settings define them.
constexpr uint32_t kUninstallSupport = 0x4;  // Flags: the uninstaller patch is present
constexpr uint32_t kAutomatic = 0x100;       // Flags: automatic mode
constexpr uint32_t kSixtyFourBit = 0x10000;  // Flags2: 64-bit product

std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 29 + (i >> 7));
    return b;
}

// `n` texts "<stem> 0", "<stem> 1", ...
std::vector<std::string> Numbered(size_t n, const std::string& stem) {
    std::vector<std::string> texts;
    for (size_t i = 0; i < n; ++i) texts.push_back(stem + " " + std::to_string(i));
    return texts;
}

std::vector<veltpack::FileDeletion> Deletions(size_t n) {
    std::vector<veltpack::FileDeletion> records;
    for (const std::string& path : Numbered(n, "%InstallDir%\\old\\file")) {
        veltpack::FileDeletion r;
        r.Specification = path;
        records.push_back(r);
    }
    return records;
}

// The message of the 64-bit refusal, from its documented format.
std::string Requires64BitText(const std::string& productName) {
    char text[512];
    std::snprintf(text, sizeof text, "Sorry, %s requires a 64-bit operating system.",
                  productName.c_str());
    return text;
}

// String tables with string 13 given per language and strings 0 to 12 empty.
void SetString13(Settings& s, std::vector<std::string> names, std::vector<std::string> texts) {
    s.LanguageNames = std::move(names);
    s.Strings.assign(13, {});
    s.Strings.push_back(std::move(texts));
}

// An archive string 13 with "<product>" (in another letter case), "%d" and a
// lone LF, and the text it shows for `code` and `productName`: the product
// substituted, the code formatted and the line end made CR LF.
const char kOwnCorruptText[] = "Setup of <Product> is damaged (error %d).\nPlease download it again.";
std::string OwnCorruptText(int code, const std::string& productName) {
    return "Setup of " + productName + " is damaged (error " + std::to_string(code) +
           ").\r\nPlease download it again.";
}

void BreakEndMarker(Settings& s) { s.Damage.EndMarker = 0x972BE8D3u; }

// The settings of a case: named for the scratch installation and asking for
// its log when the case expects the run to be accepted.
Settings CaseSettings(const ScratchInstallation& installation, bool accepted) {
    Settings s = TestSettings();
    if (accepted) installation.Describe(s);
    return s;
}

// A refused installer ends in its corruption box with `code`; an accepted
// one (code 0) installs automatically to its end.
testing::AssertionResult EndsWithCodeOrInstalls(const ScratchInstallation& installation, int code) {
    const std::string& installer = installation.Installer().Path();
    if (code) return ExpectFatalBox(installer, Quoted(installer), CorruptText(code), kExitDamaged);
    return installation.InstallsSilently();
}

// --- Every check of the settings block, at both sides of its limit ------------------------

struct CheckCase {
    const char* Name;
    std::function<void(Settings&)> Craft;
    int Code;  // the corruption code; 0: accepted, the installation runs to its end
    // Damage to the stored block or its key, after packing and scrambling.
    std::function<void(ArchiveContents&)> Store = nullptr;
};

// ctest lists each case under this name.
void PrintTo(const CheckCase& c, std::ostream* out) { *out << c.Name; }

class SettingsCheck : public testing::TestWithParam<CheckCase> {};

// A refused block ends in its box; an accepted one, with an empty payload,
// installs in automatic mode into a scratch directory and writes its log
// there at the end.
TEST_P(SettingsCheck, EndsWithItsCodeOrInstalls) {
    const CheckCase& c = GetParam();
    ScratchInstallation installation(std::string("settings-") + c.Name);
    Settings s = CaseSettings(installation, !c.Code);
    c.Craft(s);
    ArchiveContents contents = e2e::ContentsWith(s);
    if (c.Store) c.Store(contents);
    e2e::BuildInstaller(installation.Installer(), contents);
    EXPECT_TRUE(EndsWithCodeOrInstalls(installation, c.Code));
}

INSTANTIATE_TEST_SUITE_P(
    Limits, SettingsCheck,
    testing::Values(
        CheckCase{"Defaults", [](Settings&) {}, 0},
        // The block: packed, scrambled with its key, carrying its checksum.
        CheckCase{"PackedMagicWrong", [](Settings&) {}, 47,
                  [](ArchiveContents& c) { c.Settings[0] ^= 0xFF; }},
        CheckCase{"UnpackedSizeTooLarge", [](Settings&) {}, 47,
                  [](ArchiveContents& c) { c.Settings[6] ^= 0x01; }},
        CheckCase{"PackedBlockCut", [](Settings&) {}, 47,
                  [](ArchiveContents& c) { c.Settings.resize(c.Settings.size() / 2); }},
        // Unscrambled with another key, the block no longer unpacks.
        CheckCase{"HeaderKeyDiffers", [](Settings&) {}, 47,
                  [](ArchiveContents& c) { c.SettingsKey ^= 0x01000000u; }},
        // Scrambled and unscrambled alike, but not the unpacked bytes' checksum.
        CheckCase{"ChecksumDiffers",
                  [](Settings& s) { s.Damage.Key = e2e::UnpackedChecksum(s) ^ 0x00010000u; }, 25},
        CheckCase{"PhaseTime9999", [](Settings& s) { s.MinimumPhaseTime = 9999; }, 0},
        CheckCase{"PhaseTime10000", [](Settings& s) { s.MinimumPhaseTime = 10000; }, 19},
        CheckCase{"PhaseTime65535", [](Settings& s) { s.MinimumPhaseTime = 65535; }, 19},
        CheckCase{"BitmapSize100", [](Settings& s) { s.BitmapSize = 100; }, 0},
        CheckCase{"BitmapSize101", [](Settings& s) { s.BitmapSize = 101; }, 39},
        CheckCase{"BitmapSizeAllOnes", [](Settings& s) { s.BitmapSize = 0xFFFFFFFFu; }, 39},
        CheckCase{"LicensePages20", [](Settings& s) { s.LicenseTexts = Numbered(20, "License"); },
                  0},
        CheckCase{"LicensePages21", [](Settings& s) { s.LicenseTexts = Numbered(21, "License"); },
                  24},
        // The count is compared unsigned: -1 is refused like a large count.
        CheckCase{"LicensePagesAllOnes",
                  [](Settings& s) { s.Damage.RawCounts[SettingsCount::LicenseTexts] = 0xFFFFFFFFu; },
                  24},
        CheckCase{"ReadmePages20", [](Settings& s) { s.ReadmeTexts = Numbered(20, "Readme"); }, 0},
        CheckCase{"ReadmePages21", [](Settings& s) { s.ReadmeTexts = Numbered(21, "Readme"); }, 26},
        CheckCase{"ReadmePagesAllOnes",
                  [](Settings& s) { s.Damage.RawCounts[SettingsCount::ReadmeTexts] = 0xFFFFFFFFu; },
                  26},
        CheckCase{"VolumeNameEmpty", [](Settings& s) { s.VolumeBaseName = ""; }, 21},
        CheckCase{"VolumeNameBlank", [](Settings& s) { s.VolumeBaseName = " \t\r\n "; }, 21},
        CheckCase{"VolumeNameOneLetterInBlanks", [](Settings& s) { s.VolumeBaseName = " x "; }, 0},
        // With uninstall support the patch offset comes in; 0 means no patch.
        CheckCase{"UninstallSupportWithoutPatch", [](Settings& s) { s.Flags |= kUninstallSupport; },
                  0},
        CheckCase{"PatchOffsetNegative",
                  [](Settings& s) {
                      s.Flags |= kUninstallSupport;
                      s.UninstallerPatch.Offset = -1;
                  },
                  23},
        CheckCase{"Deletions1001", [](Settings& s) { s.FileDeletions = Deletions(1001); }, 0},
        CheckCase{"Deletions1002", [](Settings& s) { s.FileDeletions = Deletions(1002); }, 38},
        // The end is compared with its letter case: this is a record.
        CheckCase{"DeletionNamedLikeTheEndInLowerCase",
                  [](Settings& s) {
                      s.FileDeletions = Deletions(1);
                      s.FileDeletions[0].Specification = "~~the end~~";
                  },
                  0},
        // Without its end the list reads on through the rest of the block and
        // then through empty texts until the limit stops it.
        CheckCase{"DeletionListWithoutEnd",
                  [](Settings& s) {
                      s.FileDeletions = Deletions(2);
                      s.Damage.DeletionListEnd.reset();
                  },
                  38},
        CheckCase{"Associations10000",
                  [](Settings& s) { s.FileAssociations.resize(10000); }, 0},
        CheckCase{"Associations10001",
                  [](Settings& s) { s.Damage.RawCounts[SettingsCount::FileAssociations] = 10001; },
                  36},
        CheckCase{"AssociationsAllOnes",
                  [](Settings& s) {
                      s.Damage.RawCounts[SettingsCount::FileAssociations] = 0xFFFFFFFFu;
                  },
                  36},
        CheckCase{"Shortcuts10000", [](Settings& s) { s.Shortcuts.resize(10000); }, 0},
        CheckCase{"Shortcuts10001",
                  [](Settings& s) { s.Damage.RawCounts[SettingsCount::Shortcuts] = 10001; }, 48},
        CheckCase{"UninstallValues10000", [](Settings& s) { s.UninstallValues.resize(10000); }, 0},
        CheckCase{"UninstallValues10001",
                  [](Settings& s) { s.Damage.RawCounts[SettingsCount::UninstallValues] = 10001; },
                  37},
        CheckCase{"LanguagesNone",
                  [](Settings& s) { s.Damage.RawCounts[SettingsCount::Languages] = 0; }, 30},
        CheckCase{"Languages100", [](Settings& s) { s.LanguageNames = Numbered(100, "Language"); },
                  0},
        CheckCase{"Languages101", [](Settings& s) { s.LanguageNames = Numbered(101, "Language"); },
                  30},
        CheckCase{"StringsNone",
                  [](Settings& s) { s.Damage.RawCounts[SettingsCount::Strings] = 0; }, 31},
        CheckCase{"Strings10000", [](Settings& s) { s.Strings.assign(10000, {"text"}); }, 0},
        CheckCase{"Strings10001",
                  [](Settings& s) { s.Damage.RawCounts[SettingsCount::Strings] = 10001; }, 31},
        CheckCase{"StringsAllOnes",
                  [](Settings& s) { s.Damage.RawCounts[SettingsCount::Strings] = 0xFFFFFFFFu; },
                  31},
        CheckCase{"EndMarkerWrong", BreakEndMarker, 32},
        // A block that ends early reads zeros from there on.
        CheckCase{"BlockEndsInsideTheEndMarker", [](Settings& s) { s.Damage.MissingBytes = 2; },
                  32},
        CheckCase{"BlockEndsInsideTheStrings",
                  [](Settings& s) {
                      s.Strings = {{"first"}, {"second"}, {"third"}};
                      s.Damage.MissingBytes = 9;
                  },
                  32},
        CheckCase{"BytesBehindTheEndMarker",
                  [](Settings& s) { s.Damage.ExtraBytes = Pattern(100, 7); }, 0},
        // The first failing check in reading order decides.
        CheckCase{"ChecksumBeforePhaseTime",
                  [](Settings& s) {
                      s.MinimumPhaseTime = 10000;
                      s.Damage.Key = e2e::UnpackedChecksum(s) + 1;
                  },
                  25},
        CheckCase{"PhaseTimeBeforeBitmapSize",
                  [](Settings& s) {
                      s.MinimumPhaseTime = 10000;
                      s.BitmapSize = 101;
                  },
                  19},
        CheckCase{"ReadmeBeforeVolumeName",
                  [](Settings& s) {
                      s.ReadmeTexts = Numbered(21, "Readme");
                      s.VolumeBaseName = "";
                  },
                  26},
        CheckCase{"LanguagesBeforeStrings",
                  [](Settings& s) {
                      s.Damage.RawCounts[SettingsCount::Languages] = 0;
                      s.Damage.RawCounts[SettingsCount::Strings] = 0;
                  },
                  30}),
    [](const testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.Name); });

// --- The uninstaller patch offset, bounded by the installer file's size -------------------

struct PatchCase {
    const char* Name;
    int32_t BeyondFileSize;  // the offset minus the installer file's size
    int Code;
};

void PrintTo(const PatchCase& c, std::ostream* out) { *out << c.Name; }

class UninstallerPatchOffset : public testing::TestWithParam<PatchCase> {};

TEST_P(UninstallerPatchOffset, IsBoundedByTheInstallerFile) {
    const PatchCase& c = GetParam();
    ScratchInstallation installation(std::string("patch-") + c.Name);
    Settings s = CaseSettings(installation, !c.Code);
    s.Flags |= kUninstallSupport;
    s.UninstallerPatch.Bytes = {'P', 'T', 'C', 'H'};
    // The file's size depends on the settings only through the section's
    // padding, so the offset settles after a build or two.
    int32_t fileSize = 1;
    for (int attempt = 0; attempt < 4; ++attempt) {
        s.UninstallerPatch.Offset = fileSize + c.BeyondFileSize;
        int32_t built =
            static_cast<int32_t>(e2e::BuildInstaller(installation.Installer(), s).Bytes.size());
        if (built == fileSize) break;
        fileSize = built;
    }
    ASSERT_EQ(s.UninstallerPatch.Offset, fileSize + c.BeyondFileSize);
    EXPECT_TRUE(EndsWithCodeOrInstalls(installation, c.Code));
}

INSTANTIATE_TEST_SUITE_P(Offsets, UninstallerPatchOffset,
                         testing::Values(PatchCase{"AtTheFileSize", 0, 0},
                                         PatchCase{"PastTheFileSize", 1, 23}),
                         [](const testing::TestParamInfo<PatchCase>& info) {
                             return std::string(info.param.Name);
                         });

// --- The 64-bit refusal, automatic mode and the archive's own corruption text --------------

struct RunCase {
    const char* Name;
    std::function<void(Settings&)> Craft;
    const char* Arguments;               // behind the quoted program path
    // The fatal message's text; null: the installation runs to its end in a
    // scratch directory given with /d behind the arguments.
    std::function<std::string()> Text;
    // The exit code of the run that meets the message.
    DWORD ExitCode = kExitDamaged;
};

void PrintTo(const RunCase& c, std::ostream* out) { *out << c.Name; }

class SettingsRun : public testing::TestWithParam<RunCase> {};

// An interactive run shows the message in its fatal box; an automatic one
// (the switch or the settings' flag) writes it to the debugger output and
// ends without a box, before anything is installed.
TEST_P(SettingsRun, ShowsOrWritesItsMessageOrInstalls) {
    const RunCase& c = GetParam();
    ScratchInstallation installation(std::string("run-") + c.Name);
    Settings s = CaseSettings(installation, !c.Text);
    c.Craft(s);
    const std::string& installer = installation.Installer().Path();
    e2e::BuildInstaller(installation.Installer(), s);
    std::string commandLine = Quoted(installer);
    if (*c.Arguments) commandLine += std::string(" ") + c.Arguments;
    const bool automatic = std::string(c.Arguments).find("/a") != std::string::npos ||
                           (s.Flags & kAutomatic) != 0;
    if (c.Text && !automatic) {
        EXPECT_TRUE(ExpectFatalBox(installer, commandLine, c.Text(), c.ExitCode));
        return;
    }
    commandLine += " " + installation.DirectorySwitch();
    if (c.Text) {
        EXPECT_TRUE(e2e::ExpectFatalWithoutBox(installer, commandLine, c.Text(), c.ExitCode));
        EXPECT_EQ(GetFileAttributesA(installation.Directory().c_str()), INVALID_FILE_ATTRIBUTES);
    } else {
        // Only automatic mode keeps the welcome question away: without it the
        // run would wait for an answer.
        EXPECT_TRUE(ExpectInstallsSilently(installer, commandLine, installation));
    }
}

void SixtyFourBit(Settings& s) { s.Flags2 |= kSixtyFourBit; }

// Wine answers as a 32-bit system does. The refusal is a fatal end; in
// automatic mode it shows no box, even when the settings ask for boxes
// there, and the run ends before anything is installed.
INSTANTIATE_TEST_SUITE_P(
    SixtyFourBitProduct, SettingsRun,
    testing::Values(
        RunCase{"Refused", SixtyFourBit, "", [] { return Requires64BitText(kTestProductName); },
                kExitFatal},
        RunCase{"RefusedWithTheCommandLineName", SixtyFourBit, "/n:\"Other Name\"",
                [] { return Requires64BitText("Other Name"); }, kExitFatal},
        RunCase{"SilentWithTheAutomaticSwitch", SixtyFourBit, "/a",
                [] { return Requires64BitText(kTestProductName); }, kExitFatal},
        RunCase{"SilentWithTheAutomaticFlag",
                [](Settings& s) {
                    SixtyFourBit(s);
                    s.Flags |= kAutomatic;
                },
                "", [] { return Requires64BitText(kTestProductName); }, kExitFatal},
        RunCase{"SilentWithBoxesAskedForInAutomaticMode",
                [](Settings& s) {
                    SixtyFourBit(s);
                    s.Flags2 |= kFlag2ErrorsInAutomatic;
                },
                "/a", [] { return Requires64BitText(kTestProductName); }, kExitFatal},
        // The test follows the product name, before the fields behind it.
        RunCase{"RefusedBeforeTheBitmapSizeCheck",
                [](Settings& s) {
                    SixtyFourBit(s);
                    s.BitmapSize = 101;
                },
                "", [] { return Requires64BitText(kTestProductName); }, kExitFatal},
        RunCase{"PhaseTimeCheckedFirst",
                [](Settings& s) {
                    SixtyFourBit(s);
                    s.MinimumPhaseTime = 10000;
                },
                "", [] { return CorruptText(19); }}),
    [](const testing::TestParamInfo<RunCase>& info) { return std::string(info.param.Name); });

INSTANTIATE_TEST_SUITE_P(
    AutomaticMode, SettingsRun,
    testing::Values(RunCase{"FromTheFlag", [](Settings& s) { s.Flags |= kAutomatic; }, "", nullptr},
                    RunCase{"FromTheSwitch", [](Settings&) {}, "/a", nullptr},
                    // The damage is reported in automatic mode too, in the
                    // debugger output.
                    RunCase{"FlagStillReportsDamage",
                            [](Settings& s) {
                                s.Flags |= kAutomatic;
                                s.BitmapSize = 101;
                            },
                            "", [] { return CorruptText(39); }},
                    RunCase{"SwitchStillReportsDamage", BreakEndMarker, "/a",
                            [] { return CorruptText(32); }}),
    [](const testing::TestParamInfo<RunCase>& info) { return std::string(info.param.Name); });

// Only the end marker is checked after the string tables are read, so only
// code 32 can show the archive's own string 13.
INSTANTIATE_TEST_SUITE_P(
    CorruptionMessage, SettingsRun,
    testing::Values(
        RunCase{"OwnString13",
                [](Settings& s) {
                    SetString13(s, {"English"}, {kOwnCorruptText});
                    BreakEndMarker(s);
                },
                "", [] { return OwnCorruptText(32, kTestProductName); }},
        RunCase{"OwnString13WithTheCommandLineName",
                [](Settings& s) {
                    SetString13(s, {"English"}, {kOwnCorruptText});
                    BreakEndMarker(s);
                },
                "/n:\"Other Name\"", [] { return OwnCorruptText(32, "Other Name"); }},
        RunCase{"EmptyString13GivesTheBuiltInText",
                [](Settings& s) {
                    SetString13(s, {"English"}, {""});
                    BreakEndMarker(s);
                },
                "", [] { return CorruptText(32); }},
        // The last language named exactly "English" is the current one.
        RunCase{"String13OfTheLastEnglish",
                [](Settings& s) {
                    SetString13(s, {"English", "Fran\xE7" "ais", "English"},
                                {"first %d", "second %d", "third %d"});
                    BreakEndMarker(s);
                },
                "", [] { return std::string("third 32"); }},
        RunCase{"String13OfLanguage0WithoutEnglish",
                [](Settings& s) {
                    SetString13(s, {"Fran\xE7" "ais", "english"}, {"first %d", "second %d"});
                    BreakEndMarker(s);
                },
                "", [] { return std::string("first 32"); }},
        // A check before the tables cannot use them, whatever they hold.
        RunCase{"BuiltInTextBeforeTheTables",
                [](Settings& s) {
                    SetString13(s, {"English"}, {kOwnCorruptText});
                    s.Damage.RawCounts[SettingsCount::Shortcuts] = 10001;
                },
                "", [] { return CorruptText(48); }}),
    [](const testing::TestParamInfo<RunCase>& info) { return std::string(info.param.Name); });

// --- A built installer read back in this process, as the stub reads it ---------------------

[[noreturn]] void FailFatal(const char* text) {
    std::fprintf(stderr, "fatal error in the test process: %s\n", text ? text : "");
    std::fflush(stderr);
    ExitProcess(3);
}

// `dir` under `folder`, with one backslash between them.
std::string Under(const String& folder, const std::string& dir) {
    std::string f = Text(folder);
    return f + (!f.empty() && f.back() == '\\' ? "" : "\\") + dir;
}

bool IsDriveAbsolute(const String& path) {
    const char* p = path.CStr();
    return ((p[0] | 0x20) >= 'a' && (p[0] | 0x20) <= 'z') && p[1] == ':' && p[2] == '\\';
}

struct ReadBack {
    ArchiveHeader Header;
    SettingsResult Result;
    InstallContext Context;
    StringTable Strings;
};

class SettingsReadBack : public testing::Test {
protected:
    void SetUp() override {
        SetFatalHook(FailFatal);
        StartupSetup();
    }

    // Builds the installer into `file`, finds its archive section through the
    // file the way the stub does, has the loader map it, and reads header and
    // settings from the mapped bytes with the system's settings environment.
    static testing::AssertionResult Read(const ScratchFile& file, const ArchiveContents& contents,
                                         const veltpack::InstallerOptions& options,
                                         ReadBack& out) {
        e2e::BuildInstaller(file, contents, options);
        FileStream stream;
        if (stream.Open(file.Path().c_str(), kOpenForReading) != FileOk) {
            return testing::AssertionFailure() << "cannot open " << file.Path();
        }
        SectionFacts facts;
        SectionSearchResult found =
            FindArchiveSection(stream, static_cast<uint32_t>(stream.Size()), facts);
        if (found.Outcome != SectionSearch::Found) {
            return testing::AssertionFailure() << "no archive section, code " << found.Code;
        }
        HMODULE module = LoadLibraryExA(file.Path().c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
        if (!module) return testing::AssertionFailure() << "LoadLibraryExA: " << GetLastError();
        const uint8_t* section = reinterpret_cast<const uint8_t*>(module) + facts.VirtualAddress;
        uint32_t mapped = facts.VirtualSize ? facts.VirtualSize : facts.SizeOfRawData;
        HeaderResult header = ReadArchiveHeader(section, mapped, out.Header);
        testing::AssertionResult result = testing::AssertionSuccess();
        if (header.Outcome != HeaderCheck::Ok) {
            result = testing::AssertionFailure() << "header refused, code " << header.Code;
        } else {
            SettingsBlock block;
            block.Bytes = section + out.Header.SettingsOffset;
            block.Size = out.Header.SettingsSize;
            block.Key = out.Header.SettingsKey;
            block.InstallerFileSize = facts.FileSize;
            SystemSettingsEnvironment environment;
            out.Result = ReadSettings(block, out.Context, out.Strings, environment);
        }
        FreeLibrary(module);
        return result;
    }
};

// Every field away from its default: all option bits that a 32-bit system
// allows, texts with blanks, tabs, line breaks and high ANSI characters,
// counts at their limits, and bytes with zeros in them.
Settings Unusual() {
    Settings s;
    // Among them: the patch and the master key present, automatic mode, no
    // background window. A machine-wide product: the folders below are the
    // system's (the user's programs folder of a per-user one is read back
    // with the per-user settings).
    s.Flags = 0xFFFFFFFFu;
    s.Flags2 = 0xFFFFFFFFu & ~kSixtyFourBit & ~kFlag2UserScope;
    s.TaskbarText = "Setup \xC4\xD6\xDC\tof <product>";
    s.ProgressPosition = 0xFFFFFFFEu;
    s.MinimumPhaseTime = 9999;
    s.ShortcutMode = 0xFF;
    s.UninstallerTime = DateTime{2038, 1, 19, 3, 14, 7};
    s.Publisher = " Acme \xA9 Ltd ";
    s.ProductName = "Round Trip \xAE Product";
    s.SharedDirectory = "\t Acme Shared\\Libs \r\n";
    s.ProductStartMenu = "Acme\\Start Menu\\Deep Folder";
    s.DefaultDirectory = "  Acme Tools\\Suite 7  ";
    s.ProductVersion = "10.20.30b";
    s.ProductRegistry = "Software\\Acme\\Round Trip";
    s.BitmapSize = 100;
    s.StretchMode = 0x80000001u;
    s.LicenseTexts = Numbered(20, "License page\r\nline");
    s.LicenseTexts[3] = "";
    s.LicenseTexts[19] = std::string(20000, 'L');
    s.ReadmeTexts = Numbered(20, "Readme page");
    s.ReadmeTexts[0] = "";
    s.UninstallSubdirectory = "Uninstall Data";
    s.VolumeBaseName = "Disk";
    s.UninstallerName = "Remove Round Trip.exe";
    s.UninstallKeyName = "RoundTripKey";
    s.TitleColor = 0x00123456u;
    s.TitleShadow = 0xFE;
    s.TitlePosition = 0x7F;
    s.TitleFont = "Times New Roman Bold Italic";
    s.TopColor = 0x00FF8000u;
    s.BottomColor = 0x000080FFu;
    s.BackgroundBitmap = Pattern(40 + 4 * 256 + 640, 0);
    s.MasterProductKey = "Master Product Key";
    s.DesktopFolder = "Acme Desktop";
    s.DesktopFolderIcon = Pattern(766, 0x80);
    s.PreInstallBatch = "echo pre\r\nset A=1";
    s.PostInstallBatch = "echo post";
    s.ExitBatch = "echo exit %InstallDir%";
    s.UninstallBatch1 = "echo first";
    s.UninstallBatch2 = "echo last";
    for (int i = 0; i < kDateRecordSize; ++i) s.DateRecord.Bytes[i] = static_cast<uint8_t>(0xF0 - i);
    s.OsExclusionMask = 0xA5A5A5A5u;
    s.PayloadFromFile = 1;  // the installer is built with the payload in the file
    s.AdminRequirement = 2;
    s.FirstVolumeNumber = 0xFFFFFFFFu;
    s.MinimumUpgradeVersion = "9.8.7a";
    s.Password = "p\xE4ssw\xF6rd with blanks ";
    s.UninstallerPatch.Offset = 0x400;
    s.UninstallerPatch.Bytes = Pattern(300, 0x11);
    s.FileDeletions = {{"%InstallDir%\\old\\*.tmp", -128, "", 0xFFFFFFFFu},
                       {"~~the end~~", 3, "2001-02-03", 2},
                       {"C:\\x.dll", 127, "12345", 0}};
    s.FileAssociations = {
        {0x80000001u, ".rtp", "!RoundTrip.Doc", "Round trip document", "open", "&Open",
         "\"%InstallDir%\\rt.exe\" \"%1\"", "English", "%InstallDir%\\rt.exe,1"},
        {0, "", "Skipped", "", "", "", "", "", ""}};
    s.Shortcuts = {{"%InstallDir%\\rt.exe", "Round Trip", "rt.ico", "/x \"y\"", "%InstallDir%",
                    0xFF, 0, 1, 0x80},
                   {"notes.txt", "", "", "", "", 0, 1, 0, 0}};
    s.UninstallValues = {{"Comments", 0xFF, "Made by %InstallDir%"}, {"NoModify", 4, "1"}};
    s.LanguageNames = {"Deutsch", "English", "Fran\xE7" "ais"};
    s.Strings.assign(15, {});
    s.Strings[0] = {"d0", "e0", "f0"};
    s.Strings[2] = {"d2", "e2\nnext", "f2\rnext"};
    s.Strings[13] = {"", "e13 %d"};
    s.Strings[14] = {"d14 <product>\n\rx"};
    return s;
}

TEST_F(SettingsReadBack, EveryFieldOfABuiltInstaller) {
    const Settings w = Unusual();
    ScratchFile file("readback");
    veltpack::InstallerOptions options;
    options.Placement = veltpack::PayloadPlacement::InFile;
    ArchiveContents contents = e2e::ContentsWith(w, Pattern(9000, 3), {5000, 0, 4000});
    ReadBack r;
    ASSERT_TRUE(Read(file, contents, options, r));
    ASSERT_EQ(r.Result.Outcome, SettingsOutcome::Ok) << "code " << r.Result.Code;

    // The header.
    EXPECT_EQ(r.Header.SettingsSize, contents.Settings.size());
    EXPECT_EQ(r.Header.SettingsKey, contents.SettingsKey);
    ASSERT_EQ(r.Header.FileSizes.Count(), 3);
    EXPECT_EQ(r.Header.FileSizes[0], 5000u);
    EXPECT_EQ(r.Header.FileSizes[2], 4000u);
    EXPECT_EQ(r.Header.SettingsOffset, 36u + 12u);
    EXPECT_EQ(r.Header.PayloadOffset, 36u + 12u + contents.Settings.size());

    const InstallContext& c = r.Context;
    EXPECT_TRUE(c.AutomaticMode);  // from Flags 0x100
    velt_tests::ExpectFieldsReadBack(w, c);
    EXPECT_EQ(c.SavedRedirection, nullptr);

    // Relative directories go under the system's folders, trimmed.
    const String commonFiles = SpecialFolderPath(SpecialFolder::CommonFiles);
    const String programFiles = SpecialFolderPath(SpecialFolder::ProgramFiles);
    ASSERT_TRUE(IsDriveAbsolute(commonFiles)) << Text(commonFiles);
    ASSERT_TRUE(IsDriveAbsolute(programFiles)) << Text(programFiles);
    EXPECT_EQ(Text(c.SharedDirectory), Under(commonFiles, "Acme Shared\\Libs"));
    EXPECT_EQ(Text(c.DefaultDirectory), Under(programFiles, "Acme Tools\\Suite 7"));

    // The string tables: "English" is current, rows written shorter than the
    // names read back as empty texts, line breaks are CR LF, and "<product>"
    // stays until a lookup substitutes it.
    const StringTable& t = r.Strings;
    ASSERT_EQ(t.LanguageCount(), 3);
    ASSERT_EQ(t.StringCount(), 15);
    EXPECT_EQ(Text(t.LanguageName(2)),
              "Fran\xE7"
              "ais");
    EXPECT_EQ(t.CurrentLanguage(), 1);
    auto stored = [&t](int number, int language) {
        const String* text = t.Stored(number, language);
        return text ? Text(*text) : std::string("(none)");
    };
    EXPECT_EQ(stored(0, 2), "f0");
    EXPECT_EQ(stored(2, 1), "e2\r\nnext");
    EXPECT_EQ(stored(2, 2), "f2\r\nnext");
    EXPECT_EQ(stored(13, 1), "e13 %d");
    EXPECT_EQ(stored(14, 0), "d14 <product>\r\nx");
    EXPECT_EQ(stored(5, 1), "");
    EXPECT_EQ(stored(14, 2), "");
}

// The derivations that reach into the system: "<os>", path and environment
// variables, and the defaults built from the names, each under the real
// folders of this system.
struct DirectoryCase {
    const char* Name;
    const char* Publisher;
    const char* DefaultDirectory;
    std::function<std::string()> Expected;  // the DefaultDirectory read back
};

void PrintTo(const DirectoryCase& c, std::ostream* out) { *out << c.Name; }

class DefaultDirectoryOnThisSystem : public SettingsReadBack,
                                     public testing::WithParamInterface<DirectoryCase> {};

TEST_P(DefaultDirectoryOnThisSystem, IsDerived) {
    const DirectoryCase& c = GetParam();
    ASSERT_TRUE(SetEnvironmentVariableA("VELT_E2E_FOLDER", "From The Environment"));
    Settings s = TestSettings();
    s.Flags |= kUninstallSupport;
    s.Publisher = c.Publisher;
    s.DefaultDirectory = c.DefaultDirectory;
    ScratchFile file(std::string("directory-") + c.Name);
    ReadBack r;
    ASSERT_TRUE(Read(file, e2e::ContentsWith(s), {}, r));
    ASSERT_EQ(r.Result.Outcome, SettingsOutcome::Ok) << "code " << r.Result.Code;
    EXPECT_EQ(Text(r.Context.DefaultDirectory), c.Expected());
    // The shared directory's default: the Publisher unless it is blank, else
    // the product name, under the common files folder.
    const std::string publisher = c.Publisher;
    const bool blank = publisher.find_first_not_of(" \t\r\n") == std::string::npos;
    EXPECT_EQ(Text(r.Context.SharedDirectory), Under(SpecialFolderPath(SpecialFolder::CommonFiles),
                                                     blank ? kTestProductName : publisher));
}

INSTANTIATE_TEST_SUITE_P(
    Derivations, DefaultDirectoryOnThisSystem,
    testing::Values(
        DirectoryCase{
            "EmptyIsTheProductName", "", "",
            [] { return Under(SpecialFolderPath(SpecialFolder::ProgramFiles), kTestProductName); }},
        DirectoryCase{"OsPlaceholder", "Acme", "<OS>\\Acme",
                      [] { return velt_tests::WindowsDirectory() + "\\Acme"; }},
        DirectoryCase{"PathVariable", " ", "%FontDir%\\Acme",
                      [] { return Text(SpecialFolderPath(SpecialFolder::Fonts)) + "\\Acme"; }},
        DirectoryCase{"EnvironmentVariable", "Acme", "Acme\\%VELT_E2E_FOLDER%",
                      [] {
                          return Under(SpecialFolderPath(SpecialFolder::ProgramFiles),
                                       "Acme\\From The Environment");
                      }},
        DirectoryCase{"RootRelativeTakesTheDrive", "Acme", "\\Acme",
                      [] {
                          return Text(SpecialFolderPath(SpecialFolder::ProgramFiles)).substr(0, 2) +
                                 "\\Acme";
                      }}),
    [](const testing::TestParamInfo<DirectoryCase>& info) { return std::string(info.param.Name); });

}  // namespace

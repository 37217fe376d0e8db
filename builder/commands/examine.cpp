#include "commands/examine.h"

#include <utime.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <sstream>

#include <nlohmann/json.hpp>

#include "archive/payload.h"
#include "archive/settings.h"
#include "core/checksum.h"
#include "core/os_version.h"
#include "core/path_variable_rules.h"
#include "core/settings_flags.h"
#include "pe/pe_image.h"
#include "project/languages.h"

namespace fs = std::filesystem;

namespace veltpack {

namespace {

std::string Std(const String& s) { return std::string(s.CStr(), static_cast<size_t>(s.Length())); }
// A stored text as UTF-8, for the terminal and JSON.
std::string Shown(const String& s) { return FromInstallerText(Std(s)); }
std::string Shown(const std::string& s) { return FromInstallerText(s); }

std::string Hex(uint32_t v, int width = 8) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", width, v);
    return text;
}

std::string Count(uint64_t v) {
    std::string digits = std::to_string(v);
    for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<size_t>(i), ",");
    return digits;
}

std::string DateText(const DateTime& d) {
    if (!d.HasDate()) return "";
    char text[40];
    if (d.HasTime()) {
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", d.Year, d.Month, d.Day,
                      d.Hour, d.Minute, d.Second);
    } else {
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.Year, d.Month, d.Day);
    }
    return text;
}

// What each corruption code means, as a user reads it.
std::string CodeMeaning(int code) {
    switch (code) {
        case kCorruptNoSectionData: return "the archive section has no data in the file";
        case kCorruptSectionSeek: return "the archive section lies outside the file";
        case kCorruptPhaseTime: return "the minimum phase time is above 9999";
        case kCorruptMagic: return "the archive header does not begin with the archive's mark";
        case kCorruptVolumeName: return "the volume base name is blank";
        case kCorruptSettingsSize: return "the settings block's size is out of range";
        case kCorruptPatchLength: return "the uninstaller patch lies outside the installer";
        case kCorruptLicensePages: return "there are more than 20 license pages";
        case kCorruptSettingsChecksum: return "the settings block's checksum differs";
        case kCorruptReadmePages: return "there are more than 20 readme pages";
        case kCorruptFileCount: return "the file count is negative";
        case kCorruptFileSize: return "a file size is above 1 GiB";
        case kCorruptPayloadSize: return "the payload size is negative";
        case kCorruptLanguageCount: return "the language count is not from 1 to 100";
        case kCorruptStringCount: return "the string count is not from 1 to 10000";
        case kCorruptEndMarker: return "the settings block's end marker is wrong";
        case kCorruptStubUnreadable: return "the program in front of the archive cannot be read";
        case kCorruptAssociations: return "there are more than 10000 file associations";
        case kCorruptUninstallValues: return "there are more than 10000 uninstall values";
        case kCorruptDeletions: return "there are more than 1001 deletions";
        case kCorruptBitmapSize: return "the bitmap size is above 100";
        case kCorruptStubChecksum: return "the program in front of the archive was changed";
        case kCorruptTailUnreadable: return "the bytes behind the archive section cannot be read";
        case kCorruptNewHeader: return "the PE header offset is out of range";
        case kCorruptSectionCount: return "the number of PE sections is out of range";
        case kCorruptSectionDataSize: return "the archive's share of the section is out of range";
        case kCorruptSettingsUnpack: return "the settings block does not unpack";
        case kCorruptShortcuts: return "there are more than 10000 shortcuts";
        case kCorruptVolumeRead: return "a volume file cannot be read";
        case kCorruptPayloadChecksum: return "the payload's checksum differs";
        case kCorruptPayloadUnpack: return "the payload does not unpack into its file records";
        case kCorruptRecordName: return "a file record has no name";
        case kCorruptRecordNegative: return "a file record's size is negative";
        case kCorruptRecordTooLarge: return "a file record's size is above 1 GiB";
        case kCorruptFileChecksum: return "a file's checksum differs";
        case kCorruptDestinationKind: return "a file record has an unknown kind";
        default: return "the archive is damaged";
    }
}

std::string CodeText(int code) {
    return CodeMeaning(code) + " (the installer stops with error code " + std::to_string(code) + ")";
}

// The system as the settings reader asks it, answered without a system:
// no folders (so directories stay as stored), no path variables expanded, a
// 64-bit system so that a 64-bit product is read to its end.
class NeutralEnvironment : public SettingsEnvironment {
public:
    void ShowBackgroundWindow(const InstallContext&) override {}
    void BackgroundBitmapRead(const String&) override {}
    bool IsSixtyFourBitSystem() override { return true; }
    bool DisableRedirection(void*& saved) override {
        saved = nullptr;
        return true;
    }
    String ProgramFilesFolder() override { return String(); }
    String CommonFilesFolder() override { return String(); }
    String WindowsDirectory() override { return String(); }
    void ExpandPathVariables(String&) override {}
};

// The installer's file from memory, and its volume files from the folder
// beside it. Prompts are answered with Cancel, and what the installer would
// have asked for is kept for the report.
class FolderPayloadSystem : public PayloadSystem {
public:
    FolderPayloadSystem(const std::vector<uint8_t>& installer, fs::path directory)
        : installer_(installer), directory_(std::move(directory)) {}

    int64_t InstallerSize() override { return static_cast<int64_t>(installer_.size()); }
    bool ReadInstaller(uint32_t offset, void* into, int32_t count) override {
        if (count < 0 || uint64_t{offset} + static_cast<uint64_t>(count) > installer_.size()) return false;
        std::memcpy(into, installer_.data() + offset, static_cast<size_t>(count));
        return true;
    }

    bool OpenVolume(const String& path) override {
        // The installer joins its own folder and the name with a backslash.
        std::string name = Std(path);
        const size_t slash = name.find_last_of("\\/");
        if (slash != std::string::npos) name.erase(0, slash + 1);
        current_ = directory_ / fs::u8path(FromInstallerText(name));
        volume_.close();
        volume_.clear();
        volume_.open(current_, std::ios::binary);
        opened_ = static_cast<bool>(volume_);
        number_.reset();
        dataRead_ = false;
        return opened_;
    }
    int64_t VolumeSize() override {
        std::error_code ec;
        const uintmax_t size = fs::file_size(current_, ec);
        return ec ? -1 : static_cast<int64_t>(size);
    }
    bool ReadVolume(void* into, int32_t count) override {
        volume_.read(static_cast<char*>(into), count);
        const bool ok = volume_.gcount() == count;
        if (ok && !number_ && count == 4) {
            const uint8_t* b = static_cast<const uint8_t*>(into);
            number_ = b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
        } else if (ok) {
            dataRead_ = true;
        }
        return ok;
    }
    void CloseVolume() override {
        if (dataRead_) read_.push_back({current_, static_cast<uint64_t>(VolumeSize())});
        volume_.close();
        dataRead_ = false;
    }

    String Text(int) override { return String(); }
    bool PromptForVolume(const String&) override {
        if (problem_.empty()) {
            const std::string name = current_.filename().u8string();
            if (!opened_) {
                problem_ = "the volume file \"" + name + "\" is missing beside the installer";
            } else {
                problem_ = "\"" + name + "\" is not this installer's volume: it is too short, "
                           "carries another volume number" +
                           (number_ ? " (" + std::to_string(*number_) + ")" : std::string()) +
                           " or holds more than the payload still needs";
            }
        }
        return false;
    }
    bool ConfirmCancel() override { return true; }
    void SetProgress(int) override {}
    void ShowPhaseProgress(int, int) override {}
    void WaitPhase() override {}

    const std::string& Problem() const { return problem_; }
    const std::vector<ExaminedVolume>& Read() const { return read_; }

private:
    const std::vector<uint8_t>& installer_;
    fs::path directory_;
    fs::path current_;
    std::ifstream volume_;
    bool opened_ = false;
    bool dataRead_ = false;
    std::optional<uint32_t> number_;
    std::string problem_;
    std::vector<ExaminedVolume> read_;
};

void Add(ExaminedInstaller& e, const std::string& name, CheckStatus status, std::string detail,
         int code = 0) {
    e.Checks.push_back({name, status, std::move(detail), code});
    if (status == CheckStatus::Failed && e.Result == Examined::Complete) e.Result = Examined::Damaged;
}

}  // namespace

const char* KindName(uint32_t kind) {
    switch (kind) {
        case 0: return "install";
        case 1: return "shared";
        case 4: return "font";
        case 5: return "startup";
        case 6: return "system";
        case 7: return "com-server";
        case 8: return "type-library";
        case 9: return "install-if-newer";
        default: return "unknown";
    }
}

ExaminedInstaller ExamineInstaller(const fs::path& path, bool keepData) {
    ExaminedInstaller e;
    e.Path = path;
    std::vector<uint8_t> bytes;
    {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            e.Result = Examined::Unreadable;
            e.Checks.push_back({"installer file", CheckStatus::Failed, "it cannot be opened", 0});
            return e;
        }
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    e.FileSize = bytes.size();
    if (bytes.size() < 0x40 || bytes[0] != 'M' || bytes[1] != 'Z') {
        e.Result = Examined::NoArchive;
        e.Checks.push_back({"archive section", CheckStatus::Failed,
                            "the file is not a Windows program, so it is no installer", 0});
        return e;
    }

    // The section, found as the installer finds it.
    LocatedSection located;
    try {
        located = LocateArchiveSection(bytes);
    } catch (const std::exception& x) {
        Add(e, "archive section", CheckStatus::Failed, x.what());
        return e;
    }
    if (located.Search.Outcome == SectionSearch::NoArchive) {
        e.Result = Examined::NoArchive;
        e.Checks.push_back({"archive section", CheckStatus::Failed,
                            "the file carries no installation archive: it is not an installer "
                            "(the stub itself and uninstallers look like this)",
                            0});
        return e;
    }
    if (located.Search.Outcome == SectionSearch::Corrupt) {
        Add(e, "archive section", CheckStatus::Failed, CodeText(located.Search.Code),
            located.Search.Code);
        return e;
    }
    e.Facts = located.Facts;
    Add(e, "archive section", CheckStatus::Passed,
        "section " + std::to_string(e.Facts.SectionIndex + 1) + " of " +
            std::to_string(e.Facts.NumberOfSections) + ", " + Count(e.Facts.SizeOfRawData) +
            " bytes at file offset " + Hex(e.Facts.PointerToRawData));

    std::vector<uint8_t> mapped;
    try {
        mapped = MappedSectionBytes(bytes, e.Facts);
    } catch (const std::exception& x) {
        Add(e, "archive section", CheckStatus::Failed, x.what());
        return e;
    }
    const HeaderResult header =
        ReadArchiveHeader(mapped.data(), static_cast<uint32_t>(mapped.size()), e.Header);
    if (header.Outcome == HeaderCheck::VersionRefused) {
        Add(e, "archive header", CheckStatus::Failed,
            "it was built for a newer installer (archive version " +
                std::to_string(e.Header.Version) + "); build it again with this veltpack");
        return e;
    }
    if (header.Outcome == HeaderCheck::Corrupt) {
        Add(e, "archive header", CheckStatus::Failed, CodeText(header.Code), header.Code);
        return e;
    }
    e.HasHeader = true;
    Add(e, "archive header", CheckStatus::Passed,
        std::to_string(e.Header.FileCount) + " files, " + Count(static_cast<uint32_t>(e.Header.PayloadSize)) +
            " payload bytes");

    // The program in front of the archive: the installer compares it only
    // with Flags2 0x1, read from the settings below; the result is given
    // here and weighed there.
    const uint32_t stub = BlockChecksum(bytes.data(), static_cast<int32_t>(e.Facts.PointerToRawData));
    const bool stubSame = stub == e.Header.StubChecksum;

    // The settings.
    e.Context = std::make_unique<InstallContext>();
    e.Strings = std::make_unique<StringTable>();
    SettingsBlock block;
    block.Bytes = mapped.data() + e.Header.SettingsOffset;
    block.Size = e.Header.SettingsSize;
    block.Key = e.Header.SettingsKey;
    block.InstallerFileSize = e.Facts.FileSize;
    NeutralEnvironment environment;
    const SettingsResult settings = ReadSettings(block, *e.Context, *e.Strings, environment);
    if (settings.Outcome == SettingsOutcome::Corrupt) {
        Add(e, "settings", CheckStatus::Failed, CodeText(settings.Code), settings.Code);
        return e;
    }
    e.HasSettings = true;
    Add(e, "settings", CheckStatus::Passed,
        Count(e.Header.SettingsSize) + " bytes, checksum " + Hex(e.Header.SettingsKey) + ", " +
            std::to_string(e.Strings->LanguageCount()) +
            (e.Strings->LanguageCount() == 1 ? " language" : " languages"));
    const bool stubChecked = (e.Context->Flags2 & kFlag2CheckStub) != 0;
    if (stubSame) {
        Add(e, "stub checksum", CheckStatus::Passed, "the program in front of the archive is as built");
    } else if (stubChecked) {
        Add(e, "stub checksum", CheckStatus::Failed,
            "the program in front of the archive was changed since the build; " +
                CodeText(kCorruptStubChecksum),
            kCorruptStubChecksum);
    } else {
        Add(e, "stub checksum", CheckStatus::Warning,
            "the program in front of the archive was changed since the build (signing does "
            "this); the installer does not check it");
    }

    // The payload, with its volumes.
    if (e.Header.PayloadSize > kMaxPayloadBlock) {
        Add(e, "payload", CheckStatus::Failed,
            "the payload of " + Count(static_cast<uint32_t>(e.Header.PayloadSize)) +
                " bytes is larger than the installer can hold");
        return e;
    }
    FolderPayloadSystem system(bytes, fs::absolute(path).parent_path());
    PayloadLayout layout;
    layout.Section = mapped.data();
    layout.SectionBytes = static_cast<uint32_t>(mapped.size());
    layout.PayloadOffset = e.Header.PayloadOffset;
    layout.SectionDataSize = e.Header.SectionDataSize;
    layout.PayloadSize = e.Header.PayloadSize;
    layout.PayloadChecksum = e.Header.PayloadChecksum;
    layout.SectionFileOffset = e.Facts.PointerToRawData;
    layout.FromFile = e.Context->PayloadFromFile != 0;
    layout.Packed = (e.Context->Flags & kFlagPackedPayload) != 0;
    layout.FirstVolumeNumber = e.Context->FirstVolumeNumber;
    layout.VolumeBaseName = e.Context->VolumeBaseName;
    LoadedPayload payload;
    const PayloadResult loaded = LoadPayloadBlock(layout, system, payload);
    e.Volumes = system.Read();
    if (!e.Volumes.empty() || loaded.Outcome == PayloadOutcome::Cancelled) {
        std::string names;
        for (const ExaminedVolume& v : e.Volumes) {
            names += (names.empty() ? "" : ", ") + v.Path.filename().u8string();
        }
        if (loaded.Outcome == PayloadOutcome::Cancelled) {
            e.Checks.push_back({"volume files", CheckStatus::Failed, system.Problem(), 0});
            e.Result = Examined::VolumeMissing;
            return e;
        }
        Add(e, "volume files", CheckStatus::Passed, std::to_string(e.Volumes.size()) + " read: " + names);
    }
    if (loaded.Outcome == PayloadOutcome::ReadFailed) {
        Add(e, "payload", CheckStatus::Failed, "the installer file ends before its payload");
        return e;
    }
    if (loaded.Outcome == PayloadOutcome::Corrupt) {
        const char* name = loaded.Code == kCorruptPayloadChecksum ? "payload checksum"
                           : loaded.Code == kCorruptPayloadUnpack ? "payload unpacking"
                                                                  : "payload";
        if (loaded.Code == kCorruptPayloadUnpack) {
            Add(e, "payload checksum", CheckStatus::Passed, Hex(e.Header.PayloadChecksum));
        }
        Add(e, name, CheckStatus::Failed, CodeText(loaded.Code), loaded.Code);
        return e;
    }
    Add(e, "payload checksum", CheckStatus::Passed, Hex(e.Header.PayloadChecksum));
    if (layout.Packed && e.Header.PayloadSize > 0) {
        Add(e, "payload unpacking", CheckStatus::Passed,
            Count(static_cast<uint32_t>(payload.Length())) + " bytes unpacked");
    }
    e.PayloadUnpackedSize = static_cast<uint32_t>(payload.Length());

    // The records, each with its own checksum.
    PayloadCursor cursor = payload.Cursor();
    for (int32_t i = 0; i < e.Header.FileCount; ++i) {
        FileRecord record;
        const int code = ReadFileRecord(cursor, e.Header.FileSizes, i, record);
        if (code != 0) {
            Add(e, "file records", CheckStatus::Failed,
                "record " + std::to_string(i + 1) +
                    (record.Name.IsEmpty() ? std::string() : " (\"" + Shown(record.Name) + "\")") + ": " +
                    CodeText(code),
                code);
            return e;
        }
        ExaminedFile f;
        f.Name = Std(record.Name);
        f.Kind = record.Kind;
        f.FileFlags = record.FileFlags;
        f.Attributes = record.Attributes;
        f.Size = static_cast<uint32_t>(record.DataLength);
        f.DataChecksum = record.DataChecksum;
        f.LastWriteTime = record.LastWriteTime;
        f.Label = Std(record.Label);
        f.ShortcutIcon = Std(record.ShortcutIcon);
        f.Arguments = Std(record.Arguments);
        f.Destination = Std(record.Destination);
        f.WorkingDirectory = Std(record.WorkingDirectory);
        if (keepData) f.Data.assign(record.Data, record.Data + record.DataLength);
        e.Files.push_back(std::move(f));
    }
    e.HasPayload = true;
    Add(e, "file records", CheckStatus::Passed,
        std::to_string(e.Files.size()) + " files, each with its checksum");
    if (cursor.Remaining() > 0) {
        Add(e, "payload end", CheckStatus::Warning,
            Count(static_cast<uint32_t>(cursor.Remaining())) +
                " bytes follow the last file record; the installer ignores them");
    }
    return e;
}

// --- Presentation --------------------------------------------------------------------------

namespace {

struct FlagName {
    bool Second;  // Flags2
    uint32_t Bit;
    const char* Name;
};

const FlagName kFlagNames[] = {
    {false, kFlagNoReinstall, "no-reinstall"},
    {false, kFlagUninstallerShortcut, "uninstaller-shortcut-in-start-menu"},
    {false, kFlagUninstallSupport, "uninstall-support"},
    {false, kFlagAskBeforeFontRemoval, "ask-before-removing-fonts"},
    {false, kFlagPackedPayload, "packed-payload"},
    {false, kFlagAlwaysWriteLog, "always-write-log"},
    {false, kFlagChooseDirectory, "user-chooses-directory"},
    {false, kFlagAutomatic, "automatic"},
    {false, kFlagAutomaticUninstall, "automatic-uninstall"},
    {false, kFlagRemoveWholeDirectory, "uninstall-removes-whole-directory"},
    {false, kFlagReplaceOnReboot, "replace-on-restart"},
    {false, kFlagAddToPath, "add-to-path"},
    {false, kFlagRestartNeeded, "restart-needed"},
    {false, kFlagKeepBackground, "keep-background-for-uninstaller"},
    {false, kFlagMasterProduct, "extends-product"},
    {false, kFlagAskBeforeSharedRemoval, "ask-before-removing-shared-files"},
    {false, kFlagVerifyWrites, "verify-writes"},
    {false, kFlagClearAttributesOnRetry, "clear-attributes-on-retry"},
    {false, kFlagLogEachItem, "log-each-item"},
    {false, kFlagNoCancel, "no-cancel"},
    {false, kFlagNoFinalMessage, "no-final-message"},
    {false, kFlagHidePreInstallBatch, "hide-pre-install-batch"},
    {false, kFlagHidePostInstallBatch, "hide-post-install-batch"},
    {false, kFlagHideExitBatch, "hide-exit-batch"},
    {false, kFlagHideUninstallBatch1, "hide-uninstall-first-batch"},
    {false, kFlagHideUninstallBatch2, "hide-uninstall-last-batch"},
    {false, kFlagNoInstalledQuestion, "no-installed-question"},
    {false, kFlagNoBackgroundWindow, "no-background-window"},
    {false, kFlagConfirmDirectory, "confirm-directory"},
    {true, kFlag2CheckStub, "check-stub"},
    {true, kFlag2DesktopUninstaller, "uninstaller-shortcut-on-desktop"},
    {true, kFlag2ErrorsInAutomatic, "errors-in-automatic-mode"},
    {true, kFlag2CompareVersions, "compare-versions"},
    {true, kFlag2NoNetworkDirectory, "no-network-directory"},
    {true, kFlag2UninstallerShortcutInDir, "uninstaller-shortcut-in-directory"},
    {true, kFlag2FullScreen, "full-screen"},
    {true, kFlag2RestartQuestionInAutomatic, "restart-question-in-automatic-mode"},
    {true, kFlag2KeepTitleInLanguageDialog, "keep-title-while-choosing-language"},
    {true, kFlag2NoWelcome, "no-welcome"},
    {true, kFlag2UpgradeWarning, "upgrade-warning"},
    {true, kFlag2UninstallerRestart, "uninstaller-offers-restart"},
    {true, kFlag2WriteReadmeFiles, "copy-readme"},
    {true, kFlag2WriteLicenseFiles, "copy-license"},
    {true, kFlag2SixtyFourBit, "sixty-four-bit"},
    {true, kFlag2QuietFileStatus, "no-file-names-in-status"},
    {true, kFlag2GrantRights, "grant-rights"},
};

std::vector<std::string> FlagList(uint32_t word, bool second) {
    std::vector<std::string> names;
    uint32_t named = 0;
    for (const FlagName& f : kFlagNames) {
        if (f.Second != second) continue;
        named |= f.Bit;
        if (word & f.Bit) names.push_back(f.Name);
    }
    for (uint32_t bit = 1; bit != 0; bit <<= 1) {
        if ((word & bit) && !(named & bit)) names.push_back(Hex(bit));
    }
    return names;
}

std::string Joined(const std::vector<std::string>& items, const char* separator = ", ") {
    std::string out;
    for (const std::string& s : items) out += (out.empty() ? "" : separator) + s;
    return out;
}

std::string OsList(uint32_t mask) {
    const std::pair<uint32_t, const char*> names[] = {
        {OsWin32s, "win32s"},           {OsWindows95, "windows-95"},   {OsWindows98, "windows-98"},
        {OsWindowsMe, "windows-me"},    {OsNt3, "windows-nt3"},        {OsNt4, "windows-nt4"},
        {OsWindows2000, "windows-2000"}, {OsWindowsXp, "windows-xp"},  {OsWindows2003, "windows-2003"},
        {OsWindowsVista, "windows-vista"}, {OsOther, "other"}};
    std::vector<std::string> out;
    for (const auto& [bit, name] : names) {
        if (mask & bit) out.push_back(name);
    }
    return Joined(out);
}

std::string Colour(uint32_t colorref) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", colorref & 0xFF, colorref >> 8 & 0xFF,
                  colorref >> 16 & 0xFF);
    return text;
}

std::string FlagsOfFile(uint32_t flags) {
    std::vector<std::string> names;
    if (flags & 0x1) names.push_back("desktop-shortcut");
    if (flags & 0x2) names.push_back("start-menu-shortcut");
    switch (flags & 0xC) {
        case 0x4: names.push_back("never"); break;
        case 0x8: names.push_back("if-exists"); break;
        case 0xC: names.push_back("if-missing"); break;
        default: break;
    }
    if (flags & 0x20) names.push_back("permanent");
    if (flags & 0x40) names.push_back("in-uninstall-directory");
    const uint32_t rest = flags & ~0x6Fu;
    if (rest) names.push_back(Hex(rest));
    return Joined(names, " ");
}

std::string AttributesText(uint32_t a) {
    if (a == kKeepFileAttributes) return "keep";
    std::vector<std::string> names;
    const std::pair<uint32_t, const char*> bits[] = {{0x1, "read-only"}, {0x2, "hidden"},
                                                     {0x4, "system"},    {0x20, "archive"},
                                                     {0x100, "temporary"}, {0x1000, "offline"}};
    for (const auto& [bit, name] : bits) {
        if (a & bit) names.push_back(name);
    }
    return names.empty() ? "none" : Joined(names, " ");
}

std::string OneLine(const String& s);

// The names the project file uses for the numbers.
std::string Named(uint32_t value, const std::vector<const char*>& names) {
    return value < names.size() ? names[value] : std::to_string(value);
}
const std::vector<const char*> kProgressPositions = {
    "center", "top-left", "top", "top-right", "bottom-left", "bottom", "bottom-right", "left", "right"};
const std::vector<const char*> kTitlePositions = {"none",        "top-left", "top",         "top-right",
                                                  "bottom-left", "bottom",   "bottom-right"};
const std::vector<const char*> kPlacements = {"stretch", "fit", "multiples", "tile"};

// A settings directory that stays relative goes under the system folder.
std::string Directory(const String& d, const char* under) {
    const std::string text = OneLine(d);
    if (text.empty()) return text;
    const bool absolute = (text.size() >= 3 && text[1] == ':' && text[2] == '\\') ||
                          text.compare(0, 2, "\\\\") == 0 || text[0] == '\\' || text[0] == '%' ||
                          d.StartsWith("<master>", true);
    return absolute ? text : text + "  (under " + under + ")";
}

const char* StatusName(CheckStatus s) {
    switch (s) {
        case CheckStatus::Passed: return "ok";
        case CheckStatus::Warning: return "warning";
        case CheckStatus::Failed: return "FAILED";
    }
    return "";
}

const char* ValueType(uint8_t type) {
    switch (type) {
        case 2: return "expandable";
        case 4: return "number";
        default: return "text";
    }
}

// A stored text on one line: line breaks shown as "\n".
std::string OneLine(const String& s) {
    std::string out = Shown(s);
    std::string result;
    for (size_t i = 0; i < out.size(); ++i) {
        if (out[i] == '\r') continue;
        if (out[i] == '\n') {
            result += "\\n";
        } else {
            result += out[i];
        }
    }
    return result;
}

}  // namespace

void PrintChecks(const ExaminedInstaller& e, std::ostream& out) {
    for (const Check& c : e.Checks) {
        out << "  " << std::left << std::setw(20) << c.Name << std::setw(9) << StatusName(c.Status)
            << c.Detail << "\n";
    }
}

void PrintInstaller(const ExaminedInstaller& e, bool withStrings, std::ostream& out) {
    out << e.Path.u8string() << ": " << Count(e.FileSize) << " bytes\n";
    auto row = [&](const std::string& label, const std::string& value) {
        out << "  " << std::left << std::setw(26) << label << value << "\n";
    };
    if (e.HasHeader) {
        const ArchiveHeader& h = e.Header;
        out << "\nArchive\n";
        row("section", std::to_string(e.Facts.SectionIndex + 1) + " of " +
                           std::to_string(e.Facts.NumberOfSections) + ", " +
                           Count(e.Facts.SizeOfRawData) + " bytes at " + Hex(e.Facts.PointerToRawData));
        char version[16];
        std::snprintf(version, sizeof version, "%u.%02u", h.Version / 100, h.Version % 100);
        row("version", version);
        row("settings", Count(h.SettingsSize) + " bytes, key " + Hex(h.SettingsKey));
        row("stub checksum", Hex(h.StubChecksum));
        row("section data", Count(static_cast<uint32_t>(h.SectionDataSize)) + " bytes");
        row("payload", Count(static_cast<uint32_t>(h.PayloadSize)) + " bytes, checksum " +
                           Hex(h.PayloadChecksum) +
                           (e.PayloadUnpackedSize && e.HasSettings &&
                                    (e.Context->Flags & kFlagPackedPayload)
                                ? ", " + Count(e.PayloadUnpackedSize) + " unpacked"
                                : std::string()));
        row("files", std::to_string(h.FileCount));
    }
    if (e.HasSettings) {
        const InstallContext& c = *e.Context;
        out << "\nSettings\n";
        row("flags", Hex(c.Flags) + (c.Flags ? "  " + Joined(FlagList(c.Flags, false)) : ""));
        row("flags2", Hex(c.Flags2) + (c.Flags2 ? "  " + Joined(FlagList(c.Flags2, true)) : ""));
        row("product name", OneLine(c.ProductName));
        row("product version", OneLine(c.ProductVersion));
        row("publisher", OneLine(c.Publisher));
        row("taskbar text", OneLine(c.TaskbarText));
        row("product registry key", OneLine(c.ProductRegistry));
        row("default directory", Directory(c.DefaultDirectory, "Program Files"));
        row("shared directory", Directory(c.SharedDirectory, "Common Files"));
        row("start menu folder", OneLine(c.ProductStartMenu));
        row("uninstall key", OneLine(c.UninstallKeyName));
        row("uninstall subdirectory", OneLine(c.UninstallSubdirectory));
        row("uninstaller name", OneLine(c.UninstallerName));
        row("uninstaller time", DateText(c.UninstallerTime).empty() ? "none" : DateText(c.UninstallerTime));
        if (c.Flags & kFlagMasterProduct) row("extends product", OneLine(c.MasterProductKey));
        row("minimum upgrade version", OneLine(c.MinimumUpgradeVersion));
        row("password", c.Password.IsEmpty() ? "none" : "set (not shown)");
        row("administrator", c.AdminRequirement == 1   ? "required"
                             : c.AdminRequirement == 2 ? "recommended"
                                                       : "none");
        row("excluded systems", c.OsExclusionMask ? OsList(c.OsExclusionMask) : "none");
        row("progress position", c.ProgressPosition < kProgressPositions.size()
                                     ? Named(c.ProgressPosition, kProgressPositions)
                                     : std::to_string(c.ProgressPosition) + " (as designed)");
        row("minimum phase time", std::to_string(c.MinimumPhaseTime) + " ms");
        row("shortcuts for", c.ShortcutMode == 1 ? "all users" : "the current user");
        row("desktop folder", OneLine(c.DesktopFolder) +
                                  (c.DesktopFolderIcon.IsEmpty()
                                       ? ""
                                       : " (icon of " + Count(static_cast<uint32_t>(c.DesktopFolderIcon.Length())) +
                                             " bytes)"));
        row("payload from file", c.PayloadFromFile ? "yes" : "no");
        row("volume base name", OneLine(c.VolumeBaseName));
        row("first volume number", std::to_string(c.FirstVolumeNumber));
        row("license pages", std::to_string(c.LicenseTexts.Count()));
        row("readme pages", std::to_string(c.ReadmeTexts.Count()));
        if (c.UninstallerPatch.Offset > 0) {
            row("uninstaller patch", std::to_string(c.UninstallerPatch.Bytes.Length()) +
                                         " bytes at " + Hex(static_cast<uint32_t>(c.UninstallerPatch.Offset)));
        }

        out << "\nBackground\n";
        row("colours", "top " + Colour(c.TopColor) + ", bottom " + Colour(c.BottomColor) +
                           (c.MonoColor ? " (one colour)" : ""));
        row("title", "colour " + Colour(c.TitleColor) + ", shadow " + std::to_string(c.TitleShadow) +
                         ", position " + Named(c.TitlePosition, kTitlePositions) + ", font \"" +
                         OneLine(c.TitleFont) + "\"");
        row("bitmap", c.BackgroundBitmap.IsEmpty()
                          ? "none"
                          : Count(static_cast<uint32_t>(c.BackgroundBitmap.Length())) + " bytes, size " +
                                std::to_string(c.BitmapSize) + "%, placement " +
                                Named(c.StretchMode, kPlacements));

        const std::pair<const char*, const String*> batches[] = {
            {"pre-install batch", &c.PreInstallBatch},   {"post-install batch", &c.PostInstallBatch},
            {"exit batch", &c.ExitBatch},                {"uninstall first batch", &c.UninstallBatch1},
            {"uninstall last batch", &c.UninstallBatch2}};
        bool anyBatch = false;
        for (const auto& [name, text] : batches) anyBatch = anyBatch || !text->IsEmpty();
        if (anyBatch) {
            out << "\nBatches\n";
            for (const auto& [name, text] : batches) {
                if (!text->IsEmpty()) row(name, OneLine(*text));
            }
        }
        if (c.FileDeletions.Count() > 0) {
            out << "\nDeletions (" << c.FileDeletions.Count() << ")\n";
            for (int32_t i = 0; i < c.FileDeletions.Count(); ++i) {
                const FileDeletion& d = c.FileDeletions[i];
                out << "  " << OneLine(d.Specification);
                if (d.Condition >= 1 && d.Condition <= 6) {
                    const char* what[] = {"", "modified on", "modified since", "modified until",
                                          "size", "size at least", "size at most"};
                    out << "  (" << what[d.Condition] << " " << OneLine(d.ConditionValue) << ")";
                }
                if (d.Flags & 0x2) out << "  at restart if in use";
                out << "\n";
            }
        }
        if (c.Shortcuts.Count() > 0) {
            out << "\nShortcuts (" << c.Shortcuts.Count() << ")\n";
            for (int32_t i = 0; i < c.Shortcuts.Count(); ++i) {
                const ShortcutEntry& s = c.Shortcuts[i];
                std::vector<std::string> where;
                if (s.OnDesktop) where.push_back("desktop");
                if (s.InStartMenu) where.push_back("start menu");
                if (s.InStartup) where.push_back("startup");
                out << "  \"" << OneLine(s.Name) << "\" -> " << OneLine(s.Target);
                if (!s.Arguments.IsEmpty()) out << " " << OneLine(s.Arguments);
                out << "  [" << Joined(where) << (s.Kept ? ", kept" : "") << "]\n";
            }
        }
        if (c.FileAssociations.Count() > 0) {
            out << "\nAssociations (" << c.FileAssociations.Count() << ")\n";
            for (int32_t i = 0; i < c.FileAssociations.Count(); ++i) {
                const FileAssociation& a = c.FileAssociations[i];
                out << "  " << OneLine(a.Extension) << " -> " << OneLine(a.FileType) << " \""
                    << OneLine(a.Label) << "\", " << OneLine(a.Verb) << ": " << OneLine(a.Command);
                if (!a.Language.IsEmpty()) out << "  (only in " << OneLine(a.Language) << ")";
                out << "\n";
            }
        }
        if (c.UninstallValues.Count() > 0) {
            out << "\nUninstall values (" << c.UninstallValues.Count() << ")\n";
            for (int32_t i = 0; i < c.UninstallValues.Count(); ++i) {
                const UninstallData& v = c.UninstallValues[i];
                out << "  " << OneLine(v.Name) << " (" << ValueType(v.Type) << ") = " << OneLine(v.Data)
                    << "\n";
            }
        }

        const StringTable& t = *e.Strings;
        out << "\nLanguages (" << t.LanguageCount() << ", " << t.StringCount() << " strings each)\n";
        for (int32_t l = 0; l < t.LanguageCount(); ++l) {
            out << "  " << OneLine(t.LanguageName(l))
                << (l == t.CurrentLanguage() ? "  (shown first)" : "") << "\n";
            if (!withStrings) continue;
            for (int32_t n = 0; n < t.StringCount(); ++n) {
                const String* text = t.Stored(n, l);
                out << "    " << std::right << std::setw(3) << n << std::left << "  "
                    << (text ? OneLine(*text) : std::string()) << "\n";
            }
        }
    }
    if (e.HasPayload) {
        out << "\nFiles (" << e.Files.size() << ")\n";
        for (const ExaminedFile& f : e.Files) {
            out << "  " << std::left << std::setw(17) << KindName(f.Kind) << std::right
                << std::setw(12) << Count(f.Size) << "  " << std::left << std::setw(19)
                << (DateText(f.LastWriteTime).empty() ? "no date" : DateText(f.LastWriteTime)) << "  "
                << Shown(f.Name);
            if (!f.Destination.empty()) out << " -> " << Shown(f.Destination);
            std::vector<std::string> extra;
            if (!f.Label.empty()) extra.push_back("label \"" + Shown(f.Label) + "\"");
            const std::string flags = FlagsOfFile(f.FileFlags);
            if (!flags.empty()) extra.push_back(flags);
            if (f.Attributes != kKeepFileAttributes) extra.push_back("attributes " + AttributesText(f.Attributes));
            if (!extra.empty()) out << "  (" << Joined(extra) << ")";
            out << "\n";
        }
    }
    out << "\nChecks\n";
    PrintChecks(e, out);
}

std::string InstallerJson(const ExaminedInstaller& e) {
    using nlohmann::json;
    json j;
    j["file"] = e.Path.u8string();
    j["size"] = e.FileSize;
    const char* results[] = {"complete", "unreadable", "no-archive", "damaged", "volume-missing"};
    j["result"] = results[static_cast<int>(e.Result)];
    json checks = json::array();
    for (const Check& c : e.Checks) {
        json x = {{"name", c.Name}, {"status", StatusName(c.Status)}, {"detail", c.Detail}};
        if (c.Code) x["code"] = c.Code;
        checks.push_back(x);
    }
    j["checks"] = checks;
    if (e.HasHeader) {
        const ArchiveHeader& h = e.Header;
        j["section"] = {{"index", e.Facts.SectionIndex},
                        {"count", e.Facts.NumberOfSections},
                        {"file_offset", e.Facts.PointerToRawData},
                        {"raw_size", e.Facts.SizeOfRawData},
                        {"virtual_size", e.Facts.VirtualSize}};
        json sizes = json::array();
        for (int32_t i = 0; i < h.FileSizes.Count(); ++i) sizes.push_back(h.FileSizes[i]);
        j["header"] = {{"magic", h.Magic},
                       {"version", h.Version},
                       {"settings_size", h.SettingsSize},
                       {"settings_key", h.SettingsKey},
                       {"stub_checksum", h.StubChecksum},
                       {"section_data_size", h.SectionDataSize},
                       {"file_count", h.FileCount},
                       {"payload_size", h.PayloadSize},
                       {"payload_checksum", h.PayloadChecksum},
                       {"file_sizes", sizes}};
    }
    auto date = [](const DateTime& d) -> json {
        if (!d.HasDate()) return nullptr;
        return DateText(d);
    };
    if (e.HasSettings) {
        const InstallContext& c = *e.Context;
        json s;
        s["flags"] = c.Flags;
        s["flags_names"] = FlagList(c.Flags, false);
        s["flags2"] = c.Flags2;
        s["flags2_names"] = FlagList(c.Flags2, true);
        s["taskbar_text"] = Shown(c.TaskbarText);
        s["progress_position"] = c.ProgressPosition;
        s["minimum_phase_time"] = c.MinimumPhaseTime;
        s["shortcut_mode"] = c.ShortcutMode;
        s["uninstaller_time"] = date(c.UninstallerTime);
        s["publisher"] = Shown(c.Publisher);
        s["product_name"] = Shown(c.ProductName);
        s["shared_directory"] = Shown(c.SharedDirectory);
        s["product_start_menu"] = Shown(c.ProductStartMenu);
        s["default_directory"] = Shown(c.DefaultDirectory);
        s["product_version"] = Shown(c.ProductVersion);
        s["product_registry"] = Shown(c.ProductRegistry);
        s["bitmap_size"] = c.BitmapSize;
        s["stretch_mode"] = c.StretchMode;
        json license = json::array();
        for (int32_t i = 0; i < c.LicenseTexts.Count(); ++i) license.push_back(Shown(c.LicenseTexts[i]));
        json readme = json::array();
        for (int32_t i = 0; i < c.ReadmeTexts.Count(); ++i) readme.push_back(Shown(c.ReadmeTexts[i]));
        s["license_texts"] = license;
        s["readme_texts"] = readme;
        s["uninstall_subdirectory"] = Shown(c.UninstallSubdirectory);
        s["volume_base_name"] = Shown(c.VolumeBaseName);
        s["uninstaller_name"] = Shown(c.UninstallerName);
        s["uninstall_key_name"] = Shown(c.UninstallKeyName);
        s["title_color"] = Colour(c.TitleColor);
        s["title_shadow"] = c.TitleShadow;
        s["title_position"] = c.TitlePosition;
        s["title_font"] = Shown(c.TitleFont);
        s["top_color"] = Colour(c.TopColor);
        s["bottom_color"] = Colour(c.BottomColor);
        s["mono_color"] = c.MonoColor;
        s["background_bitmap_size"] = c.BackgroundBitmap.Length();
        if (c.Flags & kFlagMasterProduct) s["master_product_key"] = Shown(c.MasterProductKey);
        s["desktop_folder"] = Shown(c.DesktopFolder);
        s["desktop_folder_icon_size"] = c.DesktopFolderIcon.Length();
        s["pre_install_batch"] = Shown(c.PreInstallBatch);
        s["post_install_batch"] = Shown(c.PostInstallBatch);
        s["exit_batch"] = Shown(c.ExitBatch);
        s["uninstall_batch1"] = Shown(c.UninstallBatch1);
        s["uninstall_batch2"] = Shown(c.UninstallBatch2);
        std::string record;
        for (uint8_t b : c.DateRecord.Bytes) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02X", b);
            record += hex;
        }
        s["date_record"] = record;  // carried, not acted upon
        s["os_exclusion_mask"] = c.OsExclusionMask;
        s["payload_from_file"] = c.PayloadFromFile;
        s["admin_requirement"] = c.AdminRequirement;
        s["first_volume_number"] = c.FirstVolumeNumber;
        s["minimum_upgrade_version"] = Shown(c.MinimumUpgradeVersion);
        // The password itself is never shown.
        s["password_set"] = !c.Password.IsEmpty();
        if (c.Flags & kFlagUninstallSupport) {
            s["uninstaller_patch"] = {{"offset", c.UninstallerPatch.Offset},
                                      {"length", c.UninstallerPatch.Bytes.Length()}};
        }
        json deletions = json::array();
        for (int32_t i = 0; i < c.FileDeletions.Count(); ++i) {
            const FileDeletion& d = c.FileDeletions[i];
            deletions.push_back({{"specification", Shown(d.Specification)},
                                 {"condition", d.Condition},
                                 {"condition_value", Shown(d.ConditionValue)},
                                 {"flags", d.Flags}});
        }
        s["file_deletions"] = deletions;
        json associations = json::array();
        for (int32_t i = 0; i < c.FileAssociations.Count(); ++i) {
            const FileAssociation& a = c.FileAssociations[i];
            associations.push_back({{"options", a.Options},         {"extension", Shown(a.Extension)},
                                    {"file_type", Shown(a.FileType)}, {"label", Shown(a.Label)},
                                    {"verb", Shown(a.Verb)},        {"verb_label", Shown(a.VerbLabel)},
                                    {"command", Shown(a.Command)},  {"language", Shown(a.Language)},
                                    {"icon", Shown(a.Icon)}});
        }
        s["file_associations"] = associations;
        json shortcuts = json::array();
        for (int32_t i = 0; i < c.Shortcuts.Count(); ++i) {
            const ShortcutEntry& x = c.Shortcuts[i];
            shortcuts.push_back({{"target", Shown(x.Target)},
                                 {"name", Shown(x.Name)},
                                 {"icon", Shown(x.Icon)},
                                 {"arguments", Shown(x.Arguments)},
                                 {"working_directory", Shown(x.WorkingDirectory)},
                                 {"on_desktop", x.OnDesktop != 0},
                                 {"in_start_menu", x.InStartMenu != 0},
                                 {"in_startup", x.InStartup != 0},
                                 {"kept", x.Kept != 0}});
        }
        s["shortcuts"] = shortcuts;
        json values = json::array();
        for (int32_t i = 0; i < c.UninstallValues.Count(); ++i) {
            const UninstallData& v = c.UninstallValues[i];
            values.push_back({{"name", Shown(v.Name)}, {"type", v.Type}, {"data", Shown(v.Data)}});
        }
        s["uninstall_values"] = values;
        j["settings"] = s;

        const StringTable& t = *e.Strings;
        json languages = json::array();
        for (int32_t l = 0; l < t.LanguageCount(); ++l) {
            json strings = json::array();
            for (int32_t n = 0; n < t.StringCount(); ++n) {
                const String* text = t.Stored(n, l);
                strings.push_back(text ? Shown(*text) : std::string());
            }
            languages.push_back({{"name", Shown(t.LanguageName(l))}, {"strings", strings}});
        }
        j["languages"] = languages;
        j["current_language"] = t.CurrentLanguage();
    }
    if (e.HasPayload) {
        json files = json::array();
        for (const ExaminedFile& f : e.Files) {
            files.push_back({{"name", Shown(f.Name)},
                             {"kind", f.Kind},
                             {"kind_name", KindName(f.Kind)},
                             {"file_flags", f.FileFlags},
                             {"attributes", f.Attributes},
                             {"size", f.Size},
                             {"checksum", f.DataChecksum},
                             {"last_write_time", date(f.LastWriteTime)},
                             {"label", Shown(f.Label)},
                             {"shortcut_icon", Shown(f.ShortcutIcon)},
                             {"arguments", Shown(f.Arguments)},
                             {"destination", Shown(f.Destination)},
                             {"working_directory", Shown(f.WorkingDirectory)}});
        }
        j["files"] = files;
        json volumes = json::array();
        for (const ExaminedVolume& v : e.Volumes) {
            volumes.push_back({{"file", v.Path.filename().u8string()}, {"size", v.Size}});
        }
        j["volumes"] = volumes;
    }
    return j.dump(2) + "\n";
}

// --- Extraction ----------------------------------------------------------------------------

namespace {

bool StartsWithNoCase(const std::string& s, size_t at, const std::string& prefix) {
    if (s.size() - at < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(s[at + i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i]))) {
            return false;
        }
    }
    return true;
}

// Extraction folders are written "@@name" while a path is worked out; "@@"
// alone is the installation folder.
std::string ReplaceVariables(const std::string& text, const std::string& uninstallDirectory) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        bool replaced = false;
        if (text[i] == '%') {
            for (int v = 0; v < kPathVariableCount; ++v) {
                const std::string placeholder = PathVariablePlaceholder(static_cast<PathVariable>(v));
                if (!StartsWithNoCase(text, i, placeholder)) continue;
                const std::string name = placeholder.substr(1, placeholder.size() - 2);
                const PathVariable variable = static_cast<PathVariable>(v);
                out += variable == PathVariable::InstallDir     ? "@@"
                       : variable == PathVariable::UninstallDir ? uninstallDirectory
                       : variable == PathVariable::SharedDir    ? "@@shared"
                       : variable == PathVariable::FontDir      ? "@@fonts"
                       : variable == PathVariable::SystemDir    ? "@@system"
                                                                : "@@" + name;
                i += placeholder.size();
                replaced = true;
                break;
            }
        }
        if (!replaced) out += text[i++];
    }
    return out;
}

// The installer's "make absolute" on the extraction folders.
std::string Absolute(const std::string& path, const std::string& against) {
    if (path.compare(0, 2, "@@") == 0) return path;
    if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') return "@@network" + path.substr(1);
    if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') {
        const std::string rest = path.substr(2);
        return "@@drive-" + std::string(1, static_cast<char>(std::toupper(path[0]))) +
               (rest.empty() || rest[0] == '\\' ? rest : "\\" + rest);
    }
    if (!path.empty() && path[0] == '\\') return "@@install-drive" + path;
    return against + "\\" + path;
}

}  // namespace

std::string ExtractedPath(const ExaminedFile& f, const InstallContext& c) {
    const std::string subdirectory = Std(c.UninstallSubdirectory);
    const std::string uninstall = subdirectory.empty() ? "@@" : Absolute(subdirectory, "@@");
    std::string name = f.Name;
    std::string destination = f.Destination;
    if (!destination.empty() && destination.find('\\') == std::string::npos) {
        name = destination;
        destination.clear();
    }
    std::string path;
    if (!destination.empty()) {
        path = Absolute(ReplaceVariables(destination, uninstall), f.Kind == 1 ? "@@shared" : "@@");
        if (path.back() == '\\') {
            const size_t slash = name.find_last_of('\\');
            path += slash == std::string::npos ? name : name.substr(slash + 1);
        }
    } else if (f.FileFlags & 0x40) {
        path = uninstall + "\\" + name;
    } else {
        const char* folder = f.Kind == 1 ? "@@shared" : f.Kind == 4 ? "@@fonts"
                             : (f.Kind >= 6 && f.Kind <= 8) ? "@@system"
                                                             : "@@";
        path = std::string(folder) + "\\" + name;
    }

    // Into components below the extraction folder; ".." may not climb out.
    std::vector<std::string> parts;
    std::string current;
    auto flush = [&]() -> bool {
        if (current.empty() || current == ".") {
        } else if (current == "..") {
            if (parts.size() <= 1) return false;
            parts.pop_back();
        } else {
            parts.push_back(current);
        }
        current.clear();
        return true;
    };
    const std::string rest = path.substr(2);  // after "@@"
    const size_t first = rest.find('\\');
    parts.push_back(rest.substr(0, first));  // "" for the installation folder
    for (size_t i = first == std::string::npos ? rest.size() : first + 1; i <= rest.size(); ++i) {
        if (i == rest.size() || rest[i] == '\\' || rest[i] == '/') {
            if (!flush()) return "";
        } else {
            current += rest[i];
        }
    }
    std::string out = parts[0].empty() ? "" : "@" + parts[0];
    for (size_t i = 1; i < parts.size(); ++i) out += (out.empty() ? "" : "/") + parts[i];
    if (parts.size() < 2) return "";
    return out;
}

ExtractResult ExtractFiles(const ExaminedInstaller& e, const fs::path& directory, std::ostream& log) {
    ExtractResult result;
    for (const ExaminedFile& f : e.Files) {
        const std::string relative = FromInstallerText(ExtractedPath(f, *e.Context));
        if (relative.empty()) {
            result.Problems.push_back("\"" + Shown(f.Name) + "\" would be written outside the folder; skipped");
            continue;
        }
        const fs::path target = directory / fs::u8path(relative);
        std::error_code ec;
        fs::create_directories(target.parent_path(), ec);
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(f.Data.data()), static_cast<std::streamsize>(f.Data.size()));
        out.close();
        if (!out) {
            result.Problems.push_back("\"" + target.u8string() + "\" cannot be written");
            continue;
        }
        // The time the installer gives the file, read as local time.
        if (f.LastWriteTime.HasDate()) {
            std::tm tm{};
            tm.tm_year = f.LastWriteTime.Year - 1900;
            tm.tm_mon = f.LastWriteTime.Month - 1;
            tm.tm_mday = f.LastWriteTime.Day;
            if (f.LastWriteTime.HasTime()) {
                tm.tm_hour = f.LastWriteTime.Hour;
                tm.tm_min = f.LastWriteTime.Minute;
                tm.tm_sec = f.LastWriteTime.Second;
            }
            tm.tm_isdst = -1;
            const std::time_t when = std::mktime(&tm);
            if (when != static_cast<std::time_t>(-1)) {
                struct utimbuf times {};
                times.actime = when;
                times.modtime = when;
                ::utime(target.string().c_str(), &times);
            }
        }
        log << "  " << relative << "\n";
        ++result.Written;
    }
    return result;
}

}  // namespace veltpack

// Reading a built installer the way the installer reads itself, each step
// a check (see examine.h), and `veltpack verify`, which prints the checks.
#include "commands/examine.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <optional>

#include "archive/codec.h"
#include "archive/lzma_block.h"
#include "archive/payload.h"
#include "archive/settings.h"
#include "archive/settings_layout.h"
#include "commands/display.h"
#include "core/checksum.h"
#include "core/record_name_rules.h"
#include "core/settings_flags.h"
#include "pe/icons.h"
#include "pe/pe_image.h"
#include "pe/resources.h"
#include "project/code_page.h"
#include "project/variables.h"
#include "writer/sha256.h"

namespace fs = std::filesystem;

namespace veltpack {

namespace {

int Code(ExitCode c) { return static_cast<int>(c); }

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
        case kCorruptVolumeDigest:
            return "a volume file's SHA-256 differs from the one recorded in the installer: it "
                   "was changed or belongs to another build";
        case kCorruptNoDigestService: return "the system cannot compute SHA-256 digests";
        case kCorruptSettingsAdditions:
            return "the additions behind the settings block's end marker are malformed";
        case kCorruptPayloadUnpack: return "the payload does not unpack into its file records";
        case kCorruptRecordName: return "a file record has no name";
        case kCorruptRecordNegative: return "a file record's size is negative";
        case kCorruptRecordTooLarge: return "a file record's size is above 1 GiB";
        case kCorruptRecordUnsafeName: return "a file's name would place it outside its folder";
        case kCorruptFileChecksum: return "a file's checksum differs";
        case kCorruptDestinationKind: return "a file record has an unknown kind";
        // Catches every code without a text above, so CodeText has a sentence for whatever number
        // a reader returns.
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
    // Nothing is switched here, so there is no state to keep: the null is a placeholder, and true
    // lets the reader carry on.
    bool DisableRedirection(void*& saved) override {
        saved = nullptr;
        return true;
    }
    String ProgramFilesFolder() override { return String(); }
    String CommonFilesFolder() override { return String(); }
    String UserProgramsFolder() override { return String(); }
    String WindowsDirectory() override { return String(); }
    void ExpandPathVariables(String&) override {}
};

// The installer's file from memory, and its volume files from the folder
// beside it. Prompts are answered with Cancel, and what the installer would
// have asked for is kept for the report.
class FolderPayloadSystem : public PayloadSystem {
public:
    // The installer's bytes are held by reference, not copied, so the vector must outlive this
    // object and must not be resized while it is in use. ExamineInstaller keeps both as locals,
    // with the bytes declared first.
    FolderPayloadSystem(const std::vector<uint8_t>& installer, fs::path directory)
        : installer_(installer), directory_(std::move(directory)) {}

    int64_t InstallerSize() override { return static_cast<int64_t>(installer_.size()); }
    bool ReadInstaller(uint32_t offset, void* into, int32_t count) override {
        // The sum is made in 64 bits: offset 0xFFFFFFF0 with count 0x20 would wrap to 0x10 in 32
        // bits and pass. A negative count is refused before the cast would turn it into a huge
        // one.
        if (count < 0 || uint64_t{offset} + static_cast<uint64_t>(count) > installer_.size()) return false;
        std::memcpy(into, installer_.data() + offset, static_cast<size_t>(count));
        return true;
    }

    bool OpenVolume(const String& path) override {
        // The installer joins its own folder and the name with a backslash.
        std::string name = Std(path);
        // What stands before the last slash is dropped, so "C:\setup\data.002" becomes "data.002"
        // and is looked for in directory_. A name without a slash is used whole.
        const size_t slash = name.find_last_of("\\/");
        if (slash != std::string::npos) name.erase(0, slash + 1);
        current_ = directory_ / fs::u8path(FromInstallerText(name));
        volume_.close();
        // An earlier short read, or close() with no file open, leaves the stream's fail bit set.
        // It is dropped here so that opened_ tells about this open alone.
        volume_.clear();
        volume_.open(current_, std::ios::binary);
        opened_ = static_cast<bool>(volume_);
        // Both values belong to one volume. Left over from the previous one, the number would
        // appear in the wrong message and CloseVolume would list a volume whose data was not read.
        number_.reset();
        dataRead_ = false;
        return opened_;
    }
    int64_t VolumeSize() override {
        std::error_code ec;
        // The overload with an error code does not throw: a missing file gives -1, which the
        // loader receives as the size.
        const uintmax_t size = fs::file_size(current_, ec);
        return ec ? -1 : static_cast<int64_t>(size);
    }
    bool ReadVolume(void* into, int32_t count) override {
        volume_.read(static_cast<char*>(into), count);
        const bool ok = volume_.gcount() == count;
        // The first successful read of four bytes in a volume is taken as its number, lowest byte
        // first: 02 00 00 00 gives 2. Every other successful read counts as payload data. The
        // number serves only the message in PromptForVolume. The top byte is widened before the
        // shift, because 0x80 << 24 does not fit a signed int.
        if (ok && !number_ && count == 4) {
            const uint8_t* b = static_cast<const uint8_t*>(into);
            number_ = b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
        } else if (ok) {
            dataRead_ = true;
        }
        return ok;
    }
    bool Sha256(const uint8_t* head, int32_t headCount, const uint8_t* rest, int32_t restCount,
                uint8_t* digest) override {
        // The qualified name is needed: inside this class, plain Sha256 means the method, which
        // hides the hashing class of the same name.
        veltpack::Sha256 hash;
        hash.Add(head, static_cast<size_t>(headCount));
        hash.Add(rest, static_cast<size_t>(restCount));
        const Sha256Digest result = hash.Finish();
        std::memcpy(digest, result.data(), result.size());
        return true;
    }
    void CloseVolume() override {
        // Only a volume that gave data is listed, so one that was turned down after its number
        // does not appear among those read. Clearing dataRead_ below keeps a second close from
        // listing the same volume twice. The list is in closing order, which ExamineInstaller
        // relies on when it names the last one.
        if (dataRead_) read_.push_back({current_, static_cast<uint64_t>(VolumeSize())});
        volume_.close();
        dataRead_ = false;
    }

    String Text(int) override { return String(); }
    bool PromptForVolume(const String&) override {
        // The first problem is kept and later prompts do not replace it. opened_ records whether
        // the last open succeeded, not whether the file is still open, so it tells a missing file
        // from an unsuitable one even after CloseVolume.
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

// Records a check and lets a failure turn Complete into Damaged. Any other Result stays as it is,
// and a warning changes nothing. Code 0 means that the installer has no error code for the
// finding.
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
        // Also the answer for 2 and 3, which have no name here, so the result is never null.
        default: return "unknown";
    }
}

// Works from the outside in: section, header, settings, payload, records. Most failures return at
// once, because the next step needs what the failed one would have given; what was filled in
// before stays in the result. Callers must therefore look at HasHeader, HasSettings and HasPayload
// before using the parts these stand for, and not at Result alone. With keepData false the files
// are still read and checked, but their contents are not returned.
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
    // The size is tested first, so that the two bytes exist even for an empty file. 0x40 is the
    // length of the DOS header that "MZ" begins.
    if (bytes.size() < 0x40 || bytes[0] != 'M' || bytes[1] != 'Z') {
        e.Result = Examined::NoArchive;
        e.Checks.push_back({"archive section", CheckStatus::Failed,
                            "the file is not a Windows program, so it is no installer", 0});
        return e;
    }

    // The section, found as the installer finds it.
    LocatedSection located;
    // An exception here becomes a failed check and Damaged, which keeps the promise that a damaged
    // installer makes nothing throw.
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
    // SectionIndex counts from zero and people count from one: index 4 of 6 sections is shown as
    // "section 5 of 6".
    Add(e, "archive section", CheckStatus::Passed,
        "section " + std::to_string(e.Facts.SectionIndex + 1) + " of " +
            std::to_string(e.Facts.NumberOfSections) + ", " + Count(e.Facts.SizeOfRawData) +
            " bytes at file offset " + Hex(e.Facts.PointerToRawData));

    // The settings block and the payload layout below hold plain pointers into this vector, so it
    // must stay alive and keep its size until the payload has been loaded.
    std::vector<uint8_t> mapped;
    try {
        mapped = MappedSectionBytes(bytes, e.Facts);
    } catch (const std::exception& x) {
        Add(e, "archive section", CheckStatus::Failed, x.what());
        return e;
    }
    const HeaderResult header =
        ReadArchiveHeader(mapped.data(), static_cast<uint32_t>(mapped.size()), e.Header);
    // Kept apart from Corrupt because a refused version has no error code to show. The message
    // reads the version from e.Header, although HasHeader is still false at this point.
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
    try {
        // As shown: a manifest is outside input, and its level may hold any bytes.
        e.ExecutionLevel = Printable(Shown(ManifestExecutionLevel(ManifestText(bytes))));
    } catch (const ArchiveBuildError&) {
        // No manifest: Windows runs the program with the rights of its user.
    }
    try {
        if (std::optional<std::vector<IconImage>> icon = ProgramIcon(bytes)) e.Icon = std::move(*icon);
    } catch (const ArchiveBuildError&) {
        // Damaged resources: shown as no icon; the installer does not read them.
    }
    Add(e, "archive header", CheckStatus::Passed,
        std::to_string(e.Header.FileCount) + " files, " + Count(static_cast<uint32_t>(e.Header.PayloadSize)) +
            " payload bytes");

    // The program in front of the archive: the installer compares it only
    // with Flags2 0x1, read from the settings below; the result is given
    // here and weighed there.
    const uint32_t front = e.Facts.PointerToRawData;
    const uint32_t stub = BlockChecksum(bytes.data(), static_cast<int32_t>(front));
    const bool stubSame = stub == e.Header.StubChecksum;
    // Signing sets the headers' CheckSum and certificate entry after the
    // build; with those two cleared, a signed program part is as built.
    bool isSigned = false;
    bool sameUnsigned = false;
    if (!stubSame) {
        std::optional<HeaderPatch> patch;
        try {
            // If this throws, patch stays empty and both flags stay false, so the change is
            // reported below as one that signing does not explain.
            patch = UnsignedHeaderPatch(bytes);
        } catch (const ArchiveBuildError&) {
        }
        // The patch must end within the front part, or the copy below would write past
        // unsignedFront. It must also have at least 8 bytes, or the loop would start before the
        // patch.
        if (patch && patch->Offset + patch->Bytes.size() <= front && patch->Bytes.size() >= 8) {
            const size_t entryEnd = patch->Offset + patch->Bytes.size();
            // The last 8 bytes of the patched range are the certificate entry. The file's own
            // bytes are looked at, not the patch's: one that is not zero means that the file is
            // signed.
            for (size_t i = entryEnd - 8; i < entryEnd; ++i) isSigned = isSigned || bytes[i] != 0;
            if (isSigned) {
                // The patch goes into a copy, because bytes is still the source from which the
                // payload is read. If the copy's checksum equals the recorded one, signing
                // accounts for the whole difference.
                std::vector<uint8_t> unsignedFront(bytes.begin(), bytes.begin() + front);
                std::copy(patch->Bytes.begin(), patch->Bytes.end(),
                          unsignedFront.begin() + patch->Offset);
                sameUnsigned = BlockChecksum(unsignedFront.data(), static_cast<int32_t>(front)) ==
                               e.Header.StubChecksum;
            }
        }
    }

    // The settings.
    e.Context = std::make_unique<InstallContext>();
    e.Strings = std::make_unique<StringTable>();
    SettingsBlock block;
    block.Bytes = mapped.data() + e.Header.SettingsOffset;
    block.Size = e.Header.SettingsSize;
    // This value has two uses: it is the key that Scramble takes below, and it is shown as the
    // checksum in the settings check.
    block.Key = e.Header.SettingsKey;
    block.InstallerFileSize = e.Facts.FileSize;
    NeutralEnvironment environment;
    const SettingsResult settings = ReadSettings(block, *e.Context, *e.Strings, environment);
    // ReadSettings does not hand out the unpacked block, so it is unpacked a second time here, in
    // the order the stored form requires: Scramble with the key, then Unpack. If that fails,
    // Variables stays empty and no check is added.
    if (settings.Outcome != SettingsOutcome::Corrupt) {
        // The builder's record behind the fields, which the installer skips.
        String unpacked;
        unpacked.Assign(reinterpret_cast<const char*>(block.Bytes),
                        static_cast<int32_t>(block.Size));
        Scramble(unpacked, block.Key);
        if (Unpack(unpacked)) {
            const uint8_t* at = reinterpret_cast<const uint8_t*>(unpacked.Data());
            e.Variables = ReadVariableRecord(
                std::vector<uint8_t>(at, at + static_cast<size_t>(unpacked.Length())));
        }
    }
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
    // The order of the cases decides the verdict. With the flag set, the installer itself would
    // stop, so any difference fails with its code, even one made by signing. With the flag clear,
    // a difference explained by signing passes, and any other fails without a code. No case
    // returns: the payload is still examined, but a failure here leaves Result at Damaged.
    if (stubSame) {
        Add(e, "stub checksum", CheckStatus::Passed, "the program in front of the archive is as built");
    } else if (stubChecked) {
        Add(e, "stub checksum", CheckStatus::Failed,
            "the program in front of the archive was changed since the build; " +
                CodeText(kCorruptStubChecksum),
            kCorruptStubChecksum);
    } else if (sameUnsigned) {
        Add(e, "stub checksum", CheckStatus::Passed,
            "the program in front of the archive is as built; signing set only its checksum "
            "and certificate entry");
    } else {
        Add(e, "stub checksum", CheckStatus::Failed,
            std::string("the program in front of the archive was changed since the build") +
                (isSigned ? ", beyond what signing changes" : "") +
                "; the installer does not check it, but it would run a program that is not the "
                "one built");
    }

    // The payload, with its volumes.
    if (e.Header.PayloadSize > kMaxPayloadBlock) {
        Add(e, "payload", CheckStatus::Failed,
            "the payload of " + Count(static_cast<uint32_t>(e.Header.PayloadSize)) +
                " bytes is larger than the installer can hold");
        return e;
    }
    // A bare "setup.exe" has an empty parent path; made absolute first, it gives the current
    // folder, where the volumes are then looked for.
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
    // The archive version selects LZMA, while a settings flag says whether the payload is packed
    // at all; the two are passed on separately.
    layout.Lzma = e.Header.Version == kLzmaArchiveVersion;
    layout.FirstVolumeNumber = e.Context->FirstVolumeNumber;
    layout.VolumeBaseName = e.Context->VolumeBaseName;
    const String& digests = e.Context->VolumeDigests;
    if (!digests.IsEmpty()) {
        // The pointer leads into the string held by e.Context, which must not change while the
        // payload loads. The count is a whole division, so bytes too few for another digest are
        // not counted. Without digests the pointer stays null, which is tested again below.
        layout.VolumeDigests = reinterpret_cast<const uint8_t*>(digests.Data());
        layout.VolumeDigestCount = digests.Length() / kVolumeDigestSize;
    }
    LoadedPayload payload;
    const PayloadResult loaded = LoadPayloadBlock(layout, system, payload);
    // Taken before the outcome is looked at, so that volumes read ahead of a failure are reported
    // too.
    e.Volumes = system.Read();
    // A payload held entirely in the installer opens no volumes, so it gets no volume lines at
    // all. A cancelled load enters even with an empty list, because the first volume may be the
    // missing one.
    if (!e.Volumes.empty() || loaded.Outcome == PayloadOutcome::Cancelled) {
        std::string names;
        for (const ExaminedVolume& v : e.Volumes) {
            names += (names.empty() ? "" : ", ") + v.Path.filename().u8string();
        }
        if (loaded.Outcome == PayloadOutcome::Cancelled) {
            e.Checks.push_back({"volume files", CheckStatus::Failed, system.Problem(), 0});
            // Set directly and not through Add, so that the missing volume decides the exit code
            // even when the stub check has already set Damaged.
            e.Result = Examined::VolumeMissing;
            return e;
        }
        Add(e, "volume files", CheckStatus::Passed, std::to_string(e.Volumes.size()) + " read: " + names);
        // Holds back the "matches" line when digests failed or could not be computed. The failure
        // itself is added further down: a differing digest has a branch of its own, and a missing
        // digest service goes through the general one for corrupt payloads.
        const bool digestFailed = loaded.Outcome == PayloadOutcome::Corrupt &&
                                  (loaded.Code == kCorruptVolumeDigest ||
                                   loaded.Code == kCorruptNoDigestService);
        if (!layout.VolumeDigests) {
            Add(e, "volume digests", CheckStatus::Warning,
                "none recorded (an installer of an older build): the volumes' content is "
                "checked only by sums that changed bytes can keep");
        } else if (!digestFailed) {
            Add(e, "volume digests", CheckStatus::Passed,
                "the SHA-256 of each of the " + std::to_string(e.Volumes.size()) +
                    " volumes matches the one the installer records");
        }
    }
    if (loaded.Outcome == PayloadOutcome::ReadFailed) {
        Add(e, "payload", CheckStatus::Failed, "the installer file ends before its payload");
        return e;
    }
    if (loaded.Outcome == PayloadOutcome::Corrupt && loaded.Code == kCorruptVolumeDigest) {
        // The volume last read is the one whose digest differs.
        const std::string volume = e.Volumes.empty() ? std::string("a volume")
                                                     : e.Volumes.back().Path.filename().u8string();
        Add(e, "volume digests", CheckStatus::Failed, volume + ": " + CodeText(loaded.Code),
            loaded.Code);
        return e;
    }
    if (loaded.Outcome == PayloadOutcome::Corrupt) {
        // The failure is put under the name of the stage it happened in, the same name that a
        // passing check of that stage would carry.
        const char* name = loaded.Code == kCorruptPayloadChecksum ? "payload checksum"
                           : loaded.Code == kCorruptPayloadUnpack ? "payload unpacking"
                                                                  : "payload";
        // Unpacking comes after the checksum comparison, so failing there means that the checksum
        // held. The passed line is added here because this branch returns before the usual one.
        if (loaded.Code == kCorruptPayloadUnpack) {
            Add(e, "payload checksum", CheckStatus::Passed, Hex(e.Header.PayloadChecksum));
        }
        Add(e, name, CheckStatus::Failed, CodeText(loaded.Code), loaded.Code);
        return e;
    }
    Add(e, "payload checksum", CheckStatus::Passed, Hex(e.Header.PayloadChecksum));
    // An unpacked or empty payload has no unpacking stage, so it gets no line for one.
    if (layout.Packed && e.Header.PayloadSize > 0) {
        Add(e, "payload unpacking", CheckStatus::Passed,
            Count(static_cast<uint32_t>(payload.Length())) + " bytes unpacked");
    }
    e.PayloadUnpackedSize = static_cast<uint32_t>(payload.Length());

    // The records, each with its own checksum.
    // A name the installer refuses leaves the record whole: the file is listed
    // and the names are reported together below.
    PayloadCursor cursor = payload.Cursor();
    std::string unsafeNames;
    for (int32_t i = 0; i < e.Header.FileCount; ++i) {
        FileRecord record;
        const int code = ReadFileRecord(cursor, e.Header.FileSizes, i, record);
        // Only this code lets the loop go on, and the record is then listed like the others. Any
        // other code returns, which leaves the earlier records in Files and HasPayload false.
        // Numbers are shown from one: i = 2 is "record 3".
        if (code == kCorruptRecordUnsafeName) {
            unsafeNames += std::string(unsafeNames.empty() ? "" : "; ") + "record " +
                           std::to_string(i + 1) + " (\"" + Shown(record.Name) + "\"): " +
                           UnsafeRecordName(record.Name.CStr(), record.Name.Length());
        } else if (code != 0) {
            Add(e, "file records", CheckStatus::Failed,
                "record " + std::to_string(i + 1) +
                    (record.Name.IsEmpty() ? std::string() : " (\"" + Shown(record.Name) + "\")") + ": " +
                    CodeText(code),
                code);
            return e;
        }
        ExaminedFile f;
        // These texts stay in the installer's code page; whoever prints them must convert them
        // with Shown first.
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
        // The contents are copied because the payload is a local object that ends with this
        // function, while the result lives on. Without keepData the vector stays empty, though
        // Size still gives the length.
        if (keepData) f.Data.assign(record.Data, record.Data + record.DataLength);
        e.Files.push_back(std::move(f));
    }
    // Set even if names were refused, since all the records were read. Result is then Damaged
    // through the check below, so HasPayload does not mean that every check passed.
    e.HasPayload = true;
    Add(e, "file records", CheckStatus::Passed,
        std::to_string(e.Files.size()) + " files, each with its checksum");
    if (!unsafeNames.empty()) {
        Add(e, "file names", CheckStatus::Failed,
            unsafeNames + "; " + CodeText(kCorruptRecordUnsafeName), kCorruptRecordUnsafeName);
    }
    // Reported as a warning, so Result stays as it was and the exit code does not change.
    if (cursor.Remaining() > 0) {
        Add(e, "payload end", CheckStatus::Warning,
            Count(static_cast<uint32_t>(cursor.Remaining())) +
                " bytes follow the last file record; the installer ignores them");
    }
    return e;
}

const char* StatusName(CheckStatus s) {
    switch (s) {
        case CheckStatus::Passed: return "ok";
        case CheckStatus::Warning: return "warning";
        case CheckStatus::Failed: return "FAILED";
    }
    // Reached only by a value outside the enumeration. The switch has no default, so that
    // compilers can warn when a new status is left out.
    return "";
}

void PrintChecks(const ExaminedInstaller& e, std::ostream& out) {
    for (const Check& c : e.Checks) {
        // setw holds for one output only and so is given for each column, while left stays set on
        // the stream afterwards. A name longer than 20 characters is not cut; it pushes its line
        // to the right. Details can quote names stored in the installer, hence Printable.
        out << "  " << std::left << std::setw(20) << c.Name << std::setw(9) << StatusName(c.Status)
            << Printable(c.Detail) << "\n";
    }
}

int ResultCode(const ExaminedInstaller& e) {
    switch (e.Result) {
        case Examined::Complete: return Code(ExitCode::Ok);
        // An unreadable file and one without an archive share an exit code; only the printed check
        // tells them apart.
        case Examined::Unreadable:
        case Examined::NoArchive: return Code(ExitCode::NotAnInstaller);
        case Examined::Damaged: return Code(ExitCode::Damaged);
        case Examined::VolumeMissing: return Code(ExitCode::VolumeMissing);
    }
    return Code(ExitCode::InternalError);
}

int RunVerify(const std::string& path, std::ostream& out) {
    // The path is taken as UTF-8. File contents are not kept, since only the checks are printed.
    const ExaminedInstaller e = ExamineInstaller(fs::u8path(path), false);
    out << path << "\n";
    PrintChecks(e, out);
    switch (e.Result) {
        case Examined::Complete: out << "The installer is sound.\n"; break;
        case Examined::VolumeMissing:
            out << "The installer cannot finish: put its volume files beside it.\n";
            break;
        case Examined::Damaged:
            out << "The installer is damaged and would stop; build it again.\n";
            break;
        // Unreadable and NoArchive get no verdict, because their single check line already says
        // why nothing could be examined.
        default: break;
    }
    return ResultCode(e);
}

}  // namespace veltpack

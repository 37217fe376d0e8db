/*
 * Turns the packed settings block into a filled InstallContext and string table. ReadSettings
 * copies, unscrambles and unpacks the block; ReadUnpackedSettings then lets VisitSettingsLayout
 * drive a SettingsLoad over the context. Its field methods consume the block strictly in sequence,
 * its checks record a corruption code and answer false, and its stages derive defaults and
 * directories from fields already read. All of them share the context and one result, and a
 * failure leaves the context partly filled.
 */
#include "archive/settings.h"

#include <utility>

#include "archive/codec.h"
#include "archive/corrupt.h"
#include "archive/settings_layout.h"
#include "archive/settings_reader.h"
#include "core/path.h"
#include "core/settings_flags.h"
#include "core/stream.h"

namespace {

const char kSixtyFourBitSuffix[] = " (x86)";
// Must match the text above, blank included: Erase and SetLength cut this many characters.
constexpr int32_t kSixtyFourBitSuffixLength = 6;

// The second character is looked at only behind a letter, so an empty text ends the test at its
// zero byte.
bool HasDrive(const char* text) { return IsAsciiLetter(text[0]) && text[1] == ':'; }

const char* SkipBlanks(const char* text) {
    while (IsBlankChar(*text)) ++text;
    return text;
}

// The reading side of VisitSettingsLayout: each field is read into the
// context, and the stages apply what the stub derives and does on the way.
class SettingsLoad {
public:
    SettingsLoad(const String& unpacked, uint32_t key, uint32_t installerFileSize,
                 InstallContext& context, StringTable& strings, SettingsEnvironment& environment)
        : unpacked_(unpacked),
          reader_(unpacked.Data(), unpacked.Length()),
          key_(key),
          installerFileSize_(installerFileSize),
          context_(context),
          strings_(strings),
          environment_(environment),
          commandLineName_(context.ProductName) {}

    // Keeps its initial value unless a check or a stage has failed.
    SettingsResult Result() const { return result_; }

    void FlagWords(uint32_t& flags, uint32_t& flags2) {
        uint8_t bytes[kFlagWordsSize];
        reader_.ReadBytes(bytes, kFlagWordsSize);
        flags = LoadU32(bytes);
        flags2 = LoadU32(bytes + 4);
    }
    void U8(uint8_t& value) { value = reader_.ReadU8(); }
    void I8(int8_t& value) { value = reader_.ReadI8(); }
    void U16(uint16_t& value) { value = reader_.ReadU16(); }
    void U32(uint32_t& value) { value = reader_.ReadU32(); }
    void I32(int32_t& value) { value = reader_.ReadI32(); }
    // The text is read into a local and then replaces the field whole, so nothing the context held
    // before remains in it.
    void Text(String& text) {
        String value;
        reader_.ReadText(value);
        text = std::move(value);
    }
    void Time(DateTime& time) {
        uint8_t bytes[kStoredDateTimeSize];
        reader_.ReadBytes(bytes, kStoredDateTimeSize);
        // The pointers stand in stored order, four bytes each: Minute is index 4 and comes from
        // bytes 16 to 19.
        int32_t* fields[] = {&time.Year, &time.Month, &time.Day,
                             &time.Hour, &time.Minute, &time.Second};
        for (int i = 0; i < 6; ++i) *fields[i] = static_cast<int32_t>(LoadU32(bytes + 4 * i));
    }
    void DateRecord(SettingsDateRecord& record) {
        reader_.ReadBytes(record.Bytes, kDateRecordSize);
    }
    // The count argument is unnamed because the length is taken from the block itself.
    void SignedRun(SettingsCount, String& bytes) {
        int32_t n = reader_.ReadI32();
        bytes.Clear();
        reader_.AppendRun(bytes, n);
    }
    void UnsignedRun(SettingsCount, String& bytes) {
        uint32_t n = reader_.ReadU32();
        bytes.Clear();
        // Widening to 64 bits keeps a large count positive: 0xFFFFFFFF arrives as 4294967295, not
        // as -1.
        reader_.AppendRun(bytes, static_cast<int64_t>(n));
    }
    void Blob(SettingsCount, String& bytes) {
        bytes.Clear();
        reader_.ReadBlob(bytes);
    }

    bool CheckAtMost(uint32_t value, uint32_t limit, int code) {
        // Corrupt answers false, so the right side both records the code and fails the check; it
        // runs only when the comparison does not hold. The other checks are built the same way.
        return value <= limit || Corrupt(code);
    }
    bool CheckNotBlank(const String& text, int code) { return !text.IsBlank() || Corrupt(code); }
    // The sign is tested before the cast, which would turn -1 into 4294967295. An offset equal to
    // the file size passes.
    bool CheckPatchOffset(int32_t offset, int code) {
        return (offset >= 0 && static_cast<uint32_t>(offset) <= installerFileSize_) ||
               Corrupt(code);
    }

    // A counted list of texts; the count is compared unsigned before
    // anything of the list is read, so a negative count fails like a large one.
    bool Texts(SettingsCount, Array& texts, uint32_t limit, int code) {
        texts.Clear();
        uint32_t count = reader_.ReadU32();
        if (count > limit) return Corrupt(code);
        for (uint32_t i = 0; i < count; ++i) Text(texts.Append(String()));
        return true;
    }

    // The count is checked before any record is appended. `visit` then reads the fields straight
    // into the new element, and Finish sets what the block does not supply.
    template <typename T, typename Visit>
    bool Records(SettingsCount, Vector<T>& records, uint32_t limit, int code, Visit visit) {
        records.Clear();
        uint32_t count = reader_.ReadU32();
        if (count > limit) return Corrupt(code);
        for (uint32_t i = 0; i < count; ++i) {
            T& record = records.Append(T());
            visit(*this, record);
            Finish(record);
        }
        return true;
    }

    // The list has no count; a specification equal to the marker ends it. The marker is tested
    // before the limit, so with a limit of 3 three records and the marker pass, while a fourth
    // specification gives `code`.
    template <typename Visit>
    bool DeletionRecords(Vector<FileDeletion>& records, int32_t limit, int code, Visit visit) {
        records.Clear();
        for (;;) {
            String specification;
            reader_.ReadText(specification);
            if (specification.EqualsText(kDeletionListEnd)) return true;
            // A block that ends early reads empty specifications from here
            // on, so the list always ends: at its marker or at this limit.
            if (records.Count() >= limit) return Corrupt(code);
            FileDeletion& record = records.Append(FileDeletion());
            record.Specification = std::move(specification);
            visit(*this, record);
        }
    }

    // Both counts are checked before the table is begun, so a refused block leaves the string
    // table as it was.
    bool LanguageTables(InstallContext&) {
        uint32_t languages = reader_.ReadU8();
        if (languages < 1 || languages > kMaxLanguages) return Corrupt(kCorruptLanguageCount);
        uint32_t count = reader_.ReadU32();
        if (count < 1 || count > kMaxStringsPerLanguage) return Corrupt(kCorruptStringCount);
        strings_.Begin(static_cast<int32_t>(count));
        for (uint32_t i = 0; i < languages; ++i) {
            String name;
            reader_.ReadText(name);
            strings_.AddLanguage(name);
        }
        // The texts lie string by string, not language by language: with two languages, string 0
        // in both, then string 1 in both. AddText is given no language, so the order of these
        // calls has to follow that of AddLanguage.
        for (uint32_t number = 0; number < count; ++number) {
            for (uint32_t language = 0; language < languages; ++language) {
                // Past the end every text would be empty and the end marker
                // read as 0: leaving the rest of the rows short looks the
                // same to every lookup and spares a million empty entries.
                if (reader_.AtEnd()) return true;
                String text;
                reader_.ReadText(text);
                strings_.AddText(static_cast<int32_t>(number), text);
            }
        }
        return true;
    }

    bool EndMarker() {
        return reader_.ReadU32() == kSettingsEndMarker || Corrupt(kCorruptEndMarker);
    }

    // The volume digests, when the bytes behind the marker begin with their
    // tag; anything else there is not this reader's and is left alone.
    bool Additions(String& volumeDigests) {
        // The length is tested first, so a tag is read only when four bytes are left for it.
        if (reader_.Remaining() < 4 || reader_.ReadU32() != kAdditionVolumeDigests) return true;
        const uint32_t length = reader_.ReadU32();
        // Zero needs its own test because it passes the remainder test. With 32-byte digests, 96
        // bytes are three volumes and 100 are refused. The comparison with the remaining bytes
        // keeps the run inside the block.
        if (length == 0 || length % kVolumeDigestSize != 0 ||
            length > static_cast<uint32_t>(reader_.Remaining())) {
            return Corrupt(kCorruptSettingsAdditions);
        }
        reader_.AppendRun(volumeDigests, length);
        return true;
    }

    // Each case uses only fields that have been read by its point in the layout, so moving a stage
    // ahead of its fields would derive from stale values. A false answer comes only after result_
    // has been set.
    bool Stage(SettingsStage stage) {
        InstallContext& c = context_;
        switch (stage) {
        case SettingsStage::FlagsRead:
            // The flag can only switch automatic mode on; a mode set in the context beforehand
            // survives. CheckSixtyFourBit later chooses its outcome by it.
            if (c.Flags & kFlagAutomatic) c.AutomaticMode = true;
            return true;
        case SettingsStage::WindowFieldsRead:
            // The window comes first, so that a damaged block is reported
            // over it.
            if (!(c.Flags & kFlagNoBackgroundWindow)) environment_.ShowBackgroundWindow(c);
            // The key does double duty: ReadSettings unscrambles with it, and it must also equal
            // the checksum of the whole unpacked block.
            if (BlockChecksum(unpacked_) != key_) return Corrupt(kCorruptSettingsChecksum);
            return true;
        case SettingsStage::ProductNameRead:
            // A name already in the context before loading wins over the stored one, and the
            // defaults derived from ProductName in later stages follow it.
            if (!commandLineName_.IsEmpty()) c.ProductName = commandLineName_;
            return CheckSixtyFourBit();
        case SettingsStage::SharedDirectoryRead:
            if (c.SharedDirectory.IsEmpty()) {
                c.SharedDirectory = !c.Publisher.IsBlank() ? c.Publisher : c.ProductName;
            }
            if ((c.Flags & kFlagUninstallSupport) && (c.Flags2 & kFlag2UserScope)) {
                // The user's own counterpart of Common Files.
                MakeDirectoryAbsolute(c.SharedDirectory,
                                      JoinPath(environment_.UserProgramsFolder(), "Common"));
            } else if (c.Flags & kFlagUninstallSupport) {
                String folder = environment_.CommonFilesFolder();
                if (c.Flags2 & kFlag2SixtyFourBit) {
                    // The suffix sits in the middle of this folder, hence a search and not a test
                    // of the end: "C:\Program Files (x86)\Common Files" has it at 16 and becomes
                    // "C:\Program Files\Common Files".
                    int32_t at = folder.FindText(kSixtyFourBitSuffix, 0, String::IgnoreCase);
                    if (at >= 0) folder.Erase(at, kSixtyFourBitSuffixLength);
                }
                MakeDirectoryAbsolute(c.SharedDirectory, folder);
            } else {
                // Without uninstall support there is no shared directory, so even the default
                // filled in above is dropped.
                c.SharedDirectory.Clear();
            }
            return true;
        case SettingsStage::ProductStartMenuRead:
            // The length decides here, not blankness: a Publisher of one
            // blank still gives " \Name".
            if (c.ProductStartMenu.IsEmpty()) {
                if (!c.Publisher.IsEmpty()) {
                    c.ProductStartMenu = c.Publisher;
                    c.ProductStartMenu.Append('\\');
                }
                c.ProductStartMenu.Append(c.ProductName);
            }
            return true;
        case SettingsStage::DefaultDirectoryRead:
            if (c.DefaultDirectory.IsEmpty()) {
                c.DefaultDirectory = c.ProductName;
            } else {
                // Done before the path variables are expanded, so the expansion works on a text
                // that already holds the Windows directory.
                c.DefaultDirectory.ReplaceAll("<os>", environment_.WindowsDirectory().CStr(), true);
                environment_.ExpandPathVariables(c.DefaultDirectory);
            }
            // "<master>" is resolved later against the master product.
            if (c.Flags2 & kFlag2UserScope) {
                if (!c.DefaultDirectory.EqualsText("<master>", true)) {
                    MakeDirectoryAbsolute(c.DefaultDirectory, environment_.UserProgramsFolder());
                }
            } else if (!c.DefaultDirectory.EqualsText("<master>", true)) {
                String folder = environment_.ProgramFilesFolder();
                if ((c.Flags2 & kFlag2SixtyFourBit) &&
                    folder.EndsWith(kSixtyFourBitSuffix, true)) {
                    // Here the suffix ends the folder: "C:\Program Files (x86)" is cut from 22
                    // characters to 16.
                    folder.SetLength(folder.Length() - kSixtyFourBitSuffixLength);
                }
                MakeDirectoryAbsolute(c.DefaultDirectory, folder);
            }
            return true;
        case SettingsStage::UninstallKeyNameRead:
            if (c.UninstallKeyName.IsBlank()) c.UninstallKeyName = c.ProductName;
            return true;
        case SettingsStage::ColorsRead:
            c.MonoColor = c.TopColor == c.BottomColor;
            return true;
        case SettingsStage::BackgroundBitmapRead:
            environment_.BackgroundBitmapRead(c.BackgroundBitmap);
            return true;
        case SettingsStage::MasterProductKeyRead:
            if (c.MasterProductKey.IsBlank()) c.MasterProductKey = c.ProductName;
            return true;
        }
        return true;
    }

private:
    bool Corrupt(int code) {
        result_.Outcome = SettingsOutcome::Corrupt;
        result_.Code = code;
        return false;
    }

    // A 64-bit product needs a 64-bit system; when the redirection cannot be
    // switched off it goes on as a 32-bit product.
    bool CheckSixtyFourBit() {
        InstallContext& c = context_;
        if (!(c.Flags2 & kFlag2SixtyFourBit)) return true;
        if (!environment_.IsSixtyFourBitSystem()) {
            result_.Outcome =
                c.AutomaticMode ? SettingsOutcome::SilentEnd : SettingsOutcome::Requires64Bit;
            return false;
        }
        // The directory stages test this same flag, so clearing it makes them keep " (x86)" in
        // their folders.
        if (!environment_.DisableRedirection(c.SavedRedirection)) c.Flags2 &= ~kFlag2SixtyFourBit;
        return true;
    }

    // Overload resolution prefers this one for shortcuts; other record types fall to the empty
    // template below.
    static void Finish(ShortcutEntry& shortcut) { shortcut.ExpandTarget = true; }
    template <typename T>
    static void Finish(T&) {}

    // Held by reference: the text must outlive this object and stay unchanged, since the checksum
    // stage reads it again as a whole.
    const String& unpacked_;
    SettingsReader reader_;
    uint32_t key_;
    uint32_t installerFileSize_;
    InstallContext& context_;
    StringTable& strings_;
    SettingsEnvironment& environment_;
    // Copied in the constructor, before reading the stored name overwrites the field in the
    // context.
    String commandLineName_;
    SettingsResult result_;
};

}  // namespace

SettingsResult ReadUnpackedSettings(const String& unpacked, uint32_t key,
                                    uint32_t installerFileSize, InstallContext& context,
                                    StringTable& strings, SettingsEnvironment& environment) {
    SettingsLoad load(unpacked, key, installerFileSize, context, strings, environment);
    // The walk's own answer is not needed here, as a failure has already been recorded in the
    // result.
    VisitSettingsLayout(load, context);
    return load.Result();
}

SettingsResult ReadSettings(const SettingsBlock& block, InstallContext& context,
                            StringTable& strings, SettingsEnvironment& environment) {
    String buffer;
    // A String's length is a signed 32-bit number, hence the upper bound. A null, empty or larger
    // block leaves the buffer empty and goes on to the unpacking like any other.
    if (block.Bytes && block.Size > 0 && block.Size <= 0x7FFFFFFFu) {
        buffer.Assign(reinterpret_cast<const char*>(block.Bytes), static_cast<int32_t>(block.Size));
    }
    // The scrambling lies over the packed bytes, so it has to come off before Unpack can read
    // them.
    Scramble(buffer, block.Key);
    if (!Unpack(buffer)) {
        SettingsResult result;
        result.Outcome = SettingsOutcome::Corrupt;
        result.Code = kCorruptSettingsUnpack;
        return result;
    }
    return ReadUnpackedSettings(buffer, block.Key, block.InstallerFileSize, context, strings,
                                environment);
}

String Requires64BitText(const String& productName) {
    String text("Sorry, ");
    text.Append(productName);
    text.Append(" requires a 64-bit operating system.");
    return text;
}

// With the folder "C:\Program Files", "Acme" becomes "C:\Program Files\Acme", "\Acme" becomes
// "C:\Acme" and "D:Acme" becomes "D:\Program Files\Acme". An empty directory, a network path and a
// full drive path are only trimmed.
void MakeDirectoryAbsolute(String& directory, const String& folderText) {
    directory.Trim();
    // Points into the directory's own text, so it is taken after Trim and not used again once a
    // branch has inserted something.
    const char* d = directory.CStr();
    if (d[0] == 0) return;
    if (d[0] == '\\' && d[1] == '\\') return;
    if (HasDrive(d) && d[2] == '\\') return;

    String folder(SkipBlanks(folderText.CStr()));
    const char* f = folder.CStr();
    bool folderAbsolute = (f[0] == '\\' && f[1] == '\\') || (HasDrive(f) && f[2] == '\\');
    // A folder such as "Programs" or "C:dir", or an empty one, cannot make anything absolute; the
    // directory then stays relative.
    if (f[0] != '\\' && !folderAbsolute) return;

    if (d[0] == '\\') {
        // Root-relative: the folder's drive, when it names one.
        if (HasDrive(f)) directory.Insert(0, f, 2);
        return;
    }
    if (HasDrive(d)) {
        // Drive-relative: the directory's own drive with the folder's
        // directory. A folder on a network share has no directory of a
        // drive to give, and one without a drive ("\dir") gives all of it.
        String inserted;
        if (HasDrive(f)) {
            // The test above let a folder with a drive through only with a backslash behind it, so
            // the rest begins with one.
            inserted = folder.Substring(2);
        } else if (f[1] == '\\') {
            return;
        } else {
            inserted = folder;
        }
        if (!inserted.EndsWith('\\')) inserted.Append('\\');
        directory.Insert(2, inserted.CStr());
        return;
    }
    // Both inserts go to the front, so the separator goes in before the folder. A folder such as
    // "C:\" brings its own.
    if (!folder.EndsWith('\\')) directory.Insert(0, "\\");
    directory.Insert(0, folder.CStr());
}

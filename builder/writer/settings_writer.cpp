// The settings block written in the stub's stored order, packed and
// scrambled, and checked for what the stub would refuse (see
// settings_writer.h).
#include "writer/settings_writer.h"

#include <algorithm>
#include <string>

#include "archive/codec.h"
#include "core/checksum.h"
#include "pe/pe_image.h"

namespace veltpack {

namespace {

// The writing side of VisitSettingsLayout: every field is appended in
// stored order; checks and stages are the reader's and pass here.
class SettingsWrite {
public:
    // The damage is kept by reference, so it must outlive the writer. SerializeSettings passes the
    // Damage of the settings it is walking, which does.
    explicit SettingsWrite(const SettingsDamage& damage) : damage_(damage) {}

    // Mutable on purpose: SerializeSettings appends the trailer to this buffer and trims it once
    // the walk is over.
    std::vector<uint8_t>& Bytes() { return out_; }

    void FlagWords(uint32_t flags, uint32_t flags2) {
        U32(flags);
        U32(flags2);
    }
    void U8(uint8_t value) { out_.push_back(value); }
    void I8(int8_t value) { U8(static_cast<uint8_t>(value)); }
    void U16(uint16_t value) {
        U8(static_cast<uint8_t>(value));
        U8(static_cast<uint8_t>(value >> 8));
    }
    // Low byte first, whatever the host's byte order: 0x01020304 is appended as 04 03 02 01.
    void U32(uint32_t value) {
        for (int i = 0; i < 4; ++i) U8(static_cast<uint8_t>(value >> (8 * i)));
    }
    // The cast keeps the bit pattern, so -1 is stored as FF FF FF FF.
    void I32(int32_t value) { U32(static_cast<uint32_t>(value)); }
    // No length is stored; the zero byte alone ends the text, and an empty text is that single
    // byte. A zero inside the text is written as it stands and would end it early, which is why
    // CheckText refuses one.
    void Text(const std::string& text) {
        out_.insert(out_.end(), text.begin(), text.end());
        out_.push_back(0);
    }
    // Six 32-bit fields, 24 bytes in this fixed order.
    void Time(const DateTime& time) {
        for (int32_t field : {time.Year, time.Month, time.Day, time.Hour, time.Minute, time.Second}) {
            I32(field);
        }
    }
    void DateRecord(const SettingsDateRecord& record) {
        out_.insert(out_.end(), record.Bytes, record.Bytes + kDateRecordSize);
    }
    // Signed and unsigned runs differ only in how a reader judges the count; written, both are a
    // 32-bit count followed by the bytes.
    void SignedRun(SettingsCount id, const std::vector<uint8_t>& bytes) { CountedBytes(id, bytes); }
    void UnsignedRun(SettingsCount id, const std::vector<uint8_t>& bytes) { CountedBytes(id, bytes); }
    void Blob(SettingsCount id, const std::vector<uint8_t>& bytes) { CountedBytes(id, bytes); }

    // This and the three checks below accept everything, so the layout walk is not cut short by a
    // bad value and damaged settings can still be written. Refusing is left to CheckSettings.
    bool Stage(SettingsStage) { return true; }
    bool CheckAtMost(uint32_t, uint32_t, int) { return true; }
    bool CheckNotBlank(const std::string&, int) { return true; }
    bool CheckPatchOffset(int32_t, int) { return true; }

    // The count may come from RawCounts, but every text is still written, so a replaced count can
    // disagree with what follows it.
    bool Texts(SettingsCount id, const std::vector<std::string>& texts, uint32_t, int) {
        U32(Count(id, texts.size()));
        for (const std::string& text : texts) Text(text);
        return true;
    }
    template <typename T, typename Visit>
    bool Records(SettingsCount id, const std::vector<T>& records, uint32_t, int, Visit visit) {
        U32(Count(id, records.size()));
        for (const T& record : records) visit(*this, record);
        return true;
    }
    // This list has no count: it ends at a text standing where the next specification would be.
    // That is why the specification is written here, ahead of the rest of the record. With
    // DeletionListEnd unset no end is written, and a reader would run on into the next field.
    template <typename Visit>
    bool DeletionRecords(const std::vector<FileDeletion>& records, int32_t, int, Visit visit) {
        for (const FileDeletion& record : records) {
            Text(record.Specification);
            visit(*this, record);
        }
        if (damage_.DeletionListEnd) Text(*damage_.DeletionListEnd);
        return true;
    }
    // Language count (one byte), string count, the names, then string 0 in
    // every language, string 1 in every language, and so on.
    bool LanguageTables(const Settings& s) {
        const size_t languages = s.LanguageNames.size();
        // Only the low byte survives: 257 languages would be stored as 1, though all 257 names
        // follow.
        U8(static_cast<uint8_t>(Count(SettingsCount::Languages, languages)));
        // Counts the rows, not the texts: 3 strings in 2 languages store 3 here and 6 texts after
        // the names.
        U32(Count(SettingsCount::Strings, s.Strings.size()));
        for (const std::string& name : s.LanguageNames) Text(name);
        for (const std::vector<std::string>& row : s.Strings) {
            for (size_t language = 0; language < languages; ++language) {
                // A short row is padded with empty texts, because position alone tells which
                // language a text belongs to. With 3 languages, a row of "Yes" and "Ja" also gets
                // a lone zero byte. Texts beyond the last language are dropped here; CheckSettings
                // refuses such a row.
                Text(language < row.size() ? row[language] : std::string());
            }
        }
        return true;
    }
    // The marker's value is always taken from the damage record, also for settings that are meant
    // to be sound.
    bool EndMarker() {
        U32(damage_.EndMarker);
        return true;
    }
    // An identifier, the length in bytes (not in digests), then the digests. Without digests
    // nothing at all is written, not even a zero length.
    void Additions(const std::vector<uint8_t>& volumeDigests) {
        if (volumeDigests.empty()) return;
        U32(kAdditionVolumeDigests);
        U32(static_cast<uint32_t>(volumeDigests.size()));
        out_.insert(out_.end(), volumeDigests.begin(), volumeDigests.end());
    }

private:
    // A replacement from RawCounts wins over the real size; the data itself is never cut or
    // extended to match it.
    uint32_t Count(SettingsCount id, size_t actual) const {
        auto raw = damage_.RawCounts.find(id);
        return raw != damage_.RawCounts.end() ? raw->second : static_cast<uint32_t>(actual);
    }
    void CountedBytes(SettingsCount id, const std::vector<uint8_t>& bytes) {
        U32(Count(id, bytes.size()));
        out_.insert(out_.end(), bytes.begin(), bytes.end());
    }

    const SettingsDamage& damage_;
    std::vector<uint8_t> out_;
};

// An empty text counts as blank too, since all_of holds for an empty range.
bool IsBlank(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return c == ' ' || c == '\r' || c == '\n' || c == '\t'; });
}

[[noreturn]] void Refuse(const std::string& sentence) { throw ArchiveBuildError(sentence); }

void CheckText(const std::string& text, const char* field) {
    if (text.find('\0') != std::string::npos) {
        Refuse(std::string("The setting ") + field +
               " contains a zero byte; remove it, the installer ends the text there.");
    }
}

// The limit itself is still accepted.
void CheckCount(size_t count, size_t limit, const char* what) {
    if (count > limit) {
        Refuse("There are " + std::to_string(count) + " " + what + "; the installer accepts at most " +
               std::to_string(limit) + ".");
    }
}

}  // namespace

// The order matters: layout, trailer, extra bytes, and only then the cut, which therefore takes
// the extra bytes and trailer first. With 100 bytes of layout, 4 of trailer, 2 extra and 10
// missing, 96 remain.
std::vector<uint8_t> SerializeSettings(const Settings& settings) {
    SettingsWrite write(settings.Damage);
    VisitSettingsLayout(write, settings);
    std::vector<uint8_t>& bytes = write.Bytes();
    bytes.insert(bytes.end(), settings.Trailer.begin(), settings.Trailer.end());
    const SettingsDamage& damage = settings.Damage;
    bytes.insert(bytes.end(), damage.ExtraBytes.begin(), damage.ExtraBytes.end());
    // Without the min, a cut longer than the block would wrap the unsigned size around; with it
    // the block just becomes empty.
    bytes.resize(bytes.size() - std::min(damage.MissingBytes, bytes.size()));
    // The move is needed: `bytes` is a reference into the writer, so a plain return would copy the
    // whole block.
    return std::move(bytes);
}

// Does not call CheckSettings, so damaged settings pass; a caller that wants a sound block has to
// check first.
SettingsBlockBytes WriteSettingsBlock(const Settings& settings, PackLevel level) {
    SettingsBlockBytes block;
    block.Unpacked = SerializeSettings(settings);
    // The key is the checksum of the unpacked bytes, so it has to be taken before packing. Extra
    // or missing bytes are already in it; only Damage.Key can make the two disagree.
    block.Key = settings.Damage.Key.value_or(
        BlockChecksum(block.Unpacked.data(), static_cast<int32_t>(block.Unpacked.size())));
    // The length is passed explicitly because the block is full of zero bytes, which would end a C
    // string.
    String packed = PackBlock(String(reinterpret_cast<const char*>(block.Unpacked.data()),
                                     static_cast<int32_t>(block.Unpacked.size())),
                              level);
    // Scrambling works on the packed bytes, in place, so it has to come after PackBlock and before
    // the copy into Stored.
    Scramble(packed, block.Key);
    const uint8_t* stored = reinterpret_cast<const uint8_t*>(packed.CStr());
    block.Stored.assign(stored, stored + packed.Length());
    return block;
}

// Throws at the first problem found, texts before values and counts. Damage is not looked at.
void CheckSettings(const Settings& s) {
    // The pairs hold references, so no text is copied; the name beside each is what the message
    // shows.
    for (const auto& [text, field] : std::initializer_list<std::pair<const std::string&, const char*>>{
             {s.TaskbarText, "TaskbarText"},
             {s.Publisher, "Publisher"},
             {s.ProductName, "ProductName"},
             {s.SharedDirectory, "SharedDirectory"},
             {s.ProductStartMenu, "ProductStartMenu"},
             {s.DefaultDirectory, "DefaultDirectory"},
             {s.ProductVersion, "ProductVersion"},
             {s.ProductRegistry, "ProductRegistry"},
             {s.UninstallSubdirectory, "UninstallSubdirectory"},
             {s.VolumeBaseName, "VolumeBaseName"},
             {s.UninstallerName, "UninstallerName"},
             {s.UninstallKeyName, "UninstallKeyName"},
             {s.TitleFont, "TitleFont"},
             {s.MasterProductKey, "MasterProductKey"},
             {s.DesktopFolder, "DesktopFolder"},
             {s.PreInstallBatch, "PreInstallBatch"},
             {s.PostInstallBatch, "PostInstallBatch"},
             {s.ExitBatch, "ExitBatch"},
             {s.UninstallBatch1, "UninstallBatch1"},
             {s.UninstallBatch2, "UninstallBatch2"},
             {s.MinimumUpgradeVersion, "MinimumUpgradeVersion"},
             {s.Password, "Password"},
         }) {
        CheckText(text, field);
    }
    for (const std::string& text : s.LicenseTexts) CheckText(text, "LicenseTexts");
    for (const std::string& text : s.ReadmeTexts) CheckText(text, "ReadmeTexts");
    for (const FileDeletion& r : s.FileDeletions) {
        CheckText(r.Specification, "FileDeletions");
        CheckText(r.ConditionValue, "FileDeletions");
        // DeletionRecords would write this specification like any other, and a reader would take
        // it for the end of the list and the remaining records for the fields after it.
        if (r.Specification == kDeletionListEnd) {
            Refuse(std::string("A file deletion names \"") + kDeletionListEnd +
                   "\", which ends the list; rename that file specification.");
        }
    }
    for (const FileAssociation& r : s.FileAssociations) {
        for (const std::string* text : {&r.Extension, &r.FileType, &r.Label, &r.Verb, &r.VerbLabel,
                                        &r.Command, &r.Language, &r.Icon}) {
            CheckText(*text, "FileAssociations");
        }
    }
    for (const ShortcutEntry& r : s.Shortcuts) {
        for (const std::string* text : {&r.Target, &r.Name, &r.Icon, &r.Arguments, &r.WorkingDirectory}) {
            CheckText(*text, "Shortcuts");
        }
    }
    for (const UninstallData& r : s.UninstallValues) {
        CheckText(r.Name, "UninstallValues");
        CheckText(r.Data, "UninstallValues");
    }
    for (const std::string& name : s.LanguageNames) CheckText(name, "LanguageNames");
    for (const auto& row : s.Strings) {
        for (const std::string& text : row) CheckText(text, "Strings");
    }

    if (s.MinimumPhaseTime > kMaxPhaseTime) {
        Refuse("MinimumPhaseTime is " + std::to_string(s.MinimumPhaseTime) +
               " milliseconds; the installer accepts at most " + std::to_string(kMaxPhaseTime) + ".");
    }
    if (s.BitmapSize > kMaxBitmapSize) {
        Refuse("BitmapSize is " + std::to_string(s.BitmapSize) + "; use a percentage from 0 to 100.");
    }
    if (IsBlank(s.VolumeBaseName)) Refuse("VolumeBaseName is blank; give the volume files a base name.");
    // Zero passes, as it stands for no patch.
    if (s.UninstallerPatch.Offset < 0) {
        Refuse("The uninstaller patch offset is negative; use 0 for no patch.");
    }
    // 0x7FFFFFFF is the largest length a signed 32-bit count can hold; one byte more would read as
    // negative.
    if (s.BackgroundBitmap.size() > 0x7FFFFFFFu || s.DesktopFolderIcon.size() > 0x7FFFFFFFu) {
        Refuse("The background bitmap or the desktop folder icon is too large for the installer.");
    }
    CheckCount(s.LicenseTexts.size(), kMaxLicensePages, "license pages");
    CheckCount(s.ReadmeTexts.size(), kMaxReadmePages, "readme pages");
    CheckCount(s.FileDeletions.size(), kMaxDeletionRecords, "file deletions");
    CheckCount(s.FileAssociations.size(), kMaxAssociations, "file associations");
    CheckCount(s.Shortcuts.size(), kMaxShortcuts, "shortcuts");
    CheckCount(s.UninstallValues.size(), kMaxUninstallValues, "uninstall values");
    CheckCount(s.LanguageNames.size(), kMaxLanguages, "languages");
    CheckCount(s.Strings.size(), kMaxStringsPerLanguage, "strings per language");
    if (s.LanguageNames.empty()) Refuse("There are no languages; add at least one language.");
    if (s.Strings.empty()) Refuse("There are no strings; add at least one string.");
    // Only longer rows are refused, as LanguageTables would drop their surplus; shorter ones are
    // padded there. The number in the message counts from 0.
    for (size_t number = 0; number < s.Strings.size(); ++number) {
        if (s.Strings[number].size() > s.LanguageNames.size()) {
            Refuse("String " + std::to_string(number) + " has more texts than there are languages.");
        }
    }
}

}  // namespace veltpack

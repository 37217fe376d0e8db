// The settings block as the builder writes it: every field the stub reads,
// with defaults that make a block the stub accepts, serialized in the stored
// order of archive/settings_layout.h (the same walk the stub reads with),
// packed, and scrambled with the checksum of the unpacked bytes as its key.
//
// The writer writes what it is given and derives nothing, so that tests can
// craft any damaged block: counts, lengths, the list end, the end marker,
// the key and the block's length can all be replaced through SettingsDamage.
// CheckSettings names what the stub would refuse, for callers that want a
// sound block.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "archive/settings_layout.h"
#include "core/date_time.h"
#include "writer/packed_encoder.h"

namespace veltpack {

// The settings' records, with the member names of the stub's.
struct FileDeletion {
    std::string Specification;
    int8_t Condition = 0;
    std::string ConditionValue;
    uint32_t Flags = 0;
};

struct FileAssociation {
    uint32_t Options = 0;
    std::string Extension;
    std::string FileType;
    std::string Label;
    std::string Verb;
    std::string VerbLabel;
    std::string Command;
    std::string Language;
    std::string Icon;
};

struct ShortcutEntry {
    std::string Target;
    std::string Name;
    std::string Icon;
    std::string Arguments;
    std::string WorkingDirectory;
    uint8_t OnDesktop = 0;
    uint8_t InStartMenu = 0;
    uint8_t InStartup = 0;
    uint8_t Kept = 0;
};

struct UninstallData {
    std::string Name;
    uint8_t Type = 0;
    std::string Data;
};

// Written only with Flags 0x4; the length and bytes only for an offset above 0.
struct UninstallerPatch {
    int32_t Offset = 0;
    std::vector<uint8_t> Bytes;
};

// Replacements that make a block the stub must refuse or read differently.
struct SettingsDamage {
    // Written in place of the count or length that the items give; the items
    // themselves are written as they are. Signed counts take the value's bit
    // pattern (0xFFFFFFFF for -1); the language count is written as one byte.
    std::map<SettingsCount, uint32_t> RawCounts;
    // The file specification that ends the deletion list; none: no end is written.
    std::optional<std::string> DeletionListEnd = std::string(kDeletionListEnd);
    uint32_t EndMarker = kSettingsEndMarker;
    // Appended behind the end marker.
    std::vector<uint8_t> ExtraBytes;
    // Cut from the end of the serialized fields (after ExtraBytes).
    size_t MissingBytes = 0;
    // Scramble key and SettingsKey in place of the unpacked bytes' checksum.
    std::optional<uint32_t> Key;
};

// Every field in stored order, under the stub's names.
struct Settings {
    uint32_t Flags = 0;
    uint32_t Flags2 = 0;
    std::string TaskbarText;
    uint32_t ProgressPosition = 0;
    uint16_t MinimumPhaseTime = 0;
    uint8_t ShortcutMode = 0;
    DateTime UninstallerTime;  // no date
    std::string Publisher;
    std::string ProductName;
    std::string SharedDirectory;
    std::string ProductStartMenu;
    std::string DefaultDirectory;
    std::string ProductVersion;
    std::string ProductRegistry;
    uint32_t BitmapSize = 0;
    uint32_t StretchMode = 0;
    std::vector<std::string> LicenseTexts;
    std::vector<std::string> ReadmeTexts;
    std::string UninstallSubdirectory;
    std::string VolumeBaseName = "Setup";  // the stub refuses a blank one
    std::string UninstallerName;
    std::string UninstallKeyName;
    uint32_t TitleColor = 0;
    uint8_t TitleShadow = 0;
    uint8_t TitlePosition = 0;
    std::string TitleFont;
    uint32_t TopColor = 0;
    uint32_t BottomColor = 0;
    std::vector<uint8_t> BackgroundBitmap;
    std::string MasterProductKey;  // written only with Flags 0x10000
    std::string DesktopFolder;
    std::vector<uint8_t> DesktopFolderIcon;
    std::string PreInstallBatch;
    std::string PostInstallBatch;
    std::string ExitBatch;
    std::string UninstallBatch1;
    std::string UninstallBatch2;
    SettingsDateRecord DateRecord;
    uint32_t OsExclusionMask = 0;
    uint8_t PayloadFromFile = 0;
    uint8_t AdminRequirement = 0;
    uint32_t FirstVolumeNumber = 0;
    std::string MinimumUpgradeVersion;
    std::string Password;
    veltpack::UninstallerPatch UninstallerPatch;  // written only with Flags 0x4
    std::vector<FileDeletion> FileDeletions;
    std::vector<FileAssociation> FileAssociations;
    std::vector<ShortcutEntry> Shortcuts;
    std::vector<UninstallData> UninstallValues;

    // The string tables in stored order: the language names, then one row
    // per string number with a text per language (Strings[number][language]);
    // a row shorter than the names is filled with empty texts. The stub
    // needs at least one language and one string.
    std::vector<std::string> LanguageNames = {"English"};
    std::vector<std::vector<std::string>> Strings = {{""}};

    // Right behind the end marker: the SHA-256 of each volume file, 32 bytes
    // each in volume order; none written when empty.
    std::vector<uint8_t> VolumeDigests;

    // Written last, behind the digests, where the stub reads nothing: the
    // builder's own record of how the installer was built.
    std::vector<uint8_t> Trailer;

    SettingsDamage Damage;
};

// The fields as the stub unpacks them, damage applied.
std::vector<uint8_t> SerializeSettings(const Settings& settings);

struct SettingsBlockBytes {
    std::vector<uint8_t> Unpacked;  // SerializeSettings
    std::vector<uint8_t> Stored;    // packed, then scrambled: the archive's settings block
    uint32_t Key = 0;               // SettingsKey
};

SettingsBlockBytes WriteSettingsBlock(const Settings& settings, PackLevel level = PackLevel::Fast);

// Throws ArchiveBuildError with one sentence for the first value the stub
// would refuse or could not read back as given (a limit, a blank volume
// name, a zero byte inside a text, a deletion specification equal to the
// list's end). Damage is not looked at.
void CheckSettings(const Settings& settings);

}  // namespace veltpack

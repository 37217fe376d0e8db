// The settings block, field by field in stored order, defined once for the
// stub's reader (archive/settings.cpp) and the builder's writer
// (builder/writer/settings_writer.cpp).
//
// On disk the block is SettingsSize bytes at the archive cursor, scrambled
// with SettingsKey and packed as one PackedBlock (archive/codec.h); the
// unpacked bytes must have SettingsKey as their block checksum. Unpacked, the
// fields follow each other with no gaps or alignment; integers are
// little-endian. Encodings:
//   text      bytes up to a zero byte, which ends the field
//   run of n  n raw bytes, n from the field before
//   blob      signed 32-bit length L, then L raw bytes
//
//   Flags, Flags2            2 x 32-bit, one 8-byte block
//   TaskbarText              text
//   ProgressPosition         32-bit
//                            -> background window; block checksum check (25)
//   MinimumPhaseTime         16-bit, at most 9999 (19)
//   ShortcutMode             byte
//   UninstallerTime          24 bytes: a DateTime, six signed 32-bit fields
//   Publisher, ProductName   texts
//                            -> 64-bit product test
//   SharedDirectory          text, then derived
//   ProductStartMenu         text, default derived
//   DefaultDirectory         text, then derived
//   ProductVersion, ProductRegistry  texts
//   BitmapSize               32-bit, at most 100 (39)
//   StretchMode              32-bit
//   LicenseTexts             32-bit count, at most 20 unsigned (24), then texts
//   ReadmeTexts              32-bit count, at most 20 unsigned (26), then texts
//   UninstallSubdirectory    text
//   VolumeBaseName           text, not blank (21)
//   UninstallerName          text
//   UninstallKeyName         text, blank: ProductName
//   TitleColor               32-bit
//   TitleShadow, TitlePosition  bytes
//   TitleFont                text
//   TopColor, BottomColor    32-bit each; MonoColor derived
//   BackgroundBitmap         signed 32-bit n, then a run of n (none for n <= 0)
//   MasterProductKey         text, only with Flags 0x10000
//   DesktopFolder            text
//   DesktopFolderIcon        blob
//   PreInstallBatch, PostInstallBatch, ExitBatch, UninstallBatch1, UninstallBatch2  texts
//   DateRecord               20 bytes
//   OsExclusionMask          32-bit
//   PayloadFromFile, AdminRequirement  bytes
//   FirstVolumeNumber        32-bit
//   MinimumUpgradeVersion, Password  texts
//   UninstallerPatch         only with Flags 0x4: signed 32-bit offset, 0 to the
//                            installer's file size (23); when above 0, a 32-bit
//                            length and a run of that length
//   FileDeletions            records up to a specification "~~THE END~~",
//                            at most 1001 (38): specification text, condition
//                            signed byte, condition value text, flags 32-bit
//   FileAssociations         32-bit count, at most 10000 unsigned (36); records:
//                            options 32-bit, extension, file type, label, verb,
//                            verb label, command, language, icon (texts)
//   Shortcuts                32-bit count, at most 10000 unsigned (48); records:
//                            target, name, icon, arguments, working directory
//                            (texts), on desktop, in Start Menu, in Startup,
//                            kept (bytes)
//   UninstallValues          32-bit count, at most 10000 unsigned (37); records:
//                            name text, type byte, data text
//   language count L         byte, 1 to 100 (30)
//   string count S           32-bit, 1 to 10000 (31)
//   language names           L texts
//   strings                  S x L texts: string 0 in every language, then string 1, ...
//   end marker               32-bit 0xD3E82B97 (32)
//   volume digests           optional, right behind the marker: the 32-bit tag
//                            kAdditionVolumeDigests, a 32-bit length L (a multiple of
//                            32, not 0, within the block; else 33) and L bytes: the
//                            SHA-256 of each volume file, whole (its number included),
//                            in volume order. Readers that end at the marker never see
//                            it; other bytes there (the builder's own record, read from
//                            the block's end) are left alone. The tag's first byte,
//                            0xFF, begins none of those.
//
// Reading never fails by itself: a block that ends early reads as zeros and
// empty texts from there on and is caught by a count check or the end marker.
#pragma once

#include <cstdint>

#include "archive/corrupt.h"
#include "core/date_time.h"
#include "core/settings_flags.h"

constexpr uint32_t kSettingsEndMarker = 0xD3E82B97u;
constexpr uint32_t kAdditionVolumeDigests = 0x474944FFu;  // bytes FF "DIG"
constexpr int32_t kVolumeDigestSize = 32;
// Compared exactly, letter case included.
constexpr char kDeletionListEnd[] = "~~THE END~~";

constexpr uint32_t kMaxPhaseTime = 9999;
constexpr uint32_t kMaxBitmapSize = 100;
constexpr uint32_t kMaxLicensePages = 20;
constexpr uint32_t kMaxReadmePages = 20;
// Before each record is added, at most 1000 may have been read already.
constexpr int32_t kMaxDeletionRecords = 1001;
constexpr uint32_t kMaxAssociations = 10000;
constexpr uint32_t kMaxShortcuts = 10000;
constexpr uint32_t kMaxUninstallValues = 10000;
constexpr uint32_t kMaxLanguages = 100;
constexpr uint32_t kMaxStringsPerLanguage = 10000;

// Stored sizes of the fixed-size fields.
constexpr int32_t kFlagWordsSize = 8;
constexpr int32_t kStoredDateTimeSize = 24;
constexpr int32_t kDateRecordSize = 20;
static_assert(sizeof(DateTime) == kStoredDateTimeSize, "UninstallerTime is six 32-bit fields");

// The 20-byte date record, read and written only so that the fields behind
// it stay in place.
struct SettingsDateRecord {
    uint8_t Bytes[kDateRecordSize] = {};
};
static_assert(sizeof(SettingsDateRecord) == kDateRecordSize, "the date record is stored as is");

// Points between fields where the stub acts on what it has read so far:
// derived values, early actions and the checks that are not a plain limit.
enum class SettingsStage {
    FlagsRead,              // Flags 0x100: automatic mode
    WindowFieldsRead,       // background window, then the block checksum (25)
    ProductNameRead,        // a /n name wins; the 64-bit product test
    SharedDirectoryRead,    // default and absolute form, or emptied without Flags 0x4
    ProductStartMenuRead,   // default "Publisher\ProductName"
    DefaultDirectoryRead,   // default, "<os>", path variables, absolute form
    UninstallKeyNameRead,   // blank: ProductName
    ColorsRead,             // MonoColor
    BackgroundBitmapRead,   // the picture goes to the background window
    MasterProductKeyRead,   // blank: ProductName
};

// The counts and lengths that the writer can replace with raw values to
// craft damaged blocks; the reader ignores these names.
enum class SettingsCount {
    LicenseTexts,
    ReadmeTexts,
    BackgroundBitmap,
    DesktopFolderIcon,
    PatchLength,
    FileAssociations,
    Shortcuts,
    UninstallValues,
    Languages,
    Strings,
};

// Walks the block's fields in stored order. `s` is the InstallContext for the
// reader and veltpack::Settings for the writer; both name the fields alike.
// The reader's `io` reads into the fields and answers false from a check or
// stage that ends the reading; the writer's `io` writes them and always goes on.
template <typename Io, typename S>
void VisitSettingsLayout(Io& io, S& s) {
    io.FlagWords(s.Flags, s.Flags2);
    if (!io.Stage(SettingsStage::FlagsRead)) return;
    io.Text(s.TaskbarText);
    io.U32(s.ProgressPosition);
    if (!io.Stage(SettingsStage::WindowFieldsRead)) return;

    io.U16(s.MinimumPhaseTime);
    if (!io.CheckAtMost(s.MinimumPhaseTime, kMaxPhaseTime, kCorruptPhaseTime)) return;
    io.U8(s.ShortcutMode);
    io.Time(s.UninstallerTime);
    io.Text(s.Publisher);
    io.Text(s.ProductName);
    if (!io.Stage(SettingsStage::ProductNameRead)) return;

    io.Text(s.SharedDirectory);
    if (!io.Stage(SettingsStage::SharedDirectoryRead)) return;
    io.Text(s.ProductStartMenu);
    if (!io.Stage(SettingsStage::ProductStartMenuRead)) return;
    io.Text(s.DefaultDirectory);
    if (!io.Stage(SettingsStage::DefaultDirectoryRead)) return;

    io.Text(s.ProductVersion);
    io.Text(s.ProductRegistry);
    io.U32(s.BitmapSize);
    if (!io.CheckAtMost(s.BitmapSize, kMaxBitmapSize, kCorruptBitmapSize)) return;
    io.U32(s.StretchMode);
    if (!io.Texts(SettingsCount::LicenseTexts, s.LicenseTexts, kMaxLicensePages,
                  kCorruptLicensePages)) {
        return;
    }
    if (!io.Texts(SettingsCount::ReadmeTexts, s.ReadmeTexts, kMaxReadmePages,
                  kCorruptReadmePages)) {
        return;
    }
    io.Text(s.UninstallSubdirectory);
    io.Text(s.VolumeBaseName);
    if (!io.CheckNotBlank(s.VolumeBaseName, kCorruptVolumeName)) return;
    io.Text(s.UninstallerName);
    io.Text(s.UninstallKeyName);
    if (!io.Stage(SettingsStage::UninstallKeyNameRead)) return;

    io.U32(s.TitleColor);
    io.U8(s.TitleShadow);
    io.U8(s.TitlePosition);
    io.Text(s.TitleFont);
    io.U32(s.TopColor);
    io.U32(s.BottomColor);
    if (!io.Stage(SettingsStage::ColorsRead)) return;
    io.SignedRun(SettingsCount::BackgroundBitmap, s.BackgroundBitmap);
    if (!io.Stage(SettingsStage::BackgroundBitmapRead)) return;

    if (s.Flags & kFlagMasterProduct) {
        io.Text(s.MasterProductKey);
        if (!io.Stage(SettingsStage::MasterProductKeyRead)) return;
    }
    io.Text(s.DesktopFolder);
    io.Blob(SettingsCount::DesktopFolderIcon, s.DesktopFolderIcon);
    io.Text(s.PreInstallBatch);
    io.Text(s.PostInstallBatch);
    io.Text(s.ExitBatch);
    io.Text(s.UninstallBatch1);
    io.Text(s.UninstallBatch2);
    io.DateRecord(s.DateRecord);
    io.U32(s.OsExclusionMask);
    io.U8(s.PayloadFromFile);
    io.U8(s.AdminRequirement);
    io.U32(s.FirstVolumeNumber);
    io.Text(s.MinimumUpgradeVersion);
    io.Text(s.Password);

    if (s.Flags & kFlagUninstallSupport) {
        io.I32(s.UninstallerPatch.Offset);
        if (!io.CheckPatchOffset(s.UninstallerPatch.Offset, kCorruptPatchLength)) return;
        if (s.UninstallerPatch.Offset > 0) {
            io.UnsignedRun(SettingsCount::PatchLength, s.UninstallerPatch.Bytes);
        }
    }

    // The list reads each file specification itself, to tell the end from a record.
    if (!io.DeletionRecords(s.FileDeletions, kMaxDeletionRecords, kCorruptDeletions,
                            [](auto& io2, auto& r) {
                                io2.I8(r.Condition);
                                io2.Text(r.ConditionValue);
                                io2.U32(r.Flags);
                            })) {
        return;
    }
    if (!io.Records(SettingsCount::FileAssociations, s.FileAssociations, kMaxAssociations,
                    kCorruptAssociations, [](auto& io2, auto& r) {
                        io2.U32(r.Options);
                        io2.Text(r.Extension);
                        io2.Text(r.FileType);
                        io2.Text(r.Label);
                        io2.Text(r.Verb);
                        io2.Text(r.VerbLabel);
                        io2.Text(r.Command);
                        io2.Text(r.Language);
                        io2.Text(r.Icon);
                    })) {
        return;
    }
    if (!io.Records(SettingsCount::Shortcuts, s.Shortcuts, kMaxShortcuts, kCorruptShortcuts,
                    [](auto& io2, auto& r) {
                        io2.Text(r.Target);
                        io2.Text(r.Name);
                        io2.Text(r.Icon);
                        io2.Text(r.Arguments);
                        io2.Text(r.WorkingDirectory);
                        io2.U8(r.OnDesktop);
                        io2.U8(r.InStartMenu);
                        io2.U8(r.InStartup);
                        io2.U8(r.Kept);
                    })) {
        return;
    }
    if (!io.Records(SettingsCount::UninstallValues, s.UninstallValues, kMaxUninstallValues,
                    kCorruptUninstallValues, [](auto& io2, auto& r) {
                        io2.Text(r.Name);
                        io2.U8(r.Type);
                        io2.Text(r.Data);
                    })) {
        return;
    }

    // Language count, string count, names and strings, with their checks
    // (30, 31): the reader fills the StringTable, the writer takes its tables.
    if (!io.LanguageTables(s)) return;
    if (!io.EndMarker()) return;
    io.Additions(s.VolumeDigests);
}

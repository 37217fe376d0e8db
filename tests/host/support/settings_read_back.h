// The settings block read back, compared field by field with what the
// builder's writer was given: shared by the host tests of the reader and the
// end-to-end test that reads a built installer the way the stub does.
// Header-only, portable.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "archive/install_context.h"
#include "archive/settings_layout.h"
#include "core/settings_flags.h"
#include "core/string.h"
#include "writer/settings_writer.h"

namespace velt_tests {

// The length comes from Length(), not from a terminating zero, so text with embedded zeros is
// compared whole. A null Data() is replaced by "" because std::string must not be built from a
// null pointer; that case relies on Length() being 0.
inline std::string Text(const String& s) {
    return std::string(s.Data() ? s.Data() : "", static_cast<size_t>(s.Length()));
}
// Bytes are copied one for one, zeros included, so binary fields can go through the same string
// comparison as text. An empty vector gives "".
inline std::string Text(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

// Every field the reader filled against what the writer was given, for
// the fields that no default or derivation changes: all but the default and
// the shared directory, which the caller compares with what it expects of
// the system's folders.
inline void ExpectFieldsReadBack(const veltpack::Settings& w, const InstallContext& c) {
    // Expectations further down depend on bits of w.Flags, the writer's side, so a wrong c.Flags
    // fails here without changing what they expect. EXPECT lets the remaining fields be compared
    // after a mismatch.
    EXPECT_EQ(c.Flags, w.Flags);
    EXPECT_EQ(c.Flags2, w.Flags2);
    EXPECT_EQ(Text(c.TaskbarText), w.TaskbarText);
    EXPECT_EQ(c.ProgressPosition, w.ProgressPosition);
    EXPECT_EQ(c.MinimumPhaseTime, w.MinimumPhaseTime);
    EXPECT_EQ(c.ShortcutMode, w.ShortcutMode);
    // Compared member by member, so a failure names the part of the time that differs.
    EXPECT_EQ(c.UninstallerTime.Year, w.UninstallerTime.Year);
    EXPECT_EQ(c.UninstallerTime.Month, w.UninstallerTime.Month);
    EXPECT_EQ(c.UninstallerTime.Day, w.UninstallerTime.Day);
    EXPECT_EQ(c.UninstallerTime.Hour, w.UninstallerTime.Hour);
    EXPECT_EQ(c.UninstallerTime.Minute, w.UninstallerTime.Minute);
    EXPECT_EQ(c.UninstallerTime.Second, w.UninstallerTime.Second);
    EXPECT_EQ(Text(c.Publisher), w.Publisher);
    EXPECT_EQ(Text(c.ProductName), w.ProductName);
    EXPECT_EQ(Text(c.ProductStartMenu), w.ProductStartMenu);
    EXPECT_EQ(Text(c.ProductVersion), w.ProductVersion);
    EXPECT_EQ(Text(c.ProductRegistry), w.ProductRegistry);
    EXPECT_EQ(c.BitmapSize, w.BitmapSize);
    EXPECT_EQ(c.StretchMode, w.StretchMode);
    // The count has to be an ASSERT: the loop runs to the reader's count but also indexes the
    // writer's vector, so with 3 texts read and 2 written, i = 2 would be past its end. A failed
    // ASSERT returns from this function only. The fields below then go unchecked, while the
    // calling test carries on unless it looks for a fatal failure.
    ASSERT_EQ(c.LicenseTexts.Count(), static_cast<int32_t>(w.LicenseTexts.size()));
    for (int32_t i = 0; i < c.LicenseTexts.Count(); ++i) {
        EXPECT_EQ(Text(c.LicenseTexts[i]), w.LicenseTexts[static_cast<size_t>(i)]);
    }
    ASSERT_EQ(c.ReadmeTexts.Count(), static_cast<int32_t>(w.ReadmeTexts.size()));
    for (int32_t i = 0; i < c.ReadmeTexts.Count(); ++i) {
        EXPECT_EQ(Text(c.ReadmeTexts[i]), w.ReadmeTexts[static_cast<size_t>(i)]);
    }
    EXPECT_EQ(Text(c.UninstallSubdirectory), w.UninstallSubdirectory);
    EXPECT_EQ(Text(c.VolumeBaseName), w.VolumeBaseName);
    EXPECT_EQ(Text(c.UninstallerName), w.UninstallerName);
    EXPECT_EQ(Text(c.UninstallKeyName), w.UninstallKeyName);
    EXPECT_EQ(c.TitleColor, w.TitleColor);
    EXPECT_EQ(c.TitleShadow, w.TitleShadow);
    EXPECT_EQ(c.TitlePosition, w.TitlePosition);
    EXPECT_EQ(Text(c.TitleFont), w.TitleFont);
    EXPECT_EQ(c.TopColor, w.TopColor);
    EXPECT_EQ(c.BottomColor, w.BottomColor);
    // No such field is taken from the writer's settings. The expected value is derived: true when
    // both colors are equal, for example 0xFF0000 at top and bottom, false as soon as they differ.
    EXPECT_EQ(c.MonoColor, w.TopColor == w.BottomColor);
    EXPECT_EQ(Text(c.BackgroundBitmap), Text(w.BackgroundBitmap));
    // The key is expected back only when its flag is set. Without the flag the reader must hold an
    // empty key, even if w carries one.
    EXPECT_EQ(Text(c.MasterProductKey), (w.Flags & kFlagMasterProduct) ? w.MasterProductKey : "");
    EXPECT_EQ(Text(c.DesktopFolder), w.DesktopFolder);
    EXPECT_EQ(Text(c.DesktopFolderIcon), Text(w.DesktopFolderIcon));
    EXPECT_EQ(Text(c.PreInstallBatch), w.PreInstallBatch);
    EXPECT_EQ(Text(c.PostInstallBatch), w.PostInstallBatch);
    EXPECT_EQ(Text(c.ExitBatch), w.ExitBatch);
    EXPECT_EQ(Text(c.UninstallBatch1), w.UninstallBatch1);
    EXPECT_EQ(Text(c.UninstallBatch2), w.UninstallBatch2);
    // The record is compared as raw bytes over its fixed size, so a failure shows a nonzero memcmp
    // result but not which byte differs.
    EXPECT_EQ(0, std::memcmp(c.DateRecord.Bytes, w.DateRecord.Bytes, kDateRecordSize));
    EXPECT_EQ(c.OsExclusionMask, w.OsExclusionMask);
    EXPECT_EQ(c.PayloadFromFile, w.PayloadFromFile);
    EXPECT_EQ(c.AdminRequirement, w.AdminRequirement);
    EXPECT_EQ(c.FirstVolumeNumber, w.FirstVolumeNumber);
    EXPECT_EQ(Text(c.VolumeDigests), Text(w.VolumeDigests));
    EXPECT_EQ(Text(c.MinimumUpgradeVersion), w.MinimumUpgradeVersion);
    EXPECT_EQ(Text(c.Password), w.Password);
    // As with the master product key, a flag decides the expectation: without uninstall support
    // the offset must be 0 and the bytes empty, whatever patch w holds.
    bool patched = (w.Flags & kFlagUninstallSupport) != 0;
    EXPECT_EQ(c.UninstallerPatch.Offset, patched ? w.UninstallerPatch.Offset : 0);
    EXPECT_EQ(Text(c.UninstallerPatch.Bytes), patched ? Text(w.UninstallerPatch.Bytes) : "");

    ASSERT_EQ(c.FileDeletions.Count(), static_cast<int32_t>(w.FileDeletions.size()));
    for (int32_t i = 0; i < c.FileDeletions.Count(); ++i) {
        // Here r is the reader's global type and x the writer's type of the same name in veltpack.
        // Records are paired by index, so entries that come back in another order fail too.
        const FileDeletion& r = c.FileDeletions[i];
        const veltpack::FileDeletion& x = w.FileDeletions[static_cast<size_t>(i)];
        EXPECT_EQ(Text(r.Specification), x.Specification);
        EXPECT_EQ(r.Condition, x.Condition);
        EXPECT_EQ(Text(r.ConditionValue), x.ConditionValue);
        EXPECT_EQ(r.Flags, x.Flags);
    }
    ASSERT_EQ(c.FileAssociations.Count(), static_cast<int32_t>(w.FileAssociations.size()));
    for (int32_t i = 0; i < c.FileAssociations.Count(); ++i) {
        const FileAssociation& r = c.FileAssociations[i];
        const veltpack::FileAssociation& x = w.FileAssociations[static_cast<size_t>(i)];
        EXPECT_EQ(r.Options, x.Options);
        EXPECT_EQ(Text(r.Extension), x.Extension);
        EXPECT_EQ(Text(r.FileType), x.FileType);
        EXPECT_EQ(Text(r.Label), x.Label);
        EXPECT_EQ(Text(r.Verb), x.Verb);
        EXPECT_EQ(Text(r.VerbLabel), x.VerbLabel);
        EXPECT_EQ(Text(r.Command), x.Command);
        EXPECT_EQ(Text(r.Language), x.Language);
        EXPECT_EQ(Text(r.Icon), x.Icon);
    }
    ASSERT_EQ(c.Shortcuts.Count(), static_cast<int32_t>(w.Shortcuts.size()));
    for (int32_t i = 0; i < c.Shortcuts.Count(); ++i) {
        const ShortcutEntry& r = c.Shortcuts[i];
        const veltpack::ShortcutEntry& x = w.Shortcuts[static_cast<size_t>(i)];
        EXPECT_EQ(Text(r.Target), x.Target);
        EXPECT_EQ(Text(r.Name), x.Name);
        EXPECT_EQ(Text(r.Icon), x.Icon);
        EXPECT_EQ(Text(r.Arguments), x.Arguments);
        EXPECT_EQ(Text(r.WorkingDirectory), x.WorkingDirectory);
        EXPECT_EQ(r.OnDesktop, x.OnDesktop);
        EXPECT_EQ(r.InStartMenu, x.InStartMenu);
        EXPECT_EQ(r.InStartup, x.InStartup);
        EXPECT_EQ(r.Kept, x.Kept);
        // This has no counterpart taken from x: each shortcut read from the block must have it
        // set.
        EXPECT_TRUE(r.ExpandTarget);
    }
    ASSERT_EQ(c.UninstallValues.Count(), static_cast<int32_t>(w.UninstallValues.size()));
    for (int32_t i = 0; i < c.UninstallValues.Count(); ++i) {
        const UninstallData& r = c.UninstallValues[i];
        const veltpack::UninstallData& x = w.UninstallValues[static_cast<size_t>(i)];
        EXPECT_EQ(Text(r.Name), x.Name);
        EXPECT_EQ(r.Type, x.Type);
        // Data is compared as text over its full length, whatever Type says.
        EXPECT_EQ(Text(r.Data), x.Data);
    }
}

}  // namespace velt_tests
